#pragma once

// The plug-in's own message thread, for both formats: the framework's Linux message thread looks for
// messages every millisecond while no editor is open (about a thousand wakeups a second for as long as
// the host runs); this one sleeps until the run loop has something. The includer has the framework's
// GUI module with its X11 declarations. The VST3 wrapper's copy takes it in place of its own thread.

#include "EventLoopWait.h"

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace trelm
{

class PluginMessageThread final : public juce::Thread
{
public:
    /** One turn of the loop: dispatches what is ready; false when there was nothing. */
    using Turn = bool (*)();

    static bool frameworkTurn() { return juce::dispatchNextMessageOnSystemQueue (true); }

    // Linux keeps 15 characters of a thread's name: this one shows whole in the host's thread list.
    explicit PluginMessageThread (Turn turnToUse = frameworkTurn) : juce::Thread ("TRELM messages"), turn (turnToUse)
    {
        start();
    }

    ~PluginMessageThread() override
    {
        juce::MessageManager::getInstance()->stopDispatchLoop();
        stop();
    }

    /** Starts the thread and returns once it is the message thread. */
    void start()
    {
        startThread (Priority::high);
        initialised.wait (10000);
    }

    /** Ends the thread and waits for it; the caller takes over the messages. */
    void stop()
    {
        signalThreadShouldExit();
        events.wake();
        stopThread (-1);
    }

    bool isRunning() const noexcept { return isThreadRunning(); }

    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        juce::XWindowSystem::getInstance();
        events.attach();
        initialised.signal();

        while (! threadShouldExit())
            if (! turn())
                events.wait();

        events.detach();
    }

private:
    const Turn turn;
    EventLoopWait events;
    juce::WaitableEvent initialised;

    JUCE_DECLARE_NON_COPYABLE (PluginMessageThread)
};

} // namespace trelm
