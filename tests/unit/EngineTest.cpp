// The limiter engine: its per-sample path against a plain scalar reference, and its behaviour in
// every stereo mode through the processor.
#include "tests/unit/ProcessorDriver.h"
#include "tests/unit/ReferenceEngine.h"

#include <gtest/gtest.h>

#include <cstring>

using trelm::test::BusSetup;
using trelm::test::ProcessorDriver;

namespace
{

// Bit patterns make the comparison exact, so +0 and -0, or two different NaN patterns, count as
// different.
uint32_t bitsOf (float f)
{
    uint32_t u;
    std::memcpy (&u, &f, sizeof u);
    return u;
}

enum class Key { none, stereo, mono };

struct ReferenceCase
{
    const char* name;
    int stereoMode; // 0 Link, 1 L/R, 2 M/S, 3 Series
    int channels;
    int os, osOffline;
    Key key;
    bool listen, delta, ceiling, colourful; // colourful: THD, sidechain filters, partial mixes
};

void PrintTo (const ReferenceCase& c, std::ostream* os) { *os << c.name; }

// The block index varies set 1 from block to block: input 19 to 21, mode cycling through 0 to 3
// every two blocks, and attack 1 to 5. Block 5, for instance, gives input 21, mode 2 and attack 1.
// Colourful cases also switch set 1's THD on for odd blocks, so the engine must follow mid-run
// changes exactly as the reference does.
trelm::EngineSettings referenceSettings (const ReferenceCase& c, int block)
{
    trelm::EngineSettings s;
    s.link = c.stereoMode == 0 || c.stereoMode == 3;
    s.midSide = c.stereoMode == 2;
    s.series = c.stereoMode == 3;
    s.os = c.os;
    s.osOffline = c.osOffline;
    s.scExt = c.key != Key::none;
    s.scListen = c.listen;
    s.delta = c.delta;
    s.ceiling = c.ceiling;
    s.setA.input = 19 + block % 3;
    s.setA.mode = (block / 2) % 4; // mode and attack change during the run
    s.setA.attack = 1 + block % 5;
    s.setB.input = 15;
    s.setB.mode = 1;
    s.setB.release = 4;
    if (c.colourful)
    {
        s.setA.thd = block % 2 == 1;
        s.setA.scHpf = 4;
        s.setA.scBell = 2;
        s.setA.scLpf = 1;
        s.setB.thd = true;
        s.setB.inHigh = true;
        s.setB.scBell = 3;
        s.mixA = 0.7f;
        // In Link, set 2 mixes as set 1 does, which is the rule the processor applies to its
        // settings.
        s.mixB = c.stereoMode == 0 ? s.mixA : 0.4f;
        s.tolerance = false;
    }
    return s;
}

class EngineMatchesReference : public ::testing::TestWithParam<ReferenceCase>
{
};

/** Runs numBlocks blocks of block samples through the engine and the reference, both prepared for
    blocks of 512, and expects the same output bits and meters. */
void expectMatchesReference (const ReferenceCase& c, int block, int numBlocks)
{
    trelm::LimiterEngine engine;
    trelm::test::ReferenceEngine<trelm::StageState> reference;
    // Both sides are prepared for 512-sample blocks with block 0's settings, and every tested
    // block length stays within that size.
    engine.prepare (48000.0, 512, referenceSettings (c, 0), false);
    reference.prepare (48000.0, 512, referenceSettings (c, 0), false);

    const auto input = trelm::test::sine (2, block * numBlocks, 220.0, 0.9f, 48000.0, true);
    // A mono key has one channel, and the per-block key buffer takes its channel count from it.
    const auto keySignal = trelm::test::noise (c.key == Key::mono ? 1 : 2, block * numBlocks, 0.8f);

    for (int b = 0; b < numBlocks; ++b)
    {
        SCOPED_TRACE ("block " + std::to_string (b));
        const auto s = referenceSettings (c, b);
        engine.configure (s, false);
        reference.configure (s, false);

        // Only the used channels are filled, so a mono case copies just the sine's first channel.
        juce::AudioBuffer<float> a (c.channels, block), r (c.channels, block), key (keySignal.getNumChannels(), block);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            a.copyFrom (ch, 0, input, ch, b * block, block);
            r.copyFrom (ch, 0, input, ch, b * block, block);
        }
        for (int ch = 0; ch < key.getNumChannels(); ++ch)
            key.copyFrom (ch, 0, keySignal, ch, b * block, block);

        engine.process (a, c.channels, c.key != Key::none ? &key : nullptr);
        reference.process (r, c.channels, c.key != Key::none ? &key : nullptr);

        // The ASSERT leaves this helper at the first differing sample. After that, the meters are
        // compared exactly, with the engine's values read through load().
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (bitsOf (a.getSample (ch, i)), bitsOf (r.getSample (ch, i)))
                    << "channel " << ch << " sample " << i << ": " << a.getSample (ch, i) << " vs " << r.getSample (ch, i);
        for (int set = 0; set < 2; ++set)
        {
            EXPECT_EQ (engine.meters[(size_t) set].grDb.load(), reference.grDb[set]) << "set " << set;
            EXPECT_EQ (engine.meters[(size_t) set].inDb.load(), reference.inDb[set]) << "set " << set;
            EXPECT_EQ (engine.meters[(size_t) set].outDb.load(), reference.outDb[set]) << "set " << set;
        }
    }
}

