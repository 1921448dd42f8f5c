#pragma once

// Shared by the window tests of both deliverables: an offline home, waiting, and reading pixels.
#include <juce_gui_basics/juce_gui_basics.h>

#include "tools/hostkit/HostWindow.h"
#include "tools/hostkit/Pictures.h"

#include <gtest/gtest.h>

#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace trelm::test
{
/** A fresh HOME whose settings keep the update check away from the network. */
struct OfflineHome
{
    OfflineHome()
    {
        const auto settings = dir.getFile().getChildFile (".config/Orvu DSP/TRELM LIMITER/settings.xml");
        settings.getParentDirectory().createDirectory();
        settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                  "  <VALUE name=\"updateUrl\" val=\"http://127.0.0.1:9/feed.json\"/>\n"
                                  "</PROPERTIES>\n");
        previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", dir.getFile().getFullPathName().toRawUTF8(), 1);
    }
    ~OfflineHome() { setenv ("HOME", previous.toRawUTF8(), 1); }

    juce::TemporaryFile dir { "home" };
    juce::String previous;
};

inline void settle (int ms = 150)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

inline juce::File shotFolder()
{
    return juce::File (TRELM_BUILD_DIR).getChildFile ("screenshots");
}

inline void writePixels (const std::vector<uint32_t>& pixels, int w, int h, const juce::String& name)
{
    ASSERT_FALSE (pixels.empty());
    ASSERT_EQ (pixels.size(), (size_t) w * (size_t) h);
    juce::Image image (juce::Image::RGB, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | pixels[(size_t) (y * w + x)])));
    EXPECT_TRUE (trelm::hostkit::writePng (image, shotFolder().getChildFile (name)));
}

inline void writeShot (const trelm::hostkit::HostWindow& window, const juce::String& name)
{
    int w = 0, h = 0;
    const auto inner = window.innermost();
    ASSERT_NE (inner, 0u);
    const auto pixels = window.pixels (w, h, inner);
    writePixels (pixels, w, h, name);
}

/** Distinct colours in the window: a black, unpainted parent has one. */
inline size_t colourCount (const trelm::hostkit::HostWindow& window)
{
    int w = 0, h = 0;
    const auto pixels = window.pixels (w, h, window.innermost());
    std::set<uint32_t> colours (pixels.begin(), pixels.end());
    return colours.size();
}

/** Counts the pictures a client sends the display server to draw (core PutImage and the shared
    memory extension's ShmPutImage, how the framework puts its painted pixels on a window), through
    the server's record extension (libXtst). The client is the one that
    made the given window. Works on display connections and a thread of its own. */
class DrawingRequests
{
public:
    explicit DrawingRequests (unsigned long windowOfClient)
    {
        control = XOpenDisplay (nullptr);
        data = XOpenDisplay (nullptr);
        if (control == nullptr || data == nullptr)
            return;

        int event = 0, error = 0;
        if (! XQueryExtension (control, "MIT-SHM", &shmMajor, &event, &error))
            shmMajor = -1;
        XRecordRange* ranges[2] = { XRecordAllocRange(), XRecordAllocRange() };
        ranges[0]->core_requests = { X_PutImage, X_PutImage };
        int count = 1;
        if (shmMajor > 0)
        {
            ranges[1]->ext_requests.ext_major = { (unsigned char) shmMajor, (unsigned char) shmMajor };
            ranges[1]->ext_requests.ext_minor = { 3, 3 };
            count = 2;
        }
        XRecordClientSpec client = windowOfClient;
        context = XRecordCreateContext (control, 0, &client, 1, ranges, count);
        XFree (ranges[0]);
        XFree (ranges[1]);
        XSync (control, False);
        if (context == 0)
            return;
        thread = std::thread ([this] { XRecordEnableContext (data, context, &DrawingRequests::intercepted, reinterpret_cast<XPointer> (this)); });
    }

    ~DrawingRequests()
    {
        if (thread.joinable())
        {
            XRecordDisableContext (control, context);
            XSync (control, False);
            thread.join();
        }
        if (context != 0)
            XRecordFreeContext (control, context);
        if (data != nullptr)
            XCloseDisplay (data);
        if (control != nullptr)
            XCloseDisplay (control);
    }

    bool works() const noexcept { return context != 0; }
    long count() const noexcept { return requests.load(); }

private:
    static void intercepted (XPointer self, XRecordInterceptData* d)
    {
        auto& me = *reinterpret_cast<DrawingRequests*> (self);
        if (d->category == XRecordFromClient && d->data != nullptr)
        {
            const int major = d->data[0], minor = d->data[1];
            // ShmPutImage is minor request 3 of the extension; its others (attach, detach) draw nothing.
            if (major == X_PutImage || (major == me.shmMajor && minor == 3))
                ++me.requests;
        }
        XRecordFreeData (d);
    }

