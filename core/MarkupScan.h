#pragma once

// The byte-level steps the markup gate's checks and its tree builder share; private to the gate.
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace orvu::markup::scan
{
/** The length of the valid UTF-8 sequence at p (overlong forms, surrogates and cut sequences are
    invalid), or 0. */
int validSequenceLength (const unsigned char* p, const unsigned char* end);

bool isValidUtf8 (const char* text, const char* end);

/** The text's own bytes (the framework keeps whatever bytes it was made from). */
inline size_t rawSize (const juce::String& text) { return std::strlen (text.toRawUTF8()); }

inline bool isDigit (char c) { return c >= '0' && c <= '9'; }

inline bool isHexDigit (char c)
{
    return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline bool isXmlNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit (c)
        || c == '_' || c == '-' || c == ':' || c == '.';
}

inline bool isXmlBlank (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline bool startsWith (const char* p, const char* end, const char* prefix)
{
    for (; *prefix != 0; ++prefix, ++p)
        if (p >= end || *p != *prefix)
            return false;
    return true;
}

/** Moves past every leading character the predicate accepts; true when there was at least one. */
template <typename Predicate>
bool skipAll (const char*& p, const char* end, Predicate accepts)
{
    const auto* first = p;
    while (p < end && accepts (*p))
        ++p;
    return p > first;
}

inline bool skipName (const char*& p, const char* end) { return skipAll (p, end, isXmlNameChar); }
inline void skipBlanks (const char*& p, const char* end) { skipAll (p, end, isXmlBlank); }

/** Moves past the next occurrence of the terminator; false when there is none. */
inline bool skipPast (const char*& p, const char* end, const char* terminator)
{
    const auto length = std::strlen (terminator);
    const auto* found = std::search (p, end, terminator, terminator + length);
    if (found == end)
        return false;
    p = found + length;
    return true;
}

/** At '&': moves past "&amp;" "&lt;" "&gt;" "&quot;" "&apos;" (any case, as the framework reads
    them), "&#123;" or "&#x1F;"; false for anything else. */
bool skipReference (const char*& p, const char* end);
} // namespace orvu::markup::scan
