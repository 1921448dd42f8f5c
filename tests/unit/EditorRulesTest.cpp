/*
 * Pins the editor's sizing and input rules as tables of inputs and expected outputs. It covers the
 * scale the editor opens at for a stored scale and a screen area, how a host-requested window size
 * is bounded and kept at the view's proportions, and where the view sits in a freely sized window.
 * It also covers which Ctrl key combinations map to which shortcut, and when the peer scale is
 * pinned.
 */
#include <gtest/gtest.h>

#include "editor/EditorRules.h"

using namespace trelm::ui;

namespace
{
TEST (UiSize, OpeningScaleFitsTheScreen)
{
    const juce::Rectangle<int> big { 0, 0, 1920, 1040 }, laptop { 0, 0, 1366, 728 }, tiny { 0, 0, 800, 400 };
    const struct
    {
        float stored;
        juce::Rectangle<int> area;
        float opened;
    } cases[] = {
        { 0.0f, big, 1.0f },     // a state without a scale
        { -3.0f, big, 1.0f },
        { 2.0f, big, 1.75f },    // 1920 x 800 does not fit 1880 x 920, 1680 x 700 does
        { 2.0f, laptop, 1.25f }, // 1440 x 600 does not fit 1326 x 608, 1200 x 500 does
        { 1.2f, laptop, 1.2f },  // fits as it is
        { 1.2f, tiny, 1.0f },    // never below 1 by fitting
        { 2.0f, tiny, 1.0f },
        { 0.75f, tiny, 0.75f },  // fitting only runs above 1
        { 5.0f, big, 1.75f },    // clamped to 2 first
        { 0.1f, big, 0.75f },
        { 1.5f, { 0, 0, 2560, 1400 }, 1.5f },
        { 2.0f, { 0, 0, 2560, 1400 }, 2.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (openingUiScale (c.stored, c.area), c.opened) << c.stored << " on " << c.area.toString();
}

TEST (UiSize, FitPicksTheLastTableScaleNotAboveTheRequest)
{
    const juce::Rectangle<int> laptop { 0, 0, 1366, 728 };
    EXPECT_FLOAT_EQ (fitUiScale (laptop, 2.0f), 1.25f);
    EXPECT_FLOAT_EQ (fitUiScale (laptop, 1.2f), 1.2f);
    EXPECT_FLOAT_EQ (fitUiScale (laptop, 0.0f), 1.0f); // no scale counts as 1
    // Unlike the opening scale, the fit alone can go below 1: on a 500 by 300 area it returns
    // 0.75.
    EXPECT_FLOAT_EQ (fitUiScale ({ 0, 0, 500, 300 }, 2.0f), 0.75f);
    EXPECT_TRUE (uiScaleFits (1.75f, { 0, 0, 1920, 1040 }));
    EXPECT_FALSE (uiScaleFits (2.0f, { 0, 0, 1920, 1040 }));
}

TEST (UiSize, HostSizesKeepLimitsAndRatio)
{
    const struct
    {
        int w, h, outW, outH;
    } cases[] = {
        { 960, 400, 960, 400 },  { 1440, 600, 1440, 600 }, { 3000, 3000, 1920, 800 }, { 100, 100, 720, 300 },
        { 1000, 1000, 1000, 417 }, { 2000, 500, 1200, 500 }, { 0, 0, 720, 300 },
    };
    // The view is 960 by 400, a ratio of 2.4, and sizes are kept between 720 by 300 and 1920 by
    // 800. 1000 x 1000 becomes 1000 x 417 (1000 / 2.4 ≈ 416.7, rounded), and 2000 x 500 keeps its
    // height and becomes 1200 x 500.
    for (const auto& c : cases)
    {
        const auto s = adjustedWindowSize (c.w, c.h);
        EXPECT_EQ (s, juce::Point<int> (c.outW, c.outH)) << c.w << " x " << c.h;
    }
}

TEST (UiSize, AFreelySizedWindowShowsTheWholeViewCentred)
{
    const struct
    {
        int w, h;
        float scale;
        int x, y;
    } cases[] = {
        { 960, 400, 1.0f, 0, 0 },           { 1920, 800, 2.0f, 0, 0 },
        { 1000, 417, 1000.0f / 960.0f, 0, 0 }, // a size rounded to whole pixels keeps the view at the top
        { 1300, 700, 1300.0f / 960.0f, 0, 79 }, // taller: bands above and below
        { 1300, 400, 1.0f, 170, 0 },        // wider: bands left and right
        { 720, 800, 0.75f, 0, 250 },
    };
    // The scale is the smaller of w / 960 and h / 400, and the space left over is split evenly and
    // rounded to whole pixels. For 1300 x 700 the scale is 1.354, the view height 541.7, and y =
    // (700 - 541.7) / 2 ≈ 79.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        const auto p = viewPlacement (c.w, c.h);
        EXPECT_FLOAT_EQ (p.scale, c.scale);
        EXPECT_EQ (p.x, c.x);
        EXPECT_EQ (p.y, c.y);
        // The whole view is inside the window.
        EXPECT_GE (p.x, 0);
        EXPECT_GE (p.y, 0);
        // Half a pixel of slack allows for rounding x and y.
        EXPECT_LE ((float) p.x + 960.0f * p.scale, (float) c.w + 0.5f);
        EXPECT_LE ((float) p.y + 400.0f * p.scale, (float) c.h + 0.5f);
    }
}

TEST (Shortcuts, CtrlKeysTable)
{
    const struct
    {
        int key;
        bool ctrl, shift;
        Shortcut action;
    } cases[] = {
        { 'Z', true, false, Shortcut::undo },       { 'z', true, false, Shortcut::undo },
        { 'Z', true, true, Shortcut::redo },        { 'Y', true, false, Shortcut::redo },
        { 'y', true, false, Shortcut::redo },       { 'Y', true, true, Shortcut::none },
        { 'L', true, false, Shortcut::learnToggle }, { 'L', true, true, Shortcut::none },
        { 'C', true, true, Shortcut::copySlot },    { 'C', true, false, Shortcut::none },
        { 'Z', false, false, Shortcut::none },      { 'Z', false, true, Shortcut::none },
        { 'L', false, false, Shortcut::none },      { 'A', true, false, Shortcut::none },
        { 13, true, false, Shortcut::none },
    };
    // Letters match in either case and Ctrl is required. Shift turns undo into redo and is needed
    // for copySlot, but it blocks Ctrl+Y and Ctrl+L.
    for (const auto& c : cases)
        EXPECT_EQ (shortcutFor (c.key, c.ctrl, c.shift), c.action) << (char) c.key << " ctrl " << c.ctrl << " shift " << c.shift;
}

TEST (PeerScale, OnlyTheClapWrapperPeerWithoutAFactor)
{
    // True only for the CLAP wrapper name with the second and fourth flags false and the third
    // true; changing any one of these gives false.
    EXPECT_TRUE (shouldPinPeerScale ("CLAP", false, true, false));
    EXPECT_FALSE (shouldPinPeerScale ("VST3", false, true, false));
    EXPECT_FALSE (shouldPinPeerScale ("CLAP", true, true, false)) << "the editor is its own top";
    EXPECT_FALSE (shouldPinPeerScale ("CLAP", false, false, false));
    EXPECT_FALSE (shouldPinPeerScale ("CLAP", false, true, true)) << "a factor of its own is kept";
}
} // namespace
