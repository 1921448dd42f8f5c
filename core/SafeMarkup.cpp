// The markup gate's checks: whether a text is strict JSON or plain XML within the limits, without recursion.
#include "core/SafeMarkup.h"
#include "core/MarkupScan.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvu::markup
{
namespace scan
{
    // Starts on the '&' and, on true, leaves p just past the reference's ';'. The five named
    // entities are matched without regard to case, so "&AMP;" passes too. Anything else returns
    // false with p somewhere inside it.
    bool skipReference (const char*& p, const char* end)
    {
        ++p; // '&'
        if (p < end && *p == '#')
        {
            // The increment runs once whether or not the text ends there; at the end, hex is false
            // and the digit loop below reads nothing.
            const bool hex = ++p < end && (*p == 'x' || *p == 'X');
            if (hex)
                ++p;
            // A valid character other than NUL: the framework would put any number into the text.
            const auto* first = p;
            juce::uint32 codePoint = 0;
            // At most seven digits are read, so the value cannot overflow: 0xFFFFFFF and 9999999
            // both fit. An eighth digit, leading zeros included as in "&#00000065;", leaves p on a
            // digit instead of ';' and is refused. The hex-digit conversion also serves decimal
            // digits, since '0' to '9' have the same value in both.
            for (; p < end && p - first < 7 && (hex ? isHexDigit (*p) : isDigit (*p)); ++p)
                codePoint = codePoint * (hex ? 16u : 10u) + (juce::uint32) juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *p);
            // Zero, values above 0x10FFFF and the surrogate range D800 to DFFF are refused. For
            // example, "&#x41;" gives 0x41 and passes.
            const bool valid = codePoint > 0 && codePoint <= 0x10ffff && (codePoint < 0xd800 || codePoint > 0xdfff);
            // p > first demands at least one digit; *p++ steps past the ';' only when it is there.
            return p > first && valid && p < end && *p++ == ';';
        }

        for (const char* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            // Each listed name carries its ';', so the length counted here includes it and the
            // bound check covers the whole name.
            const auto length = (int) std::strlen (name);
            if (end - p >= length && juce::CharacterFunctions::compareIgnoreCaseUpTo (
                                         juce::CharPointer_ASCII (p), juce::CharPointer_ASCII (name), length) == 0)
            {
                p += length;
                return true;
            }
        }
        return false;
    }
} // namespace scan

using namespace scan;

namespace
{
    //==============================================================================
    // Strict JSON check, one pass without recursion.
    bool skipString (const char*& p, const char* end)
    {
        // Called on the opening quote; on true p is just past the closing one.
        ++p; // opening quote

        while (p < end)
        {
            const auto c = (unsigned char) *p;

            if (c == '"')
            {
                ++p;
                return true;
            }

            // Raw control characters are not allowed inside a JSON string, so they are refused
            // here. Bytes of 0x80 and above pass unchanged, as the text was checked as UTF-8
            // beforehand.
            if (c < 0x20)
                return false;

            if (c == '\\')
            {
                if (++p >= end)
                    return false;

                if (*p == 'u')
                {
                    for (int i = 1; i <= 4; ++i)
                        if (p + i >= end || ! isHexDigit (p[i]))
                            return false;

                    // Skips the 'u' and its four digits in one step.
                    p += 5;
                    continue;
                }

                if (juce::String ("\"\\/bfnrt").indexOfChar ((juce::juce_wchar) (unsigned char) *p) < 0)
                    return false;
            }

            ++p;
        }

        // The text ended before a closing quote.
        return false;
    }

    bool skipDigits (const char*& p, const char* end) { return skipAll (p, end, isDigit); }

    bool skipNumber (const char*& p, const char* end)
    {
        if (*p == '-')
            ++p;

        // A leading zero stands alone. In "01", the '0' is taken here and the '1' is then refused
        // by isPlainJson as something that is neither a comma nor a close.
        if (p < end && *p == '0')
            ++p;
        else if (! skipDigits (p, end))
            return false;

        if (p < end && *p == '.')
            if (! skipDigits (++p, end))
                return false;

        // The exponent may carry one sign and needs digits after it, so "1e" and "1e+" are
        // refused.
        if (p < end && (*p == 'e' || *p == 'E'))
        {
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (! skipDigits (p, end))
                return false;
        }

        return true;
    }

