#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace trelm::test
{
/** Runs the message loop on the calling (message) thread until done() holds or the time is up. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }

    return true;
}

/** Runs the message loop for a while. */
inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}
} // namespace trelm::test
