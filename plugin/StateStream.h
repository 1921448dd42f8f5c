#pragma once

#include "core/FormatLimits.h"

#include <cstddef>

namespace trelm
{
/** Most bytes the format wrappers read from a host's state stream before they give up on it: the
    processor's blob (8 bytes of header, at most limits::stateBytes of text and a zero byte) and
    room for the VST3 wrapper's own trailer after it. A longer stream was not written by the plug-in;
    reading it to its end would only cost the host's time and memory. No framework includes: the
    patched VST3 wrapper includes this too (the limits table has none either). */
inline constexpr std::size_t maxStateStreamBytes = limits::stateBytes + 9 + 64 * 1024;
} // namespace trelm