TEST_P (EngineMatchesReference, SampleForSampleAndInTheMeters)
{
    expectMatchesReference (GetParam(), 512, 10);
}

// The loops work in pieces of the block: short blocks and blocks that end inside a piece.
TEST_P (EngineMatchesReference, InBlocksOfOtherLengths)
{
    for (const int block : { 1, 13, 40, 100, 333 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (block));
        // numBlocks is at least 4 and covers about 700 samples: 1-sample blocks run 700 times, 13
        // gives 53 blocks, and 333 gives 4 blocks, or 1332 samples.
        expectMatchesReference (GetParam(), block, std::max (4, 700 / block)); // well past any latency
        // An ASSERT inside the helper only returns from the helper, so the test checks for a fatal
        // failure here and stops at the first failing length.
        if (HasFatalFailure())
            return;
    }
}

// Sixteen cases spread over the four stereo modes, mono input, oversampling from 1x to 4x, stereo
// and mono keys, listen, delta, ceiling and the colourful settings. Series_4x_worst turns on
// delta, ceiling and colour together at 4x.
INSTANTIATE_TEST_SUITE_P (
    Routings, EngineMatchesReference,
    ::testing::Values (
        ReferenceCase { "Link_1x", 0, 2, 0, 0, Key::none, false, false, false, false },
        ReferenceCase { "Link_2x_offline4x", 0, 2, 1, 2, Key::none, false, false, false, false },
        ReferenceCase { "Link_4x_colour", 0, 2, 2, 2, Key::none, false, false, false, true },
        ReferenceCase { "Link_mono", 0, 1, 1, 2, Key::none, false, false, false, false },
        ReferenceCase { "Link_key_2x", 0, 2, 1, 0, Key::stereo, false, false, false, true },
        ReferenceCase { "LR_1x_colour", 1, 2, 0, 2, Key::none, false, false, true, true },
        ReferenceCase { "LR_mono_key_2x", 1, 2, 1, 2, Key::mono, false, false, false, false },
        ReferenceCase { "LR_delta_4x", 1, 2, 2, 2, Key::none, false, true, false, true },
        ReferenceCase { "MS_2x", 2, 2, 1, 2, Key::none, false, false, false, true },
        ReferenceCase { "MS_mono_1x", 2, 1, 0, 0, Key::none, false, false, false, false },
        ReferenceCase { "MS_listen_key", 2, 2, 0, 0, Key::stereo, true, false, true, true },
        ReferenceCase { "Series_2x", 3, 2, 1, 2, Key::none, false, false, false, true },
        ReferenceCase { "Series_4x_worst", 3, 2, 2, 2, Key::none, false, true, true, true },
        ReferenceCase { "Series_mono_1x", 3, 1, 0, 2, Key::none, false, false, false, true },
        ReferenceCase { "Series_listen_2x", 3, 2, 1, 0, Key::none, true, false, false, true },
        ReferenceCase { "Series_key_4x", 3, 2, 2, 2, Key::mono, false, false, false, false }),
    [] (const auto& p) { return std::string (p.param.name); });

