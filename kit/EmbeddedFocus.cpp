// The framework's own X11 declarations (display, symbols, atoms) come with its module header only
// when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "kit/EmbeddedFocus.h"

#include <unistd.h>

#include <algorithm>
#include <map>

// Drops the X errors of a connection on that connection, so they never reach the host's handler.
// Present when the framework's X11 window system is built with the project's mends.
extern "C" [[gnu::weak]] void trelmKeepErrorsOnConnection (::Display* connection);

namespace juce
{
// Called by the framework's X11 window system, built with the project's mends, as one of its
// windows takes the X focus: the window that had it, and its revert mode.
void trelmFocusTaken (unsigned long window, unsigned long from, int revertTo)
{
    orvu::EmbeddedFocus::focusTaken (window, from, revertTo);
}

// The framework's flag of whether the application is in front, which its X11 window sets only from
// focus events of its own windows. Present when the framework's X11 window is built with the
// project's mends; without them the flag stays the framework's alone.
[[gnu::weak]] void trelmSetForegroundProcess (bool isForeground);
} // namespace juce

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

/** The windows `w` lies in, innermost first, up to the root (not included). */
std::vector<::Window> ancestorsOf (::Display* display, ::Window w)
{
    std::vector<::Window> out;
    ::Window root = 0;
    for (int depth = 0; depth < 64; ++depth)
    {
        const auto parent = parentOf (display, w, root);
        if (parent == 0 || parent == root)
            break;
        out.push_back (w = parent);
    }
    return out;
}

/** True when a window of this process holds `w`: one of the framework's, or one whose top-level
    says this process made it (_NET_WM_PID), as the host's other windows do. */
bool isThisProcesssWindow (::Display* display, ::Window w)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if ((::Window) (juce::pointer_sized_uint) juce::ComponentPeer::getPeer (i)->getNativeHandle() == w)
            return true;

    const auto pid = XWindowSystem::getInstance()->getAtoms().pid;
    ::Window root = 0;
    for (int depth = 0; w != 0 && depth < 64; ++depth)
    {
        juce::XWindowSystemUtilities::GetXProperty prop (display, w, pid, 0, 1, false, XA_CARDINAL);
        if (prop.success && prop.actualFormat == 32 && prop.numItems == 1)
            return (long) *reinterpret_cast<const unsigned long*> (prop.data) == (long) ::getpid();
        const auto parent = parentOf (display, w, root);
        if (parent == root)
            break;
        w = parent;
    }
    return false;
}

::Window nativeWindowOf (const juce::Component& c)
{
    auto* peer = c.isOnDesktop() ? c.getPeer() : nullptr;
    return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

/** True when the display's pointer is over `w` or one of the popups' windows. */
bool pointerIsOver (::Display* display, ::Window w, const std::vector<juce::Component::SafePointer<juce::Component>>& popups)
{
    auto* x = X11Symbols::getInstance();
    const auto over = [&] (::Window target)
    {
        ::Window rootWindow = 0, child = 0;
        int rootX = 0, rootY = 0, atX = 0, atY = 0;
        unsigned int mask = 0;
        XWindowAttributes attributes {};
        return target != 0 && x->xQueryPointer (display, target, &rootWindow, &child, &rootX, &rootY, &atX, &atY, &mask)
               && x->xGetWindowAttributes (display, target, &attributes) != 0
               && atX >= 0 && atY >= 0 && atX < attributes.width && atY < attributes.height;
    };
    return over (w) || std::any_of (popups.begin(), popups.end(), [&] (const auto& m) {
        return m != nullptr && m->isVisible() && over (nativeWindowOf (*m));
    });
}

void setForeground (bool isForeground)
{
    if (juce::trelmSetForegroundProcess != nullptr && juce::Process::isForegroundProcess() != isForeground)
        juce::trelmSetForegroundProcess (isForeground);
}

std::vector<EmbeddedFocus*>& liveInstances()
{
    static std::vector<EmbeddedFocus*> instances;
    return instances;
}
} // namespace

