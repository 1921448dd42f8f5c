/*
 * Checks what the preset browser shows: child bounds at two sizes, key texts, tooltips and enabled
 * states, the FACTORY and USER filter keys, and the initial scroll position. It then samples
 * rendered snapshots for the scroll thumb, the favourite star and chips, and checks that every
 * drawn symbol has a glyph. Each test builds a fresh Product and Browser, so nothing carries over
 * between cases. The pixel checks use fixed coordinates that assume the 1330 x 560 layout.
 */
#include "kit/Fonts.h"
#include "tests/browser/BrowserTestKit.h"

namespace
{
using namespace trelm::test;
using Strings = std::vector<std::string>;

TEST (PresetBrowserView, ChildrenLayoutTable)
{
    struct Case { int w, h; juce::Rectangle<int> search, factory, user, keepOpen, del, saveAs, load; };
    // At both sizes the search field starts at x 28 and takes the width left of the two 92 px kind
    // keys. The bottom keys end 28 px from the right and 14 px above the bottom (1192 + 110 = 1330
    // - 28, 510 + 36 = 560 - 14).
    const Case cases[] = {
        { 1330, 560, { 28, 58, 1066, 34 }, { 1110, 58, 92, 34 }, { 1210, 58, 92, 34 }, { 814, 510, 124, 36 },
          { 948, 510, 100, 36 }, { 1058, 510, 124, 36 }, { 1192, 510, 110, 36 } },
        { 900, 400, { 28, 58, 636, 34 }, { 680, 58, 92, 34 }, { 780, 58, 92, 34 }, { 384, 350, 124, 36 },
          { 518, 350, 100, 36 }, { 628, 350, 124, 36 }, { 762, 350, 110, 36 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.w);
        Product product;
        product.rows = makeRows (3);
        Browser browser (product.record());
        browser.setSize (c.w, c.h);

        EXPECT_EQ (browser.getSearchField().getBounds(), c.search);
        EXPECT_EQ (browser.getFactoryKey().getBounds(), c.factory);
        EXPECT_EQ (browser.getUserKey().getBounds(), c.user);
        EXPECT_EQ (browser.getKeepOpenKey().getBounds(), c.keepOpen);
        EXPECT_EQ (browser.getDeleteKey().getBounds(), c.del);
        EXPECT_EQ (browser.getSaveAsKey().getBounds(), c.saveAs);
        EXPECT_EQ (browser.getLoadKey().getBounds(), c.load);
    }
}

TEST (PresetBrowserView, KeysFaceTextsTooltipsAndVisibility)
{
    Product product;
    product.rows = makeRows (2, { "Mine" });
    // The callbacks are kept so a second browser can be built from them with setKeepOpen removed.
    auto record = product.record();
    Browser browser (record);

    EXPECT_TRUE (browser.getLoadKey().primary);
    EXPECT_FALSE (browser.getSaveAsKey().primary);
    EXPECT_TRUE (browser.getKeepOpenKey().isVisible());
    EXPECT_EQ (browser.getDeleteKey().getTooltip(),
               juce::String (juce::CharPointer_UTF8 ("DELETE \xc2\xb7 Move the selected user preset to the recycle bin.")));
    EXPECT_EQ (browser.getSaveAsKey().getButtonText(), "SAVE AS...");
    EXPECT_TRUE (browser.getSaveAsKey().getTooltip().startsWith ("SAVE AS "));

    // Nothing selected: DELETE and LOAD are off; a user row turns both on, a factory row only LOAD.
    EXPECT_FALSE (browser.getDeleteKey().isEnabled());
    EXPECT_FALSE (browser.getLoadKey().isEnabled());
    // Selecting through the model updates the keys' enabled states at once, without a layout.
    browser.getModel().selectKey ("U:Mine");
    EXPECT_TRUE (browser.getDeleteKey().isEnabled() && browser.getLoadKey().isEnabled());
    browser.getModel().selectKey ("F:F0");
    EXPECT_TRUE (! browser.getDeleteKey().isEnabled() && browser.getLoadKey().isEnabled());

    // KEEP OPEN stores the opposite and lights; without setKeepOpen there is no key.
    browser.getKeepOpenKey().onClick();
    // The key wrote the opposite of getKeepOpen through setKeepOpen and now shows lit.
    EXPECT_TRUE (product.keepOpen);
    EXPECT_TRUE (browser.getKeepOpenKey().lit);

    record.setKeepOpen = nullptr;
    Browser withoutKeepOpen (record);
    EXPECT_FALSE (withoutKeepOpen.getKeepOpenKey().isVisible());
}

TEST (PresetBrowserView, KindKeysLightAndNeverBothOff)
{
    Product product;
    product.rows = makeRows (2, { "Mine" });
    Browser browser (product.record());
    browser.setSize (1330, 560);

    struct Step { const char* key; bool factoryLit, userLit; size_t rows; };
    // The steps are cumulative on one browser. FACTORY turns the factory rows off (one user row
    // left), then USER is refused because both would be off. FACTORY turns back on (three rows),
    // and USER finally hides the user row (two rows).
    const Step steps[] = { { "FACTORY", false, true, 1 }, { "USER", false, true, 1 }, { "FACTORY", true, true, 3 },
                           { "USER", true, false, 2 } };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.key);
        (juce::String (s.key) == "FACTORY" ? browser.getFactoryKey() : browser.getUserKey()).onClick();
        EXPECT_EQ (browser.getFactoryKey().lit, s.factoryLit);
        EXPECT_EQ (browser.getUserKey().lit, s.userLit);
        EXPECT_EQ (browser.getModel().visibleRows().size(), s.rows);
    }
}

