// The markup gate's tree builder: text the XML check accepted, read in one pass into plain elements.
#include "core/MarkupScan.h"
#include "core/SafeMarkup.h"

#include <string>
#include <string_view>

namespace orvu::markup
{
using namespace scan;

namespace
{
    // The framework's parser appends each decoded reference of an attribute value to a string grown
    // to its exact size (time grows with the square of the references), adds each attribute and child
    // by walking the list of its siblings and files every attribute name in its process-wide pool;
    // this builds every value in a growing buffer and keeps names and children in lists of their
    // own. It reads the accepted subset exactly as the framework's parser does (its tests compare
    // the two).
    class TreeBuilder
    {
    public:
        TreeBuilder (const char* start, const char* end) : p (start), e (end) {}

        std::unique_ptr<Element> build()
        {
            skipOutside();
            if (! startsWith (p, e, "<"))
                return {};
            ++p;
            if (! readElement())
                return {};

            while (root == nullptr)
                if (! readContent())
                    return {};
            return std::move (root);
        }

    private:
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

        static juce::String nameOf (const char* start, const char* end)
        {
            return { juce::String::CharPointerType (start), juce::String::CharPointerType (end) };
        }

        // Well-formed XML names each attribute of an element once; the framework would keep both
        // and answer differently depending on how the element is read.
        bool namesAreDistinct()
        {
            if (names.size() <= 8)
            {
                for (size_t i = 1; i < names.size(); ++i)
                    if (std::find (names.begin(), names.begin() + (std::ptrdiff_t) i, names[i]) != names.begin() + (std::ptrdiff_t) i)
                        return false;
                return true;
            }
            std::sort (names.begin(), names.end());
            return std::adjacent_find (names.begin(), names.end()) == names.end();
        }

        // From just after "<": a start tag; an element with content is left open.
        bool readElement()
        {
            const auto* nameStart = p;
            skipName (p, e);
            Element element;
            element.tag = nameOf (nameStart, p);
            names.clear();

            for (;;)
            {
                skipBlanks (p, e);
                if (p >= e)
                    return false;
                if (*p == '>' || startsWith (p, e, "/>"))
                    break;

                const auto* attributeStart = p;
                skipName (p, e);
                names.emplace_back (attributeStart, (size_t) (p - attributeStart));
                auto name = nameOf (attributeStart, p);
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
                element.attributes.push_back ({ std::move (name), toString (value) });
            }

            if (! namesAreDistinct())
                return false;

            if (*p == '>')
            {
                ++p;
                open.push_back (std::move (element));
            }
            else
            {
                p += 2;
                add (std::move (element));
            }
            return true;
        }

        // A finished element or text goes to the open element, or is the root.
        void add (Element&& element)
        {
            if (open.empty())
                root = std::make_unique<Element> (std::move (element));
            else
                open.back().children.push_back (std::move (element));
        }

        void addText (juce::String text)
        {
            Element element;
            element.text = std::move (text);
            add (std::move (element));
        }

        void closeElement()
        {
            auto element = std::move (open.back());
            open.pop_back();
            add (std::move (element));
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
                addText (juce::String::fromUTF8 (start, (int) (p - 3 - start)));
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
                addText (toString (value));
            return true;
        }

        const char* p;
        const char* const e;
        std::unique_ptr<Element> root;
        std::vector<Element> open;           // the elements whose end is still to come, outermost first
        std::string value;
        std::vector<std::string_view> names; // of the element being read
    };

    // The framework adds a child by walking its siblings: the children are linked from the last.
    std::unique_ptr<juce::XmlElement> toXmlElement (const Element& element)
    {
        if (element.isText())
            return std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (element.text));

        const auto tag = element.tag.getCharPointer();
        auto xml = std::make_unique<juce::XmlElement> (tag, tag.findTerminatingNull());
        for (const auto& attribute : element.attributes)
            xml->setAttribute (attribute.name, attribute.value);
        for (auto child = element.children.rbegin(); child != element.children.rend(); ++child)
            xml->prependChildElement (toXmlElement (*child).release());
        return xml;
    }
} // namespace

const juce::String* Element::attribute (juce::StringRef name) const noexcept
{
    for (const auto& a : attributes)
        if (a.name == name)
            return &a.value;
    return nullptr;
}

std::unique_ptr<Element> readXml (const juce::String& text, const Limits& limits)
{
    const auto valid = withValidUtf8 (text);
    if (! isPlainXml (valid, limits))
        return {};
    const auto* start = valid.toRawUTF8();
    return TreeBuilder (start, start + rawSize (valid)).build();
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, const Limits& limits)
{
    const auto tree = readXml (text, limits);
    return tree == nullptr ? nullptr : toXmlElement (*tree);
}
} // namespace orvu::markup
