/*
 * Tests ChannelState's compressor behaviour against values worked out outside the code. The cases
 * cover: attack and release time constants from per-mode tables, and how they change with sample
 * rate, trims and a synced release. They cover the static gain law against a double-precision
 * reference, the drive, output trim, THD and density colour, and the clamping of out-of-range
 * settings. They also cover sidechain filter responses, the input gain glide, reset by
 * prepareRate, repeated configure, recovery from NaN and infinite input, and StageState
 * preparation. Channels are always built with prepareRate, then configure, then setAntiAliased.
 * Most measurements drive applyGainAndColour with a fixed target and read grDb or the output
 * energy.
 */
#include "core/dsp/ChannelState.h"
#include "core/dsp/StageState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

constexpr double pi = 3.14159265358979323846;

// prepareRate comes first because it clears all state and initialised, as the PrepareRate test
// shows; configure then sets the designs for that rate.
trelm::ChannelState makeChannel (const trelm::SetSettings& s, float rate, bool oversampled = false)
{
    trelm::ChannelState c;
    c.prepareRate (rate);
    c.configure (s);
    c.setAntiAliased (oversampled);
    return c;
}

// All fields other than mode, attack and release keep the SetSettings defaults.
trelm::SetSettings settingsFor (int mode, int attack = 2, int release = 9)
{
    trelm::SetSettings s;
    s.mode = mode;
    s.attack = attack;
    s.release = release;
    return s;
}

/** Milliseconds until the envelope has covered 1 - 1/e of a step of its target. */
double envelopeTimeMs (trelm::ChannelState c, float from, float to)
{
    c.grDb = from;
    // For a step from 0 to 20 dB the goal is 20 × (1 - e^-1), about 12.64 dB.
    const float goal = from + (to - from) * (1.0f - (float) std::exp (-1.0));
    // Returns -1 if the goal is not reached within the cap, which then fails the EXPECT_NEAR.
    for (int n = 1; n < 50000000; ++n)
    {
        // Silent input with a fixed target, so only the gain envelope moves.
        c.applyGainAndColour (0.0f, to);
        if ((to > from && c.grDb >= goal) || (to < from && c.grDb <= goal))
            return n * 1000.0 / c.sampleRate;
    }
    return -1.0;
}

/** Allowed error of a measured time constant: one sample, 0.1 %, and what one float step of a
    coefficient just below 1 does to a time constant of that many samples. */
double timeTolerance (double expectedMs, double rate)
{
    const double samples = expectedMs * rate / 1000.0;
    // For example, 100 ms at 48 kHz is 4800 samples: 100 × (0.001 + 6e-8 × 4800) + 1000 / 48000 ≈
    // 0.129 + 0.021 = 0.150 ms.
    return expectedMs * (0.001 + 6.0e-8 * samples) + 1000.0 / rate;
}

/** Runs a sine through applyGainAndColour with the given target and returns the gain in dB over
    the last half second. */
double sineGainDb (trelm::ChannelState& c, double hz, float amplitude, float target, double seconds = 1.0)
{
    // Only the second half is measured, so the envelope, glides and filters have settled first.
    const int n = (int) (seconds * c.sampleRate);
    double inEnergy = 0.0, outEnergy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const float x = amplitude * (float) std::sin (2.0 * pi * hz * i / c.sampleRate);
        const float y = c.applyGainAndColour (x, target);
        if (i >= n / 2)
            inEnergy += (double) x * x, outEnergy += (double) y * y;
    }
    return 10.0 * std::log10 (outEnergy / inEnergy);
}

//==============================================================================
const double attackBaseMs[4][11] = { { 28, 47, 68, 100, 125, 210, 285, 350, 425, 495, 570 },
                                     { 28, 47, 68, 100, 125, 210, 285, 350, 425, 495, 570 },
                                     { 10, 16, 24, 36, 50, 75, 100, 125, 150, 175, 200 },
                                     { 5, 8, 12, 18, 25, 37, 50, 62, 75, 87, 100 } };
