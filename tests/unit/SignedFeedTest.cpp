/*
 * Checks the signed update feed end to end: the exact canonical text that signatures cover, the
 * digest taken over it, and the accept or reject verdict of parseSignedJson on many altered feeds.
 * signedText writes a parsed object back out in member order without its sig member. The
 * independent test signer (runSigner, withSig, signedFeed) signs that text with the test key pair,
 * and parseSignedJson checks the result against whichever public key it is given. The last test
 * shows that feedPublicKey is a separate 3072-bit key that refuses a feed signed with the test
 * key.
 */
#include "services/SignedFeed.h"
#include "tests/unit/FeedSigner.h"

#include <gtest/gtest.h>

namespace
{
using namespace orvu::online;
using trelm::test::runSigner;
using trelm::test::signedFeed;
using trelm::test::testKeys;
using trelm::test::withSig;

// Decodes the literal's bytes as UTF-8, so the non-ASCII byte sequences in these tests become the
// intended characters.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// A parse failure is reported as a test failure that shows the text, and the still-void var is
// returned so the caller's own check fails as well.
juce::var parse (const juce::String& text)
{
    juce::var v;
    EXPECT_TRUE (juce::JSON::parse (text, v).wasOk()) << text;
    return v;
}

// One row of the writer table: JSON input and the exact text signedText must produce from it; name
// only labels the generated test.
struct WriterCase
{
    const char* name;
    const char* json;
    const char* expected;
};

// Lets gtest name the parameter in failure output by its row name instead of dumping raw bytes.
void PrintTo (const WriterCase& c, std::ostream* os) { *os << c.name; }

class CanonicalWriterTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P (CanonicalWriterTest, ExactText)
{
    // An exact comparison because this text is what gets signed: any change in spacing or escaping
    // would break every signature made before it.
    EXPECT_EQ (signedText (parse (utf8 (GetParam().json))).toStdString(), std::string (GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P (Table, CanonicalWriterTest, ::testing::Values (
    WriterCase { "membersInArrivalOrderWithoutSig",
                 "{ \"b\":1,\n  \"sig\" : \"ab\", \"a\":[true,false,null] }",
                 "{\"b\": 1, \"a\": [true, false, null]}" },
    WriterCase { "emptyObject", "{}", "{}" },
    WriterCase { "onlySig", "{\"sig\": \"1\"}", "{}" },
    WriterCase { "nested", "{\"d\":{\"win\":\"https://x/y\"},\"e\":[],\"o\":{},\"l\":[[1],[2,3]]}",
                 "{\"d\": {\"win\": \"https://x/y\"}, \"e\": [], \"o\": {}, \"l\": [[1], [2, 3]]}" },
    WriterCase { "escapes", R"({"s": "q\"b\\s\/ \b\f\n\r\t\u0001\u001f\u0007"})",
                 R"({"s": "q\"b\\s/ \b\f\n\r\t\u0001\u001f\u0007"})" },
    WriterCase { "nonAsciiStaysRaw", "{\"n\": \"Gr\xc3\xbc\xc3\x9f" "e \\u00fc \xe2\x80\x93 \\u007f \xf0\x9f\x8e\xb5\"}",
                 "{\"n\": \"Gr\xc3\xbc\xc3\x9f" "e \xc3\xbc \xe2\x80\x93 \x7f \xf0\x9f\x8e\xb5\"}" },
    WriterCase { "escapedNames", R"({"a\"b": 1, "c\nd": 2})", R"({"a\"b": 1, "c\nd": 2})" },
    WriterCase { "numbers", "{\"i\": 7, \"n\": -12, \"big\": 12345678901, \"f\": 1.5, \"g\": 1000.0, \"z\": 0}",
                 "{\"i\": 7, \"n\": -12, \"big\": 12345678901, \"f\": 1.5, \"g\": 1000.0, \"z\": 0}" },
    WriterCase { "repeatedNameFirstPlaceLastValue", "{\"a\": 1, \"b\": 2, \"a\": 3}", "{\"a\": 3, \"b\": 2}" },
    WriterCase { "arrayIsNoFeed", "[1, 2]", "" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The independent signer must write the same text, or every signature below would be meaningless.
TEST (SignedFeedTest, IndependentSignerWritesTheSameText)
{
    // Mixes escapes, nested values, a non-ASCII name and a repeated "latest", so the two writers
    // must also agree on duplicate handling.
    const auto feed = utf8 (R"({"product": "TRELM LIMITER", "latest": "1.0.2", "notes": ["a\"b", "tab\there", "\u0001", "/"],)"
                            "\"x\": {\"y\": [1, -2, 1.5, true, null]}, \"\xc3\xbc\": \"\xe2\x80\x93\", \"latest\": \"1.0.3\"}");
    EXPECT_EQ (runSigner (feed, true), signedText (parse (feed)));
}

TEST (SignedFeedTest, DigestKnownAnswers)
{
    // SHA-256 of "abc" and of "ü" (c3 bc), read with the first byte least significant.
    EXPECT_EQ (digestValue ("abc").toString (16), "ad1500f261ff10b49c7a1796a36103b02322ae5dde404141eacf018fbf1678ba");
    // A two-byte character shows that the digest is taken over the UTF-8 bytes rather than over
    // the characters.
    EXPECT_EQ (digestValue (utf8 ("\xc3\xbc")).toString (16), "5fd8e257e8461ffa4c723f0e35617ef75d6da571ba0a36d724975a47ca747460");
}

//==============================================================================
const juce::String baseFeed = utf8 ("{\"product\": \"TRELM LIMITER\", \"latest\": \"1.0.2\", \"released\": \"2026-12-01\", "
                                    "\"critical\": false, \"download\": {\"win\": \"https://www.example.com/d\"}, "
                                    "\"notes\": [\"Faster \xc3\xbc\", \"Fixes\"]}");

// The independent signer's signature for the text, as hex, made with the test private key.
juce::String sigOf (const juce::String& feedText) { return runSigner (feedText); }

// The key's text form is two hex parts split by a comma; the test below reads the first part as
// the exponent, so what follows the comma is the modulus.
juce::String modulusHex (const juce::RSAKey& key) { return key.toString().fromFirstOccurrenceOf (",", false, false); }

// Puts the separator between each pair of hex digits: "abcd" with ":" gives "ab:cd", because the
// first pair is written with no separator in front of it.
juce::String spaced (const juce::String& hex, const juce::String& separator)
{
    juce::String out;
    for (int i = 0; i < hex.length(); i += 2)
        out << (i > 0 ? separator : juce::String()) << hex.substring (i, i + 2);
    return out;
}

// An unsigned one-member object with depth brackets each way; depth 2 gives {"a": [[]]}.
juce::String nested (int depth)
{
    return "{\"a\": " + juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth) + "}";
}

