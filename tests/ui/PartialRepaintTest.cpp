// The window repaints only what changed, and what it shows then is exactly what a full repaint
// draws: a window stand-in keeps one picture of the plug-in window and paints into it only the areas
// the components asked to repaint, clipped to them, as a window system does; after every step of a
// table of sequences it must equal a fresh paint of the whole window. Also: which areas a tick asks
// for, and that pictures are resampled once per size.
#include "tests/ui/EditorTestKit.h"

#include "editor/PanelAssets.h"

#include <cmath>

using namespace trelm::test;

namespace
{
/** A window stand-in around a component: every repaint inside the component reaches it (as its
    cached-image object, which stops the request there), and flush() paints just those areas into a
    picture it keeps, the way a window's repaint manager paints its invalid region. */
class DirtyRegionWindow : public juce::CachedComponentImage
{
public:
    explicit DirtyRegionWindow (juce::Component& c) : root (c) {}

    bool invalidateAll() override
    {
        dirty.add (root.getLocalBounds());
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        dirty.add (area);
        return false;
    }
    void paint (juce::Graphics&) override {} // the stand-in is the window: nothing paints it
    void releaseResources() override {}

    /** Paints the areas asked for since the last flush (and any a paint asks for in turn) into the
        kept picture; returns the number of pixels painted. A new size repaints everything. */
    juce::int64 flush()
    {
        if (picture.getWidth() != root.getWidth() || picture.getHeight() != root.getHeight())
        {
            picture = juce::Image (juce::Image::ARGB, root.getWidth(), root.getHeight(), true);
            dirty.add (root.getLocalBounds());
        }
        juce::int64 painted = 0;
        for (int round = 0; round < 4 && ! dirty.isEmpty(); ++round)
        {
            auto region = std::exchange (dirty, {});
            region.clipTo (picture.getBounds());
            for (auto r : region)
            {
                painted += (juce::int64) r.getWidth() * r.getHeight();
                picture.clear (r);
            }
            juce::Graphics g (picture);
            if (g.reduceClipRegion (region))
                root.paintEntireComponent (g, true);
        }
        return painted;
    }

    /** The whole window painted afresh. */
    juce::Image fullPaint() const
    {
        juce::Image image (juce::Image::ARGB, root.getWidth(), root.getHeight(), true);
        juce::Graphics g (image);
        root.paintEntireComponent (g, true);
        return image;
    }

    /** The areas asked for since the last flush. */
    const juce::RectangleList<int>& pending() const noexcept { return dirty; }
    const juce::Image& shown() const noexcept { return picture; }

private:
    juce::Component& root;
    juce::RectangleList<int> dirty;
    juce::Image picture;
};

/** Where two pictures of one size differ: the count and the bounds of the differing pixels. */
::testing::AssertionResult samePixels (const juce::Image& shown, const juce::Image& full)
{
    if (shown.getBounds() != full.getBounds())
        return ::testing::AssertionFailure() << "sizes differ";
    int count = 0;
    juce::Rectangle<int> where;
    const juce::Image::BitmapData a (shown, juce::Image::BitmapData::readOnly), b (full, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            if (a.getPixelColour (x, y) != b.getPixelColour (x, y))
            {
                where = count++ == 0 ? juce::Rectangle<int> (x, y, 1, 1) : where.getUnion ({ x, y, 1, 1 });
            }
    if (count == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " pixels differ from a full repaint, within " << where.toString();
}

/** An editor in a host window stand-in of its size; the meter, the clock and the steps are driven
    by the sequence, and after each step the window must show what a full repaint shows. */
struct Session
{
    Session (TrelmProcessor& p, std::unique_ptr<TrelmEditor> e) : processor (p), editor (std::move (e))
    {
        host.addAndMakeVisible (*editor);
        window = new DirtyRegionWindow (host);
        host.setCachedComponentImage (window); // the host component owns it
        fitHost();
        // On the desktop, so that it shows: a component that does not show asks for no repaint
        // when a child goes (a closing overlay).
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);
        panel().audioFlowingSource = [] { return true; }; // the meters as set here, with no blocks
        window->flush();
    }
    ~Session()
    {
        host.removeFromDesktop();
        host.setCachedComponentImage (nullptr);
        host.removeChildComponent (editor.get());
    }

    trelm::ui::TrelmPanel& panel() { return editor->getPanel(); }
    void fitHost() { host.setSize (editor->getWidth(), editor->getHeight()); }

    void setMeter (float grDb, float inDb)
    {
        processor.engine.meters[0].grDb = grDb;
        processor.engine.meters[0].inDb = inDb;
        processor.engine.meters[0].outDb = inDb;
    }

    /** One 16 ms tick of the panel, then the window's paint and the comparison. */
    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            now += 0.016;
            panel().tick (now);
            check();
        }
    }