//==================================================================================================
/** A display connection of its own that hears where the X focus goes (the framework's connection
    drops the events of windows that are not its own), and tells the server's time. */
struct EmbeddedFocus::Watch
{
    explicit Watch (EmbeddedFocus& o) : owner (o)
    {
        auto* x = X11Symbols::getInstance();
        display = x->xOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        // The host may destroy the windows this watches before the editor closes.
        if (trelmKeepErrorsOnConnection != nullptr)
            trelmKeepErrorsOnConnection (display);

        XSetWindowAttributes attributes {};
        attributes.event_mask = PropertyChangeMask;
        clock = x->xCreateWindow (display, x->xDefaultRootWindow (display), -1, -1, 1, 1, 0, CopyFromParent,
                                  InputOnly, CopyFromParent, CWEventMask, &attributes);
        clockAtom = x->xInternAtom (display, "_ORVU_FOCUS_CLOCK", False);
        x->xFlush (display);
        // The run loop may still call a callback it took before this went: the callback asks first.
        juce::LinuxEventLoop::registerFdCallback (x->xConnectionNumber (display), [this, weak = std::weak_ptr<bool> (alive)] (int)
        {
            if (! weak.expired())
                drain();
        });
    }

    ~Watch()
    {
        if (display == nullptr)
            return;
        auto* x = X11Symbols::getInstance();
        juce::LinuxEventLoop::unregisterFdCallback (x->xConnectionNumber (display));
        x->xDestroyWindow (display, clock);
        x->xCloseDisplay (display);
    }

    /** Hears these events of a window (NoEventMask stops hearing it). */
    void select (::Window w, long mask)
    {
        if (display == nullptr || w == 0)
            return;
        X11Symbols::getInstance()->xSelectInput (display, w, mask);
        X11Symbols::getInstance()->xFlush (display);
    }

    /** The server's time now, for a focus change that must not undo a newer one; CurrentTime when
        it cannot be read. */
    ::Time now()
    {
        if (display == nullptr)
            return CurrentTime;
        auto* x = X11Symbols::getInstance();
        x->xChangeProperty (display, clock, clockAtom, XA_STRING, 8, PropModeAppend, nullptr, 0);
        x->xSync (display, False);
        XEvent e {};
        ::Time time = CurrentTime;
        while (x->xCheckTypedWindowEvent (display, clock, PropertyNotify, &e))
            time = e.xproperty.time;
        return time;
    }

    /** Reads what the requests made on this connection outside drain read into its queue: the
        connection's file no longer tells of them, so the run loop would not call drain for them. */
    void drainQueued()
    {
        if (display != nullptr && X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0)
            drain();
    }

    /** Reads what came; when the focus moved, the owner follows it. */
    void drain()
    {
        if (display == nullptr)
            return;
        auto* x = X11Symbols::getInstance();
        for (int round = 0; round < 8; ++round)
        {
            bool moved = false, reparented = false;
            while (x->xPending (display) > 0)
            {
                XEvent e {};
                x->xNextEvent (display, &e);
                moved = moved || e.type == FocusIn || e.type == FocusOut;
                reparented = reparented || e.type == ReparentNotify;
            }
            if (reparented)
            {
                // The window or one it lies in has moved: where it sits is read again, soon (this
                // connection may go with it).
                owner.peerWindow = 0;
                owner.triggerAsyncUpdate();
            }
            if (! moved)
                return;
            owner.followFocus();
        }
    }

    EmbeddedFocus& owner;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    ::Display* display = nullptr;
    ::Window clock = 0;
    Atom clockAtom = None;
};

//==================================================================================================
EmbeddedFocus::EmbeddedFocus (juce::Component& r) : root (r)
{
    // The presses of the window and of its popups (see adopt), not the desktop's: a global mouse
    // listener keeps the framework asking the display where the pointer is, ten to fifty times a
    // second, for as long as it is registered, the window hidden or not.
    root.addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    liveInstances().push_back (this);
}

