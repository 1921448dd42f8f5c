// The top bar: layout at several widths, the name plate's contents, every key's callback, the
// slot keys, mouse and tooltip tables, the logos' fallbacks, the cached background and the
// "COPIED" flash.
#include "tests/chrome/ChromeTestKit.h"

#include "kit/ChromeText.h"
#include "kit/Fonts.h"
#include "kit/Palette.h"
#include "kit/TopBar.h"

using namespace trelm::test;

namespace
{
// Reads the literal as UTF-8 through CharPointer_UTF8, so escaped multi-byte characters compare as
// single characters against the bar's labels and tooltips.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// The copy key's label for slot A; a new bar must show it before any setSlot call.
const juce::String aToB = utf8 ("A \xe2\x86\x92 B");

// Positions in the array keys() returns: eleven keys, prev at 0 through menu at 10. The
// expected-callback list and the tooltip table below are written in this same order, so all three
// must change together.
enum KeyIndex { prev, next, deflt, save, saveAs, undo, redo, slotA, slotB, copy, menu };

// A solid square of one colour, so any pixel the bar draws from it can be matched against that
// colour with a tight tolerance.
std::unique_ptr<juce::Drawable> block (juce::Colour colour)
{
    auto d = std::make_unique<juce::DrawablePath>();
    juce::Path p;
    p.addRectangle (0, 0, 10, 10);
    d->setPath (p);
    d->setFill (colour);
    return d;
}
} // namespace

TEST (TopBar, NewBarShowsDefaults)
{
    orvu::TopBar bar ("TRELM LIMITER");
    EXPECT_EQ (bar.getWidth(), 1000);
    EXPECT_EQ (bar.getHeight(), 40);
    EXPECT_EQ (bar.getPresetName(), "Default");
    EXPECT_EQ (bar.getBank(), "FACTORY");
    EXPECT_TRUE (bar.getBadge().isEmpty());
    EXPECT_TRUE (bar.keys()[slotA]->getToggleState());
    EXPECT_FALSE (bar.keys()[slotB]->getToggleState());
    EXPECT_EQ (bar.keys()[copy]->getButtonText(), aToB);
    // menuKey() must return the very button stored last in keys(), so a menu positioned against
    // menuKey() lines up with the key the user clicked.
    EXPECT_EQ (&bar.menuKey(), bar.keys()[menu]);
}

TEST (TopBar, LayoutAtSeveralWidths)
{
    // The first seven keys keep fixed positions at every width. The last four move right by
    // exactly the width beyond 900, then round: at 1333, slot A sits at roundToInt(433 + 739.4) =
    // 1172.
    for (int w : { 900, 960, 1000, 1333 })
    {
        SCOPED_TRACE (w);
        orvu::TopBar bar ("T");
        bar.setSize (w, 40);
        const auto keys = bar.keys();

        // Entries follow KeyIndex from prev to redo; undo and redo are 28 by 24, while the others
        // are 23 high.
        const juce::Rectangle<int> fixed[] = { { 114, 8, 22, 23 }, { 424, 8, 22, 23 }, { 452, 8, 24, 23 }, { 482, 8, 40, 23 },
                                               { 528, 8, 54, 23 }, { 588, 8, 28, 24 }, { 622, 8, 28, 24 } };
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (keys[i]->getBounds(), fixed[i]) << i;

        EXPECT_EQ (keys[slotA]->getBounds(), juce::Rectangle<int> (juce::roundToInt (w - 900 + 739.4), 8, 24, 23));
        EXPECT_EQ (keys[slotB]->getBounds(), juce::Rectangle<int> (juce::roundToInt (w - 900 + 769.3), 8, 24, 23));
        EXPECT_EQ (keys[copy]->getBounds(), juce::Rectangle<int> (juce::roundToInt (w - 900 + 799.2), 8, 52, 23));
        // The menu key sits one pixel higher and is two pixels taller than the other right-hand
        // keys.
        EXPECT_EQ (keys[menu]->getBounds(), juce::Rectangle<int> (juce::roundToInt (w - 900 + 859.2), 7, 29, 25));
    }

    // A worked case of the offsets at 960: 60 + 739.4 rounds to 799, 829.3 to 829, 859.2 to 859,
    // and 919.2 to 919.
    orvu::TopBar bar ("T");
    bar.setSize (960, 40);
    EXPECT_EQ (bar.keys()[slotA]->getX(), 799);
    EXPECT_EQ (bar.keys()[slotB]->getX(), 829);
    EXPECT_EQ (bar.keys()[copy]->getX(), 859);
    EXPECT_EQ (bar.keys()[menu]->getX(), 919);
}

