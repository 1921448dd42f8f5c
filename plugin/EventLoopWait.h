#pragma once

#include <juce_core/juce_core.h>

#include <poll.h>

#include <memory>
#include <vector>

namespace trelm
{

/** Puts a plug-in's own message thread to sleep until the framework's run loop has something for it.

    The run loop's files are the message queue's socket (every posted message writes to it, the
    framework's timer thread included, so timers wake the thread too), the display connection and
    whatever else the framework watches. The wait has no time-out: a thread with nothing to do costs
    no wakeups at all. The set of files is read again whenever the framework registers or drops one.
*/
class EventLoopWait final
{
public:
    EventLoopWait();
    ~EventLoopWait();

    /** Starts following the run loop's set of files. Call on the message thread, once the message
        manager exists, before the thread's first wait; detach before the thread ends. */
    void attach();
    void detach();

    /** Sleeps until one of the run loop's files is ready or wake() is called. Message thread. */
    void wait();

    /** Ends the current wait, or the next one when none runs. Any thread but the audio thread. */
    void wake() noexcept;

private:
    // Hears of changes to the set of files. Kept out of this header: the framework's declaration of
    // its listener has no include guard, and the VST3 wrapper that includes this header includes it.
    struct Follower;
    std::unique_ptr<Follower> follower;
    int wakeFd = -1;
    bool attached = false;
    std::vector<pollfd> watched;

    JUCE_DECLARE_NON_COPYABLE (EventLoopWait)
};

} // namespace trelm