    void check()
    {
        window->flush();
        ++checks;
        EXPECT_TRUE (samePixels (window->shown(), window->fullPaint())) << "after check " << checks;
    }

    void setPlain (const juce::String& id, float v) { trelm::test::setPlain (processor, id, v); }

    TrelmProcessor& processor;
    std::unique_ptr<TrelmEditor> editor;
    juce::Component host;
    DirtyRegionWindow* window = nullptr;
    double now = 500.0;
    int checks = 0;
};

using Control = trelm::ui::TrelmPanel::Control;

/** A mouse event dy units below the centre of a control, pressed at the centre. */
juce::MouseEvent at (Control& c, float dy)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    return mouseEventAt (c, centre + juce::Point<float> (0.0f, dy), mouseButtons (none), false, centre);
}

struct Sequence
{
    const char* name;
    float uiScale;
    std::function<void (Session&)> run;
};

const Sequence sequences[] = {
    { "needle sweep", 1.0f, [] (Session& s) {
         for (float gr = 0.0f; gr <= 20.0f; gr += 2.5f)
         {
             s.setMeter (gr, -6.0f);
             s.tick (3);
         }
         s.setPlain ("meterSrc", 1.0f); // the level scale, and the label reads IN
         s.tick (20);
     } },
    { "knob drag with its value bubble", 1.25f, [] (Session& s) {
         auto& out = *s.panel().findControl ("Output");
         out.mouseDown (at (out, 0.0f));
         s.tick();
         for (float dy : { -10.0f, -40.0f, -90.0f, 30.0f })
         {
             out.mouseDrag (at (out, dy));
             s.check();
             s.tick();
         }
         out.mouseUp (at (out, 30.0f));
         s.check();
         s.tick (2);
     } },
    { "set switch", 1.0f, [] (Session& s) {
         s.setPlain ("stereo", 2.0f); // M/S: the set label shows
         s.setPlain ("bInput", 10.0f);
         s.tick();
         auto& edit = *s.panel().findControl ("edit");
         for (int i = 0; i < 3; ++i)
         {
             edit.mouseDown (at (edit, 0.0f));
             s.check();
             s.tick();
         }
     } },
    { "stereo mode change", 1.0f, [] (Session& s) {
         s.processor.editSet = 1;
         for (float mode : { 1.0f, 2.0f, 3.0f, 0.0f, 3.0f })
         {
             s.setPlain ("stereo", mode);
             s.tick (2);
         }
     } },
    { "LEARN", 1.0f, [] (Session& s) {
         int state = 0;
         s.panel().learnStateSource = [&state] { return state; };
         s.setMeter (6.0f, -10.0f);
         for (int next : { 1, 2, 3, 5, 0 })
         {
             state = next;
             s.tick (3);
         }
         s.panel().learnStateSource = nullptr;
     } },
    { "bypass: the face fades", 1.0f, [] (Session& s) {
         s.setMeter (8.0f, -8.0f);
         s.tick (5);
         s.setPlain ("bypass", 1.0f);
         s.tick (25); // longer than the 0.3 s fade
         s.setPlain ("bypass", 0.0f);
         s.tick (25);
     } },
    { "MIDI-learn outline pulses", 1.0f, [] (Session& s) {
         s.panel().setLearnTarget ("aMix");
         s.check();
         s.tick (40); // most of a pulse
         s.panel().setLearnTarget ("Thd"); // no parameter has this id: the outline goes
         s.tick();
         s.panel().setLearnTarget ("delta");
         s.tick (10);
         s.panel().setLearnTarget ({});
         s.tick();
     } },
    { "UI size to 1050 px, then the needle and a knob", 1.0f, [] (Session& s) {
         s.setMeter (4.0f, -8.0f);
         s.tick (3);
         s.editor->setUiSize (1050.0f / 960.0f, false);
         s.fitHost();
         s.check();
         s.setMeter (12.0f, -3.0f);
         s.tick (10);
         s.setPlain ("aMix", 40.0f);
         s.setPlain ("aThd", 1.0f);
         s.tick (3);
         s.editor->setUiSize (1300.0f / 960.0f, false);
         s.fitHost();
         s.tick (3);
     } },
    { "browser open over a moving needle", 1.0f, [] (Session& s) {
         s.setMeter (2.0f, -8.0f);
         s.tick (3);
         s.editor->showPresetBrowser (true);
         pumpFor (50);
         s.check();
         for (float gr : { 6.0f, 14.0f, 3.0f })
         {
             s.setMeter (gr, -4.0f);
             s.tick (6);
         }
         s.editor->showPresetBrowser (false);
         s.check();
         s.tick (3);
     } },
};

