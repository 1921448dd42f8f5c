/*
 * Checks how TrelmProcessor turns plain parameter values into the engine's settings record: the
 * defaults, the drive lock's compensation of set 2's output, tempo-synced release, stereo routing
 * with its mixes, and the remaining switches. Each case builds a fresh processor, sets parameters
 * through setPlain, and calls buildEngineSettings or buildSetSettings with a tempo in BPM. The
 * result is read straight from the record, without running any audio.
 */
#include <gtest/gtest.h>

#include "core/TrelmProcessor.h"
#include "tests/unit/ProcessorDriver.h"

namespace
{
using trelm::test::setPlain;
} // namespace

// Both sets share one set of defaults; only os is also checked against a default-constructed
// record.
TEST (EngineSettings, DefaultsGiveTheDefaultRecord)
{
    TrelmProcessor p;
    const auto e = p.buildEngineSettings (120.0);
    const trelm::EngineSettings d;
    for (const auto* s : { &e.setA, &e.setB })
    {
        EXPECT_EQ (s->input, 13);
        EXPECT_FALSE (s->inHigh);
        EXPECT_EQ (s->output, 0.0f);
        EXPECT_EQ (s->mode, 3);
        EXPECT_EQ (s->attack, 2);
        EXPECT_EQ (s->release, 9);
        EXPECT_EQ (s->scHpf, 0);
        EXPECT_EQ (s->scBell, 0);
        EXPECT_EQ (s->scLpf, 0);
        EXPECT_EQ (s->syncedReleaseMs, 0.0f);
        EXPECT_FALSE (s->thd);
    }
    EXPECT_TRUE (e.link);
    EXPECT_FALSE (e.midSide);
    EXPECT_FALSE (e.series);
    EXPECT_FALSE (e.delta || e.ceiling || e.scExt || e.scListen);
    EXPECT_TRUE (e.tolerance);
    EXPECT_EQ (e.mixA, 1.0f);
    EXPECT_EQ (e.mixB, 1.0f);
    EXPECT_EQ (e.os, 1);
    EXPECT_EQ (e.osOffline, 2);
    EXPECT_EQ (e.os, d.os);
}

// With driveLock on, set 2's output becomes its output minus the drive. The cases fit 2 dB per
// input step from 13, plus 12 dB for inHigh: input 1 is -24 dB of drive and so +24 dB of output,
// and output 3 with 28 dB of drive gives -25.
TEST (EngineSettings, DriveLockTakesBackTheInputDrive)
{
    struct Case
    {
        int input;
        bool high;
        float output, expected;
    };
    const Case cases[] = {
        { 21, true, 0.0f, -28.0f },  // 16 + 12 dB of drive
        { 21, true, 3.0f, -25.0f },
        { 1, false, 0.0f, 24.0f },
        { 13, false, -2.0f, -2.0f },
        { 13, true, 0.0f, -12.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.input) + (c.high ? " high" : ""));
        TrelmProcessor p;
        setPlain (p, "driveLock", 1.0f);
        setPlain (p, "bInput", (float) c.input);
        setPlain (p, "bInHigh", c.high ? 1.0f : 0.0f);
        setPlain (p, "bOutput", c.output);
        EXPECT_NEAR (p.buildSetSettings (1, 120.0).output, c.expected, 1e-5);
        EXPECT_NEAR (p.buildSetSettings (0, 120.0).output, 0.0f, 1e-6); // set 1 untouched
    }

    // Without driveLock, a high input leaves the output at 0.
    TrelmProcessor unlocked;
    setPlain (unlocked, "aInput", 21.0f);
    EXPECT_EQ (unlocked.buildSetSettings (0, 120.0).output, 0.0f);
}

