// What the panel draws, checked on 1x snapshots where a fault would show: picture density by
// scale, the LEARN text, the MIDI-learn outline, the value bubble and the set label.
#include "tests/ui/PanelFixture.h"

using namespace trelm::test;

namespace
{
juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** Pixels inside area that differ between two pictures of the same size. */
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    area = area.getIntersection (a.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++n;
    return n;
}

/** Columns inside area in which the two pictures differ. */
int differingColumns (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    for (int x = area.getX(); x < area.getRight(); ++x)
        if (differingPixels (a, b, { x, area.getY(), 1, area.getHeight() }) > 0)
            ++n;
    return n;
}

const juce::Rectangle<int> meterLabelArea { 527 - 60, 129 + 11, 120, 12 };
} // namespace

TEST (PanelDensity, PicturesFollowTheScale)
{
    TrelmProcessor proc;
    const std::pair<float, const char*> cases[] = {
        { 1.0f, "1x" }, { 0.75f, "1x" }, { 1.011f, "2x" }, { 1.25f, "2x" }, { 2.0f, "2x" }, { 2.5f, "3x" },
    };
    for (auto [scale, suffix] : cases)
    {
        SCOPED_TRACE (scale);
        juce::Component holder;
        trelm::ui::TrelmPanel panel (proc, nullptr);
        holder.addAndMakeVisible (panel);
        panel.setTransform (juce::AffineTransform::scale (scale));
        holder.setSize (juce::roundToInt (960.0f * scale), juce::roundToInt (360.0f * scale));
        EXPECT_EQ (trelm::ui::scaleSuffix (panel), suffix);

        snapshot (holder);
        const auto names = panel.cachedImageNames();
        EXPECT_TRUE (names.contains (juce::String ("bg_") + suffix + ".jpg")) << names.joinIntoString (" ");
        EXPECT_TRUE (names.contains (juce::String ("input_") + suffix + ".jpg"));
        EXPECT_TRUE (names.contains ("input_shadows.png")); // one density only
        for (auto* other : { "1x", "2x", "3x" })
            if (juce::String (other) != suffix)
                EXPECT_FALSE (names.contains (juce::String ("bg_") + other + ".jpg")) << other;
    }
}

TEST_F (PanelTest, LearnTextReplacesTheMeterLabelWhileLearnRuns)
{
    const auto gr = snapshot (panel);
    panel.learnStateSource = [] { return 1; };
    const auto listening = snapshot (panel);
    panel.learnStateSource = [] { return 4; };
    setPlain ("meterSrc", 2.0f); // whatever the meter source
    const auto matching = snapshot (panel);
    panel.learnStateSource = [] { return 0; };
    const auto out = snapshot (panel);

    // "GR" is a few units wide, the LEARN texts most of the label's width.
    EXPECT_GT (differingColumns (gr, listening, meterLabelArea), 40);
    EXPECT_GT (differingColumns (listening, matching, meterLabelArea), 40);
    EXPECT_GT (differingPixels (gr, out, meterLabelArea), 0);
    EXPECT_EQ (differingPixels (gr, listening, { 0, 0, 960, 130 }), 0); // nothing else changes
}

TEST_F (PanelTest, LearnTextFollowsTheProcessorsLearn)
{
    const auto idle = snapshot (panel);
    proc.startLearn();
    const auto running = snapshot (panel);
    proc.stopLearn();
    EXPECT_GT (differingColumns (idle, running, meterLabelArea), 40);
    EXPECT_EQ (differingPixels (idle, snapshot (panel), meterLabelArea), 0);
}

TEST_F (PanelTest, MidiLearnOutlineOnTheTargetOfTheShownSet)
{
    auto& mix = control ("Mix");
    const auto plainPanel = snapshot (panel);
    const auto ring = mix.getBounds().expanded (2);

    panel.setLearnTarget ("aMix");
    const auto outlined = snapshot (panel);
    EXPECT_GT (differingPixels (plainPanel, outlined, ring), 100);
    EXPECT_EQ (differingPixels (plainPanel, outlined, mix.getBounds().reduced (12)), 0); // an outline, not a fill
    EXPECT_EQ (differingPixels (plainPanel, outlined, control ("Input").getBounds()), 0);

    panel.setLearnTarget ("bMix"); // set 2 is not shown: nothing outlined
    EXPECT_EQ (differingPixels (plainPanel, snapshot (panel), panel.getLocalBounds()), 0);

    panel.setLearnTarget ("delta"); // a switch gets a rounded rectangle
    EXPECT_GT (differingPixels (plainPanel, snapshot (panel), control ("delta").getBounds().expanded (2)), 40);
    panel.setLearnTarget ({});
    EXPECT_EQ (differingPixels (plainPanel, snapshot (panel), panel.getLocalBounds()), 0);
}

TEST_F (PanelTest, ValueBubbleWhileDragging)
{
    auto& out = control ("Output");
    const auto before = snapshot (panel);
    const juce::Rectangle<int> above (out.getX() - 20, out.getY() - 26, out.getWidth() + 40, 20);

    press (out);
    EXPECT_EQ (differingPixels (before, snapshot (panel), above), 0); // a press alone shows no bubble
    dragTo (out, -1.0f);
    const auto during = snapshot (panel);
    EXPECT_GT (differingPixels (before, during, above), 200);
    release (out, -1.0f);
    setPlain ("aOutput", 0.0f);
    EXPECT_EQ (differingPixels (before, snapshot (panel), above), 0);
}

TEST_F (PanelTest, SetLabelBesideTheSwitchOutsideLink)
{
    const auto edit = control ("edit").getBounds();
    const juce::Rectangle<int> label (edit.getRight() + 2, edit.getCentreY() - 6, 46, 12);
    const auto link = snapshot (panel);
    proc.editSet = 1;
    EXPECT_EQ (differingPixels (link, snapshot (panel), label), 0); // Link: no label

    setPlain ("stereo", 2.0f);
    const auto side = snapshot (panel);
    EXPECT_GT (differingPixels (link, side, label), 20);
    proc.editSet = 0;
    const auto mid = snapshot (panel);
    EXPECT_GT (differingPixels (side, mid, label), 0); // "MID" is not "SIDE"
}