// The expected attack time for a mode and step is base × factor. For mode 3, step 5 that is 25 ×
// 13.227 ≈ 330.7 ms.
const double attackFactor[4][11] = {
    { 0.673, 0.701, 0.722, 0.746, 0.764, 0.839, 0.937, 1.061, 1.287, 1.661, 2.566 },
    { 2.115, 2.238, 2.335, 2.46, 2.558, 2.967, 3.494, 4.144, 5.306, 7.132, 11.57 },
    { 1.945, 2.155, 2.314, 2.47, 2.605, 2.802, 2.975, 3.138, 3.296, 3.461, 3.648 },
    { 6.994, 9.036, 10.572, 12.023, 13.227, 14.83, 16.219, 17.346, 18.567, 19.408, 20.44 } };
// The release tables give the expected time directly. Rows are modes 0 to 3; columns are release
// steps 1 to 21.
const double releaseMs[4][21] = {
    { 60, 125, 250, 375, 425, 545, 700, 850, 1000, 1200, 1600, 2000, 2250, 2500, 2800, 3500, 4250, 5000, 7100, 8500, 10000 },
    { 60, 125, 250, 375, 425, 545, 700, 850, 1000, 1200, 1600, 2000, 2250, 2500, 2800, 3500, 4250, 5000, 7100, 8500, 10000 },
    { 20, 50, 100, 130, 150, 200, 250, 300, 400, 500, 600, 700, 800, 900, 1000, 1250, 1500, 2000, 2500, 3000, 4000 },
    { 10, 25, 50, 65, 75, 100, 125, 150, 200, 250, 300, 350, 400, 450, 500, 625, 750, 1000, 1250, 1500, 2000 } };

TEST (ChannelState, AttackTimeConstantsFollowTheModeTables)
{
    for (int mode = 0; mode < 4; ++mode)
        for (int step = 1; step <= 11; ++step)
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << " attack " << step);
            const double expected = attackBaseMs[mode][step - 1] * attackFactor[mode][step - 1];
            // Attack is measured as a 0 to 20 dB step at 48 kHz, with the default release step 9.
            EXPECT_NEAR (envelopeTimeMs (makeChannel (settingsFor (mode, step), 48000.0f), 0.0f, 20.0f), expected,
                         timeTolerance (expected, 48000.0));
        }
}

TEST (ChannelState, ReleaseTimeConstantsFollowTheModeTables)
{
    for (int mode = 0; mode < 4; ++mode)
        for (int step = 1; step <= 21; ++step)
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << " release " << step);
            const double expected = releaseMs[mode][step - 1];
            // Release is measured as a 20 to 0 dB step at 24 kHz, with attack step 2.
            EXPECT_NEAR (envelopeTimeMs (makeChannel (settingsFor (mode, 2, step), 24000.0f), 20.0f, 0.0f), expected,
                         timeTolerance (expected, 24000.0));
        }
}

TEST (ChannelState, TimesScaleWithTheRateAndTheToleranceTrims)
{
    // Mode 3, attack 5, release 9 give 330.675 ms and releaseMs[3][8] = 200 ms. The trims multiply
    // these to about 340.6 ms and 192 ms, and the times must not change with the rate.
    auto s = settingsFor (3, 5, 9);
    s.attackTrim = 1.03f;
    s.releaseTrim = 0.96f;
    for (float rate : { 8000.0f, 44100.0f, 192000.0f, 1536000.0f })
    {
        SCOPED_TRACE (rate);
        const auto c = makeChannel (s, rate);
        EXPECT_NEAR (envelopeTimeMs (c, 0.0f, 20.0f), 25.0 * 13.227 * 1.03, timeTolerance (25.0 * 13.227 * 1.03, rate));
        EXPECT_NEAR (envelopeTimeMs (c, 20.0f, 0.0f), 200.0 * 0.96, timeTolerance (200.0 * 0.96, rate));
    }
}

TEST (ChannelState, SyncedReleaseReplacesTheStepTimeInEveryMode)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        SCOPED_TRACE (mode);
        auto s = settingsFor (mode, 2, 3);
        // A non-zero synced release replaces the table time. Setting it back to 0 must restore
        // step 3, releaseMs[mode][2].
        s.syncedReleaseMs = 500.0f;
        auto c = makeChannel (s, 48000.0f);
        EXPECT_NEAR (envelopeTimeMs (c, 20.0f, 0.0f), 500.0, timeTolerance (500.0, 48000.0));
        s.syncedReleaseMs = 0.0f;
        c.configure (s);
        EXPECT_NEAR (envelopeTimeMs (c, 20.0f, 0.0f), releaseMs[mode][2], timeTolerance (releaseMs[mode][2], 48000.0));
    }
}

