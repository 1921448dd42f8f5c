#pragma once

#include <juce_graphics/juce_graphics.h>

// Stand-in for the asset functions until the asset tables land on this branch.
namespace trelm::ui
{
juce::Image loadAssetImage (const juce::String& fileName);
const juce::var& uiLayout();
juce::Rectangle<float> layoutBox (const juce::var& box);
juce::Point<float> layoutPoint (const juce::var& point);
} // namespace trelm::ui