    // On false, p may be left partway through the word; every caller gives up at once.
    bool skipWord (const char*& p, const char* end, const char* word)
    {
        for (; *word != 0; ++word, ++p)
            if (p >= end || *p != *word)
                return false;
        return true;
    }

    //==============================================================================
    // Strict XML check, one pass without recursion. Everything the framework's parser could read
    // differently (a name character it does not know, a blank after "<", an entity reference it
    // scans for past a quote) is refused, so the depth counted here is the depth it would reach.
    bool skipQuoted (const char*& p, const char* end)
    {
        // Either quote kind may open the value, and the other kind may appear inside it. Any '&'
        // inside the value must be a complete reference.
        const char quote = *p++;
        while (p < end && *p != quote)
        {
            if (*p != '&')
                ++p;
            else if (! skipReference (p, end))
                return false;
        }
        // Compared before the increment: true only when a closing quote was found, with p then
        // past it.
        return p++ < end;
    }

    enum class Tag { open, empty, refused };

    // The different names of a text, up to a limit.
    class Names
    {
    public:
        // A negative limit counts as zero, so the first name already fails.
        explicit Names (int limit) : most ((size_t) std::max (0, limit)) {}

        // False when the name is one too many.
        bool add (const char* start, const char* end)
        {
            // The set ignores a name it already holds, so its size counts different names. With a
            // limit of 2, the names a, b, a pass and a following c fails. The views point into the
            // scanned text, which must outlive the set.
            seen.emplace (start, (size_t) (end - start));
            return seen.size() <= most;
        }

    private:
        const size_t most;
        std::unordered_set<std::string_view> seen;
    };

    // Moves past a name and counts it.
    bool skipName (const char*& p, const char* end, Names& names)
    {
        const auto* start = p;
        return scan::skipName (p, end) && names.add (start, p);
    }

    // From just after "<": the name and attributes up to ">" or "/>".
    Tag skipStartTag (const char*& p, const char* end, int maxAttributes, Names& names)
    {
        // The name must begin right after "<", because no blanks are skipped before it.
        if (! skipName (p, end, names))
            return Tag::refused;

        for (int attributes = 0;;)
        {
            skipBlanks (p, end);
            if (p >= end)
                return Tag::refused;
            if (*p == '>')
            {
                ++p;
                return Tag::open;
            }
            if (startsWith (p, end, "/>"))
            {
                p += 2;
                return Tag::empty;
            }
            // The attribute after maxAttributes is refused before its name is read.
            if (++attributes > maxAttributes || ! skipName (p, end, names))
                return Tag::refused;
            skipBlanks (p, end);
            if (p >= end || *p++ != '=')
                return Tag::refused;
            skipBlanks (p, end);
            if (p >= end || (*p != '"' && *p != '\'') || ! skipQuoted (p, end))
                return Tag::refused;
        }
    }
} // namespace

