#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One-line text for the kit's chrome, where strings may hold symbols the Barlow faces lack
    ("▸", "→"): those characters are drawn in the symbol font instead of the face's empty box.
    Message thread only.
*/
namespace orvu::chrome
{
/** Width of a line as juce::GlyphArrangement lays it out; lines with symbols the font lacks are
    measured run by run.
*/
float textWidth (const juce::Font& font, const juce::String& text);

/** Draws one line in box with the justification. With ellipsis, a line the font can draw alone
    is cut with "..." when too long; a line with symbols is clipped to the box instead.
*/
void drawLine (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> box,
               juce::Justification justification, bool ellipsis);
} // namespace orvu::chrome