//==============================================================================
struct ModeLaw
{
    // ratioLow applies at the threshold and ratioHigh from span dB above it; knee is the width of
    // the soft knee in dB.
    int mode;
    double ratioLow, ratioHigh, span, knee;
};

class ChannelStateCurve : public ::testing::TestWithParam<ModeLaw>
{
};

/** The static law in double with an exact logarithm: the slow reference of the gain computer. */
double referenceReduction (const ModeLaw& m, double levelDb, double thresholdDb, bool feedForward)
{
    // The result is the reduction in dB for the level above threshold.
    double over = levelDb - thresholdDb;
    if (over <= -m.knee / 2)
        return 0.0;
    // Inside the knee the excess is replaced by a quadratic; with knee 6 an excess of 0 becomes 9
    // / 12 = 0.75 dB.
    if (over < m.knee / 2)
        over = (over + m.knee / 2) * (over + m.knee / 2) / (2 * m.knee);
    const double t = std::min (over / m.span, 1.0);
    // The ratio moves from ratioLow to ratioHigh along a smoothstep of over / span, then stays at
    // ratioHigh.
    const double ratio = m.ratioLow + (m.ratioHigh - m.ratioLow) * t * t * (3 - 2 * t);
    // Feed-forward: mode 3, 30 dB over, ratio 40 gives 30 × 39 / 40 = 29.25 dB. Feedback
    // multiplies by ratio - 1 because the detector hears the already reduced output.
    return feedForward ? over * (1 - 1 / ratio) : over * (ratio - 1);
}

TEST_P (ChannelStateCurve, ReductionFollowsTheStaticLaw)
{
    const auto law = GetParam();
    auto s = settingsFor (law.mode);
    s.thresholdOffset = 0.15f;
    const auto c = makeChannel (s, 48000.0f);
    for (double level = -60.0; level <= 30.0; level += 0.25)
        for (bool ff : { false, true })
        {
            SCOPED_TRACE (testing::Message() << level << " dB, feed-forward " << ff);
            // Converts the dB level to a linear sample value, fed as a constant detector input.
            const float x = (float) std::pow (10.0, level / 20.0);
            const double expected = referenceReduction (law, level, -13.85, ff);
            // fastLevelDb is within 0.01 dB of the exact level: allow what the law does over that.
            const double slack = std::max (std::fabs (referenceReduction (law, level + 0.01, -13.85, ff) - expected),
                                           std::fabs (referenceReduction (law, level - 0.01, -13.85, ff) - expected));
            EXPECT_NEAR (c.computeReduction (x, ff), expected, slack + 1.0e-4);
            // The reduction must depend only on the magnitude of the detector input.
            EXPECT_EQ (c.computeReduction (-x, ff), c.computeReduction (x, ff));
        }
}

TEST_P (ChannelStateCurve, FarAboveThresholdTheOutputRisesByOneOverTheHighRatio)
{
    const auto law = GetParam();
    const auto c = makeChannel (settingsFor (law.mode), 48000.0f);
    // Feed-forward: 30 dB over the threshold comes out 30 / ratio dB over it.
    const float key = (float) std::pow (10.0, (-14.0 + 30.0) / 20.0);
    // For mode 3, ratio 40, the output should sit 30 / 40 = 0.75 dB above threshold.
    EXPECT_NEAR (30.0 - c.computeReduction (key, true), 30.0 / law.ratioHigh, 0.02);
    // Feedback: the detector hears the output; an output 30 dB over means an input 30 x ratio over.
    EXPECT_NEAR ((30.0 + c.computeReduction (key, false)) / 30.0, law.ratioHigh, 0.01 * law.ratioHigh);
}

