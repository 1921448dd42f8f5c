/*
 * Loads the kit's embedded Barlow faces from the generated resource list into a registry that is
 * built once, on first use, and splits a line into runs so that characters those faces lack are
 * drawn in an installed symbol font. A glyph counts as present when its outline differs from the
 * missing-glyph box of a code point no font maps, and each answer is cached per face name and
 * style under a mutex. splitRuns feeds both mixedWidth and drawMixed, so measuring and drawing use
 * the same runs and widths.
 */
#include "kit/Fonts.h"

#include <OrvuFonts.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>

namespace orvu::fonts
{
namespace
{
// The order must match the Index enum, because the registry fills faces[i] from fileNames[i] and
// typeface(i) returns that slot.
constexpr std::array<const char*, count> fileNames {
    "BarlowCondensed-Regular.ttf", "BarlowCondensed-SemiBold.ttf", "BarlowCondensed-Bold.ttf",
    "BarlowCondensed-Black.ttf", "Barlow-Regular.ttf", "Barlow-SemiBold.ttf", "Barlow-Bold.ttf"
};

struct Registry
{
    // All seven faces load together. A face whose resource is missing or unreadable stays null,
    // and font() then falls back to the default sans-serif.
    Registry()
    {
        // Creating a face touches JUCE's FreeType face list, which has no lock of its own.
        JUCE_ASSERT_MESSAGE_THREAD

        for (size_t i = 0; i < faces.size(); ++i)
            faces[i] = loadTypeface (fileNames[i]);
    }

    std::array<juce::Typeface::Ptr, count> faces;
};

const Registry& registry()
{
    // Built on the first call of typeface(). The language makes the initialisation itself
    // thread-safe, and the constructor asserts that this first call comes from the message thread.
    static const Registry instance;
    return instance;
}

// A code point no font maps: its outline is the face's missing-glyph box.
constexpr juce::juce_wchar unmappedCharacter = 0x10fffd;

// Gets the outline of the first glyph the face maps for the character, in Path's string form so
// two outlines can be compared as strings. A character that yields no glyph gives an empty string.
juce::String outlineOf (juce::Typeface& face, juce::juce_wchar character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions (juce::String::charToString (character), glyphs, offsets);

    juce::Path outline;
    if (! glyphs.isEmpty())
        face.getOutlineForGlyph (glyphs.getFirst(), outline);

    return outline.toString();
}

// Typefaces are compared by pointer, so a run continues only when the face object, the height and
// the kerning factor all match.
bool sameFont (const juce::Font& a, const juce::Font& b)
{
    return a.getTypefacePtr() == b.getTypefacePtr() && a.getHeight() == b.getHeight()
        && a.getExtraKerningFactor() == b.getExtraKerningFactor();
}
} // namespace

const char* fileName (int index)
{
    jassert (juce::isPositiveAndBelow (index, (int) count));
    // The index is clamped as well as asserted, so a release build given 9 returns fileNames[6]
    // instead of reading past the array.
    return fileNames[(size_t) juce::jlimit (0, count - 1, index)];
}

juce::Typeface::Ptr loadTypeface (const juce::String& wanted)
{
    // Searches the generated list linearly by original file name. A name that matches nothing
    // falls through to the null return below.
    for (int i = 0; i < OrvuFonts::namedResourceListSize; ++i)
    {
        const char* resource = OrvuFonts::namedResourceList[i];
        const char* original = OrvuFonts::getNamedResourceOriginalFilename (resource);

        if (original == nullptr || wanted != juce::String (juce::CharPointer_UTF8 (original)))
            continue;

        int size = 0;
        const char* data = OrvuFonts::getNamedResource (resource, size);

        // A matching entry without data ends the search with null; later entries of the same name
        // are not tried.
        if (data == nullptr || size <= 0)
            return {};

        auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);

        // A face that could not be read comes back without a name.
        return face != nullptr && face->getName().isNotEmpty() ? face : juce::Typeface::Ptr();
    }

    return {};
}

juce::Typeface::Ptr typeface (int index)
{
    jassert (juce::isPositiveAndBelow (index, (int) count));

    if (! juce::isPositiveAndBelow (index, (int) count))
        return {};

    return registry().faces[(size_t) index];
}

juce::Font font (int index, float height, float spacing)
{
    auto face = typeface (index);
    auto result = face != nullptr ? juce::Font (face).withHeight (height) : juce::Font (height);

    // Spacing is a fraction of the requested height, and dividing by the font's own height keeps
    // it so. When the two heights match (15 and 15, spacing 0.08), the factor stays 0.08.
    if (spacing != 0.0f)
        result = result.withExtraKerningFactor (height * spacing / result.getHeight());

    return result;
}

//==============================================================================
const juce::String& symbolFamily()
{
    // Runs once, on the first call; the first installed name in the list wins.
    static const juce::String family = []
    {
        JUCE_ASSERT_MESSAGE_THREAD
        const auto installed = juce::Font::findAllTypefaceNames();

        for (auto* name : { "Segoe UI Symbol", "DejaVu Sans" })
            if (installed.contains (name))
                return juce::String (name);

        return juce::Font::getDefaultSansSerifFontName();
    }();

    return family;
}

