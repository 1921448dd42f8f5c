// Menu rows: the item makers, sizes, and what each kind of row draws, pixel by pixel where a
// wrong colour or a missing line would be a real fault.
#include "tests/chrome/ChromeTestKit.h"

#include "kit/ChromeText.h"
#include "kit/Fonts.h"
#include "kit/Looks.h"
#include "kit/MenuRows.h"
#include "kit/Palette.h"

using namespace trelm::test;

namespace
{
// CharPointer_UTF8 makes the byte sequences in this file be read as UTF-8 rather than as single
// narrow chars.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// The mark that rightText adds at the end of a sub-menu row's right text.
const juce::String subMark = utf8 ("\xe2\x96\xb8");

// Draws a single row with a fresh MenuLook into a cleared w by h image; the default height of 21
// is the row height the look reports in IdealSizes.
juce::Image drawRow (const juce::PopupMenu::Item& item, bool highlighted, int w = 240, int h = 21)
{
    orvu::MenuLook look;
    return render (w, h, [&] (juce::Graphics& g)
    {
        look.drawPopupMenuItemWithOptions (g, { 0, 0, w, h }, highlighted, item, juce::PopupMenu::Options());
    });
}

juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

/** The most opaque pixel of an area: the core of a text's strokes. */
juce::Colour strongestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starts fully transparent, so any pixel with some alpha replaces it; for an area with no ink
    // the result stays transparent, and on a tie the first pixel found is kept.
    juce::Colour best (0x00000000);

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);

    return best;
}

/** Some fully covered pixel of the text shows exactly the colour (alpha included): the lowest row
    of a stroke has no shadow under it, since the shadow is drawn one pixel higher.
*/
bool isTextColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour expected)
{
    // Stops at the first pixel within 3 of the colour in every channel; an empty area gives false.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), expected, 3))
                return true;

    return false;
}
} // namespace

TEST (MenuRows, ItemMakersFillTheFieldsTheMenusUse)
{
    int fired = 0;
    // The arguments are the text, the right text, the action, then disabled and ticked, as the
    // checks below read them.
    const auto item = orvu::menuItem ("Tooltips", "ON", [&] { ++fired; }, false, true);
    EXPECT_EQ (item.text, "Tooltips");
    EXPECT_EQ (item.shortcutKeyDescription, "ON");
    EXPECT_FALSE (item.isEnabled);
    EXPECT_TRUE (item.isTicked);
    // A nonzero id is one of the conditions triggeredByAClick requires.
    EXPECT_NE (item.itemID, 0) << "a row made from its text must be triggerable";
    // The action is stored on the item and can be called directly.
    item.action();
    EXPECT_EQ (fired, 1);

    juce::PopupMenu sub;
    sub.addItem (orvu::menuItem ("Inner", {}, [] {}));
    const auto opener = orvu::subMenuItem ("MIDI", sub, "CC 7");
    ASSERT_NE (opener.subMenu, nullptr);
    EXPECT_EQ (opener.subMenu->getNumItems(), 1);
    EXPECT_EQ (opener.shortcutKeyDescription, "CC 7");
    // A click on a sub-menu row opens the sub-menu; choosing it would close the menu with nothing done.
    EXPECT_FALSE (triggeredByAClick (opener));
    // Wrapping a row in a tip row keeps its kind: a sub-menu opener is still not triggered by a
    // click, an ordinary row still is.
    EXPECT_FALSE (triggeredByAClick (orvu::addTipRowItem (orvu::subMenuItem ("MIDI", sub), "MIDI")));
    EXPECT_TRUE (triggeredByAClick (orvu::addTipRowItem (orvu::menuItem ("Tooltips", "ON", [] {}), "TOOLTIPS")));
}

TEST (MenuRows, RightTextGetsTheSubMenuMark)
{
    juce::PopupMenu sub;
    sub.addItem ("x", [] {});

    // Without right text only the mark is shown; with it, the text, a space and the mark; an
    // ordinary row keeps its right text unchanged.
    EXPECT_EQ (orvu::menus::rightText (orvu::subMenuItem ("Learn", sub)), subMark);
    EXPECT_EQ (orvu::menus::rightText (orvu::subMenuItem ("Size", sub, "100 %")), "100 % " + subMark);
    EXPECT_EQ (orvu::menus::rightText (orvu::menuItem ("Tooltips", "OFF", {})), "OFF");
}