INSTANTIATE_TEST_SUITE_P (Modes, ChannelStateCurve,
                          ::testing::Values (ModeLaw { 0, 1.5, 1.5, 12, 14 }, ModeLaw { 1, 2, 8, 14, 10 },
                                             ModeLaw { 2, 2, 8, 14, 8 }, ModeLaw { 3, 24, 40, 8, 6 }));

TEST (ChannelState, ThdStageNeverCompressesAndItsReductionFallsAtTheReleaseSpeed)
{
    // A constant key of 2.0 for one second must build more than 20 dB of reduction.
    auto s = settingsFor (3, 1, 5); // Limit, release 75 ms
    auto c = makeChannel (s, 48000.0f);
    for (int i = 0; i < 48000; ++i)
        c.applyGainAndColour (0.0f, c.computeReduction (c.filterDetector (2.0f), false));
    ASSERT_GT (c.grDb, 20.0f);

    // With THD on, the same settings must compute zero reduction at any level, and the existing
    // reduction must decay at the mode 3 step 5 release time of 75 ms.
    s.thd = true;
    c.configure (s);
    for (float level : { 0.001f, 0.5f, 4.0f, 1000.0f })
        EXPECT_EQ (c.computeReduction (level, false), 0.0f);
    const float start = c.grDb;
    int n = 0;
    while (c.grDb > start / (float) std::exp (1.0))
    {
        c.applyGainAndColour (0.5f, c.computeReduction (c.filterFeedback(), false));
        ++n;
    }
    // n / 48 converts samples at 48 kHz to milliseconds.
    EXPECT_NEAR (n / 48.0, 75.0, 0.1);
}

TEST (ChannelState, WithoutReductionASmallSineGetsJustTheDriveAndTheOutputTrim)
{
    auto s = settingsFor (3);
    s.input = 17;    // +8 dB
    // Input step 17 gives +8 dB, and the -3 dB output trim makes +5 dB; inHigh adds 12 more for
    // +17 dB.
    s.output = -3.0f;
    for (float rate : { 44100.0f, 96000.0f })
    {
        SCOPED_TRACE (rate);
        // Only the 96 kHz channel is anti-aliased.
        auto c = makeChannel (s, rate, rate > 48000.0f);
        // Small level: the colour stages are nearly linear, the air filter is flat without THD,
        // the 3 Hz high-passes are far away.
        EXPECT_NEAR (sineGainDb (c, 1000.0, 0.001f, 0.0f), 5.0, 0.02);
        // With a target of 0 no reduction may build up.
        EXPECT_EQ (c.grDb, 0.0f);
        s.inHigh = true; // +12 dB more
        c.configure (s);
        EXPECT_NEAR (sineGainDb (c, 1000.0, 0.001f, 0.0f), 17.0, 0.02);
        s.inHigh = false;
    }
}

TEST (ChannelState, ThdAddsHarmonicsAndLiftsTheHighs)
{
    auto clean = settingsFor (3);
    auto thd = clean;
    thd.thd = true;
    auto a = makeChannel (clean, 96000.0f, true);
    auto b = makeChannel (thd, 96000.0f, true);
    // The air filter: +1.5 dB around 9 kHz at small levels.
    EXPECT_NEAR (sineGainDb (b, 9000.0, 0.001f, 0.0f) - sineGainDb (a, 9000.0, 0.001f, 0.0f), 1.5, 0.05);
}

TEST (ChannelState, TheReductionIsAppliedAsGain)
{
    auto c = makeChannel (settingsFor (3), 48000.0f);
    c.colourTrim = 0.0f; // no density colour, so the stage is a clean gain
    // grDb starts at the target, so no envelope motion blurs the measured 6 dB of gain reduction.
    c.grDb = 6.0f;
    EXPECT_NEAR (sineGainDb (c, 1000.0, 0.001f, 6.0f), -6.0, 0.02);
}