    Display* control = nullptr;
    Display* data = nullptr;
    XRecordContext context = 0;
    int shmMajor = -1;
    std::atomic<long> requests { 0 };
    std::thread thread;
};

/** Lets the plug-in's message loop run for a while. A VST3 plug-in's runs on the test's own thread
    (the framework's hosting dispatches it there); a CLAP plug-in has a message thread of its own,
    so waiting is enough. */
using Idle = std::function<void (int ms)>;

inline void sleepFor (int ms) { settle (ms); }

/** The display connection of the framework's windows on the host's side of these tests. */
Display* hostsFrameworkConnection();

/** Stands in for a host whose X error handler ends the process (GTK's does): while it lives, every
    X error of the process reaches it, and it keeps those of connections other than the host's own
    (the plug-in's). Xlib has one handler per process, whichever connection the error came on. */
class HostErrorHandler
{
public:
    explicit HostErrorHandler (std::set<Display*> hostsOwn) : own (std::move (hostsOwn))
    {
        current() = this;
        before = XSetErrorHandler (&HostErrorHandler::handle);
    }
    ~HostErrorHandler()
    {
        XSetErrorHandler (before);
        current() = nullptr;
    }

    /** The errors the plug-in's requests gave, as "request code/error code". */
    std::vector<std::string> pluginErrors() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return seen;
    }

private:
    static HostErrorHandler*& current()
    {
        static HostErrorHandler* handler = nullptr;
        return handler;
    }

    static int handle (Display* display, XErrorEvent* e)
    {
        if (auto* self = current(); self != nullptr && self->own.count (display) == 0)
        {
            const std::lock_guard<std::mutex> hold (self->lock);
            self->seen.push_back (std::to_string ((int) e->request_code) + "/" + std::to_string ((int) e->error_code));
        }
        return 0;
    }

    std::set<Display*> own;
    XErrorHandler before = nullptr;
    mutable std::mutex lock;
    std::vector<std::string> seen;
};

/** Polls until done holds or the time is up, letting the plug-in run in between. */
inline bool waitUntil (const std::function<bool()>& done, const Idle& idle, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        idle (20);
    }
    return true;
}

/** Share of the pixels whose colour differs clearly between two pictures; 1 when their sizes differ. */
inline double changedShare (const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1.0;
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto channel = [] (uint32_t c, int shift) { return (int) ((c >> shift) & 0xffu); };
        for (const int shift : { 0, 8, 16 })
            if (std::abs (channel (a[i], shift) - channel (b[i], shift)) > 24)
            {
                ++changed;
                break;
            }
    }
    return (double) changed / (double) a.size();
}

/** What a window shows once it has stopped changing (paints done), or after two seconds of change
    (a meter that keeps moving). */
inline std::vector<uint32_t> settledPixels (const std::function<std::vector<uint32_t>()>& read, const Idle& idle)
{
    auto last = read();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    for (;;)
    {
        idle (60);
        auto now = read();
        if (changedShare (last, now) == 0.0 || std::chrono::steady_clock::now() > end)
            return now;
        last = std::move (now);
    }
}

/** The plug-in's own window inside the host's window at 100 %, as a user meets it: where its parts
    are, clicks and keys, and what the display shows. */
struct PluginWindow
{
    trelm::hostkit::HostWindow& host;
    Idle idle;

    // Design points of the top bar.
    static constexpr int namePlateX = 280, namePlateY = 20, menuKeyX = 933, menuKeyY = 20;

    Window inner() const { return host.innermost(); }

    std::vector<uint32_t> pixels() const
    {
        int w = 0, h = 0;
        return host.pixels (w, h, inner());
    }

    bool painted() const { return colourCount (host) > 20; }

    std::vector<uint32_t> settled() const
    {
        return settledPixels ([this] { return pixels(); }, idle);
    }

    void click (int x, int y) { host.click (inner(), x, y); }
    void key (unsigned long keySym) { host.key (inner(), keySym, 0); }

    /** A user's click with the display's pointer under a click-to-focus window manager, while the
        host's window has the keyboard: the manager gives the host's window the input focus on the
        press, then the press reaches the plug-in. */
    void userClick (int x, int y)
    {
        host.focus (host.id());
        const auto origin = host.screenOrigin (inner());
        host.pointerClick (origin.first + x, origin.second + y);
    }

    /** The keys typed now go to the plug-in's window. */
    bool hasKeyboard() const { return host.isInside (host.focusOwner(), inner()); }

