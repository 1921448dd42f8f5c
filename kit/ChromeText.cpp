/*
 * Measures and draws one line through juce's own text path when the font covers every character,
 * and through the mixed-font helpers otherwise.
 */
#include "kit/ChromeText.h"

#include "kit/Fonts.h"

namespace orvu::chrome
{
float textWidth (const juce::Font& font, const juce::String& text)
{
    if (! fonts::covers (font, text))
        return fonts::mixedWidth (text, font);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // Whitespace is included, so trailing spaces add to the width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

void drawLine (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> box,
               juce::Justification justification, bool ellipsis)
{
    if (fonts::covers (font, text))
    {
        g.setFont (font);
        g.drawText (text, box, justification, ellipsis);
        return;
    }

    juce::Graphics::ScopedSaveState state (g);

    // The mixed path cannot elide, so the line is clipped to the box instead.
    if (ellipsis)
        g.reduceClipRegion (box.getSmallestIntegerContainer());

    fonts::drawMixed (g, text, font, box, justification);
}
} // namespace orvu::chrome
