// What the panel draws, checked on 1x snapshots where a fault would show: picture density by
// scale, the LEARN text, the MIDI-learn outline, the value bubble and the set label.
#include "tests/ui/PanelFixture.h"

#include <cstring>

#include "editor/PanelAssets.h"

using namespace trelm::test;

namespace
{
/** Columns inside area in which the two pictures differ. */
int differingColumns (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // Counts columns, not pixels: each one-pixel-wide column of area is compared on its own
    // through differingPixels, and a column with any changed pixel counts once. A text 80 units
    // wide therefore scores about 80 whatever its height, so the result measures how wide a change
    // is.
    int n = 0;
    for (int x = area.getX(); x < area.getRight(); ++x)
        if (differingPixels (a, b, { x, area.getY(), 1, area.getHeight() }) > 0)
            ++n;
    return n;
}

// The meter label's strip in 1x panel units: 120 by 12, from x 467 (527 - 60) to 587 and from y
// 140 (129 + 11) to 152, lying wholly below the rows 0 to 130 that the LEARN test requires to stay
// unchanged.
const juce::Rectangle<int> meterLabelArea { 527 - 60, 129 + 11, 120, 12 };
} // namespace

TEST (PanelDensity, PicturesFollowTheScale)
{
    TrelmProcessor proc;
    // The scale-to-density rule these cases require: 1x at a scale of 1 or below, 2x for any scale
    // above 1 up to 2, where 1.011 already picks 2x, and 3x above 2.
    const std::pair<float, const char*> cases[] = {
        { 1.0f, "1x" }, { 0.75f, "1x" }, { 1.011f, "2x" }, { 1.25f, "2x" }, { 2.0f, "2x" }, { 2.5f, "3x" },
    };
    for (auto [scale, suffix] : cases)
    {
        SCOPED_TRACE (scale);
        juce::Component holder;
        // A fresh panel for each case, so the pictures it has cached can only come from the
        // density its own transform picks; the holder is sized to the scaled 960 by 360 panel,
        // e.g. 1200 by 450 at 1.25.
        trelm::ui::TrelmPanel panel (proc, nullptr);
        holder.addAndMakeVisible (panel);
        panel.setTransform (juce::AffineTransform::scale (scale));
        holder.setSize (juce::roundToInt (960.0f * scale), juce::roundToInt (360.0f * scale));
        EXPECT_EQ (trelm::ui::scaleSuffix (panel), suffix);

        // The names are read after a paint, because pictures are cached when drawn.
        snapshot (holder);
        const auto names = panel.cachedImageNames();
        EXPECT_TRUE (names.contains (juce::String ("bg_") + suffix + ".jpg")) << names.joinIntoString (" ");
        EXPECT_TRUE (names.contains (juce::String ("input_") + suffix + ".jpg"));
        EXPECT_TRUE (names.contains ("input_shadows.png")); // one density only
        // The background at the other two densities must not be cached, so a panel holds only the
        // density it shows.
        for (auto* other : { "1x", "2x", "3x" })
            if (juce::String (other) != suffix)
            {
                EXPECT_FALSE (names.contains (juce::String ("bg_") + other + ".jpg")) << other;
            }
    }
}

TEST (PanelDensity, APanelKeepsTheDensityItShowsAndTheLastPanelLetsGoOfAll)
{
    TrelmProcessor proc;
    juce::Component holder;
    // Held by pointer so the panel can be destroyed partway through and the shared store checked
    // afterwards.
    auto panel = std::make_unique<trelm::ui::TrelmPanel> (proc, nullptr);
    holder.addAndMakeVisible (*panel);
    holder.setSize (960, 360);
    snapshot (holder);
    EXPECT_TRUE (panel->cachedImageNames().contains ("bg_1x.jpg"));

    // Made 200 %: the 1x pictures go, from the panel and from the process.
    panel->setTransform (juce::AffineTransform::scale (2.0f));
    holder.setSize (1920, 720);
    snapshot (holder);
    const auto names = panel->cachedImageNames();
    EXPECT_TRUE (names.contains ("bg_2x.jpg"));
    for (const auto& name : names)
        EXPECT_FALSE (name.contains ("_1x")) << name;
    // PanelPictures::shared() is one store for all panels; after the move to 2x the store must
    // hold no 1x name either, not just this panel.
    const auto held = trelm::ui::PanelPictures::shared()->heldNames();
    EXPECT_TRUE (held.contains ("bg_2x.jpg"));
    for (const auto& name : held)
        EXPECT_FALSE (name.contains ("_1x")) << name;

    // A second panel shares them; they go with the last one.
    juce::Component otherHolder;
    auto other = std::make_unique<trelm::ui::TrelmPanel> (proc, nullptr);
    otherHolder.addAndMakeVisible (*other);
    other->setTransform (juce::AffineTransform::scale (2.0f));
    otherHolder.setSize (1920, 720);
    snapshot (otherHolder);
    // With the first panel gone the second still shows 2x, so bg_2x stays held; the store is empty
    // only once the last panel is destroyed.
    panel.reset();
    EXPECT_TRUE (trelm::ui::PanelPictures::shared()->heldNames().contains ("bg_2x.jpg"));
    other.reset();
    EXPECT_TRUE (trelm::ui::PanelPictures::shared()->heldNames().isEmpty());
}

