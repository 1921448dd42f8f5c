#pragma once

// Probes of the framework's process-wide name pool, which files every identifier once and only grows.
#include <juce_core/juce_core.h>

namespace trelm::test
{
/** Whether the pool holds the name: a probe it does not hold is filed as itself, one it holds gives
    back the pool's own copy. Each name can be probed once. */
inline bool pooled (const juce::String& name)
{
    const juce::String probe (name.toRawUTF8()); // a string of its own, not shared with the name
    return juce::StringPool::getGlobalPool().getPooledString (probe).getCharPointer().getAddress()
        != probe.getCharPointer().getAddress();
}

/** A name no other test uses, ending in the given text. */
inline juce::String newName (const char* what)
{
    return "n" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + what;
}
} // namespace trelm::test
