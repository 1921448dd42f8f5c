// The message thread needs the X11 declarations of the GUI module: include it first, with them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "plugin/clap/JuceRuntime.h"
#include "plugin/clap/MessageLoop.h"

#include <poll.h>

#include <memory>
#include <mutex>
#include <vector>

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
        stopThread (-1);
    }

    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        juce::XWindowSystem::getInstance();
        initialised.signal();

        while (! threadShouldExit())
            if (! dispatchPendingMessages())
                waitForMessages();
    }

private:
    // Sleeps until the message queue or the display has something (a poll of the loop's own files,
    // as its run loop does), rather than waking a thousand times a second to look: an open window
    // at rest then costs next to nothing. The time-out only bounds how late an exit is seen.
    static void waitForMessages()
    {
        const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
        std::vector<pollfd> wanted;
        wanted.reserve (fds.size());
        for (const int fd : fds)
            wanted.push_back ({ fd, POLLIN, 0 });
        if (wanted.empty())
            juce::Thread::sleep (1);
        else
            poll (wanted.data(), (nfds_t) wanted.size(), 20);
    }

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
