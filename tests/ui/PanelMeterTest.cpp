// The VU needle as the panel drives it: the shown set's readings, settling on the target, the face
// fade with bypass, long pauses, and readings that are not numbers.
#include "tests/ui/PanelFixture.h"

#include <cmath>
#include <limits>

using namespace trelm::test;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float degrees = 180.0f / juce::MathConstants<float>::pi;
} // namespace

class PanelMeterTest : public PanelTest
{
protected:
    double now = 1000.0;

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
    EXPECT_FLOAT_EQ (panel.getActiveFade(), 1.0f);
    setPlain ("bypass", 1.0f);
    const float expected[] = { 2.0f / 3.0f, 1.0f / 3.0f, 0.0f, 0.0f };
    for (float fade : expected)
    {
        now += 0.1;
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