struct PartialRepaint : EditorTest, ::testing::WithParamInterface<Sequence>
{
};
} // namespace

TEST_P (PartialRepaint, WindowShowsWhatAFullRepaintShows)
{
    Session s (processor, open());
    ASSERT_NE (s.editor, nullptr);
    s.editor->setUiSize (GetParam().uiScale, false);
    s.fitHost();
    s.check();
    GetParam().run (s);
    EXPECT_GT (s.checks, 5);
}

INSTANTIATE_TEST_SUITE_P (Sequences, PartialRepaint, ::testing::ValuesIn (sequences),
                          [] (const auto& sequence) {
                              auto name = juce::String (sequence.param.name).retainCharacters (
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
                              return name.replaceCharacter (' ', '_').toStdString();
                          });

//==============================================================================
// A moving needle costs the same kind of work at every size a host can give the window: the meter
// face's own pictures are made once per size and drawn over in place, and no picture is resampled
// again, whether the size comes from the UI size menu, the corner grip or a host's resize, or a
// host's scale factor (the VST3 content scale; a CLAP host sizes the window in pixels instead).
namespace
{
struct Scaling
{
    const char* name;
    std::function<void (TrelmEditor&)> apply;
};

const Scaling scalings[] = {
    { "menu 100 %", [] (TrelmEditor& e) { e.setUiSize (1.0f, false); } },
    { "menu 150 %", [] (TrelmEditor& e) { e.setUiSize (1.5f, false); } },
    { "menu 175 %", [] (TrelmEditor& e) { e.setUiSize (1.75f, false); } },
    { "menu 200 %", [] (TrelmEditor& e) { e.setUiSize (2.0f, false); } },
    { "corner grip to 1300 px", [] (TrelmEditor& e) { e.setSize (1300, 542); } },
    { "host content scale 2", [] (TrelmEditor& e) { e.setScaleFactor (2.0f); } },
    { "host content scale 1.5 over 125 %", [] (TrelmEditor& e) {
         e.setUiSize (1.25f, false);
         e.setScaleFactor (1.5f);
     } },
};

void PrintTo (const Scaling& scaling, std::ostream* out) { *out << scaling.name; }

struct ScaledNeedle : EditorTest, ::testing::WithParamInterface<Scaling>
{
};
} // namespace

TEST_P (ScaledNeedle, FaceAndPicturesAreMadeOncePerSizeNotPerStep)
{
    Session s (processor, open());
    ASSERT_NE (s.editor, nullptr);
    GetParam().apply (*s.editor);
    const auto bounds = s.editor->getBoundsInParent(); // a host's scale factor is a transform
    s.host.setSize (bounds.getRight(), bounds.getBottom());
    s.setMeter (2.0f, -6.0f);
    s.tick (3);

    auto& panel = s.panel();
    const int faces = panel.faceBuffersMade(), resampled = panel.resampledRegions();
    EXPECT_GE (faces, 1);
    for (float gr : { 6.0f, 14.0f, 3.0f, 18.0f })
    {
        s.setMeter (gr, -3.0f);
        s.tick (4); // the needle moves on every one
    }
    EXPECT_EQ (panel.faceBuffersMade(), faces) << "the face's pictures were made again for a needle step";
    EXPECT_EQ (panel.resampledRegions(), resampled) << "pictures were resampled again for a needle step";
}

INSTANTIATE_TEST_SUITE_P (Ways, ScaledNeedle, ::testing::ValuesIn (scalings), [] (const auto& scaling) {
    auto name = juce::String (scaling.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
    return name.replaceCharacter (' ', '_').toStdString();
});

//==============================================================================
// What a tick asks to repaint, in panel units.
namespace
{
struct PanelWindow : PanelTest
{
    PanelWindow()
    {
        holder.addAndMakeVisible (panel);
        holder.setSize (panel.getWidth(), panel.getHeight());
        holder.setVisible (true);
        window = new DirtyRegionWindow (holder);
        holder.setCachedComponentImage (window);
        panel.audioFlowingSource = [] { return true; }; // the meter as set here, with no blocks
        window->flush();
    }
    ~PanelWindow() override { holder.setCachedComponentImage (nullptr); }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            now += 0.016;
            panel.tick (now);
        }
    }

    void setMeter (float grDb)
    {
        proc.engine.meters[0].grDb = grDb;
        proc.engine.meters[0].inDb = -100.0f; // silent input: no jitter
    }

    juce::Rectangle<int> asked() const { return window->pending().getBounds(); }

    juce::Component holder;
    DirtyRegionWindow* window = nullptr;
    double now = 100.0;
};

const juce::Rectangle<int> meterFace { 459, 32, 136, 136 };
} // namespace

