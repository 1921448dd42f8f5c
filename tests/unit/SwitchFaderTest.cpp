// The audio side of the click-free switch, simulated block by block on a constant signal, so every
// output sample is the fade gain itself.
#include "core/ApproximatelyEqual.h"
#include "core/SwitchFader.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using trelm::SwitchFader;

/** Gains of a run of blocks: the fader applied to ones. */
struct FaderRun
{
    SwitchFader fader;
    double rate = 48000.0;
    int latency = 0;
    std::vector<float> gains;

    // Each block snapshots the fader's state and then applies the fade to one channel of ones, so
    // every appended value is the gain itself.
    void block (int n)
    {
        std::vector<float> ones ((size_t) n, 1.0f);
        float* channels[] = { ones.data() };
        fader.takeSnapshot();
        fader.process (channels, 1, n, rate, latency, 60.0);
        gains.insert (gains.end(), ones.begin(), ones.end());
    }

    // A request bumps the counter; a release marks every request made so far as released.
    void request() { fader.requested.fetch_add (1); }
    void release() { fader.released.store (fader.requested.load()); }

    // Length of the run starting at from in which every gain passes the test; it stops at the
    // first gain that fails.
    int countFrom (size_t from, bool (*test) (float)) const
    {
        int n = 0;
        for (size_t i = from; i < gains.size() && test (gains[i]); ++i)
            ++n;
        return n;
    }
};

bool isSilent (float g) { return g == 0.0f; }
bool isFading (float g) { return g > 0.0f && g < 1.0f; }

// Expected lengths in samples. At 48000 Hz the hold of 2880 and the fade-in of 480 are 60 ms and
// 10 ms. The zero-rate row expects 2646 and 441, the same spans at 44100 Hz, and a reported
// latency of 64 adds 64 samples to the hold.
struct CountCase
{
    double rate;
    int latency;
    int block;
    int fadeOut, hold, fadeIn;
};

class FaderCounts : public ::testing::TestWithParam<CountCase>
{
};

