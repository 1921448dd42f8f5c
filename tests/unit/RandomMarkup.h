#pragma once

#include <juce_core/juce_core.h>

namespace trelm::test
{
/** Random text for round-trip tests: characters the XML writer passes through, those it escapes by
    name or number, control characters, and non-ASCII ones up to the last code point. */
inline juce::String randomText (juce::Random& rng, int length)
{
    static const juce::juce_wchar pool[] = { 'a', 'Z', '7', ' ', '<', '>', '&', '"', '\'', '#', ',', 0x01, '\t', '\n', '\r',
                                             0xe9, 0x65e5, 0x1f3b5, 0xfffd, 0x10ffff };
    juce::String text;
    text.preallocateBytes ((size_t) length * 4);
    for (int i = 0; i < length; ++i)
        text += juce::String::charToString (pool[rng.nextInt ((int) std::size (pool))]);
    return text;
}

/** A length for a field bounded at maxChars: mostly short, sometimes at or just past the bound, now
    and then far past it. */
inline int randomLength (juce::Random& rng, int maxChars)
{
    switch (rng.nextInt (6))
    {
        case 0: return 0;
        case 1: return maxChars - 2 + rng.nextInt (5);
        case 2: return maxChars * 3 + rng.nextInt (100);
        default: return 1 + rng.nextInt (24);
    }
}

/** The text as an XML attribute value the way another writer might put it: what must be escaped is,
    by name or by number; non-ASCII characters raw or as references. */
inline juce::String attributeText (juce::Random& rng, const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8() * 2);
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += rng.nextBool() ? "&quot;" : "&#34;";
        else if (c < 32 || (c > 127 && rng.nextInt (4) == 0))
            out += "&#" + juce::String ((int) c) + ";";
        else
            out += juce::String::charToString (c);
    }
    return out;
}
} // namespace trelm::test
