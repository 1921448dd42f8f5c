// The VU needle's arithmetic: target angles, time steps, spring steps and settling, jitter bounds,
// the face fade, and readings that are not numbers.
#include "editor/VuMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace trelm::ui;

namespace
{
// Each field of a reading is fed these to check that no non-finite value reaches the needle.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
} // namespace

TEST (VuMeter, TargetAngles)
{
    const VuScale s; // the layout's scales
    struct Case
    {
        int source;
        bool active;
        MeterReading r;
        float angle;
    };
    // Source 0 reads gain reduction as 40 minus 4 degrees per dB, clamped to [-40, 40]: 10 dB
    // gives 40 - 40 = 0 and 35 dB stops at -40. Source 1 reads the input level over [-48, 48]: -35
    // dB and below rest at -48, -12 dB and above reach 48, and -15 dB lands 68.566 % of the 96
    // degree swing above -48. Source 2 reads outDb the same way. When inactive, source 0 rests at
    // 40 and source 2 at -48.
    const Case cases[] = {
        { 0, true, { 0.0f, -20.0f, -20.0f }, 40.0f },  // no reduction: right end
        { 0, true, { 10.0f, -20.0f, -20.0f }, 0.0f },  // 4 degrees per dB
        { 0, true, { 20.0f, 0.0f, 0.0f }, -40.0f },
        { 0, true, { 35.0f, 0.0f, 0.0f }, -40.0f },    // beyond the scale
        { 0, true, { -3.0f, 0.0f, 0.0f }, 40.0f },     // negative readings count as none
        { 0, false, { 10.0f, 0.0f, 0.0f }, 40.0f },    // bypassed
        { 1, true, { 5.0f, -35.0f, 0.0f }, -48.0f },
        { 1, true, { 5.0f, -60.0f, 0.0f }, -48.0f },
        { 1, true, { 5.0f, -12.0f, -60.0f }, 48.0f },
        { 1, true, { 5.0f, 0.0f, -60.0f }, 48.0f },
        { 1, true, { 5.0f, -15.0f, -60.0f }, -48.0f + 96.0f * 0.68566f },
        { 2, true, { 5.0f, -60.0f, -12.0f }, 48.0f },  // the output level
        { 2, false, { 5.0f, 0.0f, 0.0f }, -48.0f },
        { 1, true, { 0.0f, -100.0f, -100.0f }, -48.0f }, // the engine's silence
    };
    // The message prints each case's fields so a failure names the case that broke.
    for (const auto& c : cases)
        EXPECT_NEAR (meterTargetAngle (s, c.source, c.active, c.r), c.angle, 0.01f)
            << c.source << " " << c.active << " " << c.r.grDb << " " << c.r.inDb << " " << c.r.outDb;
}

TEST (VuMeter, NonFiniteReadingsMeanSilenceAndNoReduction)
{
    // Every mix of NaN and infinities of either sign must come out as no reduction and a level of
    // -100 dB.
    const MeterReading bad[] = { { notANumber, notANumber, notANumber }, { infinity, -infinity, infinity }, { -infinity, infinity, notANumber } };
    for (const auto& r : bad)
    {
        const auto c = cleanReading (r);
        EXPECT_EQ (c.grDb, 0.0f);
        EXPECT_EQ (c.inDb, -100.0f);
        EXPECT_EQ (c.outDb, -100.0f);
    }
    // Finite readings pass through unchanged.
    const auto good = cleanReading ({ 3.5f, -7.0f, -9.0f });
    EXPECT_EQ (good.grDb, 3.5f);
    EXPECT_EQ (good.inDb, -7.0f);
    EXPECT_EQ (good.outDb, -9.0f);
}

TEST (VuMeter, TimeStepsAndSpringStepsPerTick)
{
    EXPECT_FLOAT_EQ (tickStep (100.0, 0.0), 1.0f / 60.0f); // first tick
    // The step is the time since the last tick, clamped to [0, 0.1] seconds: 100.016 - 100 gives
    // 0.016.
    EXPECT_NEAR (tickStep (100.016, 100.0), 0.016f, 1e-6f);
    EXPECT_FLOAT_EQ (tickStep (105.0, 100.0), 0.1f);       // a long pause counts as 0.1 s
    EXPECT_FLOAT_EQ (tickStep (99.0, 100.0), 0.0f);        // a clock running backwards

    // Pairs of time step and expected spring steps; a zero or negative step runs none.
    const std::pair<float, int> steps[] = { { 1.0f / 60.0f, 17 }, { 0.016f, 16 }, { 0.1f, 100 }, { 0.0f, 0 }, { -0.01f, 0 } };
    for (auto [dt, n] : steps)
    {
        NeedleSpring s;
        EXPECT_EQ (s.advance (10.0f, dt), n) << dt;
    }

    // With no time passing, a far target must leave position and velocity untouched.
    NeedleSpring still { 12.0f, 3.0f };
    still.advance (-40.0f, 0.0f);
    EXPECT_EQ (still.position, 12.0f);
    EXPECT_EQ (still.velocity, 3.0f);
}