juce::Font symbolFont (float height, float spacing)
{
    auto result = juce::Font (symbolFamily(), height, juce::Font::plain);
    // Unlike font(), this passes spacing straight through as the kerning factor.
    return spacing != 0.0f ? result.withExtraKerningFactor (spacing) : result;
}

bool hasGlyph (const juce::Font& font, juce::juce_wchar character)
{
    // Whitespace is answered before any lookup, so spaces never push a line onto the symbol font.
    if (juce::CharacterFunctions::isWhitespace (character))
        return true;

    auto face = font.getTypefacePtr();
    if (face == nullptr)
        return false;

    static std::mutex lock;
    static std::map<std::pair<juce::String, juce::juce_wchar>, bool> known;

    // The key joins name and style, so each weight of one family caches apart, while distinct
    // Typeface objects with the same name and style share entries.
    const auto faceKey = face->getName() + "\n" + face->getStyle();
    // The lock is held through the outline work as well as the lookup, so two threads never fill
    // the map at once.
    const std::lock_guard<std::mutex> guard (lock);

    auto found = known.find ({ faceKey, character });
    if (found != known.end())
        return found->second;

    const auto outline = outlineOf (*face, character);
    // An empty outline counts as absent too, as does one identical to the missing-glyph box.
    const bool present = outline.isNotEmpty() && outline != outlineOf (*face, unmappedCharacter);
    known[{ faceKey, character }] = present;
    return present;
}

bool covers (const juce::Font& font, const juce::String& text)
{
    // Stops at the first character the font lacks.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (! hasGlyph (font, p.getAndAdvance()))
            return false;

    return true;
}

namespace
{
// Each run is measured in its own font; drawMixed advances x by these same per-run widths.
float runsWidth (const std::vector<Run>& runs)
{
    float width = 0.0f;

    for (auto& run : runs)
        width += run.font.getStringWidthFloat (run.text);

    return width;
}
} // namespace

std::vector<Run> splitRuns (const juce::String& text, const juce::Font& font)
{
    std::vector<Run> runs;

    // Most lines need no symbols: one run, without building the symbol font.
    if (covers (font, text))
    {
        if (text.isNotEmpty())
            runs.push_back ({ text, font });
        return runs;
    }

    const auto symbols = symbolFont (font.getHeight(), font.getExtraKerningFactor());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const juce::Font* use = &font;

        // Whitespace joins the current run's font; only leading whitespace uses the base font. If
        // "→" is missing from the base font, "x → y" gives three runs: "x " in the base font, "→ "
        // in the symbol font, and "y" in the base font.
        if (juce::CharacterFunctions::isWhitespace (c) && ! runs.empty())
            use = &runs.back().font;
        else if (! hasGlyph (font, c) && hasGlyph (symbols, c))
            use = &symbols;

        if (runs.empty() || ! sameFont (runs.back().font, *use))
            runs.push_back ({ {}, *use });

        runs.back().text += juce::String::charToString (c);
    }

    return runs;
}

float mixedWidth (const juce::String& text, const juce::Font& font)
{
    return runsWidth (splitRuns (text, font));
}

void drawMixed (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                juce::Rectangle<float> area, juce::Justification justification)
{
    const auto runs = splitRuns (text, font);

    if (runs.empty())
        return;

    // A line the base font covers on its own goes through drawText, so it looks exactly like plain
    // drawText.
    if (runs.size() == 1 && sameFont (runs.front().font, font))
    {
        g.setFont (font);
        g.drawText (text, area, justification, false);
        return;
    }

    const auto width = runsWidth (runs);
    // A centred line of 60 px in an area 100 px wide starts at x + 20. The line is not clipped or
    // shortened when it is wider than the area.
    float x = area.getX();
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x += (area.getWidth() - width) * 0.5f;
    else if (justification.testFlags (juce::Justification::right))
        x += area.getWidth() - width;

    // By default the base font is centred vertically: for area y 0 and height 20, with font height
    // 14 and ascent 11, the baseline is 3 + 11 = 14. The top and bottom flags override this.
    float baseline = area.getY() + (area.getHeight() - font.getHeight()) * 0.5f + font.getAscent();
    if (justification.testFlags (juce::Justification::top))
        baseline = area.getY() + font.getAscent();
    else if (justification.testFlags (juce::Justification::bottom))
        baseline = area.getBottom() - font.getDescent();

    for (auto& run : runs)
    {
        juce::GlyphArrangement glyphs;
        // Every run sits on the base font's baseline, whatever the symbol font's own ascent.
        glyphs.addLineOfText (run.font, run.text, x, baseline);
        glyphs.draw (g);
        x += run.font.getStringWidthFloat (run.text);
    }
}
} // namespace orvu::fonts