TEST (ChannelState, ColourTrimScalesTheDensityColour)
{
    // At a steady 18 dB of reduction the density stage is fully in; its harmonics grow with the trim.
    auto thirdHarmonicDb = [] (float trim) {
        auto c = makeChannel (settingsFor (3), 96000.0f, true);
        c.colourTrim = trim;
        // grDb starts at the steady target, so the density stage is fully in from the first
        // sample.
        c.grDb = 18.0f;
        const int n = 96000;
        double re = 0.0, im = 0.0;
        // A single-bin DFT at 3 kHz over the second second (n samples = 1 s) gives the third
        // harmonic of the 1 kHz sine.
        for (int i = 0; i < 2 * n; ++i)
        {
            const float y = c.applyGainAndColour (0.9f * (float) std::sin (2.0 * pi * 1000.0 * i / n), 18.0f);
            if (i >= n)
                re += y * std::cos (2.0 * pi * 3000.0 * i / n), im += y * std::sin (2.0 * pi * 3000.0 * i / n);
        }
        // Dividing by n gives half the harmonic's amplitude; only the differences between trims
        // matter.
        return 20.0 * std::log10 (std::hypot (re, im) / n);
    };
    const double none = thirdHarmonicDb (0.0f), low = thirdHarmonicDb (0.95f), high = thirdHarmonicDb (1.05f);
    EXPECT_GT (low, none + 20.0);
    EXPECT_GT (high, low + 0.3); // about 20 log10 (1.05 / 0.95) = 0.87 dB more
    EXPECT_LT (high, low + 1.5);
}

//==============================================================================
struct OutOfRange
{
    // Each case pairs an invalid setting with the valid one it must behave exactly like.
    trelm::SetSettings odd, nearest;
};

class ChannelStateOutOfRange : public ::testing::TestWithParam<OutOfRange>
{
};

TEST_P (ChannelStateOutOfRange, BehavesLikeTheNearestValidSetting)
{
    const auto p = GetParam();
    auto a = makeChannel (p.odd, 96000.0f, true);
    auto b = makeChannel (p.nearest, 96000.0f, true);
    for (int i = 0; i < 20000; ++i)
    {
        // The 1.5 amplitude is large enough to drive reduction, so the timing, mode and drive
        // settings all affect the output.
        const float x = 1.5f * (float) std::sin (0.02 * i) + 0.2f * (float) std::sin (0.9 * i);
        const float ya = a.applyGainAndColour (x, a.computeReduction (a.filterFeedback(), false));
        const float yb = b.applyGainAndColour (x, b.computeReduction (b.filterFeedback(), false));
        // Exact float equality, so any difference in clamping fails.
        ASSERT_EQ (ya, yb) << i;
    }
}

// Each case edits only one field of default settings; the capture-less lambdas convert to this
// function pointer.
trelm::SetSettings with (void (*edit) (trelm::SetSettings&))
{
    trelm::SetSettings s;
    edit (s);
    return s;
}

INSTANTIATE_TEST_SUITE_P (
    Settings, ChannelStateOutOfRange,
    ::testing::Values (OutOfRange { with ([] (auto& s) { s.mode = 7; }), with ([] (auto& s) { s.mode = 3; }) },
                       OutOfRange { with ([] (auto& s) { s.mode = -2; }), with ([] (auto& s) { s.mode = 0; }) },
                       OutOfRange { with ([] (auto& s) { s.attack = 0; }), with ([] (auto& s) { s.attack = 1; }) },
                       OutOfRange { with ([] (auto& s) { s.attack = 99; }), with ([] (auto& s) { s.attack = 11; }) },
                       OutOfRange { with ([] (auto& s) { s.release = -5; }), with ([] (auto& s) { s.release = 1; }) },
                       OutOfRange { with ([] (auto& s) { s.release = 40; }), with ([] (auto& s) { s.release = 21; }) },
                       OutOfRange { with ([] (auto& s) { s.input = 60; }), with ([] (auto& s) { s.input = 21; }) },
                       OutOfRange { with ([] (auto& s) { s.input = -3; }), with ([] (auto& s) { s.input = 1; }) },
                       OutOfRange { with ([] (auto& s) { s.scHpf = 12; }), with ([] (auto& s) { s.scHpf = 7; }) },
                       OutOfRange { with ([] (auto& s) { s.scBell = -1; }), with ([] (auto& s) { s.scBell = 0; }) },
                       OutOfRange { with ([] (auto& s) { s.scLpf = 9; }), with ([] (auto& s) { s.scLpf = 3; }) }));

//==============================================================================
struct SidechainCase
{
    int hpf, bell, lpf;
    float rate, probeHz;
    double expectedDb; // detector gain at the probe frequency
};