TEST (SignedFeedTest, VerificationTable)
{
    const auto& key = testKeys().publicKey;
    // Every signed row below depends on this signature, so the test stops if the signer produced
    // none.
    const auto sig = sigOf (baseFeed);
    ASSERT_TRUE (sig.isNotEmpty());

    // As numbers, n is congruent to 0 and s + n is congruent to s modulo n, so the rows using them
    // expect a signature value at or above the modulus to be refused.
    juce::BigInteger s, n;
    s.parseString (sig, 16);
    n.parseString (modulusHex (key), 16);

    // Re-laid-out JSON is still accepted, because the signature covers the canonical text and not
    // the bytes received.
    const auto reindented = juce::JSON::toString (parse (withSig (baseFeed, sig)), false);
    // Member order is part of the signed text, so swapping two members has to fail.
    const auto swapped = baseFeed.replace ("\"latest\": \"1.0.2\", \"released\": \"2026-12-01\"",
                                           "\"released\": \"2026-12-01\", \"latest\": \"1.0.2\"");
    // "latest" first holds 9.9.9 and is repeated at the end with 1.0.2; the first place with the
    // last value rebuilds the original text, so the old signature still fits.
    const auto repeatedFirst = baseFeed.replace ("\"latest\": \"1.0.2\",", "\"latest\": \"9.9.9\",")
                                   .dropLastCharacters (1) + ", \"latest\": \"1.0.2\"}";
    // Here the last value is 9.9.9, which differs from what was signed.
    const auto repeatedAfter = baseFeed.dropLastCharacters (1) + ", \"latest\": \"9.9.9\"}";
    // The enclosing object counts as one level, so feedMaxDepth - 1 arrays inside it reach exactly
    // feedMaxDepth, and tooDeep goes one level past it.
    const auto deepButAllowed = utf8 ("{\"product\": \"TRELM LIMITER\", \"x\": ")
                              + juce::String::repeatedString ("[", feedMaxDepth - 1)
                              + juce::String::repeatedString ("]", feedMaxDepth - 1) + "}";
    const auto tooDeep = utf8 ("{\"product\": \"TRELM LIMITER\", \"x\": ")
                       + juce::String::repeatedString ("[", feedMaxDepth)
                       + juce::String::repeatedString ("]", feedMaxDepth) + "}";
    // The padding alone is feedMaxBytes characters, so the whole body is larger than the limit.
    const auto big = baseFeed.dropLastCharacters (1) + ", \"pad\": \"" + juce::String::repeatedString ("x", feedMaxBytes) + "\"}";

    struct Row { const char* name; juce::String text; bool accepted; };
    // The hex rows show that letter case and space or colon separators between digit pairs do not
    // matter to verification.
    const std::vector<Row> rows {
        { "signed", withSig (baseFeed, sig), true },
        { "reindented", reindented, true },
        { "sigMovedToTheFront", withSig (baseFeed, sig, true), true },
        { "upperCaseSig", withSig (baseFeed, sig.toUpperCase()), true },
        { "spacesBetweenHexDigits", withSig (baseFeed, spaced (sig, " ")), true },
        { "colonsBetweenHexDigits", withSig (baseFeed, spaced (sig, ":")), true },
        { "repeatedNameLastValueSigned", withSig (repeatedFirst, sig), true },
        { "repeatedNameOtherLastValue", withSig (repeatedAfter, sig), false },
        { "swappedMembers", withSig (swapped, sig), false },
        { "oneNonAsciiCharacterChanged", withSig (baseFeed.replace (utf8 ("\xc3\xbc"), utf8 ("\xc3\xb6")), sig), false },
        { "missingSig", baseFeed, false },
        { "emptySig", withSig (baseFeed, ""), false },
        { "negativeSig", withSig (baseFeed, "-" + sig), false },
        { "sigIsTheModulus", withSig (baseFeed, n.toString (16)), false },
        { "sigPlusModulus", withSig (baseFeed, (s + n).toString (16)), false },
        { "sigTimesModulus", withSig (baseFeed, (s * n).toString (16)), false },
        { "sigOfAnotherText", withSig (baseFeed, sigOf ("{\"product\": \"TRELM LIMITER\"}")), false },
        { "trailingText", withSig (baseFeed, sig) + " x", false },
        { "array", "[" + withSig (baseFeed, sig) + "]", false },
        { "null", "null", false },
        { "notJson", "<html>", false },
        { "empty", "", false },
        { "nestingAtTheLimit", signedFeed (deepButAllowed), true },
        { "nestingBeyondTheLimit", signedFeed (tooDeep), false },
        { "deepNestingAttack", nested (30000), false }, // under the size cap; would overflow the parser's stack
        { "oversizedBody", signedFeed (big), false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The result holds a dynamic object only when the feed was accepted; any refusal gives a
        // var without one.
        const auto feed = parseSignedJson (row.text, key);
        // The message is cut short because the nesting and oversized rows are very long.
        EXPECT_EQ (feed.getDynamicObject() != nullptr, row.accepted) << row.text.substring (0, 300);
    }

    // The key operation itself refuses an empty key.
    EXPECT_FALSE (verifySignature (parse (withSig (baseFeed, sig)), juce::RSAKey()));
}

// Asserts the shipped key has exponent 10001 in hex and an odd modulus whose highest set bit is
// 3071, so it is exactly 3072 bits long.
TEST (SignedFeedTest, ShippedKeyIsARealKeyAndNotTheTestKey)
{
    const auto shipped = feedPublicKey();
    const auto text = shipped.toString();
    EXPECT_EQ (text.upToFirstOccurrenceOf (",", false, false), "10001");

    juce::BigInteger modulus;
    modulus.parseString (modulusHex (shipped), 16);
    EXPECT_EQ (modulus.getHighestBit(), 3071);
    EXPECT_TRUE (modulus[0]); // odd

    EXPECT_NE (text, testKeys().publicKey.toString());

    // The same signed feed is accepted with the test key and refused with the shipped key, so the
    // two keys really differ.
    const auto feed = withSig (baseFeed, sigOf (baseFeed));
    EXPECT_NE (parseSignedJson (feed, testKeys().publicKey).getDynamicObject(), nullptr);
    EXPECT_EQ (parseSignedJson (feed, shipped).getDynamicObject(), nullptr);
}
} // namespace