// Synced release follows beats: at 120 BPM, choice 4 is 500 ms, choice 1 is 62.5 ms and choice 6
// is 2000 ms, and choice 5 at 90 BPM is 1333 ms. The tempo is clamped, as 10 BPM acting like 20
// (3000 ms) and 1000 BPM like 400 (150 ms) show. Choice 0 gives zero, and both sets share the
// value.
TEST (EngineSettings, ReleaseSyncFollowsTheClampedTempo)
{
    struct Case
    {
        int choice;
        double bpm, expectedMs;
    };
    const Case cases[] = {
        { 0, 120.0, 0.0 },     { 4, 120.0, 500.0 },  { 6, 120.0, 2000.0 }, { 1, 120.0, 62.5 },
        { 4, 10.0, 3000.0 },   { 4, 1000.0, 150.0 }, { 5, 90.0, 1333.3333 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.choice) + " at " + juce::String (c.bpm));
        TrelmProcessor p;
        setPlain (p, "relSync", (float) c.choice);
        const auto e = p.buildEngineSettings (c.bpm);
        EXPECT_NEAR (e.setA.syncedReleaseMs, c.expectedMs, 1e-3);
        EXPECT_EQ (e.setA.syncedReleaseMs, e.setB.syncedReleaseMs);
    }
}

// Mix percentages arrive as fractions. Link and Series both set link, and only Series sets series.
TEST (EngineSettings, StereoModeDecidesRoutingAndMixes)
{
    struct Case
    {
        int stereo;
        bool link, midSide, series;
        float mixB;
    };
    // Set 1 mixes at 40 %, set 2 at 70 %: in Link set 2's Mix has no effect.
    const Case cases[] = {
        { 0, true, false, false, 0.4f },
        { 1, false, false, false, 0.7f },
        { 2, false, true, false, 0.7f },
        { 3, true, false, true, 0.7f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stereo);
        TrelmProcessor p;
        setPlain (p, "stereo", (float) c.stereo);
        setPlain (p, "aMix", 40.0f);
        setPlain (p, "bMix", 70.0f);
        const auto e = p.buildEngineSettings (120.0);
        EXPECT_EQ (e.link, c.link);
        EXPECT_EQ (e.midSide, c.midSide);
        EXPECT_EQ (e.series, c.series);
        EXPECT_NEAR (e.mixA, 0.4f, 1e-6);
        EXPECT_NEAR (e.mixB, c.mixB, 1e-6);
    }
}

// Moves every switch away from its default at once and checks that each lands in its own field.
// Set 2's THD stays off because only set 1's was switched.
TEST (EngineSettings, SwitchesAndOversamplingChoices)
{
    TrelmProcessor p;
    setPlain (p, "osOffline", 0.0f);
    setPlain (p, "os", 2.0f);
    setPlain (p, "ceiling", 1.0f);
    setPlain (p, "delta", 1.0f);
    setPlain (p, "scExt", 1.0f);
    setPlain (p, "scListen", 1.0f);
    setPlain (p, "tolerance", 0.0f);
    setPlain (p, "aThd", 1.0f);
    setPlain (p, "aMode", 1.0f);
    setPlain (p, "aScHpf", 7.0f);
    setPlain (p, "aScBell", 4.0f);
    setPlain (p, "aScLpf", 3.0f);
    setPlain (p, "bAttack", 11.0f);
    setPlain (p, "bRelease", 21.0f);

    const auto e = p.buildEngineSettings (120.0);
    EXPECT_EQ (e.osOffline, 0); // never raises the real-time choice
    EXPECT_EQ (e.os, 2);
    EXPECT_TRUE (e.ceiling && e.delta && e.scExt && e.scListen);
    EXPECT_FALSE (e.tolerance);
    EXPECT_TRUE (e.setA.thd);
    EXPECT_EQ (e.setA.mode, 1);
    EXPECT_EQ (e.setA.scHpf, 7);
    EXPECT_EQ (e.setA.scBell, 4);
    EXPECT_EQ (e.setA.scLpf, 3);
    EXPECT_EQ (e.setB.attack, 11);
    EXPECT_EQ (e.setB.release, 21);
    EXPECT_FALSE (e.setB.thd);
}