TEST (TopBar, PlateBadgeBankAndNamePlacement)
{
    // The repaint area rounds the fractional plate bounds outward, so a repaint also covers the
    // plate's partly covered edge pixels.
    EXPECT_EQ (orvu::TopBar::plateRepaintArea(), orvu::TopBar::plateBounds().getSmallestIntegerContainer());
    EXPECT_TRUE (orvu::TopBar::badgeBounds ({}).isEmpty());
    // With no badge, the bank text ends at 407.9, which is 5 units inside the badge's right edge
    // of 412.9 tested below.
    EXPECT_FLOAT_EQ (orvu::TopBar::bankRight ({}), 407.9f);

    // The badge is its text width plus 16 wide and 16 high at y 11.5; with a badge, the bank text
    // ends 8 units left of the badge.
    const auto badge = orvu::TopBar::badgeBounds ("UPDATE 1.0.2");
    const float tw = orvu::chrome::textWidth (orvu::fonts::font (2, 10.0f, 0.12f), "UPDATE 1.0.2");
    EXPECT_NEAR (badge.getWidth(), tw + 16.0f, 0.001f);
    EXPECT_NEAR (badge.getRight(), 412.9f, 0.001f) << "right-aligned inside the plate";
    EXPECT_FLOAT_EQ (badge.getY(), 11.5f);
    EXPECT_FLOAT_EQ (badge.getHeight(), 16.0f);
    EXPECT_NEAR (orvu::TopBar::bankRight ("UPDATE 1.0.2"), badge.getX() - 8.0f, 0.001f);

    // The name box ends 4 units before the bank text: with no badge and no bank, that is 407.9 - 0
    // - 4 = 403.9.
    EXPECT_FLOAT_EQ (orvu::TopBar::bankWidth ({}), 0.0f);
    EXPECT_NEAR (orvu::TopBar::nameBox ({}, {}).getRight(), 407.9f - 4.0f, 0.001f) << "an empty bank takes no width";
    const float bankW = orvu::TopBar::bankWidth ("FACTORY");
    EXPECT_GT (bankW, 8.0f);
    EXPECT_NEAR (orvu::TopBar::nameBox ({}, "FACTORY").getRight(), 407.9f - bankW - 4.0f, 0.001f);
    EXPECT_FLOAT_EQ (orvu::TopBar::nameBox ({}, {}).getX(), 154.9f);
}

// Button::triggerClick posts its click through the message loop, so each key's callback only runs
// once pumpUntil lets that message through.
TEST (TopBar, EveryKeyFiresItsCallback)
{
    orvu::TopBar bar ("T");
    juce::StringArray fired;
    bar.onPrev = [&] { fired.add ("prev"); };
    bar.onNext = [&] { fired.add ("next"); };
    bar.onDefault = [&] { fired.add ("default"); };
    bar.onSave = [&] { fired.add ("save"); };
    bar.onSaveAs = [&] { fired.add ("saveAs"); };
    bar.onUndo = [&] { fired.add ("undo"); };
    bar.onRedo = [&] { fired.add ("redo"); };
    bar.onSlot = [&] (int s) { fired.add ("slot" + juce::String (s)); };
    bar.onCopy = [&] { fired.add ("copy"); };
    bar.onMenu = [&] { fired.add ("menu"); };

    const char* expected[] = { "prev", "next", "default", "save", "saveAs", "undo", "redo", "slot0", "slot1", "copy", "menu" };
    const auto keys = bar.keys();

    for (int i = 0; i < keys.size(); ++i)
    {
        fired.clear();
        keys[i]->triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return ! fired.isEmpty(); })) << expected[i];
        // Comparing against a one-element array checks that each key fires its own callback and no
        // other one. The slot keys report their index, 0 or 1.
        EXPECT_EQ (fired, juce::StringArray (expected[i]));
    }

    // Calling an empty std::function throws std::bad_function_call, so this run passes only if the
    // bar skips callbacks that were never set.
    orvu::TopBar silent ("T"); // keys with empty callbacks do nothing
    for (auto* key : silent.keys())
        key->triggerClick();
    pumpFor (50);
}

