#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvu
{
/** Keyboard focus for a window embedded in a host's window (X11).

    The host owns the keyboard: its shortcuts (the space bar starting playback) must reach it while
    the user is not typing into the window. So the embedded window holds the X input focus only while
    one of its text fields has the keyboard focus, and hands it back to the host's window as soon as
    none has.

    The framework on its own gets both halves wrong in a host. Every click makes it take the X focus,
    whatever was clicked, and the window manager's click-to-focus moves the X focus away and back on
    each click: the framework sees that as the window losing and regaining the focus and gives the
    keyboard focus back to the component that had it before the click, so a clicked text field never
    keeps it. This class takes the window's focus-change events away from the framework (it keeps the
    keyboard focus where the user put it) and decides about the X focus itself, after every press and
    release and every change of the focused component.

    Does nothing for a window that is not embedded (a top-level window of its own). Message thread only. */
class EmbeddedFocus : private juce::MouseListener,
                      private juce::FocusChangeListener,
                      private juce::AsyncUpdater
{
public:
    /** Watches the presses inside `root` (the plug-in's editor) and the process's focus changes. */
    explicit EmbeddedFocus (juce::Component& root);
    ~EmbeddedFocus() override;

    /** Call when `root` may have moved to another window peer (its parent hierarchy changed). */
    void peerChanged();

    /** True when `c` is a text field that takes typing: an enabled, editable, showing text editor. */
    static bool isTypingTarget (const juce::Component* c);

private:
    void mouseDown (const juce::MouseEvent&) override { triggerAsyncUpdate(); }
    void mouseUp (const juce::MouseEvent&) override { triggerAsyncUpdate(); }
    void globalFocusChanged (juce::Component*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { reconcile(); }

    /** Takes or gives back the X focus as the focused component asks. */
    void reconcile();
    unsigned long embeddedWindow() const;

    juce::Component& root;
    unsigned long quietWindow = 0; // the window whose focus-change events the framework no longer gets

    JUCE_DECLARE_NON_COPYABLE (EmbeddedFocus)
};
} // namespace orvu