EmbeddedFocus::~EmbeddedFocus()
{
    cancelPendingUpdate();
    auto& instances = liveInstances();
    instances.erase (std::remove (instances.begin(), instances.end(), this), instances.end());
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    root.removeMouseListener (this);
    for (auto& popup : popups)
        if (popup != nullptr)
        {
            popup->removeComponentListener (this);
            popup->removeMouseListener (this);
        }

    // A window that goes while it holds the X focus would leave the host with none.
    if (auto* display = frameworkDisplay(); display != nullptr && window != 0)
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        ::Window focus = 0;
        int revert = 0;
        X11Symbols::getInstance()->xGetInputFocus (display, &focus, &revert);
        if (focus == window)
        {
            X11Symbols::getInstance()->xSetInputFocus (display, hostFocus != 0 ? hostFocus : hostWindow,
                                                        hostFocus != 0 ? hostRevert : RevertToParent,
                                                        watch != nullptr ? watch->now() : CurrentTime);
            X11Symbols::getInstance()->xFlush (display);
        }
    }
}

bool EmbeddedFocus::isTypingTarget (const juce::Component* c)
{
    const auto* editor = dynamic_cast<const juce::TextEditor*> (c);
    return editor != nullptr && ! editor->isReadOnly() && editor->isEnabled() && editor->isShowing();
}

void EmbeddedFocus::focusTaken (unsigned long taker, unsigned long from, int revertTo)
{
    for (auto* instance : liveInstances())
        instance->focusLeaves (taker, from, revertTo);
}

void EmbeddedFocus::focusLeaves (unsigned long taker, unsigned long from, int revertTo)
{
    if (window == 0 || hostWindow == 0 || watch == nullptr || watch->display == nullptr
        || from == None || from == PointerRoot || from == window)
        return;
    const auto isPopup = [this] (unsigned long w) {
        return std::any_of (popups.begin(), popups.end(), [w] (const auto& m) { return m != nullptr && nativeWindowOf (*m) == w; });
    };
    if ((taker != window && ! isPopup (taker)) || isPopup (from) || ! isWithin (watch->display, from, hostWindow))
        return;
    // The host's window that had the keyboard as this window takes it, whether or not the focus
    // events of the host's move there have been read yet: this is where the keyboard goes back.
    hostFocus = from;
    hostRevert = revertTo;
    listen();
}

void EmbeddedFocus::popupOpened (juce::Component& popup)
{
    for (auto* instance : liveInstances())
        if (instance->window != 0 && instance->owns (popup))
        {
            instance->adopt (popup);
            return;
        }
}

bool EmbeddedFocus::owns (juce::Component& popup) const
{
    return root.isParentOf (&popup) || &popup.getLookAndFeel() == &root.getLookAndFeel();
}

void EmbeddedFocus::adopt (juce::Component& popup)
{
    popups.erase (std::remove (popups.begin(), popups.end(), nullptr), popups.end());
    if (! popupOpen())
    {
        focusBeforePopups = hostFocus;
        revertBeforePopups = hostRevert;
    }
    hadPopups = true;
    popups.emplace_back (&popup);
    popup.addComponentListener (this);
    popup.addMouseListener (this, true); // its presses, as the window's
    // A press takes the X focus to the popup's window and the focus then moves on: the framework
    // would take every such move for the application going to the background, which closes a
    // menu, and for the dialog losing the keyboard, which takes it from the dialog's field.
    quiet (nativeWindowOf (popup));
    triggerAsyncUpdate();
}

void EmbeddedFocus::clicked()
{
    triggerAsyncUpdate();

    // The window manager's and the host's answers to a click (the focus given to the host's window,
    // then moved on by the host) may come after the click has been handled and after the focus
    // events that tell of them have been read: looked at once more when they have come, while the
    // pointer is still over this window or one of its popups.
    lookAgain.callAfter (300, [this]
    {
        if (window == 0 || watch == nullptr || watch->display == nullptr)
            return;
        if (pointerIsOver (watch->display, window, popups))
            reconcile();
        else
            watch->drainQueued();
    });
}

