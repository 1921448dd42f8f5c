#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trelm::ui
{
/** True when the component is in a window on the display that cannot be seen: the component or an
    ancestor is hidden, or the window or one of its ancestors in the window system is unmapped (a host
    that hides a plug-in's window instead of closing it). False for a component in no window: it
    paints only into pictures. One round trip to the display server: call it now and then. */
bool hiddenOnDisplay (const juce::Component& component);
} // namespace trelm::ui
