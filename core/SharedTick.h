#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace trelm
{

/** A 33 ms tick on the message thread, one for all instances of the process, that runs only while one
    of its users has work.

    Each user gives a step, which runs at every tick while the user is awake and says what it needs
    next: the tick (work), a look now and then (watch: work may arrive where only a step can see it,
    such as an audio thread's atomics while the host may start its blocks again), or nothing. A user
    is woken by wake(); its step keeps it awake for as long as it says so. While no user has work
    the tick slows to watchIntervalMs, and with none watching it stops, so an instance with nothing
    to do costs the process no wakeups. However many users are awake, the process wakes once per
    tick for all of them.

    The steps run on the message thread with no lock of the tick held, so a step may call the host
    while the host's other threads make and destroy users. wake() may be called on any thread but an
    audio thread; wakeSoon() on any thread, an audio thread included (it takes no lock, allocates
    nothing and starts no thread). Construction and destruction on any thread; destruction waits for
    the user's own step when it runs on another thread.
*/
class SharedTick final
{
public:
    static constexpr int intervalMs = 33;
    static constexpr int watchIntervalMs = 250;

    enum class Need
    {
        nothing,
        watch,
        work
    };

    /** A user, asleep until woken. The step must not destroy a user. */
    explicit SharedTick (std::function<Need()> step);
    ~SharedTick();

    /** Runs the step from the next tick on, until it needs nothing. */
    void wake();
    /** As wake(), a moment later, from any thread: the tick's own thread takes the request. */
    void wakeSoon() noexcept;

    /** True while this user is ticked. */
    bool isAwake() const noexcept { return need.load() != Need::nothing; }

    /** True while the process's tick runs (some user is awake). */
    static bool isRunning();
    /** The process's tick interval while it runs: intervalMs or watchIntervalMs; 0 when stopped. */
    static int runningIntervalMs();

private:
    struct Hub;

    std::function<Need()> step;
    std::atomic<Need> need { Need::nothing }; // written under the hub's lock; awake while not nothing
    std::atomic<bool> wakeRequested { false };
    juce::SharedResourcePointer<Hub> hub;

    JUCE_DECLARE_NON_COPYABLE (SharedTick)
};

} // namespace trelm
