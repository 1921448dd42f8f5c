#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace trelm::hostkit
{
/** A plug-in state blob in the framework's binary XML layout around exactly these bytes (no
    re-formatting, so tests can hand the plug-in text the framework would never write). */
inline juce::MemoryBlock stateBlobOf (const std::string& xmlText)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356); // the framework's binary XML magic number
    out.writeInt ((int) xmlText.size());
    out.write (xmlText.data(), xmlText.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace trelm::hostkit