TEST (MenuRows, IdealSizes)
{
    orvu::MenuLook look;
    int w = 0, h = 0;

    // A separator (the true argument) is 50 by 9 whatever its text and the standard height passed.
    look.getIdealPopupMenuItemSizeWithOptions ("ignored", true, 40, w, h, juce::PopupMenu::Options());
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 9);

    // The standard height is ignored; the width follows the upper-cased text.
    look.getIdealPopupMenuItemSizeWithOptions ("Open", false, 40, w, h, juce::PopupMenu::Options());
    // The expected width: the text upper-cased, laid out in the face given as 2 at 11.5 with 0.12
    // extra spacing, rounded, plus 90 px; a 40.4 px wide word gives 130.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (orvu::fonts::font (2, 11.5f, 0.12f), "OPEN", 0.0f, 0.0f);
    EXPECT_EQ (h, 21);
    EXPECT_EQ (w, juce::roundToInt (glyphs.getBoundingBox (0, -1, true).getWidth()) + 90);

    int upperW = 0, upperH = 0;
    // A standard height of -1 and an upper-case text give the same width, so the case of the text
    // never changes a row's size.
    look.getIdealPopupMenuItemSizeWithOptions ("OPEN", false, -1, upperW, upperH, juce::PopupMenu::Options());
    EXPECT_EQ (upperW, w);

    // The border around the menu's rows is 10 px.
    EXPECT_EQ (look.getPopupMenuBorderSizeWithOptions (juce::PopupMenu::Options()), 10);
    EXPECT_FLOAT_EQ (look.getPopupMenuFont().getHeight(), 11.5f);
}

TEST (MenuRows, OpenAndOPENDrawIdentically)
{
    // Both rows are drawn in full and compared pixel by pixel; the first differing pixel stops the
    // test with its position.
    const auto a = drawRow (orvu::menuItem ("Open", {}, {}), false);
    const auto b = drawRow (orvu::menuItem ("OPEN", {}, {}), false);

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            ASSERT_EQ (a.getPixelAt (x, y).getARGB(), b.getPixelAt (x, y).getARGB()) << x << ", " << y;
}

TEST (MenuRows, SeparatorDrawsADarkAndALightLine)
{
    juce::PopupMenu::Item separator;
    separator.isSeparator = true;
    // 120 by 9, the size IdealSizes gives a separator's height.
    const auto image = drawRow (separator, false, 120, 9);

    // The dark line lies on row 4 and the light line just under it on row 5, near the middle of
    // the 9 px.
    EXPECT_TRUE (near (pixel (image, 60, 4), juce::Colours::black.withAlpha ((juce::uint8) 0x87), 1));
    EXPECT_TRUE (near (pixel (image, 60, 5), juce::Colours::white.withAlpha ((juce::uint8) 0x12), 1));
    EXPECT_EQ (pixel (image, 3, 4).getAlpha(), 0) << "lines start 6 px in";
    // Rows 0 to 3 and 6 to 8 must hold no ink at all.
    EXPECT_EQ (inkIn (image, { 0, 0, 120, 4 }) + inkIn (image, { 0, 6, 120, 3 }), 0) << "nothing else is drawn";
}

