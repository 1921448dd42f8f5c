#pragma once

#include <juce_core/juce_core.h>

namespace trelm
{
/** The high-resolution clock in milliseconds. Any thread. */
inline double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace trelm