//==============================================================================
bool isPlainJson (const juce::String& text, const Limits& limits)
{
    // The size and the encoding are checked before any scanning starts.
    const auto numBytes = rawSize (text);
    if (numBytes > limits.maxBytes || ! isValidUtf8 (text.toRawUTF8(), text.toRawUTF8() + numBytes))
        return false;

    enum class Expect { value, valueOrClose, keyOrClose, key, colon, commaOrClose };

    const char* p = text.toRawUTF8();
    const char* const end = p + numBytes;
    // This stack of open brackets stands in for recursion; its size is the current depth.
    std::vector<char> open; // '{' or '['
    auto expect = Expect::value;

    for (;;)
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;

        // Only a finished top-level value with nothing open counts as success. Empty or all-blank
        // text ends while a value is still expected and is refused.
        if (p >= end)
            return open.empty() && expect == Expect::commaOrClose;

        const char c = *p;

        // An empty array or object closes where its first element or member could start.
        if ((expect == Expect::valueOrClose && c == ']') || (expect == Expect::keyOrClose && c == '}'))
        {
            // These two states are set only right after a push, so the stack is never empty here.
            open.pop_back();
            ++p;
            expect = Expect::commaOrClose;
            continue;
        }

        switch (expect)
        {
            case Expect::valueOrClose:
            case Expect::value:
                if (c == '{' || c == '[')
                {
                    // The depth is checked before the push. With maxDepth 2, "[[1]]" passes and
                    // the third '[' of "[[[1]]]" is refused. A bare scalar needs no depth at all.
                    if ((int) open.size() >= limits.maxDepth)
                        return false;
                    open.push_back (c);
                    ++p;
                    expect = c == '{' ? Expect::keyOrClose : Expect::valueOrClose;
                    break;
                }

                if (! (c == '"' ? skipString (p, end)
                       : (c == '-' || isDigit (c)) ? skipNumber (p, end)
                       : c == 't' ? skipWord (p, end, "true")
                       : c == 'f' ? skipWord (p, end, "false")
                       : c == 'n' ? skipWord (p, end, "null")
                       : false))
                    return false;

                expect = Expect::commaOrClose;
                break;

            case Expect::keyOrClose:
            case Expect::key:
                // After a comma, an object expects Expect::key, which does not take '}', so
                // "{\"a\":1,}" is refused. Likewise, after a comma in an array, ']' is refused.
                if (c != '"' || ! skipString (p, end))
                    return false;
                expect = Expect::colon;
                break;

            case Expect::colon:
                if (c != ':')
                    return false;
                ++p;
                expect = Expect::value;
                break;

            case Expect::commaOrClose:
                // Once the top-level value is complete, nothing but blanks may follow it.
                if (open.empty())
                    return false; // something after the top-level value

                if (c == ',')
                {
                    expect = open.back() == '{' ? Expect::key : Expect::value;
                }
                else if (c == (open.back() == '{' ? '}' : ']'))
                {
                    open.pop_back();
                }
                else
                {
                    return false;
                }

                ++p;
                break;
        }
    }
}

bool isPlainXml (const juce::String& text, const Limits& limits)
{
    const auto numBytes = rawSize (text);
    const char* p = text.toRawUTF8();
    const char* const end = p + numBytes;
    if (numBytes > limits.maxBytes || ! isValidUtf8 (p, end))
        return false;

    int depth = 0;
    bool rootSeen = false;
    // One Names object counts names across all of the text's tags.
    Names names (limits.maxNames);

    while (p < end)
    {
        if (*p != '<')
        {
            if (depth == 0 && ! isXmlBlank (*p))
                return false; // text outside the root element
            // References in text are checked just as they are in attribute values.
            if (*p != '&')
                ++p;
            else if (! skipReference (p, end))
                return false;
            continue;
        }

        bool ok = true;
        if (startsWith (p, end, "<!--"))
            ok = skipPast (p += 4, end, "-->");
        else if (startsWith (p, end, "<?"))
            ok = depth == 0 && skipPast (p += 2, end, "?>"); // inside an element, text after one hangs the parser
        else if (startsWith (p, end, "<![CDATA["))
            ok = depth > 0 && skipPast (p += 9, end, "]]>");
        else if (startsWith (p, end, "<!"))
            ok = false; // a document type, entity or other declaration
        else if (startsWith (p, end, "</"))
            ok = depth-- > 0 && skipPast (p += 2, end, ">");
        else
        {
            // The pointer moves past '<' first; rootSeen is set by any start tag, even one refused
            // right after.
            const auto tag = skipStartTag (++p, end, limits.maxAttributes, names);
            rootSeen = true;
            // The depth is compared before the increment. With maxDepth 1, "<a/>" passes, but in
            // "<a><b/></a>" the element b is refused because depth 1 is not below 1.
            ok = tag != Tag::refused && depth < limits.maxDepth; // an empty element is a level too
            if (tag == Tag::open)
                ++depth;
        }

        if (! ok)
            return false;
        // True as soon as the root closes, or right after an empty root. Whatever follows is not
        // scanned.
        if (rootSeen && depth == 0)
            return true; // the framework stops reading here
    }
    return false; // no root element, or one that never ends
}

juce::var parseJson (const juce::String& text, const Limits& limits)
{
    // The JSON check and the framework's parser both run on the same repaired text.
    const auto valid = withValidUtf8 (text);
    juce::var result;
    // The framework parser runs only after the check has passed, and any failure of either step
    // returns a void value.
    if (! isPlainJson (valid, limits) || juce::JSON::parse (valid, result).failed())
        return {};
    return result;
}

} // namespace orvu::markup
