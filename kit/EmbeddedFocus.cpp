// The framework's own X11 declarations (display, symbols, atoms) come with its module header only
// when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "kit/EmbeddedFocus.h"

namespace orvu
{
namespace
{
using juce::X11Symbols;
using juce::XWindowSystem;

::Display* frameworkDisplay()
{
    auto* system = XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

/** The parent of a window; 0 when it cannot be read. */
::Window parentOf (::Display* display, ::Window w, ::Window& root)
{
    ::Window parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (X11Symbols::getInstance()->xQueryTree (display, w, &root, &parent, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        X11Symbols::getInstance()->xFree (children);
    return parent;
}

/** True when `w` is `inside` or lies within it. */
bool isWithin (::Display* display, ::Window w, ::Window inside)
{
    ::Window root = 0;
    for (int depth = 0; w != 0 && depth < 64; ++depth)
    {
        if (w == inside)
            return true;
        const auto parent = parentOf (display, w, root);
        if (parent == root)
            return false;
        w = parent;
    }
    return false;
}

bool hasProperty (::Display* display, ::Window w, Atom property)
{
    juce::XWindowSystemUtilities::GetXProperty prop (display, w, property, 0, 1, false, AnyPropertyType);
    return prop.success && prop.actualType != None;
}

/** The host's top-level window around `w`: the nearest ancestor a window manager manages (it has
    WM_STATE), else the outermost one below the root. 0 when `w` has no parent window. */
::Window hostTopLevel (::Display* display, ::Window w)
{
    const auto wmState = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "WM_STATE");
    ::Window root = 0, outermost = 0;
    for (int depth = 0; depth < 64; ++depth)
    {
        const auto parent = parentOf (display, w, root);
        if (parent == 0 || parent == root)
            break;
        if (wmState != None && hasProperty (display, parent, wmState))
            return parent;
        outermost = w = parent;
    }
    return outermost;
}

bool takesFocusMessages (::Display* display, ::Window w)
{
    const auto& atoms = XWindowSystem::getInstance()->getAtoms();
    juce::XWindowSystemUtilities::GetXProperty prop (display, w, atoms.protocols, 0, 16, false, XA_ATOM);
    if (! prop.success || prop.actualFormat != 32 || prop.data == nullptr)
        return false;
    const auto* list = reinterpret_cast<const unsigned long*> (prop.data);
    for (unsigned long i = 0; i < prop.numItems; ++i)
        if (list[i] == atoms.protocolList[juce::XWindowSystemUtilities::Atoms::TAKE_FOCUS])
            return true;
    return false;
}

/** Gives the X focus to the host's window as a window manager does: the window itself, and, when
    it asks for it, a WM_TAKE_FOCUS message so that the host puts the focus where it keeps it. */
void giveFocusToHost (::Display* display, ::Window embedded)
{
    const auto host = hostTopLevel (display, embedded);
    if (host == 0)
        return;
    auto* x = X11Symbols::getInstance();
    x->xSetInputFocus (display, host, RevertToParent, CurrentTime);
    if (takesFocusMessages (display, host))
    {
        const auto& atoms = XWindowSystem::getInstance()->getAtoms();
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = host;
        e.xclient.message_type = atoms.protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long) atoms.protocolList[juce::XWindowSystemUtilities::Atoms::TAKE_FOCUS];
        e.xclient.data.l[1] = CurrentTime;
        x->xSendEvent (display, host, False, NoEventMask, &e);
    }
    x->xFlush (display);
}
} // namespace

EmbeddedFocus::EmbeddedFocus (juce::Component& r) : root (r)
{
    root.addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

EmbeddedFocus::~EmbeddedFocus()
{
    cancelPendingUpdate();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    root.removeMouseListener (this);

    // A window that goes while it holds the X focus would leave the host with none.
    if (const auto window = embeddedWindow())
        if (auto* display = frameworkDisplay())
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            ::Window focus = 0;
            int revert = 0;
            X11Symbols::getInstance()->xGetInputFocus (display, &focus, &revert);
            if (focus != 0 && isWithin (display, focus, window))
                giveFocusToHost (display, window);
        }
}

bool EmbeddedFocus::isTypingTarget (const juce::Component* c)
{
    const auto* editor = dynamic_cast<const juce::TextEditor*> (c);
    return editor != nullptr && ! editor->isReadOnly() && editor->isEnabled() && editor->isShowing();
}

unsigned long EmbeddedFocus::embeddedWindow() const
{
    auto* top = root.getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;
    auto* display = frameworkDisplay();
    if (peer == nullptr || display == nullptr)
        return 0;
    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window rootWindow = 0;
    const auto parent = parentOf (display, window, rootWindow);
    return parent != 0 && parent != rootWindow ? window : 0;
}

void EmbeddedFocus::peerChanged()
{
    const auto window = embeddedWindow();
    auto* display = frameworkDisplay();
    if (window == 0 || window == quietWindow || display == nullptr)
        return;

    // The framework would hand the keyboard focus back to whichever component had it before every
    // focus change the host or the window manager makes: it no longer hears of them.
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    if (X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes) == 0)
        return;
    X11Symbols::getInstance()->xSelectInput (display, window, attributes.your_event_mask & ~FocusChangeMask);
    X11Symbols::getInstance()->xFlush (display);
    quietWindow = window;
}

void EmbeddedFocus::reconcile()
{
    peerChanged();
    const auto window = embeddedWindow();
    auto* display = frameworkDisplay();
    if (window == 0 || display == nullptr)
        return;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const bool typing = isTypingTarget (focused) && root.isParentOf (focused);

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window focus = 0;
    int revert = 0;
    X11Symbols::getInstance()->xGetInputFocus (display, &focus, &revert);
    const bool holding = focus != 0 && focus != PointerRoot && isWithin (display, focus, window);

    if (typing && ! holding)
    {
        X11Symbols::getInstance()->xSetInputFocus (display, window, RevertToParent, CurrentTime);
        X11Symbols::getInstance()->xFlush (display);
    }
    else if (! typing && holding)
    {
        giveFocusToHost (display, window);
    }
}
} // namespace orvu