TEST (VuMeter, SpringOvershootsSlightlyAndSettles)
{
    // The needle starts at rest at the right end and steps 80 degrees to -40.
    NeedleSpring s { 40.0f, 0.0f };
    float lowest = 40.0f;
    for (int tick = 0; tick < 120; ++tick) // two seconds of 60 Hz ticks
    {
        s.advance (-40.0f, 1.0f / 60.0f);
        lowest = std::min (lowest, s.position);
    }
    // Damping ratio 0.81: about 1.3 % of the 80 degree step.
    EXPECT_LT (lowest, -40.5f);
    EXPECT_GT (lowest, -42.0f);
    // After 120 ticks it must sit on the target with almost no velocity left.
    EXPECT_NEAR (s.position, -40.0f, 0.01f);
    EXPECT_NEAR (s.velocity, 0.0f, 0.05f);
}

TEST (VuMeter, JitterStaysSmallAndFadesBelowMinus60)
{
    // The fixed seed makes the trembling, and so the bounds, repeatable.
    juce::Random rng (42);
    float j = 0.0f, largest = 0.0f;
    for (int i = 0; i < 20000; ++i)
    {
        j = nextJitter (j, rng.nextFloat(), 0.0f);
        largest = std::max (largest, std::abs (100.0f * j));
    }
    EXPECT_LE (largest, 0.8f);
    EXPECT_GT (largest, 0.3f); // it does tremble

    // At -60 dB the jitter only decays by 0.75 per tick, whatever the random value.
    j = 0.004f;
    for (auto u : { 0.0f, 0.99f, 0.3f })
    {
        const float before = j;
        j = nextJitter (j, u, -60.0f);
        EXPECT_FLOAT_EQ (j, 0.75f * before);
    }
    // At -30 dB, starting from zero with u = 0.75, the new jitter is 0.0005.
    EXPECT_FLOAT_EQ (nextJitter (0.0f, 0.75f, -30.0f), 0.25f * 0.004f * 0.5f);
}

TEST (VuMeter, FaceFadesInPointThreeSeconds)
{
    // Fading out loses dt / 0.3 per call: 1 becomes 2/3 after 0.1 s and 0 after three calls, then
    // stays at 0. Fading in clamps at 1, and a zero step changes nothing.
    float f = 1.0f;
    f = nextFaceFade (f, 0.1f, false);
    EXPECT_NEAR (f, 2.0f / 3.0f, 1e-6f);
    f = nextFaceFade (f, 0.1f, false);
    f = nextFaceFade (f, 0.1f, false);
    EXPECT_NEAR (f, 0.0f, 1e-6f);
    EXPECT_EQ (nextFaceFade (0.0f, 0.1f, false), 0.0f);
    EXPECT_EQ (nextFaceFade (0.9f, 0.1f, true), 1.0f);
    EXPECT_EQ (nextFaceFade (0.4f, 0.0f, true), 0.4f);
}

TEST (VuMeter, WithoutBlocksTheMeterReadsRestAndStopsTrembling)
{
    const VuScale s;
    const auto stopped = readingWhileStopped();
    EXPECT_NEAR (meterTargetAngle (s, 0, true, stopped), 40.0f, 1e-4f); // no reduction
    EXPECT_NEAR (meterTargetAngle (s, 1, true, stopped), -48.0f, 1e-4f);
    EXPECT_NEAR (meterTargetAngle (s, 2, true, stopped), -48.0f, 1e-4f);

    juce::Random rng (7);
    float j = 0.004f;
    // Fed the stopped input level, 0.004 shrinking by 0.75 per tick would be about 1.3e-10 after
    // 60 ticks.
    for (int tick = 0; tick < 60; ++tick)
        j = nextJitter (j, rng.nextFloat(), stopped.inDb);
    EXPECT_LT (std::abs (j), 1.0e-9f);
}