//==============================================================================
// Behaviour through the processor.

float meter (const TrelmProcessor& p, int set, int field)
{
    const auto& m = p.engine.meters[(size_t) set];
    // field 0 reads the reduction, 1 the input level and 2 the output level; any other value also
    // reads the output level.
    return field == 0 ? m.grDb.load() : (field == 1 ? m.inDb.load() : m.outDb.load());
}

struct ModeCase
{
    const char* name;
    int stereoMode;
    int channels;
    bool set2Reduces; // set 2's stage reduces a signal that is loud in the left channel only
};

void PrintTo (const ModeCase& c, std::ostream* os) { *os << c.name; }

class StereoModes : public ::testing::TestWithParam<ModeCase>
{
};

// Only the left channel carries a loud 440 Hz sine, with both sets driven at input 21, so each
// mode shows which stage sees the loud channel.
TEST_P (StereoModes, RouteTheChannelsThroughTheirStages)
{
    const auto& c = GetParam();
    ProcessorDriver d ({ c.channels, c.channels, 0 });
    ASSERT_TRUE (d.layoutAccepted);
    d.set ("stereo", (float) c.stereoMode);
    d.set ("aInput", 21);
    d.set ("bInput", 21);

    auto in = trelm::test::sine (c.channels, 24000, 440.0, 0.5f);
    if (c.channels == 2)
        in.clear (1, 0, in.getNumSamples()); // right silent
    const auto out = d.run (in);

    ASSERT_TRUE (trelm::test::allFinite (out));
    EXPECT_GT (meter (d.proc, 0, 0), 6.0f) << "set 1 reduces the loud channel";
    // The first 12000 samples of the left output must still peak above 0.2, showing reduction
    // rather than silence.
    EXPECT_GT (trelm::test::peakOf (out, 0, 12000), 0.2f);
    if (c.set2Reduces)
        EXPECT_GT (meter (d.proc, 1, 0), 3.0f) << "set 2's stage reduces too";
    else
        EXPECT_EQ (meter (d.proc, 1, 0), 0.0f) << "set 2's stage sees nothing to reduce";

    if (c.channels == 1 && c.stereoMode != 3)
    {
        // Only stage 1 runs: set 2's meters rest.
        EXPECT_EQ (meter (d.proc, 1, 1), -100.0f);
        EXPECT_EQ (meter (d.proc, 1, 2), -100.0f);
    }
    if (c.stereoMode == 3)
    {
        // Series: both sets meter the louder of the two channels.
        EXPECT_EQ (meter (d.proc, 0, 1), meter (d.proc, 1, 1));
        EXPECT_EQ (meter (d.proc, 0, 2), meter (d.proc, 1, 2));
    }
    if (c.channels == 2 && c.stereoMode == 1)
    {
        // L/R: a silent right channel stays silent.
        EXPECT_EQ (trelm::test::peakOf (out, 1), 0.0f);
        EXPECT_EQ (meter (d.proc, 1, 1), -100.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Modes, StereoModes,
                          ::testing::Values (ModeCase { "Link_stereo", 0, 2, true },      // linked reduction
                                             ModeCase { "LR_stereo", 1, 2, false },       // dual mono
                                             ModeCase { "MS_stereo", 2, 2, true },        // side = L/2
                                             ModeCase { "Series_stereo", 3, 2, true },
                                             ModeCase { "Link_mono", 0, 1, false },
                                             ModeCase { "LR_mono", 1, 1, false },
                                             ModeCase { "MS_mono", 2, 1, false },
                                             ModeCase { "Series_mono", 3, 1, true }),
                          [] (const auto& p) { return std::string (p.param.name); });

// With oversampling off, the path has no latency, so output lines up with input sample by sample.
// The 1e-6 tolerance allows for rounding through the mid/side conversion.
TEST (Engine, MidSideWithBothMixesAtZeroGivesTheInputBack)
{
    ProcessorDriver d;
    d.set ("stereo", 2);
    d.set ("os", 0);
    d.set ("osOffline", 0);
    d.set ("aMix", 0);
    d.set ("bMix", 0);
    const auto in = trelm::test::noise (2, 4096, 0.9f);
    const auto out = d.run (in);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (c, i), in.getSample (c, i), 1e-6f) << c << " " << i;
}

//==============================================================================
class ExternalKey : public ::testing::TestWithParam<BusSetup>
{
};

// With a mono input and a stereo output the key's first channel is also the second output channel,
// which the channel fix-up fills with the input: the key must still be the host's.
TEST_P (ExternalKey, DrivesTheReductionInsteadOfTheSignal)
{
    // Two drivers share the layout, both with scExt on. One gets a loud noise key under a quiet
    // signal, the other a silent key under a loud signal, and the key has two channels even when
    // the input is mono.
    ProcessorDriver keyed (GetParam()), silent (GetParam());
    ASSERT_TRUE (keyed.layoutAccepted);
    keyed.set ("scExt", 1);
    silent.set ("scExt", 1);
    const int channels = GetParam().in;
    const auto quiet = trelm::test::sine (channels, 24000, 300.0, 0.05f);
    const auto loudKey = trelm::test::noise (2, 24000, 1.0f);
    keyed.run (quiet, &loudKey);
    EXPECT_GT (meter (keyed.proc, 0, 0), 3.0f) << "a loud key reduces a quiet signal";

    const auto loud = trelm::test::sine (channels, 24000, 300.0, 0.9f);
    juce::AudioBuffer<float> silence (2, 24000);
    silence.clear();
    silent.run (loud, &silence);
    // Exactly 0: a silent key gives no reduction at all, however loud the signal.
    EXPECT_EQ (meter (silent.proc, 0, 0), 0.0f) << "a silent key leaves a loud signal alone";
}

INSTANTIATE_TEST_SUITE_P (Layouts, ExternalKey, ::testing::Values (BusSetup { 2, 2, 2 }, BusSetup { 1, 2, 2 }),
                          [] (const auto& p) { return p.param.in == 2 ? std::string ("stereo") : std::string ("monoToStereo"); });

TEST (Engine, MonoKeyFeedsBothDetectors)
{
    // A one-channel key with L/R routing, where each set has its own detector, so both meters
    // reducing shows the key reached both.
    ProcessorDriver d ({ 2, 2, 1 });
    ASSERT_TRUE (d.layoutAccepted);
    d.set ("scExt", 1);
    d.set ("stereo", 1); // L/R: each channel has its own detector
    const auto quiet = trelm::test::sine (2, 24000, 300.0, 0.05f);
    const auto key = trelm::test::noise (1, 24000, 1.0f);
    d.run (quiet, &key);
    EXPECT_GT (meter (d.proc, 0, 0), 3.0f);
    EXPECT_GT (meter (d.proc, 1, 0), 3.0f);
}

TEST (Engine, ExternalSidechainWithoutAnEnabledBusBehavesAsOff)
{
    // With no key bus enabled, switching scExt on must leave the output bit-identical to the
    // switch off.
    const auto in = trelm::test::sine (2, 16384, 300.0, 0.9f);
    ProcessorDriver withSwitch, without;
    withSwitch.set ("scExt", 1);
    EXPECT_TRUE (trelm::test::identical (withSwitch.run (in), without.run (in)));
}

TEST (Engine, KeyShorterThanTheBlockIsIgnored)
{
    // A 256-sample key under 512-sample blocks is ignored every time: the keyed engine matches one
    // given no key, bit for bit, over eight blocks.
    trelm::EngineSettings s;
    s.scExt = true;
    trelm::LimiterEngine keyed, plain;
    keyed.prepare (48000.0, 512, s, false);
    plain.prepare (48000.0, 512, s, false);
    const auto key = trelm::test::noise (2, 256, 1.0f);
    for (int b = 0; b < 8; ++b)
    {
        auto a = trelm::test::sine (2, 512, 300.0, 0.9f);
        auto r = a;
        keyed.process (a, 2, &key);
        plain.process (r, 2, nullptr);
        ASSERT_TRUE (trelm::test::identical (a, r)) << "block " << b;
    }
}

//==============================================================================
TEST (Engine, ListenWinsOverDelta)
{
    // With scListen on, adding delta must not change a single sample.
    const auto in = trelm::test::noise (2, 16384, 0.9f);
    ProcessorDriver listen, both;
    listen.set ("scListen", 1);
    both.set ("scListen", 1);
    both.set ("delta", 1);
    EXPECT_TRUE (trelm::test::identical (listen.run (in), both.run (in)));
}

TEST (Engine, ListenPlaysTheKeyThroughTheSidechainFilters)
{
    ProcessorDriver d ({ 2, 2, 2 });
    // Oversampling off keeps the listened key aligned with the key buffer, so the comparison can
    // be exact.
    d.set ("os", 0);
    d.set ("osOffline", 0);
    d.set ("scExt", 1);
    d.set ("scListen", 1);
    const auto in = trelm::test::sine (2, 4096, 300.0, 0.5f);
    const auto key = trelm::test::noise (2, 4096, 0.7f);
    EXPECT_TRUE (trelm::test::identical (d.run (in, &key), key)) << "no filter chosen: the key itself";

    // The second run continues on the same driver with set 1's bell and high-pass chosen, so its
    // output must now differ from the raw key.
    d.set ("aScBell", 4);
    d.set ("aScHpf", 7);
    const auto filtered = d.run (in, &key);
    EXPECT_NE (filtered.getSample (0, 100), key.getSample (0, 100));
}

TEST (Engine, DeltaIsWhatTheProcessingRemoved)
{
    // Oversampling off gives zero latency, so the delta output must equal input minus the plain
    // output exactly, sample for sample. With delta at Mix 0, the output must be exact zeros.
    const auto in = trelm::test::noise (2, 8192, 0.9f);
    ProcessorDriver plain, delta, silent;
    for (auto* d : { &plain, &delta, &silent })
    {
        d->set ("os", 0);
        d->set ("osOffline", 0);
        d->set ("aInput", 19);
    }
    delta.set ("delta", 1);
    silent.set ("delta", 1);
    silent.set ("aMix", 0);

    const auto p = plain.run (in);
    const auto dl = delta.run (in);
    const auto s = silent.run (in);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            ASSERT_EQ (dl.getSample (c, i), in.getSample (c, i) - p.getSample (c, i));
            ASSERT_EQ (s.getSample (c, i), 0.0f) << "Mix 0: nothing removed";
        }
}

