#pragma once

#include <juce_core/juce_core.h>

namespace trelm::presets
{
/** The number at the start of a text (blanks and a leading '+' allowed), read without the framework's
    parser: that parser overflows a signed int on a long exponent ("1e9999999999"), undefined
    behaviour reachable from any preset file or host state. Beyond the double range the result is
    ±infinity (0 for a tiny value); a text that does not start with a number gives 0. */
double numberFromText (const juce::String& text);

/** True for a non-empty text of the characters "0123456789.-+eE" alone, holding at least one digit
    (whatever else it holds is not a number, nor a text a state or preset may write back). */
bool isNumberText (const juce::String& text);

/** True when the framework's own parser could overflow on this text (an exponent of more than eight
    significant digits). */
bool hasOverlongExponent (const juce::String& text);
} // namespace trelm::presets