// The thumb's column right of the list, sampled in the middle of the track.
juce::Colour thumbPixel (int rowCount, int firstRow)
{
    Product product;
    product.rows = makeRows (rowCount);
    Browser browser (product.record());
    browser.setSize (1330, 560);

    // One wheel step per row, since each event moves exactly one row.
    for (int i = 0; i < firstRow; ++i)
        browser.getModel().wheel (-1.0f);

    const auto image = snapshot (browser);
    // x 1299 is 31 px in from the right edge, in the thumb's column, and y 150 is near the top of
    // the track, where an unscrolled thumb sits.
    return image.getPixelAt (1330 - 31, 150);
}

TEST (PresetBrowserView, ScrollThumbOnlyWhenRowsOverflow)
{
    const auto card = thumbPixel (8, 0);   // exactly 8 rows fit at 1330 x 560
    const auto thumb = thumbPixel (9, 0);

    // The thumb pixel must be clearly brighter than the baseline taken with no overflow.
    EXPECT_GT (thumb.getPerceivedBrightness(), card.getPerceivedBrightness() + 0.05f);
    // Scrolled to the end, the thumb has left the top of the track.
    EXPECT_TRUE (near (thumbPixel (40, 32), card, 3));
}

TEST (PresetBrowserView, FirstLayoutScrollsTheCurrentPresetToTheThirdRow)
{
    struct Case { const char* current; int first; };
    // The current preset ends up in the third visible slot: F19 gives 17. F39 would give 37 but is
    // clamped to 32, the last first row with 8 of 40 rows visible. No current preset gives 0.
    for (const auto& c : { Case { "F:F19", 17 }, Case { "F:F0", 0 }, Case { "F:F39", 32 }, Case { "", 0 } })
    {
        SCOPED_TRACE (c.current);
        Product product;
        product.rows = makeRows (40);
        product.current = c.current;
        Browser browser (product.record());
        browser.setSize (1330, 560);
        EXPECT_EQ (browser.getModel().firstRow(), c.first);

        browser.setSize (1330, 700);   // later layouts only clamp
        // The taller size shows more rows, so 40 minus the visible count can fall below the first
        // layout's value.
        EXPECT_EQ (browser.getModel().firstRow(), std::min (c.first, 40 - browser.layout().visibleRowCount()));
    }
}

