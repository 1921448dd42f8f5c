// The message thread needs the X11 declarations of the GUI module: include it first, with them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/clap/JuceRuntime.h"
#include "plugin/clap/MessageLoop.h"
#include "plugin/EventLoopWait.h"

#include <memory>
#include <mutex>

namespace trelm::clap
{
namespace
{
/** The framework's plug-in message thread, turning the module's own message loop (which also takes
    the display events Xlib queued). */
class MessageThread : public juce::Thread
{
public:
    // Linux keeps 15 characters of a thread's name and refuses a longer one: this one fits, so that
    // the thread shows by name in a profiler or the host's thread list.
    MessageThread() : juce::Thread ("TRELM messages")
    {
        startThread (Priority::high);
        initialised.wait (10000);
    }

    ~MessageThread() override
    {
        juce::MessageManager::getInstance()->stopDispatchLoop();
        signalThreadShouldExit();
        events.wake();
        stopThread (-1);
    }

    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        juce::XWindowSystem::getInstance();
        events.attach();
        initialised.signal();

        // Sleeps until the message queue, the display or another file of the run loop has
        // something: a module with no window open costs the host no wakeups.
        while (! threadShouldExit())
            if (! dispatchPendingMessages())
                events.wait();

        events.detach();
    }

private:
    EventLoopWait events;
    juce::WaitableEvent initialised;
};

struct Runtime
{
    // Order matters: the initialiser creates the message manager, then the thread takes it over;
    // destruction runs the other way round.
    juce::ScopedJuceInitialiser_GUI initialiser;
    MessageThread messageThread;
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
