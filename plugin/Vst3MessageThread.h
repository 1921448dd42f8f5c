#pragma once

// Included by the build's copy of the framework's VST3 wrapper in place of its own Linux message
// thread, which looks for messages every millisecond while no editor is open: about a thousand
// wakeups a second for as long as the host runs. This one sleeps until the run loop has something.
// Same interface: the wrapper stops it while a host's run loop drives the events and starts it again.

#include "EventLoopWait.h"

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace trelm::vst3
{

class MessageThread final : public juce::Thread
{
public:
    // Linux keeps 15 characters of a thread's name: this one shows whole in the host's thread list.
    MessageThread() : juce::Thread ("TRELM messages") { start(); }

    ~MessageThread() override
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
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                events.wait();

        events.detach();
    }

private:
    trelm::EventLoopWait events;
    juce::WaitableEvent initialised;

    JUCE_DECLARE_NON_COPYABLE (MessageThread)
};

} // namespace trelm::vst3

namespace juce
{
using MessageThread = trelm::vst3::MessageThread;
}