TEST (PanelPictures, ShadowsKeepTheirAlphaAloneAndGiveBackTheirPixels)
{
    // Each part's shadow is kept as a single-channel image, and fromAlpha must rebuild, byte for
    // byte, the ARGB image the file decodes to; this holds only if the file's colour channels
    // follow from its alpha alone.
    auto store = trelm::ui::PanelPictures::shared();
    for (const auto* part : { "stereo", "input", "attack", "release", "output", "mode", "sc", "mix" })
    {
        SCOPED_TRACE (part);
        const auto name = juce::String (part) + "_shadows.png";
        const auto alpha = store->get (name);
        ASSERT_TRUE (alpha.isValid());
        EXPECT_EQ (alpha.getFormat(), juce::Image::SingleChannel);

        // The four channels the file decodes to, pixel for pixel.
        const auto full = trelm::ui::loadAssetImage (name);
        ASSERT_EQ (full.getFormat(), juce::Image::ARGB);
        const auto back = trelm::ui::PanelPictures::fromAlpha (alpha, alpha.getBounds());
        ASSERT_EQ (back.getBounds(), full.getBounds());
        const juce::Image::BitmapData a (full, juce::Image::BitmapData::readOnly), b (back, juce::Image::BitmapData::readOnly);
        int differing = 0;
        for (int y = 0; y < a.height; ++y)
            differing += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) a.width * 4) != 0 ? 1 : 0;
        EXPECT_EQ (differing, 0) << "rows";
    }
    // A picture that has colour stays in ARGB rather than being reduced to alpha.
    EXPECT_EQ (store->get ("needle_2x.png").getFormat(), juce::Image::ARGB) << "a picture with colour keeps it";
}

TEST_F (PanelTest, LearnTextReplacesTheMeterLabelWhileLearnRuns)
{
    // Four pictures: the plain label, learn state 1, learn state 4 after the meter source changed,
    // and state 0 again. The meter source stays changed for the last one, so it differs from the
    // first even with learn off.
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
    // All rows above the label strip stay identical, so learn changes only the label.
    EXPECT_EQ (differingPixels (gr, listening, { 0, 0, 960, 130 }), 0); // nothing else changes
}

TEST_F (PanelTest, LearnTextFollowsTheProcessorsLearn)
{
    const auto idle = snapshot (panel);
    // With no learnStateSource set, the processor's own learn drives the same text, and after
    // stopLearn the label comes back pixel for pixel.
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
    // The control's bounds grown by 2 on each side, so an outline drawn along its edge falls
    // inside, while the interior reduced by 12 must stay untouched.
    const auto ring = mix.getBounds().expanded (2);

    panel.setLearnTarget ("aMix");
    const auto outlined = snapshot (panel);
    EXPECT_GT (differingPixels (plainPanel, outlined, ring), 100);
    EXPECT_EQ (differingPixels (plainPanel, outlined, mix.getBounds().reduced (12)), 0); // an outline, not a fill
    EXPECT_EQ (differingPixels (plainPanel, outlined, control ("Input").getBounds()), 0);

    // The ids carry the set as an a or b prefix; only the shown set's target is outlined.
    panel.setLearnTarget ("bMix"); // set 2 is not shown: nothing outlined
    EXPECT_EQ (differingPixels (plainPanel, snapshot (panel), panel.getLocalBounds()), 0);

    panel.setLearnTarget ("delta"); // a switch gets a rounded rectangle
    EXPECT_GT (differingPixels (plainPanel, snapshot (panel), control ("delta").getBounds().expanded (2)), 40);
    // An empty target clears the outline, leaving the whole panel as it was before any target.
    panel.setLearnTarget ({});
    EXPECT_EQ (differingPixels (plainPanel, snapshot (panel), panel.getLocalBounds()), 0);
}

