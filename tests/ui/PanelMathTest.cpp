// The panel's arithmetic as tables: picture density, filmstrip frames, set mapping, drag and wheel
// steps, the meter-source cycle and the labels.
#include "editor/PanelMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace trelm::ui;

// Scales up to 1.01 pick 1x pictures, above that up to 2.01 pick 2x, and anything beyond that
// picks 3x; the cases sit on both sides of each bound.
TEST (PanelMath, DensityBySCaleFactor)
{
    const std::pair<float, const char*> cases[] = {
        { 0.75f, "1x" }, { 1.0f, "1x" }, { 1.01f, "1x" }, { 1.011f, "2x" }, { 1.25f, "2x" },
        { 1.5f, "2x" },  { 2.0f, "2x" }, { 2.01f, "2x" }, { 2.011f, "3x" }, { 2.5f, "3x" }, { 4.0f, "3x" },
    };
    for (auto [scale, suffix] : cases)
        EXPECT_EQ (scaleSuffixForScale (scale), suffix) << scale;
}

// The value is scaled onto frames - 1 and rounded half to even; for example, 0.6 of 21 frames
// gives 0.6 * 20 = 12. Values outside 0..1 clamp to the end frames, and NaN or fewer than two
// frames give frame 0.
TEST (PanelMath, KnobFramesRoundHalvesToEven)
{
    struct Case
    {
        float value;
        int frames, frame;
    };
    const Case cases[] = {
        { 0.5f, 128, 64 },   // 63.5 -> 64
        { 0.0f, 128, 0 },    { 1.0f, 128, 127 }, { 2.0f / 3.0f, 4, 2 },
        { 0.125f, 5, 0 },    // 0.5 -> 0
        { 0.375f, 5, 2 },    // 1.5 -> 2
        { 0.625f, 5, 2 },    // 2.5 -> 2
        { 0.875f, 5, 4 },    // 3.5 -> 4
        { 0.25f, 3, 0 },     { 0.75f, 3, 2 },
        { 0.6f, 21, 12 },    { -0.2f, 21, 0 }, { 1.3f, 21, 20 },
        { 0.7f, 1, 0 },      { 0.7f, 0, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 11, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (knobFrame (c.value, c.frames), c.frame) << c.value << " of " << c.frames;
}

// The threshold is inclusive: 0.5 already shows the on frame.
TEST (PanelMath, TogglesShowTheirOnFrameFromHalfway)
{
    EXPECT_EQ (toggleFrame (0.0f), 0);
    EXPECT_EQ (toggleFrame (0.49f), 0);
    EXPECT_EQ (toggleFrame (0.4999f), 0);
    EXPECT_EQ (toggleFrame (0.5f), 1);
    EXPECT_EQ (toggleFrame (1.0f), 1);
}

// Stereo mode 0 always shows set 0; modes 1 to 3 show the edit set.
TEST (PanelMath, ShownSetAndParameterIds)
{
    // Link shows set 1 whatever the edit set; the other modes follow it.
    for (int stereo = 0; stereo < 4; ++stereo)
        for (int edit = 0; edit < 2; ++edit)
            EXPECT_EQ (shownSetFor (stereo, edit), stereo == 0 ? 0 : edit) << stereo << " " << edit;

    // Per-set controls get an "a" or "b" prefix from the set, global ones keep their name, and
    // "edit" maps to no parameter at all.
    const std::tuple<const char*, int, const char*> ids[] = {
        { "Input", 0, "aInput" }, { "Input", 1, "bInput" }, { "ScHpf", 1, "bScHpf" }, { "InHigh", 0, "aInHigh" },
        { "ScLpf", 1, "bScLpf" }, { "stereo", 1, "stereo" }, { "delta", 0, "delta" }, { "edit", 0, "" }, { "edit", 1, "" },
    };
    for (auto [control, set, param] : ids)
        EXPECT_EQ (controlParamId (control, set), param) << control << " " << set;

    // Matching is exact: lowercase, already-prefixed or padded names, and the empty string, are
    // not per-set.
    for (auto* id : { "InHigh", "Input", "Output", "Thd", "Mode", "Attack", "Release", "ScHpf", "Mix", "ScBell", "ScLpf" })
        EXPECT_TRUE (isPerSetId (id)) << id;
    for (auto* id : { "stereo", "delta", "edit", "input", "aInput", "Input ", "" })
        EXPECT_FALSE (isPerSetId (id)) << id;
}

// Moving up (negative dy) raises the value, and 200 units span 0..1, with the result clamped. For
// example, 0.2 moved by -100 gives 0.7, or 0.3 with Shift (a fifth as much), and one unit down
// from 0.4 gives 0.395.
TEST (PanelMath, DragCoversTheRangeIn200Units)
{
    struct Case
    {
        float start;
        int dy;
        bool fine;
        float expected;
    };
    const Case cases[] = {
        { 0.5f, -100, false, 1.0f }, { 0.5f, 100, false, 0.0f }, { 0.2f, -100, false, 0.7f },
        { 0.2f, -100, true, 0.3f },  // Shift: five times finer
        { 0.9f, -100, false, 1.0f }, // stops at the top
        { 0.1f, 100, true, 0.0f },   { 0.0f, -200, false, 1.0f }, { 0.4f, 0, false, 0.4f }, { 0.4f, 1, false, 0.395f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (dragValue (c.start, c.dy, c.fine), c.expected, 1e-6f) << c.start << " " << c.dy << " " << c.fine;
}

TEST (PanelMath, WheelStepsByStepCount)
{
    // Up to 63 steps, one notch moves 1/(n-1), so 4 steps give 1/3 whatever the fine flag. From 64
    // steps on, and below two steps, the notch is 0.02, or 0.004 when fine.
    const std::tuple<int, bool, float> steps[] = {
        { 21, false, 0.05f },  { 21, true, 0.05f }, { 11, false, 0.1f }, { 4, false, 1.0f / 3.0f }, { 8, false, 1.0f / 7.0f },
        { 2, false, 1.0f },    { 63, false, 1.0f / 62.0f },             { 64, false, 0.02f },      { 201, false, 0.02f },
        { 1001, true, 0.004f }, { 1, false, 0.02f }, { 0, true, 0.004f },
    };
    for (auto [n, fine, step] : steps)
        EXPECT_NEAR (wheelStep (n, fine), step, 1e-7f) << n << " " << fine;

    // One notch moves one step in the direction of the delta, whatever its size: -0.3 from 0.5 at
    // 201 steps gives 0.48. A zero delta leaves the value as it is, and results clamp to 0..1.
    EXPECT_NEAR (wheelValue (0.0f, 1.0f, 4, false), 1.0f / 3.0f, 1e-6f);   // Gentle -> Comp 1
    EXPECT_NEAR (wheelValue (0.5f, -0.3f, 201, false), 0.48f, 1e-6f);
    EXPECT_EQ (wheelValue (1.0f, 1.0f, 21, false), 1.0f);                  // nothing beyond the top
    EXPECT_EQ (wheelValue (0.0f, -1.0f, 21, false), 0.0f);
    EXPECT_EQ (wheelValue (0.3f, 0.0f, 21, false), 0.3f);
}

TEST (PanelMath, MeterSourceCyclesThroughThreeChoices)
{
    // Each call advances by 1/(steps - 1) and wraps from 1 back to 0.
    EXPECT_FLOAT_EQ (nextMeterSource (0.0f, 3), 0.5f);
    EXPECT_FLOAT_EQ (nextMeterSource (0.5f, 3), 1.0f);
    EXPECT_FLOAT_EQ (nextMeterSource (1.0f, 3), 0.0f);
    EXPECT_FLOAT_EQ (nextMeterSource (1.0f, 1), 0.0f); // fewer than two steps count as two
}

TEST (PanelMath, SetAndMeterLabels)
{
    // Stereo mode 0 has no set label; each other mode names its two sets.
    const std::tuple<int, int, const char*> sets[] = {
        { 0, 0, "" }, { 0, 1, "" }, { 1, 0, "LEFT" }, { 1, 1, "RIGHT" },
        { 2, 0, "MID" }, { 2, 1, "SIDE" }, { 3, 0, "STAGE 1" }, { 3, 1, "STAGE 2" },
    };
    for (auto [stereo, set, label] : sets)
        EXPECT_EQ (setLabel (stereo, set), label) << stereo << " " << set;

    // Learn states 1 and 2 show listening, and 3 to 5 show level matching. States 0 and 6 name the
    // meter source, with sources out of range clamped: 7 shows OUT and -1 shows GR.
    const std::tuple<int, int, const char*> meters[] = {
        { 0, 0, "GR" }, { 0, 1, "IN" }, { 0, 2, "OUT" }, { 0, 7, "OUT" }, { 0, -1, "GR" },
        { 1, 0, "LEARN: LISTENING" }, { 2, 2, "LEARN: LISTENING" },
        { 3, 1, "LEARN: MATCHING LEVEL" }, { 4, 0, "LEARN: MATCHING LEVEL" }, { 5, 2, "LEARN: MATCHING LEVEL" },
        { 6, 1, "IN" },
    };
    for (auto [learn, source, label] : meters)
        EXPECT_EQ (meterLabel (learn, source), label) << learn << " " << source;
}
