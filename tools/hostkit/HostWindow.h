#pragma once

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace trelm::hostkit
{

/** A host's top-level X11 window for embedding a plug-in's editor, on the host's own display
    connection. Link X11. Main thread only. */
class HostWindow
{
public:
    HostWindow (int width, int height, int x = 0, int y = 0)
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        const int screen = DefaultScreen (display);
        window = XCreateSimpleWindow (display, RootWindow (display, screen), x, y, (unsigned) width, (unsigned) height,
                                      0, BlackPixel (display, screen), BlackPixel (display, screen));
        XMapWindow (display, window);
        XSync (display, False);
    }

    /** Reads and drives a window someone else owns (for example a framework window), on a
        display connection of its own; the window is left alone on destruction. */
    static std::unique_ptr<HostWindow> attach (unsigned long existing)
    {
        std::unique_ptr<HostWindow> w (new HostWindow());
        w->display = XOpenDisplay (nullptr);
        w->window = existing;
        w->owned = false;
        return w;
    }

    ~HostWindow()
    {
        if (display == nullptr)
            return;
        if (window != 0 && owned)
            XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    bool isOpen() const noexcept { return window != 0; }
    unsigned long id() const noexcept { return window; }
    Display* connection() const noexcept { return display; }

    /** Maps or unmaps the window, as a host hides a plug-in's window without closing it. */
    void setMapped (bool mapped)
    {
        if (mapped)
            XMapWindow (display, window);
        else
            XUnmapWindow (display, window);
        XSync (display, False);
    }

    /** Destroys the window now (an attached one too), with the plug-in's windows still in it, as a
        host may before it tells the plug-in to close. */
    void destroy()
    {
        if (window != 0)
            XDestroyWindow (display, window);
        XSync (display, False);
        window = 0;
    }

    void resize (int width, int height)
    {
        XResizeWindow (display, window, (unsigned) width, (unsigned) height);
        XSync (display, False);
    }

    /** The windows the plug-in put into this one. */
    std::vector<Window> children() const
    {
        std::vector<Window> out;
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        if (XQueryTree (display, window, &root, &parent, &list, &count) != 0 && list != nullptr)
        {
            out.assign (list, list + count);
            XFree (list);
        }
        return out;
    }

    /** The innermost window along the first children (the embedded plug-in's own); 0 when none. */
    Window innermost() const
    {
        Window current = window, found = 0;
        for (int depth = 0; depth < 8; ++depth)
        {
            Window root = 0, parent = 0, *list = nullptr;
            unsigned count = 0;
            if (XQueryTree (display, current, &root, &parent, &list, &count) == 0 || list == nullptr || count == 0)
                break;
            current = found = list[0];
            XFree (list);
        }
        return found;
    }

    /** Size of a window on this display; {0, 0} when it cannot be read. */
    std::pair<int, int> sizeOf (Window w) const
    {
        XWindowAttributes a {};
        if (XGetWindowAttributes (display, w, &a) == 0)
            return { 0, 0 };
        return { a.width, a.height };
    }

    /** The pixels of this window (or of one inside it) as 0xRRGGBB rows; empty when they cannot be
        read. A child of another depth must be read on its own. */
    std::vector<uint32_t> pixels (int& width, int& height, Window which = 0) const
    {
        const Window target = which != 0 ? which : window;
        const auto size = sizeOf (target);
        width = size.first;
        height = size.second;
        return read (target, 0, 0, width, height);
    }

    /** A top-level window of the display: a child of the root. */
    struct TopWindow
    {
        Window id = 0;
        int x = 0, y = 0, width = 0, height = 0;
        bool overrideRedirect = false; // menus, tooltips and other windows a window manager leaves alone
    };

    /** The mapped top-level windows of the display, bottom to top. */
    std::vector<TopWindow> mappedTopWindows() const
    {
        std::vector<TopWindow> out;
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &list, &count) == 0 || list == nullptr)
            return out;
        for (unsigned i = 0; i < count; ++i)
        {
            XWindowAttributes a {};
            if (XGetWindowAttributes (display, list[i], &a) != 0 && a.map_state == IsViewable)
                out.push_back ({ list[i], a.x, a.y, a.width, a.height, a.override_redirect != 0 });
        }
        XFree (list);
        return out;
    }

    /** Where a window's top-left corner lies on the screen. */
    std::pair<int, int> screenOrigin (Window w) const
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (display, w, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        return { x, y };
    }

    /** What the screen shows in an area (windows on top included), as 0xRRGGBB rows; empty when the
        area cannot be read. */
    std::vector<uint32_t> screenPixels (int x, int y, int width, int height) const
    {
        return read (DefaultRootWindow (display), x, y, width, height);
    }

    /** A left-button drag inside a window, as the window system would deliver it. */
    void drag (Window target, int x0, int y0, int x1, int y1)
    {
        sendPointer (target, ButtonPress, x0, y0, 0);
        sendPointer (target, MotionNotify, (x0 + x1) / 2, (y0 + y1) / 2, Button1Mask);
        sendPointer (target, MotionNotify, x1, y1, Button1Mask);
        sendPointer (target, ButtonRelease, x1, y1, Button1Mask);
    }

    /** A left-button click inside a window: a press and a release in place. */
    void click (Window target, int x, int y)
    {
        sendPointer (target, ButtonPress, x, y, 0);
        sendPointer (target, ButtonRelease, x, y, Button1Mask);
    }

    /** Moves the display's pointer to a point of the screen, as a user's hand does. */
    void movePointer (int x, int y)
    {
        XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, x, y);
        XSync (display, False);
    }

    /** Moves the display's pointer to the screen's bottom-right corner, away from any window, so
        nothing under it shows a hover state. */
    void parkPointer()
    {
        const Window root = DefaultRootWindow (display);
        XWarpPointer (display, None, root, 0, 0, 0, 0, DisplayWidth (display, DefaultScreen (display)) - 1,
                      DisplayHeight (display, DefaultScreen (display)) - 1);
        XSync (display, False);
    }

    /** Types a key with Ctrl held through the X test extension, as a keyboard would, into the window
        given the input focus first. */
    bool typeWithControl (Window target, unsigned long keySym)
    {
        focus (target);
        return pressKey (keySym, true);
    }

    /** A key pressed and released on the keyboard (the X test extension), Ctrl held when asked: it
        goes wherever the display sends keys now. False when the display has no such key. */
    bool pressKey (unsigned long keySym, bool withControl = false)
    {
        const auto key = XKeysymToKeycode (display, (KeySym) keySym);
        if (key == 0)
            return false;
        // A keysym the key gives only with Shift (capitals, punctuation) is typed with Shift.
        const bool shifted = XkbKeycodeToKeysym (display, key, 0, 0) != (KeySym) keySym;
        const auto ctrl = XKeysymToKeycode (display, XK_Control_L), shift = XKeysymToKeycode (display, XK_Shift_L);
        if (withControl)
            XTestFakeKeyEvent (display, ctrl, True, 0);
        if (shifted)
            XTestFakeKeyEvent (display, shift, True, 0);
        XTestFakeKeyEvent (display, key, True, 0);
        XTestFakeKeyEvent (display, key, False, 0);
        if (shifted)
            XTestFakeKeyEvent (display, shift, False, 0);
        if (withControl)
            XTestFakeKeyEvent (display, ctrl, False, 0);
        XSync (display, False);
        return true;
    }

    /** Types text on the keyboard, character by character (Latin-1). */
    bool typeText (const char* text)
    {
        for (auto* c = text; *c != 0; ++c)
            if (! pressKey ((unsigned long) (unsigned char) *c))
                return false;
        return true;
    }

    /** A left click with the display's own pointer at a point of the screen (the X test extension):
        it goes to whichever window is there, as a user's click does. */
    void pointerClick (int x, int y)
    {
        XTestFakeMotionEvent (display, -1, x, y, 0);
        XTestFakeButtonEvent (display, 1, True, 0);
        XTestFakeButtonEvent (display, 1, False, 0);
        XSync (display, False);
    }

    /** The window that has the display's input focus now. */
    Window focusOwner() const
    {
        Window w = 0;
        int revert = 0;
        XGetInputFocus (display, &w, &revert);
        return w;
    }

    /** True when `w` is `outer` or lies inside it. */
    bool isInside (Window w, Window outer) const
    {
        for (int depth = 0; w != 0 && depth < 64; ++depth)
        {
            if (w == outer)
                return true;
            Window root = 0, parent = 0, *list = nullptr;
            unsigned count = 0;
            if (XQueryTree (display, w, &root, &parent, &list, &count) == 0)
                return false;
            if (list != nullptr)
                XFree (list);
            if (parent == root)
                return false;
            w = parent;
        }
        return false;
    }

    /** From now on, keys this window gets are kept for `takeKeyPress` (on this display connection,
        beside whoever else listens). */
    void listenForKeys()
    {
        XWindowAttributes a {};
        XGetWindowAttributes (display, window, &a);
        XSelectInput (display, window, a.your_event_mask | KeyPressMask);
        XSync (display, False);
    }

    /** Takes the next key press this window got since `listenForKeys`; the key's symbol, 0 when none. */
    unsigned long takeKeyPress()
    {
        XSync (display, False);
        XEvent e {};
        if (! XCheckTypedWindowEvent (display, window, KeyPress, &e))
            return 0;
        return (unsigned long) XkbKeycodeToKeysym (display, (KeyCode) e.xkey.keycode, 0, 0);
    }

    /** Gives a window the keyboard focus, as a click of a user does through the window manager. */
    void focus (Window target)
    {
        XSetInputFocus (display, target, RevertToParent, CurrentTime);
        XSync (display, False);
    }

    /** A key press and release with modifiers (ControlMask and the like), as the window system sends it. */
    void key (Window target, unsigned long keySym, unsigned state)
    {
        XEvent e {};
        const auto code = XKeysymToKeycode (display, keySym);
        e.xkey = XKeyEvent { KeyPress, 0, True, display, target, DefaultRootWindow (display), 0, CurrentTime,
                             10, 10, 10, 10, state, code, True };
        XSendEvent (display, target, False, KeyPressMask, &e);
        e.xkey.type = KeyRelease;
        XSendEvent (display, target, False, KeyReleaseMask, &e);
        XSync (display, False);
    }

