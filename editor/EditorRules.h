#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's decisions that need no window: UI-size fitting, host size adjustment, the keyboard
    shortcuts and the CLAP-only peer scale step. */
namespace trelm::ui
{
/** The UI sizes offered, in menu order. */
inline constexpr float uiScaleTable[] = { 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f };
inline constexpr int designWidth = 960;
inline constexpr int designHeight = 400;

/** True when the design view at scale s leaves room for the host's frame in this display area. */
bool uiScaleFits (float s, juce::Rectangle<int> area);

/** s itself when positive and it fits; else the last table scale not above s that fits, or 0.75. */
float fitUiScale (juce::Rectangle<int> area, float s);

/** The scale the editor opens at for a stored scale: clamped to 0.75 .. 2 (0 or less gives 1); above
    1 it is fitted to the area, never below 1 and never above the stored scale. */
float openingUiScale (float stored, juce::Rectangle<int> area);

/** The nearest window size to the one asked for that keeps the limits (720 x 300 .. 1920 x 800) and
    the 2.4 aspect ratio, and fits inside the asked size where the limits allow. */
juce::Point<int> adjustedWindowSize (int width, int height);

/** Where the design view stands in a window of any size: the largest scale at which it fits whole,
    centred on whole pixels (a host may size the window without keeping the view's proportions). */
struct ViewPlacement
{
    float scale = 1.0f;
    int x = 0, y = 0;
};
ViewPlacement viewPlacement (int width, int height);

enum class Shortcut { none, undo, redo, learnToggle, copySlot };

/** What Ctrl+key does; upper- or lower-case letters alike. Without Ctrl nothing is handled. */
Shortcut shortcutFor (int keyCode, bool ctrl, bool shift);

/** Whether the CLAP window's peer gets a platform scale factor of 1: only under CLAP, only for a
    wrapper component above the editor that has a peer without a factor of its own yet. */
bool shouldPinPeerScale (const juce::String& wrapperName, bool topIsEditor, bool hasPeer, bool peerHasCustomScale);
} // namespace trelm::ui
