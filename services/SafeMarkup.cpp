#include "services/SafeMarkup.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvu::markup
{
namespace
{
    //==============================================================================
    // The framework's UTF-8 reader takes damaged bytes inconsistently (an overlong form reads as '<',
    // a cut sequence can step past the text's end), so only valid UTF-8 is scanned and parsed.
    int validSequenceLength (const unsigned char* p, const unsigned char* end)
    {
        const auto c = *p;
        if (c < 0x80)
            return 1;

        int length = 0;
        juce::uint32 codePoint = 0, lowest = 0;
        if ((c & 0xe0) == 0xc0)      { length = 2; codePoint = c & 0x1fu; lowest = 0x80; }
        else if ((c & 0xf0) == 0xe0) { length = 3; codePoint = c & 0x0fu; lowest = 0x800; }
        else if ((c & 0xf8) == 0xf0) { length = 4; codePoint = c & 0x07u; lowest = 0x10000; }
        else                         return 0;

        if (end - p < length)
            return 0;
        for (int i = 1; i < length; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                return 0;
            codePoint = (codePoint << 6) | (p[i] & 0x3fu);
        }
        const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
        return codePoint < lowest || codePoint > 0x10ffff || surrogate ? 0 : length;
    }

    bool isValidUtf8 (const char* text, const char* end)
    {
        const auto* p = reinterpret_cast<const unsigned char*> (text);
        const auto* e = reinterpret_cast<const unsigned char*> (end);
        for (int n = 0; p < e; p += n)
            if ((n = validSequenceLength (p, e)) == 0)
                return false;
        return true;
    }

    // The text's own bytes (the framework keeps whatever bytes it was made from).
    size_t rawSize (const juce::String& text) { return std::strlen (text.toRawUTF8()); }

    //==============================================================================
    // Strict JSON check, one pass without recursion.
    bool isHexDigit (char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool isDigit (char c) { return c >= '0' && c <= '9'; }

    bool skipString (const char*& p, const char* end)
    {
        ++p; // opening quote

        while (p < end)
        {
            const auto c = (unsigned char) *p;

            if (c == '"')
            {
                ++p;
                return true;
            }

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

                    p += 5;
                    continue;
                }

                if (juce::String ("\"\\/bfnrt").indexOfChar ((juce::juce_wchar) (unsigned char) *p) < 0)
                    return false;
            }

            ++p;
        }

        return false;
    }

    // Moves past every leading character the predicate accepts; true when there was at least one.
    template <typename Predicate>
    bool skipAll (const char*& p, const char* end, Predicate accepts)
    {
        const auto* first = p;
        while (p < end && accepts (*p))
            ++p;
        return p > first;
    }

    bool skipDigits (const char*& p, const char* end) { return skipAll (p, end, isDigit); }

    bool skipNumber (const char*& p, const char* end)
    {
        if (*p == '-')
            ++p;

        if (p < end && *p == '0')
            ++p;
        else if (! skipDigits (p, end))
            return false;

        if (p < end && *p == '.')
            if (! skipDigits (++p, end))
                return false;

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
    bool isXmlNameChar (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit (c)
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool isXmlBlank (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    bool startsWith (const char* p, const char* end, const char* prefix)
    {
        for (; *prefix != 0; ++prefix, ++p)
            if (p >= end || *p != *prefix)
                return false;
        return true;
    }

    // Moves past the next occurrence of the terminator; false when there is none.
    bool skipPast (const char*& p, const char* end, const char* terminator)
    {
        const auto length = std::strlen (terminator);
        const auto* found = std::search (p, end, terminator, terminator + length);
        if (found == end)
            return false;
        p = found + length;
        return true;
    }

    // "&amp;" "&lt;" "&gt;" "&quot;" "&apos;" (any case, as the framework reads them), "&#123;" or "&#x1F;".
    bool skipReference (const char*& p, const char* end)
    {
        ++p; // '&'
        if (p < end && *p == '#')
        {
            const bool hex = ++p < end && (*p == 'x' || *p == 'X');
            if (hex)
                ++p;
            // A valid character other than NUL: the framework would put any number into the text.
            const auto* first = p;
            juce::uint32 codePoint = 0;
            for (; p < end && p - first < 7 && (hex ? isHexDigit (*p) : isDigit (*p)); ++p)
                codePoint = codePoint * (hex ? 16u : 10u) + (juce::uint32) juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *p);
            const bool valid = codePoint > 0 && codePoint <= 0x10ffff && (codePoint < 0xd800 || codePoint > 0xdfff);
            return p > first && valid && p < end && *p++ == ';';
        }

        for (const char* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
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

    bool skipName (const char*& p, const char* end) { return skipAll (p, end, isXmlNameChar); }
    void skipBlanks (const char*& p, const char* end) { skipAll (p, end, isXmlBlank); }

    bool skipQuoted (const char*& p, const char* end)
    {
        const char quote = *p++;
        while (p < end && *p != quote)
        {
            if (*p != '&')
                ++p;
            else if (! skipReference (p, end))
                return false;
        }
        return p++ < end;
    }

    enum class Tag { open, empty, refused };

    // The different names of a text, up to a limit.
    class Names
    {
    public:
        explicit Names (int limit) : most ((size_t) std::max (0, limit)) {}

        // False when the name is one too many.
        bool add (const char* start, const char* end)
        {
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
        return skipName (p, end) && names.add (start, p);
    }

    // From just after "<": the name and attributes up to ">" or "/>".
    Tag skipStartTag (const char*& p, const char* end, int maxAttributes, Names& names)
    {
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
    //==============================================================================
    // Building the tree from text the XML check accepted, in one pass. The framework's parser appends
    // each decoded reference of an attribute value to a string grown to its exact size (time grows with
    // the square of the references) and adds each child by walking the list of its siblings; this
    // builds every value in a growing buffer and links the children once their element ends. It reads
    // the accepted subset exactly as the framework's parser does (its tests compare the two).
    class TreeBuilder
    {
    public:
        TreeBuilder (const char* start, const char* end) : p (start), e (end) {}

        std::unique_ptr<juce::XmlElement> build()
        {
            skipOutside();
            if (! startsWith (p, e, "<"))
                return {};
            ++p;
            if (! readElement())
                return {};

            while (! open.empty())
            {
                if (! readContent())
                    return {};
            }
            return std::move (root);
        }

    private:
        struct Open
        {
            juce::XmlElement* element;
            std::vector<juce::XmlElement*> children; // owned until the element ends
        };

        // Blanks, comments and processing instructions before the root.
        void skipOutside()
        {
            for (;;)
            {
                skipBlanks (p, e);
                if (startsWith (p, e, "<!--"))
                    skipPast (p += 4, e, "-->");
                else if (startsWith (p, e, "<?"))
                    skipPast (p += 2, e, "?>");
                else
                    return;
            }
        }

        // A reference at p, decoded onto out (UTF-8); returns the character.
        juce::juce_wchar decodeReference (std::string& out)
        {
            const auto* start = p;
            if (! skipReference (p, e))
                return 0;

            if (start[1] == '#')
            {
                const bool hex = start[2] == 'x' || start[2] == 'X';
                juce::uint32 codePoint = 0;
                for (const auto* d = start + (hex ? 3 : 2); *d != ';'; ++d)
                    codePoint = codePoint * (hex ? 16u : 10u) + (juce::uint32) juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *d);
                char utf8[8] = {};
                juce::CharPointer_UTF8 writer (utf8);
                writer.write ((juce::juce_wchar) codePoint);
                out.append (utf8, (size_t) (writer.getAddress() - utf8));
                return (juce::juce_wchar) codePoint;
            }

            char c = '"';
            switch (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) start[1]))
            {
                case 'a': c = start[2] == 'm' || start[2] == 'M' ? '&' : '\''; break;
                case 'l': c = '<'; break;
                case 'g': c = '>'; break;
                default:  break;
            }
            out += c;
            return (juce::juce_wchar) c;
        }

        static juce::String toString (const std::string& s) { return juce::String::fromUTF8 (s.data(), (int) s.size()); }

        // From just after "<": a start tag; an element with content is left open.
        bool readElement()
        {
            const auto* nameStart = p;
            skipName (p, e);
            auto element = std::make_unique<juce::XmlElement> (juce::String::CharPointerType (nameStart), juce::String::CharPointerType (p));
            namesOfElement.clear();

            for (;;)
            {
                skipBlanks (p, e);
                if (p >= e)
                    return false;
                if (*p == '>' || startsWith (p, e, "/>"))
                    break;

                const auto* attributeStart = p;
                skipName (p, e);
                const juce::Identifier name (juce::String::fromUTF8 (attributeStart, (int) (p - attributeStart)));
                skipBlanks (p, e);
                ++p; // '='
                skipBlanks (p, e);
                const char quote = *p++;

                value.clear();
                while (p < e && *p != quote)
                {
                    if (*p == '&')
                    {
                        decodeReference (value);
                    }
                    else
                    {
                        const auto* run = p;
                        while (p < e && *p != quote && *p != '&')
                            ++p;
                        value.append (run, (size_t) (p - run));
                    }
                }
                ++p; // the closing quote

                // Well-formed XML names each attribute once; the framework would keep both and
                // answer differently depending on how the element is read.
                if (! namesOfElement.insert (name.getCharPointer().getAddress()).second)
                    return false;
                element->setAttribute (name, toString (value));
            }

            auto* made = element.release();
            if (open.empty())
                root.reset (made);
            else
                open.back().children.push_back (made);

            if (*p == '>')
            {
                ++p;
                open.push_back ({ made, {} });
            }
            else
            {
                p += 2;
            }
            return true;
        }

        void closeElement()
        {
            auto& top = open.back();
            for (auto child = top.children.rbegin(); child != top.children.rend(); ++child)
                top.element->prependChildElement (*child);
            open.pop_back();
        }

        // One piece of an open element's content: text, CDATA, a child element or its end tag.
        bool readContent()
        {
            const auto* blankStart = p;
            for (;;) // blanks and comments before a tag are no text
            {
                skipBlanks (p, e);
                if (! startsWith (p, e, "<!--"))
                    break;
                skipPast (p += 4, e, "-->");
            }
            if (p >= e)
                return false;

            if (*p != '<')
                return readText (blankStart);

            if (startsWith (p, e, "</"))
            {
                skipPast (p += 2, e, ">");
                closeElement();
                return true;
            }

            if (startsWith (p, e, "<![CDATA["))
            {
                const auto* start = p + 9;
                p = start;
                skipPast (p, e, "]]>");
                open.back().children.push_back (juce::XmlElement::createTextElement (
                    juce::String::fromUTF8 (start, (int) (p - 3 - start))));
                return true;
            }

            ++p;
            return readElement();
        }

        // Text up to the next tag, with its leading blanks; comments inside it are left out, line
        // ends become line feeds, and text of blanks alone is dropped.
        bool readText (const char* start)
        {
            p = start;
            value.clear();
            bool used = false;

            while (p < e)
            {
                if (*p == '<')
                {
                    if (! startsWith (p, e, "<!--"))
                        break;
                    skipPast (p += 4, e, "-->");
                }
                else if (*p == '&')
                {
                    used = ! juce::CharacterFunctions::isWhitespace (decodeReference (value)) || used;
                }
                else if (*p == '\r')
                {
                    ++p;
                    if (p < e && *p == '\n')
                        continue; // the line feed follows
                    value += '\n';
                }
                else
                {
                    // Whitespace as the framework tells it, by character (the text is valid UTF-8).
                    const auto* character = p;
                    juce::CharPointer_UTF8 reader (p);
                    used = ! juce::CharacterFunctions::isWhitespace (reader.getAndAdvance()) || used;
                    p = reader.getAddress();
                    value.append (character, (size_t) (p - character));
                }
            }

            if (p >= e)
                return false;
            if (used)
                open.back().children.push_back (juce::XmlElement::createTextElement (toString (value)));
            return true;
        }

        const char* p;
        const char* const e;
        std::unique_ptr<juce::XmlElement> root;
        std::vector<Open> open;
        std::string value;
        std::unordered_set<const void*> namesOfElement; // pooled names: one address per name
    };
} // namespace

//==============================================================================
bool isPlainJson (const juce::String& text, const Limits& limits)
{
    const auto numBytes = rawSize (text);
    if (numBytes > limits.maxBytes || ! isValidUtf8 (text.toRawUTF8(), text.toRawUTF8() + numBytes))
        return false;

    enum class Expect { value, valueOrClose, keyOrClose, key, colon, commaOrClose };

    const char* p = text.toRawUTF8();
    const char* const end = p + numBytes;
    std::vector<char> open; // '{' or '['
    auto expect = Expect::value;

    for (;;)
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;

        if (p >= end)
            return open.empty() && expect == Expect::commaOrClose;

        const char c = *p;

        // An empty array or object closes where its first element or member could start.
        if ((expect == Expect::valueOrClose && c == ']') || (expect == Expect::keyOrClose && c == '}'))
        {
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
    Names names (limits.maxNames);

    while (p < end)
    {
        if (*p != '<')
        {
            if (depth == 0 && ! isXmlBlank (*p))
                return false; // text outside the root element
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
            const auto tag = skipStartTag (++p, end, limits.maxAttributes, names);
            rootSeen = true;
            ok = tag != Tag::refused && depth < limits.maxDepth; // an empty element is a level too
            if (tag == Tag::open)
                ++depth;
        }

        if (! ok)
            return false;
        if (rootSeen && depth == 0)
            return true; // the framework stops reading here
    }
    return false; // no root element, or one that never ends
}

juce::String withValidUtf8 (const juce::String& text)
{
    const auto* p = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const auto* const end = p + rawSize (text);
    if (isValidUtf8 (text.toRawUTF8(), reinterpret_cast<const char*> (end)))
        return text;

    juce::MemoryOutputStream out;
    for (int n = 0; p < end; p += std::max (n, 1))
    {
        n = validSequenceLength (p, end);
        if (n > 0)
            out.write (p, (size_t) n);
        else
            out << "\xef\xbf\xbd"; // U+FFFD for each damaged byte
    }
    return out.toUTF8();
}

juce::var parseJson (const juce::String& text, const Limits& limits)
{
    const auto valid = withValidUtf8 (text);
    juce::var result;
    if (! isPlainJson (valid, limits) || juce::JSON::parse (valid, result).failed())
        return {};
    return result;
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, const Limits& limits)
{
    const auto valid = withValidUtf8 (text);
    if (! isPlainXml (valid, limits))
        return {};
    const auto* start = valid.toRawUTF8();
    return TreeBuilder (start, start + rawSize (valid)).build();
}
} // namespace orvu::markup
