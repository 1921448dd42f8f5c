/*
 * Checks the signed update feed. parseSignedJson parses the body within the size and depth limits.
 * verifySignature then rebuilds the canonical text of every member but "sig" through writeMembers,
 * writeValue and writeString, hashes it with digestValue, and compares the result with the
 * signature passed through the public key. The writer must match, byte for byte, whatever produced
 * the signature, so any change to spacing, escaping or member order makes every existing signed
 * feed fail. partsOf and significantHexDigits let an oversized signature be refused before it is
 * parsed.
 */
#include "services/SignedFeed.h"
#include "core/SafeMarkup.h"

namespace orvu::online
{
namespace
{
    //==============================================================================
    // The canonical writer.
    void writeString (juce::MemoryOutputStream& out, const juce::String& s)
    {
        out << '"';

        // Walks UTF-8 bytes rather than characters; every byte of a multibyte sequence is 0x80 or
        // above, so such sequences are copied unchanged.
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
            // Only the top-level call passes skipSig, so a member named "sig" inside a nested
            // object is written and signed like any other.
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
            // Both integer kinds go through a 64-bit conversion and print as plain decimal digits,
            // for example 42 as 42.
            out << juce::String (static_cast<juce::int64> (v));
        }
        else if (v.isDouble())
        {
            out << juce::JSON::toString (v, true); // the framework's number form; non-finite values become null
        }
        else
        {
            // Void, undefined and every remaining kind of value write as null.
            out << "null";
        }
    }

    struct PublicKeyParts
    {
        juce::BigInteger exponent, modulus;
    };

    PublicKeyParts partsOf (const juce::RSAKey& key)
    {
        // The key's text is two hex numbers split at the first comma, read as exponent then
        // modulus. Without a comma the modulus parses from empty text as zero, which
        // verifySignature refuses.
        const auto text = key.toString();
        PublicKeyParts parts;
        parts.exponent.parseString (text.upToFirstOccurrenceOf (",", false, false), 16);
        parts.modulus.parseString (text.fromFirstOccurrenceOf (",", false, false), 16);
        return parts;
    }

    int significantHexDigits (const juce::String& text)
    {
        // Counts hex digits after any leading zeros, so "00ff" counts 2. Other characters, such as
        // a leading "-", are skipped, so the count only bounds the size.
        int count = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (juce::CharacterFunctions::getHexDigitValue (*p) >= 0 && (count > 0 || *p != '0'))
                ++count;
        return count;
    }
} // namespace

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

    // A missing "sig" reads as empty text. With a 3072-bit modulus, getHighestBit is 3071, so at
    // most 3071 / 4 + 1 = 768 significant digits reach the parser.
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

    // applyToValue works in place, so afterwards value holds what the signature decodes to, ready
    // to compare with the recomputed digest.
    publicKey.applyToValue (value);
    // The digest is recomputed from the feed as parsed, so the check depends on the parser keeping
    // members in arrival order.
    return value == digestValue (signedText (feed));
}

juce::var parseSignedJson (const juce::String& responseText, const juce::RSAKey& publicKey)
{
    // Text over feedMaxBytes or nested past feedMaxDepth is refused here; an array or scalar at
    // the top fails the object test below.
    const auto feed = markup::parseJson (responseText, { (size_t) feedMaxBytes, feedMaxDepth });

    if (feed.getDynamicObject() == nullptr)
        return {};

    return verifySignature (feed, publicKey) ? feed : juce::var();
}
} // namespace orvu::online
