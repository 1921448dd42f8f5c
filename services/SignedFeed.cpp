#include "services/SignedFeed.h"

#include <vector>

namespace orvu::online
{
namespace
{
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

    bool skipDigits (const char*& p, const char* end)
    {
        const auto* first = p;
        while (p < end && isDigit (*p))
            ++p;
        return p > first;
    }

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
    // The canonical writer.
    void writeString (juce::MemoryOutputStream& out, const juce::String& s)
    {
        out << '"';

        for (auto* p = s.toRawUTF8(); *p != 0; ++p)
        {
            const auto c = (unsigned char) *p;

            switch (c)
            {
                case '"':  out << "\\\""; break;
                case '\\': out << "\\\\"; break;
                case '\b': out << "\\b"; break;
                case '\t': out << "\\t"; break;
                case '\n': out << "\\n"; break;
                case '\f': out << "\\f"; break;
                case '\r': out << "\\r"; break;
                default:
                    if (c < 0x20)
                        out << "\\u00" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
                    else
                        out.writeByte ((char) c); // non-ASCII stays as its UTF-8 bytes
                    break;
            }
        }

        out << '"';
    }

    void writeValue (juce::MemoryOutputStream& out, const juce::var& v);

    void writeMembers (juce::MemoryOutputStream& out, const juce::NamedValueSet& members, bool skipSig)
    {
        out << '{';
        bool first = true;

        for (const auto& member : members)
        {
            if (skipSig && member.name.toString() == "sig")
                continue;

            if (! first)
                out << ", ";

            first = false;
            writeString (out, member.name.toString());
            out << ": ";
            writeValue (out, member.value);
        }

        out << '}';
    }

    void writeValue (juce::MemoryOutputStream& out, const juce::var& v)
    {
        if (v.isString())
        {
            writeString (out, v.toString());
        }
        else if (auto* object = v.getDynamicObject()) // in this framework version isObject() is true for arrays too
        {
            writeMembers (out, object->getProperties(), false);
        }
        else if (auto* array = v.getArray())
        {
            out << '[';
            for (int i = 0; i < array->size(); ++i)
            {
                if (i > 0)
                    out << ", ";
                writeValue (out, array->getReference (i));
            }
            out << ']';
        }
        else if (v.isBool())
        {
            out << (static_cast<bool> (v) ? "true" : "false");
        }
        else if (v.isInt() || v.isInt64())
        {
            out << juce::String (static_cast<juce::int64> (v));
        }
        else if (v.isDouble())
        {
            out << juce::JSON::toString (v, true); // the framework's number form; non-finite values become null
        }
        else
        {
            out << "null";
        }
    }

    struct PublicKeyParts
    {
        juce::BigInteger exponent, modulus;
    };

    PublicKeyParts partsOf (const juce::RSAKey& key)
    {
        const auto text = key.toString();
        PublicKeyParts parts;
        parts.exponent.parseString (text.upToFirstOccurrenceOf (",", false, false), 16);
        parts.modulus.parseString (text.fromFirstOccurrenceOf (",", false, false), 16);
        return parts;
    }

    int significantHexDigits (const juce::String& text)
    {
        int count = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (juce::CharacterFunctions::getHexDigitValue (*p) >= 0 && (count > 0 || *p != '0'))
                ++count;
        return count;
    }
} // namespace

//==============================================================================
bool isPlainJson (const juce::String& text, int maxDepth)
{
    enum class Expect { value, valueOrClose, keyOrClose, key, colon, commaOrClose };

    const char* p = text.toRawUTF8();
    const char* const end = p + text.getNumBytesAsUTF8();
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
                    if ((int) open.size() >= maxDepth)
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

juce::String signedText (const juce::var& feed)
{
    auto* object = feed.getDynamicObject();

    if (object == nullptr)
        return {};

    juce::MemoryOutputStream out;
    writeMembers (out, object->getProperties(), true);
    return out.toUTF8();
}

juce::BigInteger digestValue (const juce::String& text)
{
    juce::BigInteger value;
    value.loadFromMemoryBlock (juce::SHA256 (text.toUTF8()).getRawData()); // first byte least significant
    return value;
}

bool verifySignature (const juce::var& feed, const juce::RSAKey& publicKey)
{
    auto* object = feed.getDynamicObject();

    if (object == nullptr)
        return false;

    const auto sigText = object->getProperty ("sig").toString();
    const auto key = partsOf (publicKey);

    if (sigText.isEmpty() || key.exponent.isZero() || key.modulus.isZero())
        return false;

    // Refuse what cannot be below the modulus before parsing it (parsing is quadratic in its length).
    if (significantHexDigits (sigText) > key.modulus.getHighestBit() / 4 + 1)
        return false;

    juce::BigInteger value;
    value.parseString (sigText, 16);

    // A leading "-" gives a negative value. The framework's key operation works digit by digit in
    // base n, so s·n would verify like s: only values below the modulus are signatures.
    if (value <= 0 || value >= key.modulus)
        return false;

    publicKey.applyToValue (value);
    return value == digestValue (signedText (feed));
}

juce::var parseSignedJson (const juce::String& responseText, const juce::RSAKey& publicKey)
{
    // The framework's parser is recursive: deep nesting would overflow the stack before the signature
    // could refuse it, so size and shape are checked first.
    if (responseText.getNumBytesAsUTF8() > (size_t) feedMaxBytes || ! isPlainJson (responseText, feedMaxDepth))
        return {};

    juce::var feed;

    if (juce::JSON::parse (responseText, feed).failed() || feed.getDynamicObject() == nullptr)
        return {};

    return verifySignature (feed, publicKey) ? feed : juce::var();
}
} // namespace orvu::online