private:
    HostWindow() = default;

    void sendPointer (Window target, int type, int x, int y, unsigned state)
    {
        XEvent e {};
        if (type == MotionNotify)
        {
            e.xmotion = XMotionEvent { MotionNotify, 0, True, display, target, DefaultRootWindow (display), 0,
                                       CurrentTime, x, y, x, y, state, 0, True };
        }
        else
        {
            e.xbutton = XButtonEvent { type, 0, True, display, target, DefaultRootWindow (display), 0,
                                       CurrentTime, x, y, x, y, state, Button1, True };
        }
        XSendEvent (display, target, False, type == MotionNotify ? PointerMotionMask
                                           : type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        XSync (display, False);
    }

    std::vector<uint32_t> read (Window target, int x, int y, int width, int height) const
    {
        std::vector<uint32_t> out;
        if (width <= 0 || height <= 0)
            return out;
        XImage* image = XGetImage (display, target, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return out;
        out.resize ((size_t) width * (size_t) height);
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                out[(size_t) row * (size_t) width + (size_t) col] = (uint32_t) XGetPixel (image, col, row) & 0xffffffu;
        XDestroyImage (image);
        return out;
    }

    Display* display = nullptr;
    unsigned long window = 0;
    bool owned = true;
};

} // namespace trelm::hostkit
