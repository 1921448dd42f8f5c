#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The kit's seven embedded typefaces, its symbol font and text that mixes the two.

    Threading: the typeface registry and the symbol family are created on first use. Create
    them on the message thread (any kit painter does): JUCE 7's FreeType face list on Linux is
    not thread-safe, so a first use from another thread could race the message thread's own
    font lookups. After creation the registry may be read from any thread; fonts are drawn on
    the message thread only.
*/
namespace orvu::fonts
{
/** Registry indices. The product paints with 1 to 4; all seven are loaded. */
enum Index
{
    condensedRegular = 0,   // BarlowCondensed-Regular.ttf
    condensedSemiBold = 1,  // BarlowCondensed-SemiBold.ttf
    condensedBold = 2,      // BarlowCondensed-Bold.ttf
    condensedBlack = 3,     // BarlowCondensed-Black.ttf
    regular = 4,            // Barlow-Regular.ttf
    semiBold = 5,           // Barlow-SemiBold.ttf
    bold = 6,               // Barlow-Bold.ttf
    count = 7
};

/** File name of the embedded font behind a registry index (0 to 6). */
const char* fileName (int index);

/** The shared typeface of index 0 to 6, null when its resource was missing or unreadable.
    The first call (of this or font()) creates all seven, in index order.
*/
juce::Typeface::Ptr typeface (int index);

/** A new typeface from the embedded font whose file name equals fileName exactly
    (case-sensitive); null when there is none.
*/
juce::Typeface::Ptr loadTypeface (const juce::String& fileName);

/** The kit font (index, height, spacing). Spacing is extra letter spacing as a fraction of
    the font height (JUCE's extra kerning factor); exactly 0 leaves the face's own spacing.
    A missing typeface falls back to JUCE's default sans-serif face.
*/
juce::Font font (int index, float height, float spacing);

//==============================================================================
/** The family used for symbols the Barlow faces lack (arrows, stars, triangles, key glyphs):
    "Segoe UI Symbol" when installed, else "DejaVu Sans", else JUCE's default sans-serif name.
    Looked up once.
*/
const juce::String& symbolFamily();

/** The symbol font at a height, plain, with an extra kerning factor. */
juce::Font symbolFont (float height, float spacing = 0.0f);

/** True when the font's face draws this character with a real glyph rather than its
    missing-glyph box. Whitespace counts as present. Results are cached per face.
*/
bool hasGlyph (const juce::Font& font, juce::juce_wchar character);

/** True when every character of the text has a real glyph in the font. */
bool covers (const juce::Font& font, const juce::String& text);

/** A piece of a line drawn in one font. */
struct Run
{
    juce::String text;
    juce::Font font;
};

/** Splits a line into runs: characters the font lacks go to the symbol font (same height
    and spacing) when it has them; whitespace stays in the run it falls into.
*/
std::vector<Run> splitRuns (const juce::String& text, const juce::Font& font);

/** Advance width of a line drawn with drawMixed(). */
float mixedWidth (const juce::String& text, const juce::Font& font);

/** Draws one line without ellipsis, each run in its font on a common baseline (the base
    font's), placed in the area by the justification's horizontal and vertical flags.
    A line the font can draw alone is drawn exactly as Graphics::drawText draws it.
*/
void drawMixed (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                juce::Rectangle<float> area, juce::Justification justification);
} // namespace orvu::fonts
