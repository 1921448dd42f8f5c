// The message thread needs the X11 declarations of the GUI module: include it first, with them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/clap/JuceRuntime.h"
#include "plugin/clap/MessageLoop.h"
#include "plugin/PluginMessageThread.h"

#include <memory>
#include <mutex>

namespace trelm::clap
{
namespace
{
struct Runtime
{
    // Order matters: the initialiser creates the message manager, then the thread takes it over;
    // destruction runs the other way round.
    juce::ScopedJuceInitialiser_GUI initialiser;
    // Its turn also takes the display events Xlib queued (see dispatchPendingMessages).
    PluginMessageThread messageThread { dispatchPendingMessages };
};

std::mutex runtimeMutex;
int users = 0;
std::unique_ptr<Runtime> runtime;
} // namespace

void JuceRuntime::acquire()
{
    const std::lock_guard<std::mutex> lock (runtimeMutex);
    if (users++ == 0)
        runtime = std::make_unique<Runtime>();
}

void JuceRuntime::release()
{
    const std::lock_guard<std::mutex> lock (runtimeMutex);
    if (users > 0 && --users == 0)
        runtime.reset();
}

bool JuceRuntime::isRunning()
{
    const std::lock_guard<std::mutex> lock (runtimeMutex);
    return runtime != nullptr;
}

} // namespace trelm::clap
