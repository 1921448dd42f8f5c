/*
 * Keeps the kit's changeable accent in a function-local static that starts as palette::accent, and
 * picks a dark or white label colour for any fill.
 */
#include "kit/Palette.h"

#include <cmath>

namespace orvu
{
juce::Colour& accent()
{
    static juce::Colour current { palette::accent };
    return current;
}

void setAccent (juce::Colour newAccent)
{
    accent() = newAccent;
}

juce::Colour textOn (juce::Colour fill)
{
    const double r = fill.getRed() / 255.0;
    const double g = fill.getGreen() / 255.0;
    const double b = fill.getBlue() / 255.0;
    const double brightness = std::sqrt (0.241 * r * r + 0.691 * g * g + 0.068 * b * b);
    // Example: pure white gives brightness 1.0, so palette::deep; pure blue gives about 0.26, so
    // white.
    return brightness > 0.55 ? palette::deep : juce::Colours::white;
}

juce::Colour textOnAccent()
{
    return textOn (accent());
}
} // namespace orvu