TEST_F (PanelTest, ValueBubbleWhileDragging)
{
    auto& out = control ("Output");
    const auto before = snapshot (panel);
    // A strip 20 high that ends 6 above the control's top and reaches 20 beyond each side of it,
    // where the bubble is expected.
    const juce::Rectangle<int> above (out.getX() - 20, out.getY() - 26, out.getWidth() + 40, 20);

    press (out);
    // Pressing alone must leave the strip unchanged; only the drag shows the bubble.
    EXPECT_EQ (differingPixels (before, snapshot (panel), above), 0); // a press alone shows no bubble
    dragTo (out, -1.0f);
    const auto during = snapshot (panel);
    EXPECT_GT (differingPixels (before, during, above), 200);
    release (out, -1.0f);
    // After release the knob is set back to 0, and the strip above must again match the first
    // picture.
    setPlain ("aOutput", 0.0f);
    EXPECT_EQ (differingPixels (before, snapshot (panel), above), 0);
}

TEST_F (PanelTest, SetLabelBesideTheSwitchOutsideLink)
{
    const auto edit = control ("edit").getBounds();
    // The label box: 46 by 12, two units right of the edit switch and centred on its height.
    const juce::Rectangle<int> label (edit.getRight() + 2, edit.getCentreY() - 6, 46, 12);
    const auto link = snapshot (panel);
    // Set 1 chosen while the stereo mode is still Link: the label box stays as it was.
    proc.editSet = 1;
    EXPECT_EQ (differingPixels (link, snapshot (panel), label), 0); // Link: no label

    // Stereo mode 2 makes the label show for set 1; switching to set 0 must change its text, not
    // just keep or hide it.
    setPlain ("stereo", 2.0f);
    const auto side = snapshot (panel);
    EXPECT_GT (differingPixels (link, side, label), 20);
    proc.editSet = 0;
    const auto mid = snapshot (panel);
    EXPECT_GT (differingPixels (side, mid, label), 0); // "MID" is not "SIDE"
}

//==============================================================================
// Checks against the embedded pictures at 1x, where the panel copies them pixel for pixel.
namespace
{
// Sum of the three channels, 0 to 765; alpha is ignored.
float brightness (juce::Colour c)
{
    return (float) c.getRed() + (float) c.getGreen() + (float) c.getBlue();
}

/** Pixels inside area where the snapshot differs from the background picture. */
int pixelsOverBackground (const juce::Image& shot, juce::Rectangle<int> area)
{
    // Alpha is forced to 255 on both sides, so only a colour difference from the background
    // counts.
    const auto bg = trelm::ui::loadAssetImage ("bg_1x.jpg");
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (shot.getPixelAt (x, y).withAlpha ((juce::uint8) 255) != bg.getPixelAt (x, y).withAlpha ((juce::uint8) 255))
                ++n;
    return n;
}

juce::Rectangle<int> partBox (const char* part)
{
    // The box is read from the layout's parts.<part>.box entry and rounded to whole units.
    return trelm::ui::layoutBox (trelm::ui::uiLayout()["parts"][part]["box"]).toNearestInt();
}
} // namespace