class ChannelStateSidechain : public ::testing::TestWithParam<SidechainCase>
{
};

TEST_P (ChannelStateSidechain, DetectorFiltersShapeTheKeyOrStepAsideAboveTheirRange)
{
    const auto p = GetParam();
    trelm::SetSettings s;
    s.scHpf = p.hpf;
    s.scBell = p.bell;
    s.scLpf = p.lpf;
    auto c = makeChannel (s, p.rate);
    // One second of settling, then one second measured; -3.01 dB is the expected level at a filter
    // corner.
    const int n = (int) p.rate;
    double inEnergy = 0.0, outEnergy = 0.0;
    for (int i = 0; i < 2 * n; ++i)
    {
        const float x = 0.5f * (float) std::sin (2.0 * pi * p.probeHz * i / p.rate);
        const float y = c.filterDetector (x);
        if (i >= n)
            inEnergy += (double) x * x, outEnergy += (double) y * y;
    }
    EXPECT_NEAR (10.0 * std::log10 (outEnergy / inEnergy), p.expectedDb, 0.05);
}

INSTANTIATE_TEST_SUITE_P (
    Choices, ChannelStateSidechain,
    ::testing::Values (SidechainCase { 0, 0, 0, 48000.0f, 1000.0f, 0.0 },      // all out
                       SidechainCase { 5, 0, 0, 48000.0f, 150.0f, -3.01 },     // 150 Hz high-pass corner
                       SidechainCase { 0, 2, 0, 48000.0f, 2000.0f, 6.0 },      // 2 kHz bell, +6 dB
                       SidechainCase { 0, 4, 0, 48000.0f, 8000.0f, 6.0 },      // 8 kHz bell
                       SidechainCase { 0, 4, 0, 16000.0f, 6000.0f, 0.0 },      // 8 kHz bell off at 16 kHz
                       SidechainCase { 0, 0, 1, 48000.0f, 12000.0f, -3.01 },   // 12 kHz low-pass corner
                       SidechainCase { 0, 0, 1, 22050.0f, 10000.0f, 0.0 },     // off at 22050 Hz
                       SidechainCase { 0, 0, 1, 24000.0f, 11000.0f, 0.0 },     // off at 24000 Hz
                       SidechainCase { 0, 0, 3, 192000.0f, 4000.0f, -3.01 })); // 4 kHz low-pass, 4x rate

//==============================================================================
TEST (ChannelState, InputChangesGlideOverAboutTwentyMillisecondsAfterTheFirstConfigure)
{
    trelm::SetSettings s;
    trelm::ChannelState c;
    c.prepareRate (48000.0f);
    s.input = 21;
    c.configure (s);
    // Input step 21 gives +16 dB at once. Steps are 2 dB apart around 0 dB at step 13, so 5 gives
    // -16 dB.
    EXPECT_FLOAT_EQ (c.inputGain, (float) std::pow (10.0, 16.0 / 20.0)); // first configure jumps

    s.input = 13;
    c.configure (s);
    // From here the gain must glide toward 1.0 (step 13) and cover 1 - 1/e of the way in about 20
    // ms.
    const float from = c.inputGain;
    int n = 0;
    while (c.inputGain > 1.0f + (from - 1.0f) / (float) std::exp (1.0))
    {
        c.applyGainAndColour (0.1f, 0.0f);
        ++n;
    }
    // n / 48 converts samples at 48 kHz to milliseconds.
    EXPECT_NEAR (n / 48.0, 20.0, 0.05);

    // prepareRate clears initialised, so the following configure jumps instead of gliding.
    c.prepareRate (48000.0f); // after preparation the next configure jumps again
    s.input = 5;
    c.configure (s);
    EXPECT_FLOAT_EQ (c.inputGain, (float) std::pow (10.0, -16.0 / 20.0));
}

