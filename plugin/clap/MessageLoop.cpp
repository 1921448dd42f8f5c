// Needs the X11 declarations of the GUI module: include it first, with them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "plugin/clap/MessageLoop.h"

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace trelm::clap
{

bool dispatchPendingMessages()
{
    bool dispatched = juce::dispatchNextMessageOnSystemQueue (true);

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display != nullptr && juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0)
    {
        // The framework's own handler of the connection takes every queued event.
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
        dispatched = true;
    }
    return dispatched;
}

} // namespace trelm::clap
