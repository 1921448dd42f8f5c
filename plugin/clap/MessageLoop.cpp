// Needs the X11 declarations of the GUI module: include it first, with them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/clap/MessageLoop.h"
#include "plugin/WindowEvents.h"

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace trelm::clap
{

bool dispatchPendingMessages()
{
    bool dispatched = juce::dispatchNextMessageOnSystemQueue (true);

    juce::XWindowSystem::getInstance(); // the connection opens on the first turn, as it always did
    return takeQueuedWindowEvents() || dispatched;
}

} // namespace trelm::clap