TEST (MenuRows, RowStatesTable)
{
    struct Case
    {
        const char* name;
        bool enabled, ticked, highlighted;
        // Read at (200, 2), right of and above where "Copy" is drawn.
        juce::Colour fill;     // at a point the text does not reach
        // Read at (0, 10), the left edge at the row's middle.
        juce::Colour bar;      // at x 0
        juce::Colour text;
    };

    // What a pixel of the cleared image reads when nothing is drawn on it.
    const auto none = juce::Colour (0x00000000);
    const Case cases[] = {
        { "plain", true, false, false, none, none, orvu::palette::menuText },
        { "highlighted", true, false, true, juce::Colours::white.withAlpha ((juce::uint8) 0x0d), juce::Colours::white.withAlpha ((juce::uint8) 0x0d), orvu::palette::menuText },
        { "ticked", true, true, false, juce::Colours::black.withAlpha ((juce::uint8) 0x38), orvu::palette::accent, orvu::palette::cream },
        { "ticked highlighted", true, true, true, juce::Colours::black.withAlpha ((juce::uint8) 0x38), orvu::palette::accent, orvu::palette::cream },
        { "disabled highlighted", false, false, true, none, none, orvu::palette::menuDim.withAlpha ((juce::uint8) 0x66) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A row with no right text and no action, so only the label, fill and bar differ between
        // cases.
        const auto image = drawRow (orvu::menuItem ("Copy", {}, {}, c.enabled, c.ticked), c.highlighted);
        // The colour actually found is printed when the check fails.
        EXPECT_TRUE (near (pixel (image, 200, 2), c.fill, 1)) << pixel (image, 200, 2).toDisplayString (true);
        EXPECT_TRUE (near (pixel (image, 0, 10), c.bar, 1)) << pixel (image, 0, 10).toDisplayString (true);
        // On a failure the strongest pixel of the label area is printed, the colour the strokes
        // came closest to.
        EXPECT_TRUE (isTextColour (image, { 9, 0, 60, 21 }, c.text)) << strongestIn (image, { 9, 0, 60, 21 }).toDisplayString (true);
    }
}

TEST (MenuRows, RightTextOnIsLitEvenOnADisabledRow)
{
    // A disabled row whose right text is ON: the right text (x 160 to 230) stays cream while the
    // label is dimmed.
    const auto on = drawRow (orvu::menuItem ("Delta", "ON", {}, false, false), false);
    EXPECT_TRUE (isTextColour (on, { 160, 0, 71, 21 }, orvu::palette::cream));
    EXPECT_TRUE (isTextColour (on, { 9, 0, 60, 21 }, orvu::palette::menuDim.withAlpha ((juce::uint8) 0x66)));

    // OFF on an enabled row is drawn in the dim colour at a lower alpha than ON.
    const auto off = drawRow (orvu::menuItem ("Delta", "OFF", {}), false);
    EXPECT_TRUE (isTextColour (off, { 160, 0, 71, 21 }, orvu::palette::menuDim.withAlpha ((juce::uint8) 0x8c)));
}

TEST (MenuRows, SubMenuMarkIsARealGlyphNotAnEmptyBox)
{
    const auto menuFont = orvu::menus::menuFont();
    ASSERT_FALSE (orvu::fonts::hasGlyph (menuFont, 0x25b8)) << "the menu face has the mark itself: no runs needed";
    // The symbol font at the menu's size has the glyph the row needs for the mark.
    ASSERT_TRUE (orvu::fonts::hasGlyph (orvu::fonts::symbolFont (11.5f), 0x25b8));

    // The mark drawn as the menu draws it, against the menu face's own missing-glyph box.
    const auto drawn = render (40, 21, [] (juce::Graphics& g)
    {
        // Drawn through drawItemText at 11.5, the same call and size the menu uses for its texts.
        orvu::menus::drawItemText (g, juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb8")), { 0, 0, 40, 21 },
                                   juce::Justification::centredLeft, juce::Colours::white, 11.5f);
    });
    const auto box = render (40, 21, [&] (juce::Graphics& g)
    {
        g.setColour (juce::Colours::white);
        g.setFont (menuFont);
        // Same colour, font, box and justification as the mark above, so only the glyph shapes can
        // make the two images differ.
        g.drawText (juce::String::charToString ((juce::juce_wchar) 0xf8ff), juce::Rectangle<float> (0, 0, 40, 21),
                    juce::Justification::centredLeft, false);
    });

    // Counts the pixels that differ between the mark and the box; more than 10 means the mark is
    // not the box.
    int differing = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 40; ++x)
            differing += drawn.getPixelAt (x, y) != box.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (inkIn (drawn, { 0, 0, 40, 21 }), 0);
    EXPECT_GT (differing, 10);

    juce::PopupMenu sub;
    sub.addItem ("x", [] {});
    const auto row = drawRow (orvu::subMenuItem ("Learn", sub), false);
    // Ink in x 200 to 230 of a sub-menu row with no right text can only come from the mark.
    EXPECT_GT (inkIn (row, { 200, 0, 31, 21 }), 0) << "the mark stands at the right";
}

