#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace orvu
{
/** A call made once after a delay unless its owner goes first. Unlike the framework's
    callAfterDelay it leaves nothing behind when the owner, or at an unload the framework's timer
    thread, goes before it fires. A new call replaces one still waiting. Message thread only.
*/
class OneShot : private juce::Timer
{
public:
    OneShot() = default;
    ~OneShot() override { stopTimer(); }

    void callAfter (int milliseconds, std::function<void()> f)
    {
        call = std::move (f);
        startTimer (milliseconds);
    }

private:
    void timerCallback() override
    {
        stopTimer();
        // The call may delete the owner, and this with it: it runs from a copy.
        if (auto f = call)
            f();
    }

    std::function<void()> call;

    JUCE_DECLARE_NON_COPYABLE (OneShot)
};
} // namespace orvu
