#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "kit/OneShot.h"

#include <map>
#include <memory>
#include <vector>

namespace orvu
{
/** Keyboard focus for a window embedded in a host's window (X11).

    The host owns the keyboard: its shortcuts (the space bar starting playback) must reach it while
    the user is not typing into the window. So the embedded window holds the X input focus only while
    one of its text fields has the keyboard focus or one of its menus or dialogs is open (Escape, the
    arrows and Return belong to them, and the keys this window gets go on to the dialog's field that
    has the keyboard focus), and hands it back to the window of the host that had it before, with
    the revert mode it had, as soon as neither holds.

    The framework on its own gets this wrong in a host. Every click makes it take the X focus,
    whatever was clicked, a menu's window included, and the window manager's click-to-focus moves the
    X focus away and back on each click: the framework sees that as the window losing and regaining
    the focus and gives the keyboard focus back to the component that had it before the click, so a
    clicked text field never keeps it; and each time the focus leaves one of its menus' windows it
    takes the whole application to be in the background, which closes the menu. This class takes the
    focus-change events of the window and of its menus' and dialogs' windows away from the framework and decides
    about the X focus itself, after every press and release, every change of the focused component
    and every menu or dialog that opens or closes. What the framework still needs to know, whether the
    application is in front, this class tells it: it follows where the X focus goes on a display
    connection of its own, and the application is in the background while the focus is in a window
    of another process.

    Does nothing for a window that is not embedded (a top-level window of its own). Message thread only. */
class EmbeddedFocus : private juce::MouseListener,
                      private juce::FocusChangeListener,
                      private juce::ComponentListener,
                      private juce::AsyncUpdater
{
public:
    /** Watches the presses in root and in the popups it adopts, and the process's focus changes. */
    explicit EmbeddedFocus (juce::Component& root);
    ~EmbeddedFocus() override;

    /** Call when `root` may have moved to another window peer (its parent hierarchy changed). */
    void peerChanged();

    /** True when `c` is a text field that takes typing: an enabled, editable, showing text editor. */
    static bool isTypingTarget (const juce::Component* c);

    /** Tells the window whose menu or dialog this is (the one whose look-and-feel it has, or that
        holds it) that it is about to show. The kit's menu look calls it for every menu, the kit's
        dialogs for every dialog. */
    static void popupOpened (juce::Component& popup);

    /** Called as the framework's window `window` takes the X focus from `from`, whose revert mode
        was `revertTo` (the framework's X11 window system, built with the project's mends). */
    static void focusTaken (unsigned long window, unsigned long from, int revertTo);

private:
    void focusLeaves (unsigned long window, unsigned long from, int revertTo);
    void mouseDown (const juce::MouseEvent&) override { clicked(); }
    void mouseUp (const juce::MouseEvent&) override { clicked(); }
    void clicked();
    void globalFocusChanged (juce::Component*) override { triggerAsyncUpdate(); }
    void componentVisibilityChanged (juce::Component&) override { popupsChanged(); }
    void componentBeingDeleted (juce::Component&) override;
    void handleAsyncUpdate() override { reconcile(); }

    void popupsChanged();
    /** When the last popup has gone: the host's window that had the keyboard before the first one
        showed gets it back, when the window manager has given it to another window of the host
        (as it does when a dialog's window goes) while the pointer is still over this window. */
    void giveBackAfterPopups();
    bool owns (juce::Component& popup) const;
    void adopt (juce::Component& popup);
    bool popupOpen() const;

    /** Takes or gives back the X focus as the focused component and the open menus and dialogs ask. */
    void reconcile();
    /** Where the X focus is now: whether the application is in front, and the host's window that
        has it. Called whenever the watched windows gain or lose the focus. */
    void followFocus();
    void quiet (unsigned long window);
    /** Hears the focus changes and moves of the windows that matter now, on the watch's connection. */
    void listen();

    struct Watch;

    juce::Component& root;
    unsigned long peerWindow = 0;   // the window of the peer `root` was last seen on
    unsigned long window = 0;       // the embedded window, 0 while not embedded
    unsigned long hostWindow = 0;   // the host's top-level window around it
    unsigned long hostFocus = 0;    // the window of the host that had the X focus, and its revert mode
    int hostRevert = 0;
    unsigned long focusBeforePopups = 0; // the host's window that had the X focus as the first popup showed
    int revertBeforePopups = 0;
    bool hadPopups = false;
    std::vector<unsigned long> ancestors;     // the windows the embedded window lies in
    std::map<unsigned long, long> listening;  // the event masks the watch has chosen, by window
    std::vector<juce::Component::SafePointer<juce::Component>> popups; // menus and dialogs shown
    std::unique_ptr<Watch> watch;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true); // for checks that run later
    OneShot lookAgain; // the look once more after a click
    OneShot afterPopups, giveBack; // the look when the last popup has gone, and once more after the window manager

    JUCE_DECLARE_NON_COPYABLE (EmbeddedFocus)
};
} // namespace orvu
