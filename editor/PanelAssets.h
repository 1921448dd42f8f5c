#pragma once

#include <juce_graphics/juce_graphics.h>

// The panel's embedded pictures and its layout file (the TrelmAssets table).
namespace trelm::ui
{
// The decoded picture whose file name is exactly `fileName` ("bg_2x.jpg"); a null image when the
// table has no such file. Decoding goes through the framework's image cache.
juce::Image loadAssetImage (const juce::String& fileName);

// The parsed "ui_layout.json", parsed once and shared for the life of the library.
const juce::var& uiLayout();

// A layout box [left, top, right, bottom] as a rectangle.
juce::Rectangle<float> layoutBox (const juce::var& box);

// A layout point [x, y].
juce::Point<float> layoutPoint (const juce::var& point);
} // namespace trelm::ui