//==============================================================================
struct CeilingCase
{
    const char* name;
    bool delta, listen;
    int os;
};

void PrintTo (const CeilingCase& c, std::ostream* os) { *os << c.name; }

class CeilingBound : public ::testing::TestWithParam<CeilingCase>
{
};

TEST_P (CeilingBound, NoOutputSampleExceedsTheCeiling)
{
    // Noise at amplitude 4 pushes far past full scale, with set 1 at the highest drive and inHigh,
    // +10 dB of output, THD, a sidechain bell and attack 11. With the ceiling on, no output sample
    // in any case may exceed kCeiling, and the last check confirms the bound was really reached.
    const auto& c = GetParam();
    ProcessorDriver d;
    d.set ("ceiling", 1);
    d.set ("os", (float) c.os);
    d.set ("delta", c.delta ? 1.0f : 0.0f);
    d.set ("scListen", c.listen ? 1.0f : 0.0f);
    d.set ("aInput", 21);
    d.set ("aInHigh", 1);
    d.set ("aOutput", 10);
    d.set ("aThd", 1);
    d.set ("aScBell", 1);
    d.set ("aAttack", 11);
    const auto in = trelm::test::noise (2, 48000, 4.0f);
    const auto out = d.run (in);
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        peak = std::max (peak, trelm::test::peakOf (out, ch));
    EXPECT_LE (peak, trelm::kCeiling);
    EXPECT_GT (peak, 0.9f) << "the signal did reach the ceiling";
}