TEST (ChannelState, PrepareRateClearsEveryState)
{
    auto c = makeChannel (settingsFor (1), 48000.0f, true);
    // The loud sine with feedback detection leaves non-zero envelope, filter and clipper state to
    // be cleared.
    for (int i = 0; i < 10000; ++i)
        c.applyGainAndColour (3.0f * (float) std::sin (0.05 * i), c.computeReduction (c.filterFeedback(), false));
    c.prepareRate (96000.0f);
    EXPECT_EQ (c.grDb, 0.0f);
    EXPECT_EQ (c.feedback, 0.0f);
    EXPECT_EQ (c.dcIn.state, 0.0f);
    EXPECT_EQ (c.sidechain.highPass.z1, 0.0f);
    EXPECT_EQ (c.air.z2, 0.0f);
    EXPECT_EQ (c.outputClipper.previousInput, 0.0f);
    EXPECT_FALSE (c.initialised);
    // Fresh state at the new rate: silence in gives silence out.
    c.configure (settingsFor (1));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (c.applyGainAndColour (0.0f, 0.0f), 0.0f);
}

TEST (ChannelState, RepeatedConfigureGivesTheDesignsOfAFreshState)
{
    // However the settings arrived, the coefficients are those of a state configured once.
    std::vector<trelm::SetSettings> path;
    trelm::SetSettings s;
    path.push_back (s);
    s.scHpf = 4, path.push_back (s);
    s.scBell = 3, path.push_back (s);
    s.scLpf = 2, path.push_back (s);
    s.thd = true, path.push_back (s);
    s.mode = 1, path.push_back (s);
    s.attack = 7, path.push_back (s);
    s.release = 15, path.push_back (s);
    s.syncedReleaseMs = 250.0f, path.push_back (s);
    s.attackTrim = 0.97f, path.push_back (s);
    s.releaseTrim = 1.04f, path.push_back (s);
    s.input = 19, path.push_back (s);
    s.inHigh = true, path.push_back (s);
    s.output = -4.5f, path.push_back (s);
    s.scBell = 0, path.push_back (s);
    s.thd = false, path.push_back (s);
    s.syncedReleaseMs = 0.0f, path.push_back (s);

    trelm::ChannelState running;
    running.prepareRate (48000.0f);
    for (float rate : { 48000.0f, 96000.0f })
    {
        // Only the second rate triggers prepareRate; the same path is then replayed at 96 kHz.
        if (rate != running.sampleRate)
            running.prepareRate (rate);
        for (const auto& step : path)
        {
            running.configure (step);
            // Configuring twice with the same settings must also leave the designs unchanged.
            running.configure (step);
            const auto fresh = makeChannel (step, rate);
            SCOPED_TRACE (testing::Message() << rate << " Hz, mode " << step.mode << " input " << step.input);
            EXPECT_EQ (running.attackCoef, fresh.attackCoef);
            EXPECT_EQ (running.releaseCoef, fresh.releaseCoef);
            EXPECT_EQ (running.inputGainTarget, fresh.inputGainTarget);
            EXPECT_EQ (running.outputGainTarget, fresh.outputGainTarget);
            EXPECT_EQ (running.thdTarget, fresh.thdTarget);
            EXPECT_EQ (running.lowDrive, fresh.lowDrive);
            EXPECT_EQ (running.air.b0, fresh.air.b0);
            EXPECT_EQ (running.air.a2, fresh.air.a2);
            for (auto [r, f] : { std::pair { &running.sidechain.highPass, &fresh.sidechain.highPass },
                                 { &running.sidechain.bell, &fresh.sidechain.bell },
                                 { &running.sidechain.lowPass, &fresh.sidechain.lowPass } })
            {
                EXPECT_EQ (r->enabled, f->enabled);
                // Coefficients of a disabled filter are not compared.
                if (f->enabled)
                {
                    EXPECT_EQ (r->b0, f->b0);
                    EXPECT_EQ (r->b1, f->b1);
                    EXPECT_EQ (r->a1, f->a1);
                    EXPECT_EQ (r->a2, f->a2);
                }
            }
        }
    }
}

//==============================================================================
struct BadInput
{
    const char* name;
    float value;
    // Number of consecutive bad samples.
    int length;
    // Whether the bad value replaces the key or the programme input.
    bool inKey;
};

void PrintTo (const BadInput& b, std::ostream* os) { *os << b.name; }

class ChannelStateBadInput : public ::testing::TestWithParam<BadInput>
{
};