    /** Where a point of the preset browser's card shows in the window: the card is 1330 x 560,
        centred on an overlay that covers the 960 x 400 view at the card's scale of 388 / 560. */
    static juce::Point<int> browserPoint (float cardX, float cardY)
    {
        const float e = 388.0f / 560.0f;
        const int overlayW = juce::roundToInt (960.0f / e), overlayH = juce::roundToInt (400.0f / e);
        const float left = (float) (overlayW / 2 - 1330 / 2), top = (float) (overlayH / 2 - 560 / 2);
        return { juce::roundToInt ((left + cardX) * e), juce::roundToInt ((top + cardY) * e) };
    }

    /** The name column of a row of the browser's list (slot 0 is the top row). */
    static juce::Point<int> browserRow (int slot) { return browserPoint (262.0f + 34.0f + 80.0f, 140.0f + 40.0f * (float) slot + 19.0f); }
};

/** The user preset folder of the plug-in under a home folder. */
inline juce::File userPresetFolder (const OfflineHome& home)
{
    return home.dir.getFile().getChildFile (".config/Orvu DSP/TRELM LIMITER/Presets");
}

/** Typing on the keyboard into the Save card, as a user does in a host that keeps the keyboard: the
    top bar's SAVE AS opens the card, a click into the description and then into the name selects
    each field, Ctrl+A and the typed text replace what it holds, Return saves. The preset file has
    the typed name and description. Then nothing takes typing in the window: the host has the
    keyboard back, and a key pressed now reaches the host's window. `shot` names a screenshot of the
    filled card. */
inline void checkTypingSavesAPreset (PluginWindow& window, const juce::File& presetFolder, const juce::String& shot)
{
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle)) << "the plug-in painted its window";
    window.host.focus (window.host.id());
    window.host.listenForKeys();

    window.userClick (554, 20); // SAVE AS
    ASSERT_TRUE (waitUntil ([&] { return window.hasKeyboard(); }, window.idle)) << "the card's name field took the keyboard";

    struct Field
    {
        const char* name;
        int x, y;
        const char* text;
    };
    const Field fields[] = { { "description", 480, 269, "Typed by keys" }, { "name", 390, 144, "Keys Only" } };
    for (const auto& field : fields)
    {
        SCOPED_TRACE (field.name);
        window.userClick (field.x, field.y);
        ASSERT_TRUE (waitUntil ([&] { return window.hasKeyboard(); }, window.idle)) << "the field took the keyboard";
        const auto before = window.settled();
        ASSERT_TRUE (window.host.pressKey (XK_a, true));
        ASSERT_TRUE (window.host.typeText (field.text));
        EXPECT_TRUE (waitUntil ([&] { return changedShare (before, window.pixels()) > 0.0; }, window.idle))
            << "the typed text showed";
    }
    window.settled();
    if (shot.isNotEmpty())
        writeShot (window.host, shot);
    ASSERT_TRUE (window.host.pressKey (XK_Return));

    const auto saved = presetFolder.getChildFile ("Keys Only.trelm");
    EXPECT_TRUE (waitUntil ([&] { return saved.existsAsFile(); }, window.idle))
        << "no preset saved under the typed name; the folder holds: "
        << presetFolder.findChildFiles (juce::File::findFiles, false).size() << " files, first "
        << presetFolder.findChildFiles (juce::File::findFiles, false).getFirst().getFileName();
    EXPECT_TRUE (saved.loadFileAsString().contains ("Typed by keys")) << saved.loadFileAsString();

    EXPECT_TRUE (waitUntil ([&] { return ! window.hasKeyboard(); }, window.idle)) << "the host got the keyboard back";
    window.host.parkPointer(); // keys go to the focused window, not to the one under the pointer
    while (window.host.takeKeyPress() != 0)
    {
    }
    ASSERT_TRUE (window.host.pressKey (XK_h));
    EXPECT_TRUE (waitUntil ([&] { return window.host.takeKeyPress() == XK_h; }, window.idle)) << "the key reached the host";
}

/** The pop-up windows (override-redirect top-level windows) mapped now that were not in `before`. */
inline std::vector<trelm::hostkit::HostWindow::TopWindow>
    newPopups (const trelm::hostkit::HostWindow& display, const std::vector<trelm::hostkit::HostWindow::TopWindow>& before)
{
    std::vector<trelm::hostkit::HostWindow::TopWindow> out;
    for (const auto& w : display.mappedTopWindows())
        if (w.overrideRedirect
            && std::none_of (before.begin(), before.end(), [&] (const auto& b) { return b.id == w.id; }))
            out.push_back (w);
    return out;
}

/** The main menu among new pop-ups: a window at least the menu's minimum width, tall with rows. */
inline std::optional<trelm::hostkit::HostWindow::TopWindow>
    findMainMenu (const trelm::hostkit::HostWindow& display, const std::vector<trelm::hostkit::HostWindow::TopWindow>& before)
{
    for (const auto& w : newPopups (display, before))
        if (w.width >= 236 && w.height >= 300)
            return w;
    return std::nullopt;
}

