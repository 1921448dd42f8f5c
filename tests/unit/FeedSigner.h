#pragma once

#include "services/SignedFeed.h"

#include <gtest/gtest.h>

namespace trelm::test
{
/** A throw-away key pair made once per test process; never the program's key. */
struct TestKeys
{
    juce::RSAKey publicKey, privateKey;
};

inline const TestKeys& testKeys()
{
    static const TestKeys keys = []
    {
        TestKeys k;
        juce::RSAKey::createKeyPair (k.publicKey, k.privateKey, 768);
        return k;
    }();
    return keys;
}

/** Runs the independent Python signer on a feed text: its signature (hex), or with canonical its signed text. */
inline juce::String runSigner (const juce::String& feedText, bool canonical = false)
{
    const juce::TemporaryFile feedFile (".json");
    feedFile.getFile().replaceWithText (feedText, false, false, nullptr);

    const auto priv = testKeys().privateKey.toString(); // "d,n" in hex
    juce::StringArray args { TRELM_PYTHON, TRELM_FEED_SIGNER,
                             priv.upToFirstOccurrenceOf (",", false, false),
                             priv.fromFirstOccurrenceOf (",", false, false),
                             feedFile.getFile().getFullPathName() };
    if (canonical)
        args.add ("--canonical");

    juce::ChildProcess signer;
    if (! signer.start (args, juce::ChildProcess::wantStdOut))
        return {};

    auto output = signer.readAllProcessOutput();
    signer.waitForProcessToFinish (10000);
    EXPECT_EQ (signer.getExitCode(), 0u) << "signer failed on: " << feedText;
    return canonical ? output : output.trim();
}

/** The feed text with a "sig" member added at the end (or at the start). */
inline juce::String withSig (const juce::String& feedText, const juce::String& sig, bool atStart = false)
{
    const auto body = feedText.trim();
    const auto member = "\"sig\": \"" + sig + "\"";

    if (atStart)
        return "{" + member + (body == "{}" ? "" : ", ") + body.substring (1);

    return body.dropLastCharacters (1).trimEnd() + (body == "{}" ? "" : ", ") + member + "}";
}

/** The feed text signed by the independent signer with the test key. */
inline juce::String signedFeed (const juce::String& feedText)
{
    return withSig (feedText, runSigner (feedText));
}
} // namespace trelm::test
