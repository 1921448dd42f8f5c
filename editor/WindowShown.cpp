// Needs the X11 declarations of the GUI module: include it first, with them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/WindowShown.h"

namespace juce
{
// Present when the framework's X11 window is built with the project's mends.
[[gnu::weak]] void trelmSetRefreshSpacing (ComponentPeer& peer, ComponentPeer::VBlankListener& listener, int shortestMs);
} // namespace juce

namespace trelm::ui
{
void paceRefresh (juce::ComponentPeer& peer, juce::ComponentPeer::VBlankListener& listener, int shortestMs)
{
    if (juce::trelmSetRefreshSpacing != nullptr)
        juce::trelmSetRefreshSpacing (peer, listener, shortestMs);
}

bool hiddenOnDisplay (const juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;
    if (! component.isShowing())
        return true;

    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    // The framework knows of its own windows only; the host may unmap any window above ours. The
    // map state is viewable only when the window and every ancestor are mapped.
    XWindowAttributes attributes {};
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (juce::X11Symbols::getInstance()->xGetWindowAttributes (
                display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(), &attributes)
            == 0)
            return false; // not known to the server (yet): paint as before
    }
    return attributes.map_state != IsViewable;
}
} // namespace trelm::ui
