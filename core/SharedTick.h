#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace trelm
{

/** A 33 ms tick on the message thread, one for all instances of the process, that runs only while one
    of its users has work.

    Each user gives a step, which runs at every tick while the user is awake and returns whether it
    still has work. A user is woken by wake(); its step keeps it awake for as long as it says so. When
    no user is awake the tick stops, and an instance with nothing to do costs the process no wakeups.
    However many users are awake, the process wakes once per tick for all of them.

    The steps run on the message thread. wake() may be called on any thread but an audio thread
    (it takes a lock); construction and destruction on any thread.
*/
class SharedTick final
{
public:
    static constexpr int intervalMs = 33;

    /** A user, asleep until woken. The step must not destroy a user. */
    explicit SharedTick (std::function<bool()> step);
    ~SharedTick();

    /** Runs the step from the next tick on, until it returns false. */
    void wake();

    /** True while this user is ticked. Message thread (or a step). */
    bool isAwake() const noexcept { return awake; }

    /** True while the process's tick runs (some user is awake). */
    static bool isRunning();

private:
    struct Hub;

    std::function<bool()> step;
    bool awake = false; // under the hub's lock
    juce::SharedResourcePointer<Hub> hub;

    JUCE_DECLARE_NON_COPYABLE (SharedTick)
};

} // namespace trelm
