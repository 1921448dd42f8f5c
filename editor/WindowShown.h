#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trelm::ui
{
/** True when the component is in a window on the display that cannot be seen: the component or an
    ancestor is hidden, or the window or one of its ancestors in the window system is unmapped (a host
    that hides a plug-in's window instead of closing it). False for a component in no window: it
    paints only into pictures. One round trip to the display server: call it now and then. */
bool hiddenOnDisplay (const juce::Component& component);

/** Tells the window's refresh clock that the listener steps no more often than every shortestMs, so
    that while nothing else is to be painted it ticks only as often as the listener can use (0: at
    every refresh again). Does nothing where the framework's window cannot be told. */
void paceRefresh (juce::ComponentPeer& peer, juce::ComponentPeer::VBlankListener& listener, int shortestMs);
} // namespace trelm::ui
