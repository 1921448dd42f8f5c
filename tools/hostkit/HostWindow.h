#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>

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
    HostWindow (int width, int height)
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        const int screen = DefaultScreen (display);
        window = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, (unsigned) width, (unsigned) height,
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
        std::vector<uint32_t> out;
        const Window target = which != 0 ? which : window;
        const auto size = sizeOf (target);
        width = size.first;
        height = size.second;
        XImage* image = XGetImage (display, target, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return out;
        out.resize ((size_t) width * (size_t) height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out[(size_t) y * (size_t) width + (size_t) x] = (uint32_t) XGetPixel (image, x, y) & 0xffffffu;
        XDestroyImage (image);
        return out;
    }

    /** A left-button drag inside a window, as the window system would deliver it. */
    void drag (Window target, int x0, int y0, int x1, int y1)
    {
        const auto send = [&] (int type, int x, int y, unsigned state) {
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
        };
        send (ButtonPress, x0, y0, 0);
        send (MotionNotify, (x0 + x1) / 2, (y0 + y1) / 2, Button1Mask);
        send (MotionNotify, x1, y1, Button1Mask);
        send (ButtonRelease, x1, y1, Button1Mask);
    }

    Display* getDisplay() const noexcept { return display; }

    /** Types a key with Ctrl held through the X test extension, as a keyboard would, into the window
        given the input focus first. The extension is looked up at run time (libXtst.so.6); false
        when it is missing. */
    bool typeWithControl (Window target, unsigned long keySym)
    {
        using FakeKey = int (*) (Display*, unsigned int, int, unsigned long);
        static void* library = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        auto* fake = library != nullptr ? reinterpret_cast<FakeKey> (dlsym (library, "XTestFakeKeyEvent")) : nullptr;
        if (fake == nullptr)
            return false;
        XSetInputFocus (display, target, RevertToParent, CurrentTime);
        XSync (display, False);
        const auto ctrl = XKeysymToKeycode (display, XK_Control_L), key = XKeysymToKeycode (display, (KeySym) keySym);
        fake (display, ctrl, True, 0);
        fake (display, key, True, 0);
        fake (display, key, False, 0);
        fake (display, ctrl, False, 0);
        XSync (display, False);
        return true;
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

    Display* display = nullptr;
    unsigned long window = 0;
    bool owned = true;
};

} // namespace trelm::hostkit