void EmbeddedFocus::componentBeingDeleted (juce::Component& c)
{
    c.removeComponentListener (this);
    c.removeMouseListener (this);
    popupsChanged();
}

void EmbeddedFocus::popupsChanged()
{
    triggerAsyncUpdate();
    // Asked once the popup has gone from the list (a deleted one is still in it now).
    afterPopups.callAfter (0, [this] {
        if (hadPopups && ! popupOpen())
        {
            hadPopups = false;
            giveBack.callAfter (300, [this] { giveBackAfterPopups(); });
        }
    });
}

void EmbeddedFocus::giveBackAfterPopups()
{
    auto* display = frameworkDisplay();
    if (window == 0 || display == nullptr || watch == nullptr || watch->display == nullptr)
        return;
    const auto handBack = [&]
    {
        if (focusBeforePopups == 0 || popupOpen() || ! pointerIsOver (watch->display, window, popups))
            return;
        ::Window focus = 0;
        int revert = 0;
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        X11Symbols::getInstance()->xGetInputFocus (display, &focus, &revert);
        if (focus == focusBeforePopups || focus == window || ! isWithin (display, focus, hostWindow)
            || ! isWithin (display, focusBeforePopups, hostWindow))
            return;
        X11Symbols::getInstance()->xSetInputFocus (display, focusBeforePopups, revertBeforePopups, watch->now());
        X11Symbols::getInstance()->xFlush (display);
    };
    handBack();
    watch->drainQueued();
}

bool EmbeddedFocus::popupOpen() const
{
    return std::any_of (popups.begin(), popups.end(), [] (const auto& m) { return m != nullptr && m->isVisible(); });
}

void EmbeddedFocus::quiet (unsigned long w)
{
    auto* display = frameworkDisplay();
    if (w == 0 || display == nullptr)
        return;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    if (X11Symbols::getInstance()->xGetWindowAttributes (display, w, &attributes) == 0)
        return;
    X11Symbols::getInstance()->xSelectInput (display, w, attributes.your_event_mask & ~FocusChangeMask);
    X11Symbols::getInstance()->xFlush (display);
}

void EmbeddedFocus::peerChanged()
{
    auto* top = root.getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;
    auto* display = frameworkDisplay();
    const auto handle = peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    peerWindow = handle;

    ::Window embedded = 0, host = 0;
    if (handle != 0 && display != nullptr)
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        ::Window rootWindow = 0;
        const auto parent = parentOf (display, handle, rootWindow);
        if (parent != 0 && parent != rootWindow)
        {
            embedded = handle;
            host = hostTopLevel (display, handle);
        }
    }
    if (embedded == window && host == hostWindow)
    {
        if (watch != nullptr && window != 0)
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            ancestors = ancestorsOf (display, window);
        }
        listen();
        return;
    }

    window = embedded;
    hostWindow = host;
    hostFocus = 0;
    if (window == 0)
    {
        // Closing the watch's connection ends all it listened to. Asking the server to stop
        // listening to the host's windows could name one the host has destroyed already (hosts
        // destroy their frame before they close the editor), and Xlib hands that error to the
        // process's one handler, which in a host may end the process.
        ancestors.clear();
        watch.reset();
        listening.clear();
        return;
    }

    // The framework would hand the keyboard focus back to whichever component had it before every
    // focus change the host or the window manager makes: it no longer hears of them.
    quiet (window);
    if (watch == nullptr)
        watch = std::make_unique<Watch> (*this);
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        ancestors = ancestorsOf (display, window);
    }
    listen();
    followFocus();
}

void EmbeddedFocus::listen()
{
    if (watch == nullptr)
        return;
    // Where the focus goes in the window, the host's window and the host's focused window; and any
    // move of the window or of one it lies in, as a host that builds its frame around an embedded
    // window after the window is made (the host's window is then another).
    std::map<unsigned long, long> masks;
    for (const auto w : ancestors)
        masks[w] |= StructureNotifyMask;
    for (const auto w : { window, hostWindow, hostFocus })
        if (w != 0)
            masks[w] |= FocusChangeMask;
    if (window != 0)
        masks[window] |= StructureNotifyMask;

    // A window no longer of interest keeps what it was asked for until the connection closes (it
    // may be gone already, see above); its events are read and change nothing.
    for (const auto& [w, mask] : listening)
        if (masks.count (w) == 0)
            masks[w] = mask;
    for (const auto& [w, mask] : masks)
        if (auto was = listening.find (w); was == listening.end() || was->second != mask)
            watch->select (w, mask);
    listening = std::move (masks);
}