INSTANTIATE_TEST_SUITE_P (Outputs, CeilingBound,
                          ::testing::Values (CeilingCase { "processed_1x", false, false, 0 },
                                             CeilingCase { "processed_4x", false, false, 2 },
                                             CeilingCase { "delta_2x", true, false, 1 },
                                             CeilingCase { "listen_2x", false, true, 1 },
                                             CeilingCase { "listen_and_delta_1x", true, true, 0 }),
                          [] (const auto& p) { return std::string (p.param.name); });

//==============================================================================
TEST (Engine, SettingsChangesKeepTheEnvelopesAndAnOversamplingChangeClearsThem)
{
    ProcessorDriver d;
    d.set ("aInput", 21);
    d.set ("osOffline", 0);
    d.run (trelm::test::sine (2, 24000, 200.0, 0.9f));
    // left refers into the engine's stage, so it shows the envelope as it stands after each run.
    const auto& left = d.proc.engine.getStage (0).channels[0];
    const float before = left.grDb;
    ASSERT_GT (before, 6.0f);

    // A one-sample silent block lets each change take effect while moving the envelope by only one
    // release step.
    const auto silence = [] { juce::AudioBuffer<float> b (2, 1); b.clear(); return b; }();
    const std::pair<const char*, float> changes[] = { { "aMode", 1 }, { "aAttack", 9 }, { "aRelease", 3 },
                                                      { "aScHpf", 5 }, { "stereo", 3 }, { "osOffline", 1 } };
    for (auto [id, value] : changes)
    {
        SCOPED_TRACE (id);
        const float previous = left.grDb;
        d.set (id, value);
        d.run (silence);
        EXPECT_GT (left.grDb, 0.9f * previous) << "one sample of release, not a reset";
    }

    // Changing os clears the envelope and the feedback state to exactly zero, unlike every change
    // above, osOffline among them.
    d.set ("os", 2);
    d.run (silence);
    EXPECT_EQ (left.grDb, 0.0f);
    EXPECT_EQ (left.feedback, 0.0f);
}