TEST_P (FaderCounts, FadeOutHoldAndFadeInLastExactly)
{
    const auto c = GetParam();

    {
        // The fade position, sample by sample: it reaches 0 on the fade-out's last sample.
        FaderRun run;
        run.rate = c.rate;
        run.request();
        int samples = 0;
        // Single-sample blocks count the fade-out; the cap ends the loop if the level never
        // reaches 0.
        while (run.fader.level > 0.0f && samples < 100000)
        {
            run.block (1);
            ++samples;
        }
        EXPECT_EQ (samples, c.fadeOut);
    }

    FaderRun run;
    run.rate = c.rate;
    run.latency = c.latency;

    // Before any request the fader must pass the signal through unchanged.
    run.block (c.block); // idle: untouched
    for (auto g : run.gains)
        ASSERT_EQ (g, 1.0f);

    run.request();
    // The request is acknowledged only once the fade-out has ended, so the last gain written by
    // then must be silence.
    while (run.fader.acknowledged.load() != run.fader.requested.load())
    {
        run.block (c.block);
        ASSERT_LT (run.gains.size(), 100000u);
    }
    EXPECT_EQ (run.gains.back(), 0.0f);

    run.release();
    const size_t releaseAt = run.gains.size();
    // Runs enough blocks to cover the hold, the fade-in and 100 spare samples.
    while (run.gains.size() < releaseAt + (size_t) (c.hold + c.fadeIn + 100))
        run.block (c.block);
    EXPECT_EQ (run.countFrom (releaseAt, isSilent), c.hold);
    const size_t fadeInStart = releaseAt + (size_t) c.hold;
    // The gain is below 1 until the position reaches 1 on the fade-in's last sample.
    EXPECT_EQ (run.countFrom (fadeInStart, isFading) + 1, c.fadeIn);
    EXPECT_EQ (run.gains[fadeInStart + (size_t) c.fadeIn - 1], 1.0f);
    // The release came in time, so the fader never gave up.
    EXPECT_EQ (run.fader.givenUp.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (Rates, FaderCounts,
                          ::testing::Values (CountCase { 48000.0, 0, 256, 241, 2880, 480 },
                                             CountCase { 48000.0, 64, 256, 241, 2880 + 64, 480 },
                                             CountCase { 48000.0, 0, 1, 241, 2880, 480 },
                                             CountCase { 48000.0, 0, 4096, 241, 2880, 480 },
                                             CountCase { 0.0, 0, 512, 221, 2646, 441 }));

// The level falls by 1/240 per sample and the gain is 0.5 - 0.5 cos(pi level); for the first
// sample the level is 239/240.
TEST (SwitchFader, FollowsTheRaisedCosine)
{
    FaderRun run;
    run.request();
    run.block (64);
    for (int i = 0; i < 64; ++i)
    {
        const float level = 1.0f - (float) (i + 1) / 240.0f;
        EXPECT_NEAR (run.gains[(size_t) i], 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * level), 1.0e-5);
    }
}

// Releasing right after the acknowledging block must still give the full 2880-sample hold, not a
// shortened one.
TEST (SwitchFader, AReleaseInTheAcknowledgingBlockStillHoldsInFull)
{
    FaderRun run;
    run.request();
    run.block (256);
    ASSERT_EQ (run.fader.acknowledged.load(), 1);
    run.release(); // before any further block
    const size_t at = run.gains.size();
    for (int i = 0; i < 16; ++i)
        run.block (256);
    EXPECT_EQ (run.countFrom (at, isSilent), 2880);
}

// 12000 samples are a quarter second at the default 48000 Hz.
TEST (SwitchFader, GivesUpAfterAQuarterSecondOfSilenceAndFadesBackIn)
{
    FaderRun run;
    run.request();
    int blocks = 0;
    while (run.fader.givenUp.load() != 1 && blocks < 1000)
    {
        run.block (480);
        ++blocks;
    }
    ASSERT_EQ (run.fader.givenUp.load(), 1);
    // Silent from sample 241 on; given up at the end of the first block after which more than 12000
    // samples have been silent.
    const int silentBeforeGiveUp = (int) run.gains.size() - 240;
    // Giving up is checked only at block ends, so it may come up to one 480-sample block after the
    // 12000th silent sample.
    EXPECT_GT (silentBeforeGiveUp - 240, 12000 - 480); // the first block's tail counts too
    EXPECT_LE ((int) run.gains.size(), 240 + 12000 + 480 + 480);

    const size_t at = run.gains.size();
    for (int i = 0; i < 10; ++i)
        run.block (480);
    // After giving up, the fader holds silence for the full 2880 samples and then fades back in to
    // 1.
    EXPECT_EQ (run.countFrom (at, isSilent), 2880);
    EXPECT_EQ (run.gains.back(), 1.0f);
}

// A request during the fade-in turns the fade back down from the gain it had reached, without
// jumping to 1 or 0.
TEST (SwitchFader, ANewRequestWhileFadingInTurnsBackFromTheLevelReached)
{
    FaderRun run;
    run.request();
    run.block (256);
    run.release();
    run.block (2880 + 100); // held, then 100 samples into the fade-in
    const float reached = run.gains.back();
    ASSERT_GT (reached, 0.0f);
    run.request();
    run.block (8);
    EXPECT_LT (run.gains.back(), reached);
    EXPECT_GT (run.gains.back(), 0.0f);
}

// In a bypassed block there is nothing to fade: an open request is acknowledged at once and the
// level jumps to 0, and once everything is released it jumps back to 1.
TEST (SwitchFader, ABypassedBlockAcknowledgesAtOnce)
{
    SwitchFader fader;
    fader.requested.store (3);
    fader.released.store (2);
    fader.bypassedBlock();
    EXPECT_EQ (fader.acknowledged.load(), 3);
    EXPECT_EQ (fader.level, 0.0f);

    fader.released.store (3);
    fader.bypassedBlock();
    EXPECT_EQ (fader.level, 1.0f);
}

//==============================================================================
struct ApproxCase
{
    float a, b;
    bool equal;
};

// The rows show a tolerance relative to the operands (one epsilon at -10 is equal, four epsilons
// at 1 are not) and an absolute one near zero (half the smallest normal float is equal, four times
// it is not); NaN and infinity never compare equal, even to themselves. Each pair is checked in
// both orders, so the result must be symmetric.
TEST (ApproximatelyEqual, HasTheMeaningOfTheCurrentFramework)
{
    const float tiny = std::numeric_limits<float>::min();
    const float eps = std::numeric_limits<float>::epsilon();
    const float inf = std::numeric_limits<float>::infinity();
    const ApproxCase cases[] = {
        { 1.0f, 1.0f, true },          { -1.0f, -1.0f, true },         { -10.0f, -10.0f * (1.0f + eps), true },
        { -10.0f, -10.1f, false },     { 1.0f, 1.0f + 4 * eps, false }, { 0.0f, tiny * 0.5f, true },
        { 0.0f, tiny * 4.0f, false },  { -3.0f, 3.0f, false },          { std::nanf (""), std::nanf (""), false },
        { inf, inf, false },           { 0.0f, inf, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + " vs " + juce::String (c.b));
        EXPECT_EQ (trelm::approximatelyEqual (c.a, c.b), c.equal);
        EXPECT_EQ (trelm::approximatelyEqual (c.b, c.a), c.equal);
    }
}

} // namespace