TEST_F (PanelTest, SwitchesAreDrawnOnlyWhenOn)
{
    // Every check below compares against this picture, so it must load.
    ASSERT_TRUE (trelm::ui::loadAssetImage ("bg_1x.jpg").isValid());
    const auto off = snapshot (panel);
    for (auto* part : { "inhigh", "thd", "edit", "delta" })
        EXPECT_EQ (pixelsOverBackground (off, partBox (part)), 0) << part;

    // 0.49 still draws the switch off and 0.5 draws it on, so the switch turns on at half its
    // normalised range; when on it covers more than a quarter of its box.
    setValue ("aThd", 0.49f);
    EXPECT_EQ (pixelsOverBackground (snapshot (panel), partBox ("thd")), 0);
    setValue ("aThd", 0.5f);
    EXPECT_GT (pixelsOverBackground (snapshot (panel), partBox ("thd")), partBox ("thd").getWidth() * partBox ("thd").getHeight() / 4);

    setValue ("delta", 1.0f);
    setValue ("aInHigh", 1.0f);
    // In Link the set switch is drawn off even with set 1 chosen; it is drawn once the stereo mode
    // is 1.
    proc.editSet = 1; // Link: the set switch stays at set 1
    auto on = snapshot (panel);
    EXPECT_GT (pixelsOverBackground (on, partBox ("delta")), 100);
    EXPECT_GT (pixelsOverBackground (on, partBox ("inhigh")), 300);
    EXPECT_EQ (pixelsOverBackground (on, partBox ("edit")), 0);
    setPlain ("stereo", 1.0f);
    EXPECT_GT (pixelsOverBackground (snapshot (panel), partBox ("edit")), 300);
}

TEST_F (PanelTest, EveryKnobSitsOnItsShadow)
{
    const auto shot = snapshot (panel);
    const auto bg = trelm::ui::loadAssetImage ("bg_1x.jpg");
    ASSERT_TRUE (bg.isValid());
    for (auto& c : panel.getControls())
    {
        if (c->kind != Control::Kind::knob)
            continue;
        SCOPED_TRACE (c->id);
        // The knob's own picture is on top: its centre is the strip's pixel, untouched by any shadow.
        const auto strip = trelm::ui::loadAssetImage (c->part + "_1x.jpg");
        const int pitch = strip.getHeight() / c->frames;
        const int k = panel.frameIndex (*c);
        const auto box = c->box.toNearestInt();
        EXPECT_EQ (shot.getPixelAt (box.getCentreX(), box.getCentreY()).withAlpha ((juce::uint8) 255),
                   strip.getPixelAt (box.getWidth() / 2, pitch * k + box.getHeight() / 2).withAlpha ((juce::uint8) 255));

        // (The shadow does reach under the knob's centre, so a shadow painted over the knob would show there.)
        const auto shadow = trelm::ui::loadAssetImage (c->part + "_shadows.png");
        const int shadowPitch = shadow.getHeight() / c->frames;
        // The shadow picture is placed at shadowBox's origin, so the knob's centre maps to that
        // point minus the origin, in frame k; a nonzero alpha there shows the centre check above
        // would catch a shadow painted over the knob.
        EXPECT_GT (shadow.getPixelAt (box.getCentreX() - (int) c->shadowBox.getX(),
                                      shadowPitch * k + box.getCentreY() - (int) c->shadowBox.getY()).getAlpha(), 0);

        // Around it, inside its shadow's box but outside its own picture, the shadow darkens the background.
        const auto shadowBox = c->shadowBox.toNearestInt();
        int darker = 0, samples = 0;
        // The loops are clamped to the 960 by 360 panel, since a shadow box may reach past its
        // edge.
        for (int y = shadowBox.getY(); y < std::min (shadowBox.getBottom(), 360); ++y)
            for (int x = shadowBox.getX(); x < std::min (shadowBox.getRight(), 960); ++x)
            {
                if (box.contains (x, y))
                    continue;
                ++samples;
                // Darker means at least 6 below the background on the 0 to 765 scale, which keeps
                // small differences from counting.
                if (brightness (shot.getPixelAt (x, y)) < brightness (bg.getPixelAt (x, y)) - 6.0f)
                    ++darker;
            }
        // At least 100 darker pixels and at least 2 % of the samples; 20000 samples would need
        // more than 400.
        EXPECT_GT (darker, std::max (100, samples / 50)) << darker << " of " << samples; // none without a shadow
    }
}

TEST_F (PanelTest, TurningAKnobRedrawsItsFrame)
{
    auto& out = control ("Output");
    const auto start = snapshot (panel);
    // A new value changes the drawn frame, over 200 pixels inside the control; setting it back to
    // 0 must restore the whole panel exactly, leaving no part of the other frame behind.
    setPlain ("aOutput", 10.0f);
    const auto turned = snapshot (panel);
    EXPECT_GT (differingPixels (start, turned, out.getBounds()), 200);
    setPlain ("aOutput", 0.0f);
    EXPECT_EQ (differingPixels (start, snapshot (panel), panel.getLocalBounds()), 0);
}