TEST_F (PanelWindow, TicksRepaintTheMovingNeedleOnlyAndNothingAtRest)
{
    setMeter (15.0f); // the needle swings from 0 to -20 degrees
    tick (2);
    window->flush();

    tick(); // the needle on its way
    ASSERT_FALSE (window->pending().isEmpty());
    EXPECT_TRUE (meterFace.expanded (1).contains (asked())) << asked().toString();
    EXPECT_LT (window->flush(), meterFace.getWidth() * meterFace.getHeight());

    tick (200); // settled
    window->flush();
    tick (30);
    EXPECT_TRUE (window->pending().isEmpty()) << "at rest a tick repaints nothing: " << asked().toString();
}

TEST_F (PanelWindow, EachChangeRepaintsItsOwnArea)
{
    setMeter (0.0f);
    tick (200);
    window->flush();

    struct Change
    {
        const char* name;
        std::function<void()> make;
        juce::Rectangle<int> within;
    };
    const Change changes[] = {
        { "the stereo knob and the set label", [&] { setPlain ("stereo", 1.0f); }, { 69, 174, 117, 139 } },
        { "the set switch and its label", [&] { proc.editSet = 1; }, { 43, 278, 92, 56 } },
        { "a knob's frame: the knob and its shadow", [&] { setPlain ("bOutput", 6.0f); }, { 290, 230, 170, 131 } },
        { "a toggle", [&] { setPlain ("bThd", 1.0f); }, { 233, 234, 44, 56 } },
        { "LEARN's text under the needle", [&] { panel.learnStateSource = [] { return 2; }; }, { 466, 139, 122, 14 } },
        { "the face fade", [&] { setPlain ("bypass", 1.0f); }, { 446, 19, 162, 162 } },
        { "a MIDI-learn outline", [&] { panel.setLearnTarget ("bMix"); }, { 829, 245, 62, 62 } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        change.make();
        tick();
        ASSERT_FALSE (window->pending().isEmpty());
        EXPECT_TRUE (change.within.contains (asked())) << asked().toString();
        window->flush();
        tick (40); // the fade ends; the outline pulses on alone
        window->flush();
    }
}

TEST_F (PanelWindow, PicturesAreResampledOncePerSize)
{
    holder.setSize (1050, 394);
    panel.setTransform (juce::AffineTransform::scale (1050.0f / 960.0f));
    const auto sweep = [&] {
        for (int step = 0; step <= 6; ++step)
        {
            setValue ("aMix", (float) step / 6.0f);
            tick();
            window->flush();
        }
    };
    sweep(); // every frame on the way resampled once
    const int first = panel.resampledRegions();
    EXPECT_GT (first, 0);
    setMeter (12.0f);
    tick (30);
    window->flush();
    sweep(); // the same frames again, and the needle
    EXPECT_EQ (panel.resampledRegions(), first);

    panel.setTransform (juce::AffineTransform::scale (1300.0f / 960.0f)); // a new size: once again
    holder.setSize (1300, 488);
    window->flush();
    EXPECT_GT (panel.resampledRegions(), first);
}

TEST_F (PanelWindow, FramesNotDrawnLatelyAreLetGo)
{
    holder.setSize (1050, 394);
    panel.setTransform (juce::AffineTransform::scale (1050.0f / 960.0f));
    const auto start = juce::Time::getMillisecondCounter();
    for (int step = 0; step <= 12; ++step) // an automation sweep through MIX
    {
        setValue ("aMix", (float) step / 12.0f);
        tick();
        window->flush();
    }
    const int swept = panel.keptCells();
    EXPECT_GE (swept, 2 * 13) << "the knob's and its shadow's frames on the way";

    panel.forgetOldCells (start + 1999);
    EXPECT_EQ (panel.keptCells(), swept) << "drawn lately: kept";
    panel.forgetOldCells (juce::Time::getMillisecondCounter() + 2001);
    EXPECT_LT (panel.keptCells(), swept - 2 * 11) << "only the frame each picture shows stays";

    // What stays is what shows: the next paint draws it without resampling anything.
    const int resampled = panel.resampledRegions();
    panel.repaint();
    window->flush();
    EXPECT_EQ (panel.resampledRegions(), resampled);
}
