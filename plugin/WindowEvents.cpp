// Needs the X11 declarations of the GUI module: include it first, with them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "plugin/WindowEvents.h"

namespace trelm
{
bool takeQueuedWindowEvents()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr || juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) <= 0)
        return false;
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
    return true;
}
} // namespace trelm

// For the framework's VST3 wrapper, built with the project's mends: after each run loop callback.
extern "C" void trelmTakeQueuedWindowEvents()
{
    trelm::takeQueuedWindowEvents();
}