void EmbeddedFocus::followFocus()
{
    if (watch == nullptr || watch->display == nullptr || window == 0)
        return;
    auto* display = watch->display;
    ::Window focus = 0;
    int revert = 0;
    X11Symbols::getInstance()->xGetInputFocus (display, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return;

    const bool inHost = focus != window && hostWindow != 0 && isWithin (display, focus, hostWindow);
    if (inHost && focus != hostFocus)
    {
        // The host moved its keyboard: this is where it goes back to. Its leaving that window is
        // heard too, wherever it goes.
        hostFocus = focus;
        listen();
    }
    if (inHost)
        hostRevert = revert;

    // A click-to-focus window manager answers a click in this window by giving the focus to the
    // host's window, often after the click has been handled here, and one may give it to another
    // window of the host when a dialog of this window shows: while the pointer is still over this
    // window or one of its popups, the field or popup that had the keyboard gets it back. A click
    // elsewhere in the host leaves the keyboard there.
    const bool inProcess = focus == window || inHost || isThisProcesssWindow (display, focus);
    if (inProcess && focus != window && pointerIsOver (display, window, popups))
        triggerAsyncUpdate();

    setForeground (inProcess);
}

void EmbeddedFocus::reconcile()
{
    // Where the window sits is read again only when it may have changed: every press and release
    // comes here.
    auto* top = root.getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;
    if (peer == nullptr)
        return;
    if ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle() != peerWindow || window == 0)
        peerChanged();
    auto* display = frameworkDisplay();
    if (window == 0 || display == nullptr)
        return;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const bool typing = isTypingTarget (focused) && root.isParentOf (focused);
    const bool wanted = typing || popupOpen();

    ::Window focus = 0;
    int revert = 0;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        X11Symbols::getInstance()->xGetInputFocus (display, &focus, &revert);
    }
    const bool onPopup = focus != 0 && std::any_of (popups.begin(), popups.end(), [focus] (const auto& m) {
        return m != nullptr && nativeWindowOf (*m) == focus;
    });
    const bool holding = focus == window || onPopup;

    // The keyboard is never taken from another application: a menu left open there closes itself.
    // Where the focus is now decides, as the watch may not have read its move yet (the host's
    // thread was busy, and this window's timers came first).
    bool inFront = holding || juce::Process::isForegroundProcess();
    if (wanted && ! holding && focus != None && focus != PointerRoot && watch != nullptr && watch->display != nullptr)
    {
        inFront = isWithin (watch->display, focus, hostWindow) || isThisProcesssWindow (watch->display, focus);
        setForeground (inFront);
    }

    ::Window target = 0;
    int targetRevert = RevertToParent;
    if (wanted && focus != window && inFront)
    {
        // A menu's window takes no keys: they go to this one, which passes them on to the menu, or
        // to the field of a dialog that has the keyboard focus.
        if (! holding && focus != None && focus != PointerRoot)
        {
            hostFocus = focus;
            hostRevert = revert;
        }
        target = window;
    }
    else if (! wanted && holding)
    {
        target = hostFocus != 0 ? hostFocus : hostWindow;
        targetRevert = hostFocus != 0 ? hostRevert : RevertToParent;
    }

    if (target != 0)
    {
        const auto time = watch != nullptr ? watch->now() : CurrentTime;
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        X11Symbols::getInstance()->xSetInputFocus (display, target, targetRevert, time);
        X11Symbols::getInstance()->xFlush (display);
    }
    if (watch != nullptr)
        watch->drainQueued();
}
} // namespace orvu
