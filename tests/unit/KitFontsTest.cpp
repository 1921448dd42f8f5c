/*
 * Checks the kit's font layer: the seven embedded Barlow typefaces and their index order, lookup
 * by exact file name, letter spacing, the generated resource table and its name-hash lookup, and
 * the symbol fallback. The glyph tests draw text into small images, so a missing glyph is caught
 * by what is drawn and not only by what the font reports. The run tests check that mixed lines
 * split into runs, each with either the base font or the symbol font, and that their widths add up
 * to the mixed width.
 */
#include "kit/Fonts.h"

#include <OrvuFonts.h>

#include <gtest/gtest.h>

#include <set>

namespace
{
using namespace orvu;

// Source literals with symbols are UTF-8 bytes, so they must be decoded as UTF-8 before any
// character is read.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Ink of one string drawn in black on white at the given font, as a comparable image.
juce::Image render (const juce::String& text, const juce::Font& font)
{
    // The image is cleared, 64×48 and RGB, so two renders of the same text and font give
    // comparable pixels. Because ellipsis is turned off, text that does not fit is clipped instead
    // of shortened.
    juce::Image image (juce::Image::RGB, 64, 48, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    g.setFont (font);
    g.drawText (text, image.getBounds(), juce::Justification::centred, false);
    return image;
}

// Walks the size of a, so b must be at least as large; render always returns 64×48, so pairs from
// it always match in size.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Any pixel darker than half brightness counts as ink against the white fill.
bool hasInk (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                return true;
    return false;
}

// Symbols the Barlow faces lack, drawn by the kit's keys, menus and browser.
const char* const missingFromBarlow[] = { "→", "★", "☆", "▸", "▾", "⇥", "⟲", "↶", "↷", "☰" };

// Every text with characters beyond ASCII that the product draws.
const char* const productTexts[] = {
    "A → B", "B → A", "Copy set 1 → 2", "Copy set 2 → 1", "Type a value…", "LEARN input and level…",
    "Load preset file…", "Save preset file…", "NAME · description", " · ", "▾", " ▸", "★", "☆", "⇥ SAVE",
    "⟲", "↶", "↷", "☰", "‹", "›", "×"
};
} // namespace

TEST (KitFonts, SevenDistinctTypefacesInIndexOrder)
{
    const std::pair<const char*, const char*> expected[] = {
        { "Barlow Condensed", "Regular" }, { "Barlow Condensed", "SemiBold" }, { "Barlow Condensed", "Bold" },
        { "Barlow Condensed", "Black" },   { "Barlow", "Regular" },            { "Barlow", "SemiBold" },
        { "Barlow", "Bold" }
    };

    // Collects raw typeface pointers so that duplicates collapse: seven entries means every index
    // gave a different face.
    std::set<juce::Typeface*> faces;

    for (int i = 0; i < fonts::count; ++i)
    {
        SCOPED_TRACE (i);
        auto face = fonts::typeface (i);
        ASSERT_NE (face, nullptr);
        // Indices 0–3 are the condensed faces from light to heavy, then 4–6 the normal faces,
        // matching expected.
        EXPECT_EQ (face->getName(), expected[i].first);
        EXPECT_EQ (face->getStyle(), expected[i].second);
        faces.insert (face.get());
    }

    EXPECT_EQ (faces.size(), 7u);
    // Asking twice for one index must return the same object, so typefaces are cached rather than
    // rebuilt.
    EXPECT_EQ (fonts::typeface (1).get(), fonts::typeface (1).get());
}

TEST (KitFonts, LoadTypefaceMatchesTheExactFileName)
{
    for (int i = 0; i < fonts::count; ++i)
    {
        auto face = fonts::loadTypeface (fonts::fileName (i));
        ASSERT_NE (face, nullptr) << fonts::fileName (i);
        EXPECT_EQ (face->getName(), fonts::typeface (i)->getName());
        EXPECT_EQ (face->getStyle(), fonts::typeface (i)->getStyle());
    }

    // Each wrong name differs in only one way: case, a missing extension, the resource symbol
    // name, a trailing space, an empty string or a directory prefix. Any of these must fail to
    // match.
    for (auto* wrong : { "barlow-bold.ttf", "Barlow-Bold", "BarlowBold_ttf", "Barlow-Bold.ttf ", "", "fonts/Barlow-Bold.ttf" })
        EXPECT_EQ (fonts::loadTypeface (wrong), nullptr) << wrong;
}

TEST (KitFonts, KerningExamples)
{
    // Index 2 is the condensed Bold face.
    const auto menu = fonts::font (2, 11.5f, 0.12f);
    EXPECT_FLOAT_EQ (menu.getHeight(), 11.5f);
    EXPECT_FLOAT_EQ (menu.getExtraKerningFactor(), 0.12f);
    EXPECT_EQ (menu.getTypefacePtr().get(), fonts::typeface (2).get());

    const auto plain = fonts::font (4, 13.0f, 0.0f);
    EXPECT_FLOAT_EQ (plain.getHeight(), 13.0f);
    EXPECT_EQ (plain.getExtraKerningFactor(), 0.0f);
    EXPECT_EQ (plain.getTypefacePtr().get(), fonts::typeface (4).get());

    // Spacing is a fraction of the height per letter: 0.12 × 11.5 added after each of 5 letters.
    const auto unspaced = fonts::font (2, 11.5f, 0.0f);
    // 0.12 × 11.5 = 1.38 extra per letter, so five letters add 6.9 units in total, within 0.001.
    EXPECT_NEAR (menu.getStringWidthFloat ("LEVEL") - unspaced.getStringWidthFloat ("LEVEL"), 5 * 0.12f * 11.5f, 1e-3f);
}

TEST (KitFonts, EmbeddedTableHoldsTheFontFilesInOrder)
{
    // The names are listed in the table's order, which is alphabetical by file name, not in the
    // kit's index order.
    const char* const names[] = { "BarlowBold_ttf", "BarlowRegular_ttf", "BarlowSemiBold_ttf", "BarlowCondensedBlack_ttf",
                                  "BarlowCondensedBold_ttf", "BarlowCondensedRegular_ttf", "BarlowCondensedSemiBold_ttf" };
    const char* const files[] = { "Barlow-Bold.ttf", "Barlow-Regular.ttf", "Barlow-SemiBold.ttf", "BarlowCondensed-Black.ttf",
                                  "BarlowCondensed-Bold.ttf", "BarlowCondensed-Regular.ttf", "BarlowCondensed-SemiBold.ttf" };

    ASSERT_EQ (OrvuFonts::namedResourceListSize, 7);
    std::set<juce::uint32> hashes;

    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_STREQ (OrvuFonts::namedResourceList[i], names[i]);
        EXPECT_STREQ (OrvuFonts::originalFilenames[i], files[i]);
        EXPECT_STREQ (OrvuFonts::getNamedResourceOriginalFilename (names[i]), files[i]);

        juce::MemoryBlock onDisk;
        // The embedded bytes are compared against the font files in the directory named by
        // TRELM_FONTS_DIR, so a stale embedded copy fails here.
        ASSERT_TRUE (juce::File (TRELM_FONTS_DIR).getChildFile (files[i]).loadFileAsData (onDisk));

        int size = -1;
        const char* data = OrvuFonts::getNamedResource (names[i], size);
        ASSERT_NE (data, nullptr);
        ASSERT_EQ ((size_t) size, onDisk.getSize());
        EXPECT_EQ (std::memcmp (data, onDisk.getData(), onDisk.getSize()), 0);

        juce::uint32 h = 0;
        // Recomputes the table's hash: h = 31·h + c, with each char sign-extended first, as signed
        // char to int32 to uint32.
        for (const char* c = names[i]; *c != 0; ++c)
            h = 31 * h + (juce::uint32) (juce::int32) (signed char) *c;
        hashes.insert (h);
    }