TEST (MenuRows, GlassPanelScanLinesOnOddRows)
{
    orvu::MenuLook look;
    const auto image = render (100, 100, [&] (juce::Graphics& g)
    {
        look.drawPopupMenuBackgroundWithOptions (g, 100, 100, juce::PopupMenu::Options());
    });

    const auto brightness = [&] (int y) { return image.getPixelAt (50, y).getPerceivedBrightness(); };

    // Odd rows from 11 to 89 must each be brighter than both of their neighbours at the panel's
    // middle column.
    for (int y = 11; y < 90; y += 2)
    {
        EXPECT_GT (brightness (y), brightness (y - 1)) << y;
        EXPECT_GT (brightness (y), brightness (y + 1)) << y;
    }

    // Row 1 lies in the top highlight and must be brighter than row 3.
    EXPECT_GT (brightness (1), brightness (3)) << "top highlight";
    EXPECT_TRUE (near (image.getPixelAt (50, 0), orvu::palette::menuEdge, 12)) << "outer edge";
    // The corner pixel lies outside the rounded outline and must stay untouched.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corners stay transparent";
}

TEST (TipRow, CarriesItsHelpAndDrawsLikeAnOrdinaryRow)
{
    orvu::MenuLook look;
    const auto plain = orvu::menuItem ("Tooltips", "ON", [] {}, true, false);
    const auto help = utf8 ("TOOLTIPS \xc2\xb7 show or hide these help balloons");
    const auto item = orvu::addTipRowItem (plain, help);

    // addTipRowItem puts a TipRow in the item's custom component.
    auto* row = dynamic_cast<orvu::TipRow*> (item.customComponent.get());
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getTooltip(), help);
    // customComponent is a reference-counted pointer in the framework, so a copy pointing back at
    // the row would form a cycle.
    EXPECT_EQ (row->rowItem().customComponent, nullptr) << "the row's copy must not keep the row alive";
    EXPECT_TRUE (row->isTriggeredAutomatically());

    // The look is taken off again at the end, so the row never points at a look that has been
    // destroyed.
    row->setLookAndFeel (&look);
    int w = 0, h = 0, lookW = 0, lookH = 0;
    row->getIdealSize (w, h);
    // The row's ideal size must equal what the look gives for its text with no standard height.
    look.getIdealPopupMenuItemSizeWithOptions ("Tooltips", false, -1, lookW, lookH, juce::PopupMenu::Options());
    EXPECT_EQ (w, lookW);
    EXPECT_EQ (h, lookH);

    // At the standard row size, the snapshot must match the plain item drawn by drawRow pixel for
    // pixel.
    row->setSize (240, 21);
    const auto rowImage = snapshot (*row);
    const auto itemImage = drawRow (plain, false);

    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 240; ++x)
            ASSERT_EQ (rowImage.getPixelAt (x, y).getARGB(), itemImage.getPixelAt (x, y).getARGB()) << x << ", " << y;

    row->setLookAndFeel (nullptr);
}

TEST (MenuRows, SectionHeaderIsDimEngravedText)
{
    orvu::MenuLook look;
    const auto image = render (200, 18, [&] (juce::Graphics& g)
    {
        // The header is drawn across 200 by 18 with the look's section header call.
        look.drawPopupMenuSectionHeaderWithOptions (g, { 0, 0, 200, 18 }, "Presets", juce::PopupMenu::Options());
    });

    // The header's label must show the dim colour, within 3 per channel.
    EXPECT_TRUE (isTextColour (image, { 9, 0, 100, 18 }, orvu::palette::menuDim));
    // Columns 0 to 7 hold no ink, so nothing is drawn left of the text.
    EXPECT_EQ (inkIn (image, { 0, 0, 8, 18 }), 0) << "the text starts 9 px in";
}