TEST_P (ChannelStateBadInput, NoNaNOutlivesTheBadInputAndTheStageRecovers)
{
    const auto p = GetParam();
    const float rate = 96000.0f;
    auto s = settingsFor (3, 2, 9);
    s.scHpf = 3;
    s.scBell = 2;
    s.scLpf = 1;
    // clean and hit start identical and see the same signal, except that hit gets the bad samples.
    auto clean = makeChannel (s, rate, true);
    auto hit = clean;
    // Bad samples start at 0.5 s; the run lasts 5 s.
    const int badAt = (int) rate / 2, total = 5 * (int) rate;
    double lateError = 0.0;
    for (int i = 0; i < total; ++i)
    {
        const float x = 0.8f * (float) std::sin (2.0 * pi * 440.0 * i / rate);
        const float key = 0.5f * (float) std::sin (2.0 * pi * 97.0 * i / rate);
        const bool bad = i >= badAt && i < badAt + p.length;
        const float yClean = clean.applyGainAndColour (x, clean.computeReduction (clean.filterDetector (key), true));
        const float xHit = bad && ! p.inKey ? p.value : x;
        const float keyHit = bad && p.inKey ? p.value : key;
        const float yHit = hit.applyGainAndColour (xHit, hit.computeReduction (hit.filterDetector (keyHit), true));
        ASSERT_TRUE (std::isfinite (yHit)) << i;
        // The output, reduction and detector must stay finite at every sample, during and after
        // the bad stretch.
        ASSERT_TRUE (std::isfinite (hit.grDb) && std::isfinite (hit.detector)) << i;
        // Only the last half second is compared.
        if (i >= total - (int) rate / 2)
            lateError += ((double) yHit - yClean) * ((double) yHit - yClean);
    }
    // 4 s later the stage sounds as if nothing had happened: what is left is float rounding noise
    // (the states settle onto slightly different rounding paths), far below -60 dB.
    EXPECT_LT (std::sqrt (lateError / (rate / 2)), 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (
    Faults, ChannelStateBadInput,
    ::testing::Values (BadInput { "OneNaN", std::numeric_limits<float>::quiet_NaN(), 1, false },
                       BadInput { "NaNBurst", std::numeric_limits<float>::quiet_NaN(), 500, false },
                       BadInput { "PlusInfinity", std::numeric_limits<float>::infinity(), 3, false },
                       BadInput { "MinusInfinity", -std::numeric_limits<float>::infinity(), 1, false },
                       BadInput { "HugeFinite", 3.0e37f, 20, false },
                       BadInput { "NaNKey", std::numeric_limits<float>::quiet_NaN(), 50, true },
                       BadInput { "InfiniteKey", std::numeric_limits<float>::infinity(), 2, true },
                       BadInput { "HugeKey", -1.0e38f, 10, true }),
    [] (const auto& info) { return std::string (info.param.name); });

// Settings configured before StageState::prepareRate must survive it. Each channel must come out
// configured with the coefficients of a fresh channel at its own sampleRate, and with every
// clipper's anti-aliasing set to the flag.
TEST (StageState, PrepareRateKeepsEachChannelsSettingsAndSetsAntiAliasing)
{
    trelm::StageState stage;
    auto left = settingsFor (1, 4, 6), right = settingsFor (2, 9, 12);
    stage.channels[0].configure (left);
    stage.channels[1].configure (right);
    for (bool oversampled : { true, false })
    {
        stage.prepareRate (oversampled ? 96000.0f : 48000.0f, oversampled);
        for (int c = 0; c < 2; ++c)
        {
            const auto& ch = stage.channels[(size_t) c];
            const auto fresh = makeChannel (c == 0 ? left : right, ch.sampleRate);
            EXPECT_EQ (ch.settings.mode, c == 0 ? 1 : 2);
            EXPECT_EQ (ch.attackCoef, fresh.attackCoef);
            EXPECT_TRUE (ch.initialised);
            EXPECT_EQ (ch.densityClipper.antiAliased, oversampled);
            EXPECT_EQ (ch.thdClipper.antiAliased, oversampled);
            EXPECT_EQ (ch.outputClipper.antiAliased, oversampled);
        }
    }
}

} // namespace