/** Writes what the screen shows over the plug-in's window and a pop-up beside it. */
inline void writeScreenShot (const PluginWindow& window, const trelm::hostkit::HostWindow::TopWindow& popup,
                             const juce::String& name)
{
    const auto origin = window.host.screenOrigin (window.inner());
    const auto size = window.host.sizeOf (window.inner());
    const auto area = juce::Rectangle<int> (origin.first, origin.second, size.first, size.second)
                          .getUnion ({ popup.x, popup.y, popup.width, popup.height })
                          .getIntersection ({ 0, 0, 1920, 1080 });
    writePixels (window.host.screenPixels (area.getX(), area.getY(), area.getWidth(), area.getHeight()),
                 area.getWidth(), area.getHeight(), name);
}

/** The name plate opens the preset browser over the window; each way of closing it (Escape, a click
    beside the card, the card's close key) gives the window back as it was. The overlay covers the
    top bar too, so the name plate itself cannot be clicked again while it is open. `shot` names a
    screenshot of the open browser. */
inline void checkNamePlateOpensTheBrowser (PluginWindow& window, const juce::String& shot)
{
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle)) << "the plug-in painted its window";
    const auto closed = window.settled();
    ASSERT_FALSE (closed.empty());

    struct Closing
    {
        const char* name;
        std::function<void (PluginWindow&)> gesture;
    };
    const Closing closings[] = {
        { "Escape", [] (PluginWindow& w) { w.key (XK_Escape); } },
        { "a click beside the card", [] (PluginWindow& w) { w.click (6, 200); } },
        { "the card's close key", [] (PluginWindow& w) {
             const auto key = PluginWindow::browserPoint (1330.0f - 28.0f, 28.0f);
             w.click (key.x, key.y);
         } },
    };
    for (const auto& closing : closings)
    {
        SCOPED_TRACE (closing.name);
        window.click (PluginWindow::namePlateX, PluginWindow::namePlateY);
        ASSERT_TRUE (waitUntil ([&] { return changedShare (closed, window.pixels()) > 0.5; }, window.idle))
            << "the browser covered the window, changed share " << changedShare (closed, window.pixels());
        const auto open = window.settled();
        if (shot.isNotEmpty() && &closing == &closings[0])
            writeShot (window.host, shot);

        closing.gesture (window);
        EXPECT_TRUE (waitUntil ([&] { return changedShare (closed, window.pixels()) < 0.02; }, window.idle))
            << "the window came back as it was, changed share " << changedShare (closed, window.pixels())
            << ", from the open browser " << changedShare (open, window.pixels());
    }
}

/** The menu key opens the main menu as a pop-up window next to the key; Escape closes it. `shot`
    names a screenshot of the window with the menu. */
inline void checkMenuKeyOpensTheMainMenu (PluginWindow& window, const juce::String& shot)
{
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle)) << "the plug-in painted its window";
    window.host.parkPointer(); // no row under the pointer: none highlighted, no sub-menu opening
    const auto before = window.host.mappedTopWindows();
    window.click (PluginWindow::menuKeyX, PluginWindow::menuKeyY);
    std::optional<trelm::hostkit::HostWindow::TopWindow> menu;
    ASSERT_TRUE (waitUntil ([&] { return (menu = findMainMenu (window.host, before)).has_value(); }, window.idle))
        << "no menu window appeared; new pop-ups: " << newPopups (window.host, before).size();

    // Next to the key: its top near the top bar's bottom edge, its span over the key.
    const auto origin = window.host.screenOrigin (window.inner());
    const int keyX = origin.first + PluginWindow::menuKeyX, barBottom = origin.second + 40;
    EXPECT_LE (std::abs (menu->y - barBottom), 24) << "menu top " << menu->y;
    EXPECT_LE (menu->x, keyX + 20);
    EXPECT_GE (menu->x + menu->width, keyX - 20);

    // Its rows drawn.
    const auto menuPixels = [&] { return window.host.screenPixels (menu->x, menu->y, menu->width, menu->height); };
    EXPECT_TRUE (waitUntil ([&] {
        const auto rows = menuPixels();
        return std::set<uint32_t> (rows.begin(), rows.end()).size() > 8u;
    }, window.idle)) << "the menu drew its rows";
    settledPixels (menuPixels, window.idle);
    if (shot.isNotEmpty())
        writeScreenShot (window, *menu, shot);

    window.key (XK_Escape);
    EXPECT_TRUE (waitUntil ([&] { return newPopups (window.host, before).empty(); }, window.idle))
        << "Escape closed the menu";
}

} // namespace trelm::test
