#pragma once

#include <juce_cryptography/juce_cryptography.h>

/** The signed update feed: a JSON object whose member "sig" is an RSA signature (hexadecimal) of the
    SHA-256 digest of the rest of the object, written in one canonical form. Pure functions; any thread.
*/
namespace orvu::online
{
/** Bodies larger than this (UTF-8 bytes) are refused unread. */
inline constexpr int feedMaxBytes = 64 * 1024;

/** Objects and arrays nested deeper than this are refused before the framework's parser runs. */
inline constexpr int feedMaxDepth = 8;

/** The program's public key for the feed (exponent 65537, 3072-bit modulus). */
juce::RSAKey feedPublicKey();

/** The parsed feed object when the text is a JSON object within the size and depth limits and its
    signature is valid; otherwise a void value.
*/
juce::var parseSignedJson (const juce::String& responseText, const juce::RSAKey& publicKey);

/** True when "sig" (hexadecimal), passed through the public key, equals digestValue (signedText (feed)).
    A signature that is empty, not above zero or not below the key's modulus is refused.
*/
bool verifySignature (const juce::var& feed, const juce::RSAKey& publicKey);

/** Every member but "sig", in arrival order, on one line: ", " between items, ": " after names,
    strings with \" \\ \b \t \n \f \r escaped, other control characters as \u00xx, everything else as
    raw UTF-8. Empty when the value is not an object.
*/
juce::String signedText (const juce::var& feed);

/** SHA-256 of the text's UTF-8 bytes, read as one unsigned little-endian integer. */
juce::BigInteger digestValue (const juce::String& text);
} // namespace orvu::online
