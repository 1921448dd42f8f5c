// The VU needle as the panel drives it: the shown set's readings, settling on the target, the face
// fade with bypass, long pauses, readings that are not numbers, and blocks that stop arriving.
#include "tests/ui/PanelFixture.h"

#include <cmath>
#include <limits>

using namespace trelm::test;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float degrees = 180.0f / juce::MathConstants<float>::pi;

// The Platform's clock in these tests: the panel's tick time.
double clockMs = 0.0;
double testClock() { return clockMs; }
} // namespace

class PanelMeterTest : public PanelTest
{
protected:
    PanelMeterTest() { proc.platform.clock = testClock; }

    double now = 1000.0;
    bool audio = true; // a block arrives with every tick
    juce::AudioBuffer<float> block { 2, 256 };
    juce::MidiBuffer midi;

    void setMeter (int set, float gr, float in, float out)
    {
        proc.engine.meters[(size_t) set].grDb = gr;
        proc.engine.meters[(size_t) set].inDb = in;
        proc.engine.meters[(size_t) set].outDb = out;
    }

    /** Ticks at 60 Hz for the given time. */
    void run (double seconds)
    {
        for (double t = 0.0; t < seconds; t += 1.0 / 60.0)
        {
            now += 1.0 / 60.0;
            clockMs = now * 1000.0;
            if (audio)
                proc.platform.audioBlockHook (block, midi, false);
            panel.tick (now);
        }
    }

    float needleDegrees() const { return panel.getNeedleAngle() * degrees; }
};

TEST_F (PanelMeterTest, NeedleSettlesOnTheShownSetsReading)
{
    setMeter (0, 10.0f, -100.0f, -100.0f);
    setMeter (1, 0.0f, -100.0f, -100.0f);
    run (2.0);
    EXPECT_NEAR (needleDegrees(), 0.0f, 0.05f); // 10 dB of reduction: straight up

    setPlain ("stereo", 2.0f);
    proc.editSet = 1; // set 2 shown: its reading counts
    run (2.0);
    EXPECT_NEAR (needleDegrees(), 40.0f, 0.05f);

    setPlain ("meterSrc", 1.0f);
    setMeter (1, 0.0f, -12.0f, -60.0f);
    run (2.0);
    EXPECT_NEAR (needleDegrees(), 48.0f, 1.0f); // jitter trembles it by less than a degree

    setPlain ("meterSrc", 2.0f);
    setMeter (1, 0.0f, -100.0f, -60.0f); // silent input: no jitter
    run (2.0);
    EXPECT_NEAR (needleDegrees(), -48.0f, 0.05f);
}

TEST_F (PanelMeterTest, BypassFadesTheFaceAndRestsTheNeedle)
{
    setMeter (0, 10.0f, -100.0f, -100.0f);
    run (2.0);
    audio = false; // the face fade and the rest do not wait for the audio to stop
    EXPECT_FLOAT_EQ (panel.getActiveFade(), 1.0f);
    setPlain ("bypass", 1.0f);
    const float expected[] = { 2.0f / 3.0f, 1.0f / 3.0f, 0.0f, 0.0f };
    for (float fade : expected)
    {
        now += 0.1;
        clockMs = now * 1000.0;
        panel.tick (now);
        EXPECT_NEAR (panel.getActiveFade(), fade, 1e-5f);
    }
    run (2.0);
    EXPECT_NEAR (needleDegrees(), 40.0f, 0.05f);

    // A panel opened while bypassed starts with the bypassed face.
    trelm::ui::TrelmPanel later (proc, nullptr);
    EXPECT_EQ (later.getActiveFade(), 0.0f);
}

TEST_F (PanelMeterTest, ALongPauseCountsAsATenthOfASecond)
{
    trelm::ui::TrelmPanel other (proc, nullptr);
    setMeter (0, 20.0f, -100.0f, -100.0f);
    clockMs = now * 1000.0;
    proc.platform.audioBlockHook (block, midi, false);
    panel.tick (now);
    other.tick (now);
    panel.tick (now + 0.1);
    other.tick (now + 5.0);
    EXPECT_EQ (panel.getNeedlePosition(), other.getNeedlePosition());
    EXPECT_LT (panel.getNeedlePosition(), 40.0f);

    const float before = other.getNeedlePosition();
    other.tick (now + 4.0); // the clock went backwards: nothing moves
    EXPECT_EQ (other.getNeedlePosition(), before);
}