TEST (PresetBrowserView, SymbolsAndMixedTextHaveRealGlyphs)
{
    // Every symbol the browser and the plate draw, in the font it is drawn with: after splitting
    // into runs, each character has a real glyph in its run's font (no empty boxes).
    struct Case { const char* text; juce::Font font; };
    const Case cases[] = {
        { "\xe2\x98\x85", orvu::fonts::font (2, 19.0f, 0.0f) },           // favourite star
        { "\xe2\x98\x86", orvu::fonts::font (2, 19.0f, 0.0f) },           // empty star
        { "\xe2\x96\xbe", orvu::fonts::font (4, 13.0f, 0.0f) },           // category menu mark
        { "\xe2\x87\xa5 DRUM-BUS", orvu::fonts::font (1, 11.0f, 0.12f) }, // completion hint
        { "\xc3\x97", orvu::fonts::font (4, 12.0f, 0.0f) },               // chip cross
        { "56 factory \xc2\xb7 3 user \xc2\xb7 Double-click to load", orvu::fonts::font (1, 16.0f, 0.03f) },
    };

    for (const auto& c : cases)
    {
        const auto text = juce::String (juce::CharPointer_UTF8 (c.text));
        SCOPED_TRACE (text);

        // splitRuns gives each run its own font. Checking each character against its run's font,
        // not the requested one, lets symbols come from a fallback font.
        for (const auto& run : orvu::fonts::splitRuns (text, c.font))
            for (auto p = run.text.getCharPointer(); ! p.isEmpty(); ++p)
                EXPECT_TRUE (orvu::fonts::hasGlyph (run.font, *p)) << (int) *p;
    }
}

TEST (PresetBrowserView, FavouriteStarIsDrawnInThePaletteAccent)
{
    Product product;
    product.rows = makeRows (2);
    product.favourites = { "F:F0" };
    Browser browser (product.record());
    browser.setSize (1330, 560);
    const auto image = snapshot (browser);

    // The star cell of the first row holds accent-coloured ink; the second row's star does not.
    const auto accentInk = [&image] (int slot)
    {
        int count = 0;
        // Counts strongly red, low-blue, mostly opaque pixels in the star cell of the slot, with
        // rows 38 px tall at a 40 px pitch from y 140.
        for (int y = 140 + 40 * slot; y < 178 + 40 * slot; ++y)
            for (int x = 262; x < 296; ++x)
                if (const auto c = image.getPixelAt (x, y); c.getRed() > 160 && c.getBlue() < 110 && c.getAlpha() > 200)
                    ++count;
        return count;
    };

    // Only F:F0 is a favourite, so only its star carries accent ink.
    EXPECT_GT (accentInk (0), 20);
    EXPECT_EQ (accentInk (1), 0);
}
} // namespace

namespace
{
// Pixels of a chip's red fill in the first row.
int redChipPixels (bool chipColumn)
{
    Product product;
    product.rows = makeRows (1);
    auto record = product.record();
    // An empty chipColumnTitle removes the chip column, so no red may reach the snapshot even
    // though chipLook is set.
    record.chipColumnTitle = chipColumn ? "MODE" : "";
    record.chipLook = [] (const Item&) { return Browser::ChipLook { juce::Colour (0xffd02020), juce::Colours::white }; };
    Browser browser (record);
    browser.setSize (1330, 560);
    const auto image = snapshot (browser);

    int count = 0;
    // Scans the first row across the list, from the star column at x 262 to x 1292.
    for (int y = 140; y < 178; ++y)
        for (int x = 262; x < 1292; ++x)
            if (const auto c = image.getPixelAt (x, y); c.getRed() > 180 && c.getGreen() < 60 && c.getBlue() < 60)
                ++count;
    return count;
}

TEST (PresetBrowserView, ChipsOnlyWithAChipColumn)
{
    EXPECT_GT (redChipPixels (true), 200);
    EXPECT_EQ (redChipPixels (false), 0);
}
} // namespace

namespace
{
TEST (PresetBrowserView, OpeningReadsTheCatalogueOnce)
{
    // Each read parses every user preset file.
    Product product;
    product.rows = makeRows (3);
    auto record = product.record();
    int reads = 0;
    // The wrapper counts every catalogue read. Construction plus the first layout must read once,
    // and refresh must read once more.
    record.items = [&] { ++reads; return product.rows; };
    Browser browser (record);
    browser.setSize (1330, 560);
    EXPECT_EQ (reads, 1);
    browser.refresh();
    EXPECT_EQ (reads, 2);
}
} // namespace
