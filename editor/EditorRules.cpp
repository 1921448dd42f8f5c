/*
 * Holds the editor's sizing and key decisions, none of which need a window: which UI scales fit a
 * display area, the scale to open at, the corrected host window size, where the view sits inside
 * any window, the Ctrl shortcuts and the CLAP peer-scale rule. fitUiScale and openingUiScale both
 * rely on uiScaleFits and on uiScaleTable being in ascending order.
 */
#include "editor/EditorRules.h"

#include <cmath>

namespace trelm::ui
{
bool uiScaleFits (float s, juce::Rectangle<int> area)
{
    // The area must leave 40 px of width and 120 px of height for the host's frame. For example,
    // at scale 1 the 960 x 400 view needs an area of at least 1000 x 520.
    return (float) designWidth * s <= (float) (area.getWidth() - 40)
        && (float) designHeight * s <= (float) (area.getHeight() - 120);
}

float fitUiScale (juce::Rectangle<int> area, float s)
{
    if (s > 0.0f && uiScaleFits (s, area))
        return s;
    if (s <= 0.0f)
        s = 1.0f;

    float best = 0.75f;
    for (const float t : uiScaleTable)
        if (s + 0.0001f >= t && uiScaleFits (t, area))
            best = t;
    return best;
}

float openingUiScale (float stored, juce::Rectangle<int> area)
{
    float s = stored <= 0.0f ? 1.0f : juce::jlimit (0.75f, 2.0f, stored);
    if (s > 1.0f && ! uiScaleFits (s, area))
        s = std::max (fitUiScale (area, s), 1.0f);
    return s;
}

juce::Point<int> adjustedWindowSize (int width, int height)
{
    constexpr double ratio = 2.4;
    // The widest window with the ratio that fits inside the asked size, then the limits.
    double w = std::min ((double) width, (double) height * ratio);
    w = juce::jlimit (720.0, 1920.0, w);
    const int outW = (int) std::lround (w);
    return { outW, (int) std::lround (w / ratio) };
}

ViewPlacement viewPlacement (int width, int height)
{
    const float s = std::min ((float) width / (float) designWidth, (float) height / (float) designHeight);
    return { s, (int) std::lround (((float) width - (float) designWidth * s) / 2.0f),
             (int) std::lround (((float) height - (float) designHeight * s) / 2.0f) };
}

Shortcut shortcutFor (int keyCode, bool ctrl, bool shift)
{
    if (! ctrl)
        return Shortcut::none;

    switch (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) keyCode))
    {
        case 'Z': return shift ? Shortcut::redo : Shortcut::undo;
        case 'Y': return shift ? Shortcut::none : Shortcut::redo;
        case 'L': return shift ? Shortcut::none : Shortcut::learnToggle;
        case 'C': return shift ? Shortcut::copySlot : Shortcut::none;
        default: return Shortcut::none;
    }
}

bool shouldPinPeerScale (const juce::String& wrapperName, bool topIsEditor, bool hasPeer, bool peerHasCustomScale)
{
    return wrapperName == "CLAP" && ! topIsEditor && hasPeer && ! peerHasCustomScale;
}
} // namespace trelm::ui