TEST_F (PanelMeterTest, ReadingsThatAreNotNumbersDoNotPoisonTheNeedle)
{
    // The meter shows GR while the input level is NaN: the jitter must stay a number.
    setMeter (0, 10.0f, notANumber, notANumber);
    run (2.0);
    EXPECT_TRUE (std::isfinite (panel.getJitter()));
    EXPECT_NEAR (needleDegrees(), 0.0f, 0.05f);

    // A NaN reduction counts as none, and the needle recovers when the readings do.
    setMeter (0, notANumber, -100.0f, -100.0f);
    run (2.0);
    EXPECT_NEAR (needleDegrees(), 40.0f, 0.05f);
    setMeter (0, 20.0f, -100.0f, -100.0f);
    run (2.0);
    EXPECT_NEAR (needleDegrees(), -40.0f, 0.05f);

    for (int source = 1; source <= 2; ++source)
    {
        setPlain ("meterSrc", (float) source);
        setMeter (0, notANumber, notANumber, notANumber);
        run (1.0);
        EXPECT_TRUE (std::isfinite (panel.getNeedleAngle())) << source;
        EXPECT_NEAR (needleDegrees(), -48.0f, 0.05f) << source;
    }
}

TEST_F (PanelMeterTest, WhenBlocksStopTheNeedleFallsToRestAndFollowsAgainWhenTheyReturn)
{
    struct Case
    {
        const char* name;
        float source, grDb, inDb, outDb;
        float reading, rest; // degrees
    };
    const Case cases[] = {
        { "input level", 1.0f, 6.0f, -6.0f, -9.0f, 48.0f, -48.0f },
        { "output level", 2.0f, 6.0f, -6.0f, -9.0f, 48.0f, -48.0f },
        { "gain reduction", 0.0f, 10.0f, -6.0f, -9.0f, 0.0f, 40.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setPlain ("meterSrc", c.source);
        setMeter (0, c.grDb, c.inDb, c.outDb); // loud input: the needle trembles
        audio = true;
        run (2.0);
        EXPECT_NEAR (needleDegrees(), c.reading, 1.0f);
        EXPECT_NE (panel.getJitter(), 0.0f);

        // The host stops calling: the engine's readings stay as they were, the needle does not.
        audio = false;
        bool onTheWay = false;
        for (int t = 0; t < 30; ++t)
        {
            run (1.0 / 60.0);
            const float d = needleDegrees();
            onTheWay = onTheWay || (std::abs (d - c.reading) > 2.0f && std::abs (d - c.rest) > 2.0f);
        }
        EXPECT_TRUE (onTheWay) << "it falls on its spring, not in one step";
        run (2.0);
        EXPECT_NEAR (needleDegrees(), c.rest, 0.05f);
        EXPECT_LT (std::abs (panel.getJitter()), 1.0e-6f) << "no more tremble";

        const float resting = needleDegrees();
        run (0.5);
        EXPECT_NEAR (needleDegrees(), resting, 1.0e-3f);

        audio = true; // blocks again: it follows them as before
        run (2.0);
        EXPECT_NEAR (needleDegrees(), c.reading, 1.0f);
    }
}

// With nothing to show the panel's tick slows to a look for changes; a change found by a look, or
// made by a control, brings the 16 ms tick back. Its own timer drives it here.
TEST_F (PanelTest, AtRestTheTickSlowsAndTheFirstChangeBringsItBack)
{
    ASSERT_FALSE (panel.isResting());
    EXPECT_EQ (panel.tickIntervalMs(), 16);
    // No blocks arrive: the needle falls to rest, and nothing else changes.
    EXPECT_TRUE (trelm::hostkit::pumpUntil ([&] { return panel.isResting(); }, 5000)) << "the tick never slowed";
    EXPECT_EQ (panel.tickIntervalMs(), 100);

    // Automation while at rest: the next look shows it and ticks on.
    setPlain ("aMix", 40.0f);
    EXPECT_TRUE (trelm::hostkit::pumpUntil ([&] { return ! panel.isResting(); }, 1000));
    EXPECT_EQ (panel.tickIntervalMs(), 16);
    EXPECT_EQ (control ("Mix").shownFrame, panel.frameIndex (control ("Mix")));

    // A control's own change ticks on at once.
    EXPECT_TRUE (trelm::hostkit::pumpUntil ([&] { return panel.isResting(); }, 5000));
    click (control ("Thd"));
    EXPECT_FALSE (panel.isResting());
    EXPECT_EQ (panel.tickIntervalMs(), 16);
}