TEST (TopBar, SlotKeysShowTheSlotAndDoNotToggleThemselves)
{
    orvu::TopBar bar ("T");
    int asked = -1;
    bar.onSlot = [&] (int s) { asked = s; };

    // setSlot(1, label) moves the toggle to slot B and puts the given label on the copy key.
    bar.setSlot (1, utf8 ("B \xe2\x86\x92 A"));
    EXPECT_FALSE (bar.keys()[slotA]->getToggleState());
    EXPECT_TRUE (bar.keys()[slotB]->getToggleState());
    EXPECT_EQ (bar.keys()[copy]->getButtonText(), utf8 ("B \xe2\x86\x92 A"));

    // Clicking a slot key only reports the slot index through onSlot; the toggle states stay where
    // the last setSlot left them.
    bar.keys()[slotA]->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return asked == 0; }));
    EXPECT_FALSE (bar.keys()[slotA]->getToggleState()) << "the editor decides, through setSlot";
    EXPECT_TRUE (bar.keys()[slotB]->getToggleState());
}

TEST (TopBar, MouseUpTable)
{
    struct Case { const char* name; juce::Point<float> at; juce::ModifierKeys mods; bool dragged; const char* fired; };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    orvu::TopBar probe ("T");
    probe.setBadge ("UPDATE 1.0.2");
    const auto badge = orvu::TopBar::badgeBounds ("UPDATE 1.0.2").getCentre();

    // The plate's left edge at 141.9 counts as a hit, but its right edge at 417.9 does not. At the
    // badge's centre only onBadgeClick fires, not onNameClick. A right click or a drag fires
    // nothing.
    const Case cases[] = {
        { "plate", { 200, 20 }, left, false, "name" },
        { "plate left edge", { 141.9f, 20 }, left, false, "name" },
        { "plate right edge", { 417.9f, 20 }, left, false, "" },
        { "badge", badge, left, false, "badge" },
        { "right click on plate", { 200, 20 }, right, false, "" },
        { "drag on plate", { 200, 20 }, left, true, "" },
        { "outside", { 60, 20 }, left, false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a new bar, so hover or click state from an earlier case cannot affect the
        // result.
        orvu::TopBar bar ("T");
        bar.setBadge ("UPDATE 1.0.2");
        juce::String fired;
        bar.onNameClick = [&] { fired += "name"; };
        bar.onBadgeClick = [&] { fired += "badge"; };
        bar.mouseUp (mouseEventAt (bar, c.at, c.mods, c.dragged));
        EXPECT_EQ (fired, c.fired);
    }
}

TEST (TopBar, HoverOverThePlate)
{
    orvu::TopBar bar ("T");
    // Moving onto the plate marks it hovered and shows a pointing-hand cursor; leaving it restores
    // the normal cursor.
    bar.mouseMove (mouseEventAt (bar, { 200, 20 }, {}));
    EXPECT_TRUE (bar.isPlateHovered());
    EXPECT_EQ (bar.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    bar.mouseExit (mouseEventAt (bar, { 200, 20 }, {}));
    EXPECT_FALSE (bar.isPlateHovered());
    EXPECT_EQ (bar.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST (TopBar, TooltipTable)
{
    const auto presets = utf8 ("PRESETS \xc2\xb7 Click the name for the list; the arrows step through.");
    const auto update = utf8 ("UPDATE \xc2\xb7 A newer version is available: what is new, and the download link.");

    struct Case { const char* badge; juce::Point<float> at; juce::String tip; };
    const auto badgeCentre = [] (const char* text) { return orvu::TopBar::badgeBounds (text).getCentre(); };
    // The tip at the badge depends on the badge text: an UPDATE badge gives the update help, while
    // an OFFLINE badge gives an empty string rather than the plate's tip. At y 35, below the
    // plate, and at x 60, left of it, there is no tip.
    const Case cases[] = {
        { "", { 200, 20 }, presets },
        { "UPDATE 1.0.2", badgeCentre ("UPDATE 1.0.2"), update },
        { "UPDATE 1.0.2", { 200, 20 }, presets },
        { "OFFLINE", badgeCentre ("OFFLINE"), {} },
        { "", { 60, 20 }, {} },
        { "", { 200, 35 }, {} },
    };

    for (const auto& c : cases)
    {
        orvu::TopBar bar ("T");
        bar.setBadge (c.badge);
        EXPECT_EQ (bar.tooltipAt (c.at), c.tip) << c.badge << " at " << c.at.toString();
    }

    orvu::TopBar bar ("T");
    // The prev and next keys share the preset help shown for the plate.
    const juce::String keyTips[] = {
        presets, presets,
        utf8 ("LOAD DEFAULT \xc2\xb7 Back to the default preset."),
        utf8 ("SAVE \xc2\xb7 Save over your user preset, or as a new one."),
        utf8 ("SAVE AS \xc2\xb7 Save the current settings as a new user preset."),
        utf8 ("UNDO \xc2\xb7 Undo the last change (Ctrl/Cmd+Z)."),
        utf8 ("REDO \xc2\xb7 Redo the last undone change (Ctrl/Cmd+Y)."),
        utf8 ("A \xc2\xb7 Settings slot A. Click to switch."),
        utf8 ("B \xc2\xb7 Settings slot B. Click to switch."),
        utf8 ("COPY \xc2\xb7 Copy the current settings to the other slot."),
        utf8 ("MENU \xc2\xb7 Window size, presets, MIDI, tooltips and more."),
    };

    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (bar.keys()[i]->getTooltip(), keyTips[i]) << i;
}

TEST (TopBar, CopiedFlashRestoresTheLatestLabel)
{
    orvu::TopBar bar ("T");
    auto* copyKey = bar.keys()[copy];

    // While the flash is showing, setSlot only updates the stored copy label (getCopyLabel); the
    // flash restores that latest label when it ends, not the one the key had before.
    bar.showCopied();
    EXPECT_EQ (copyKey->getButtonText(), "COPIED");
    bar.setSlot (1, utf8 ("B \xe2\x86\x92 A"));
    EXPECT_EQ (copyKey->getButtonText(), "COPIED") << "the flash keeps showing";
    EXPECT_EQ (bar.getCopyLabel(), utf8 ("B \xe2\x86\x92 A"));

    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (pumpUntil ([&] { return copyKey->getButtonText() != "COPIED"; }, 3000));
    // getMillisecondCounter returns an unsigned 32-bit count, so the lower bound is written as
    // 800u to keep the comparison unsigned.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 800u);
    EXPECT_EQ (copyKey->getButtonText(), utf8 ("B \xe2\x86\x92 A"));
}

// The bar is destroyed while its flash restore is still pending. The test pumps for 1100 ms so
// that pending restore has its turn, and it passes only if that restore does not touch the deleted
// bar. SUCCEED marks the pass, since the test has no other assertion.
TEST (TopBar, DeletingTheBarDuringTheFlashIsSafe)
{
    auto bar = std::make_unique<orvu::TopBar> ("T");
    bar->showCopied();
    bar.reset();
    pumpFor (1100); // the pending restore finds the bar gone
    SUCCEED();
}

TEST (TopBar, DisabledUndoKeyIsDimAndShowsNoHover)
{
    orvu::TopBar bar ("T");
    bar.setUndoRedoEnabled (false, true);
    auto* undoKey = bar.keys()[undo];
    EXPECT_FALSE (undoKey->isEnabled());
    EXPECT_TRUE (bar.keys()[redo]->isEnabled());
    // A disabled key's label alpha is roundToInt(255 * 0.35) = roundToInt(89.25) = 89, while an
    // enabled key keeps 255.
    EXPECT_EQ (undoKey->labelColour (true).getAlpha(), juce::roundToInt (255 * 0.35f));
    EXPECT_EQ (bar.keys()[redo]->labelColour (true).getAlpha(), 255);

    undoKey->setSize (28, 24);
    // paintButton is called with the highlighted flag set. The pixel at the left edge, halfway
    // down, must stay transparent on a disabled key but take the outline colour on an enabled one.
    const auto image = render (28, 24, [&] (juce::Graphics& g) { undoKey->paintButton (g, true, false); });
    EXPECT_EQ (image.getPixelAt (0, 12).getAlpha(), 0) << "no hover outline";

    auto* redoKey = bar.keys()[redo];
    redoKey->setSize (28, 24);
    const auto lit = render (28, 24, [&] (juce::Graphics& g) { redoKey->paintButton (g, true, false); });
    EXPECT_TRUE (near (lit.getPixelAt (0, 12), orvu::palette::line, 40)) << "hover outline on an enabled key";
}

TEST (TopBar, FallbackMonogramAndTitleWithoutLogos)
{
    orvu::TopBar bar ("TRELM LIMITER");
    bar.setSize (960, 40);
    const auto plain = snapshot (bar);

    // A point of the fallback monogram's first polygon: 256-unit (77, 32).
    EXPECT_TRUE (near (plain.getPixelAt (20, 12), orvu::palette::text, 30)) << plain.getPixelAt (20, 12).toDisplayString (true);
    // The title is drawn in the wordmark's place.
    int bright = 0;
    // The title should put more than 30 bright pixels into the area from x 44 to 107 and y 8 to
    // 30.
    for (int y = 8; y < 31; ++y)
        for (int x = 44; x < 108; ++x)
            bright += plain.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;
    EXPECT_GT (bright, 30);

    bar.setLogos (block (juce::Colours::red), block (juce::Colours::lime));
    const auto withLogos = snapshot (bar);
    EXPECT_TRUE (near (withLogos.getPixelAt (24, 19), juce::Colours::red, 2)) << "the monogram fills (12, 7.5, 24, 24)";
    EXPECT_TRUE (near (withLogos.getPixelAt (50, 19), juce::Colours::lime, 2)) << "the wordmark sits left in (44, 11, w, 17)";
    // The lime square fitted to 17 high covers x 44 to 61, so x 70 must show no lime even at a
    // loose tolerance of 60.
    EXPECT_FALSE (near (withLogos.getPixelAt (70, 19), juce::Colours::lime, 60)) << "fitted to 17 high: 17 wide";
}

TEST (TopBar, BackgroundCacheRebuildsForScaleAndWidthOnly)
{
    orvu::TopBar bar ("T");
    bar.setSize (960, 40);
    int painted = 0;
    // The background painter gets a 39-high header strip across the full width, plus the bar's
    // whole height.
    bar.paintBackground = [&] (juce::Graphics& g, juce::Rectangle<float> header, float height)
    {
        ++painted;
        EXPECT_EQ (header, juce::Rectangle<float> (0, 0, (float) bar.getWidth(), 39));
        EXPECT_FLOAT_EQ (height, (float) bar.getHeight());
        g.fillAll (juce::Colours::darkblue);
    };

    // Builds are cached per width and display scale. A repaint, or a change to the height alone,
    // reuses the image; a new width or a scale of 2 rebuilds it. That gives three builds here,
    // matching three calls to the painter.
    snapshot (bar);
    EXPECT_EQ (bar.backgroundBuilds(), 1);
    snapshot (bar);
    EXPECT_EQ (bar.backgroundBuilds(), 1) << "ordinary repaints draw the cached image";
    bar.setSize (960, 44);
    snapshot (bar);
    EXPECT_EQ (bar.backgroundBuilds(), 1) << "a new height alone does not rebuild";
    bar.setSize (1000, 44);
    snapshot (bar);
    EXPECT_EQ (bar.backgroundBuilds(), 2);
    snapshot (bar, 2.0f);
    EXPECT_EQ (bar.backgroundBuilds(), 3) << "a new display scale rebuilds";
    snapshot (bar, 2.0f);
    EXPECT_EQ (bar.backgroundBuilds(), 3);
    EXPECT_EQ (painted, 3);
}

TEST (TopBar, PlateAndBadgePixels)
{
    orvu::TopBar bar ("T");
    bar.setSize (960, 40);
    bar.setPresetName ("Glue Bus", {});
    bar.setBadge ("UPDATE 1.0.2");
    const auto image = snapshot (bar);
    // The plate's fill is deep darker by 0.5, under a faint inner shadow at the top.
    EXPECT_TRUE (near (image.getPixelAt (300, 28), orvu::palette::deep.darker (0.5f), 3)) << image.getPixelAt (300, 28).toDisplayString (true);
    // The badge's tinted fill lies over the plate.
    const auto badge = orvu::TopBar::badgeBounds ("UPDATE 1.0.2");
    // This samples three units in from the badge's bottom-left corner; the int casts truncate the
    // fractional bounds. The test expects this pixel to have more than 10 units more red than the
    // plate fill.
    const auto inBadge = image.getPixelAt ((int) badge.getX() + 3, (int) badge.getBottom() - 3);
    EXPECT_GT (inBadge.getRed(), orvu::palette::deep.darker (0.5f).getRed() + 10);
}