    // Seven distinct hashes mean no two resource names collide, so the hash-only lookup tested
    // next picks a single entry.
    EXPECT_EQ (hashes.size(), 7u);
}

TEST (KitFonts, TableLookupIsByTheNameHash)
{
    int size = -1;
    // A null name, an empty name and a file name in place of a resource name all return null and
    // set size to 0.
    EXPECT_EQ (OrvuFonts::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
    size = -1;
    EXPECT_EQ (OrvuFonts::getNamedResource ("", size), nullptr);
    EXPECT_EQ (size, 0);
    size = -1;
    EXPECT_EQ (OrvuFonts::getNamedResource ("Barlow-Bold.ttf", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (OrvuFonts::getNamedResourceOriginalFilename ("Barlow-Bold.ttf"), nullptr);
    EXPECT_EQ (OrvuFonts::getNamedResourceOriginalFilename (""), nullptr);

    // 'C' 'B' in place of 'B' 'a' keeps 31 h + c: the hash alone picks the entry.
    int expectedSize = 0;
    const char* bold = OrvuFonts::getNamedResource ("BarlowBold_ttf", expectedSize);
    // The data lookup compares only hashes, so it returns the Bold data for the altered name. The
    // filename lookup compares the name itself and returns null.
    EXPECT_EQ (OrvuFonts::getNamedResource ("CBrlowBold_ttf", size), bold);
    EXPECT_EQ (size, expectedSize);
    EXPECT_EQ (OrvuFonts::getNamedResourceOriginalFilename ("CBrlowBold_ttf"), nullptr);
}

TEST (KitFonts, GlyphCheckSeesTheMissingGlyphBox)
{
    const auto barlow = fonts::font (2, 30.0f, 0.0f);
    const auto symbols = fonts::symbolFont (30.0f);
    // The box is the fallback image Barlow draws for a code point without a glyph.
    const auto box = juce::String::charToString (0x10fffd);

    // The box must leave ink, or the image comparisons below would pass on two blank images.
    ASSERT_TRUE (hasInk (render (box, barlow)));

    for (auto* symbol : missingFromBarlow)
    {
        SCOPED_TRACE (symbol);
        const auto c = utf8 (symbol)[0];

        // Barlow draws the very same box it draws for a code point no font has...
        EXPECT_FALSE (fonts::hasGlyph (barlow, c));
        EXPECT_TRUE (sameImage (render (utf8 (symbol), barlow), render (box, barlow)));

        // ...the symbol font a real glyph.
        EXPECT_TRUE (fonts::hasGlyph (symbols, c));
        const auto drawn = render (utf8 (symbol), symbols);
        EXPECT_TRUE (hasInk (drawn));
        // The symbol font must draw something other than its own missing-glyph box.
        EXPECT_FALSE (sameImage (drawn, render (box, symbols)));
    }

    EXPECT_TRUE (fonts::hasGlyph (barlow, 'A'));
    EXPECT_TRUE (fonts::hasGlyph (barlow, ' '));
}

TEST (KitFonts, SymbolFamilyIsInstalled)
{
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains (fonts::symbolFamily()));
    // Either of two family names is accepted, depending on which symbol font the platform
    // provides.
    EXPECT_TRUE (fonts::symbolFamily() == "Segoe UI Symbol" || fonts::symbolFamily() == "DejaVu Sans");
}

TEST (KitFonts, MixedLinesSplitIntoRuns)
{
    // Kerning 0.08 must carry over into every run, the symbol runs included.
    const auto base = fonts::font (1, 12.0f, 0.08f);

    struct Case { const char* text; std::vector<std::pair<const char*, bool>> runs; };
    const Case cases[] = {
        { "A → B", { { "A ", false }, { "→ ", true }, { "B", false } } },
        { "⇥ SAVE", { { "⇥ ", true }, { "SAVE", false } } },
        { "PLAIN TEXT", { { "PLAIN TEXT", false } } },
        { "", {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto runs = fonts::splitRuns (utf8 (c.text), base);
        ASSERT_EQ (runs.size(), c.runs.size());

        float width = 0.0f;
        for (size_t i = 0; i < runs.size(); ++i)
        {
            EXPECT_EQ (runs[i].text, utf8 (c.runs[i].first));
            EXPECT_EQ (runs[i].font.getTypefaceName(), c.runs[i].second ? fonts::symbolFamily() : base.getTypefaceName());
            EXPECT_FLOAT_EQ (runs[i].font.getHeight(), 12.0f);
            EXPECT_FLOAT_EQ (runs[i].font.getExtraKerningFactor(), 0.08f);
            width += runs[i].font.getStringWidthFloat (runs[i].text);
        }

        // mixedWidth must equal the sum of the run widths, each measured in its own run's font.
        EXPECT_FLOAT_EQ (fonts::mixedWidth (utf8 (c.text), base), width);
    }
}

TEST (KitFonts, EveryProductTextDrawsRealGlyphs)
{
    // Every index is tried as the base, so each weight, condensed or not, must hand off the same
    // missing symbols.
    for (int index = 0; index < fonts::count; ++index)
    {
        const auto base = fonts::font (index, 14.0f, 0.05f);

        for (auto* text : productTexts)
            for (auto& run : fonts::splitRuns (utf8 (text), base))
                for (auto p = run.text.getCharPointer(); ! p.isEmpty();)
                {
                    const auto c = p.getAndAdvance();
                    // Checks each character in the font of the run it landed in, so a symbol left
                    // in a base run fails here.
                    EXPECT_TRUE (fonts::hasGlyph (run.font, c))
                        << "font " << index << " text \"" << text << "\" character U+" << juce::String::toHexString ((int) c);
                }
    }
}