//==============================================================================
struct LatencyCase
{
    int os;
    bool osOffline, offline;
    int expected;
};

class Latency : public ::testing::TestWithParam<LatencyCase>
{
};

TEST_P (Latency, FollowsTheOfflineRule)
{
    // With osOffline on, every case reports 5 samples whatever os and the render mode. With it
    // off, latency follows os: 0, 3 and 5 samples for 1x, 2x and 4x, online or offline. The value
    // is checked after prepare and again after processing, on both the processor and the engine.
    const auto& c = GetParam();
    ProcessorDriver d;
    d.set ("os", (float) c.os);
    d.set ("osOffline", c.osOffline ? 1.0f : 0.0f);
    d.proc.setNonRealtime (c.offline);
    d.prepare (48000.0, 512);
    EXPECT_EQ (d.proc.getLatencySamples(), c.expected);
    EXPECT_EQ (d.proc.engine.getLatency(), c.expected);
    d.run (trelm::test::noise (2, 2048, 0.5f));
    EXPECT_EQ (d.proc.engine.getLatency(), c.expected);
}

// The framework's 2x and 4x oversamplers (polyphase IIR, integer latency) delay by 3 and 5 samples.
INSTANTIATE_TEST_SUITE_P (Choices, Latency,
                          ::testing::Values (LatencyCase { 0, true, false, 5 }, LatencyCase { 1, true, false, 5 },
                                             LatencyCase { 2, true, false, 5 }, LatencyCase { 0, true, true, 5 },
                                             LatencyCase { 1, true, true, 5 }, LatencyCase { 0, false, false, 0 },
                                             LatencyCase { 1, false, false, 3 }, LatencyCase { 2, false, false, 5 },
                                             LatencyCase { 0, false, true, 0 }, LatencyCase { 1, false, true, 3 }));

} // namespace
