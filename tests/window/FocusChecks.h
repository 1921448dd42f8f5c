#pragma once

// Shared by the window tests of both deliverables: the keyboard and the menus of the plug-in's
// window as a user meets them in a host that keeps the keyboard, driven through the display's own
// pointer and keyboard (the X test extension), with the window manager's click-to-focus played by
// the test (the host's window gets the input focus on each press on it).
#include "presets/PresetFile.h"
#include "tests/window/WindowTestKit.h"

#include <X11/extensions/XTest.h>

#include <X11/Xatom.h>
#include <unistd.h>

#include <random>
#include <thread>

namespace trelm::test
{
/** The display's pointer and keyboard on a connection of their own, with the press and the
    release of a button apart. */
struct Hand
{
    Hand() : display (XOpenDisplay (nullptr)) {}
    ~Hand()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void moveTo (int x, int y)
    {
        XTestFakeMotionEvent (display, -1, x, y, 0);
        XSync (display, False);
    }
    void press (unsigned button = 1)
    {
        XTestFakeButtonEvent (display, button, True, 0);
        XSync (display, False);
    }
    void release (unsigned button = 1)
    {
        XTestFakeButtonEvent (display, button, False, 0);
        XSync (display, False);
    }

    /** The window with the input focus and its revert mode. */
    std::pair<Window, int> focus() const
    {
        Window w = 0;
        int revert = 0;
        XGetInputFocus (display, &w, &revert);
        return { w, revert };
    }

    Display* display;
};

/** Where a point of the plug-in's window at 100 % lies on the screen. */
inline juce::Point<int> onScreen (const PluginWindow& window, int x, int y)
{
    const auto origin = window.host.screenOrigin (window.inner());
    return { origin.first + x, origin.second + y };
}

/** A user's click with a button of the pointer, the host's window given the keyboard first as a
    click-to-focus window manager does on a press on it. */
inline void userClickWith (PluginWindow& window, Hand& hand, int x, int y, unsigned button)
{
    window.host.focus (window.host.id());
    const auto at = onScreen (window, x, y);
    hand.moveTo (at.x, at.y);
    hand.press (button);
    hand.release (button);
}

/** The menu windows that are open now and were not in `before`, waited for. */
inline std::vector<trelm::hostkit::HostWindow::TopWindow>
    waitForPopups (PluginWindow& window, const std::vector<trelm::hostkit::HostWindow::TopWindow>& before, size_t count = 1)
{
    std::vector<trelm::hostkit::HostWindow::TopWindow> popups;
    waitUntil ([&] { return (popups = newPopups (window.host, before)).size() >= count; }, window.idle);
    return popups;
}

/** A user's click on the name plate opens the preset browser over `closed`, what the window showed. */
inline ::testing::AssertionResult openBrowserByHand (PluginWindow& window, Hand& hand, const std::vector<uint32_t>& closed)
{
    userClickWith (window, hand, PluginWindow::namePlateX, PluginWindow::namePlateY, 1);
    if (! waitUntil ([&] { return changedShare (closed, window.pixels()) > 0.5; }, window.idle))
        return ::testing::AssertionFailure() << "the browser did not open";
    return ::testing::AssertionSuccess();
}

// Points of the preset browser's card at 100 %, as the window shows it.
constexpr int browserSearchX = 300, browserSearchY = 57;
constexpr int browserDrumsX = 60, browserDrumsY = 175, browserUserX = 56, browserUserY = 327;

/** After a menu of the browser is closed with Escape, the next click reaches what it lands on: a
    click on the search field takes the typing (the host gets none of it), a click on a category
    shows that category. The menu is a row's right-click menu, opened just after the browser. */
inline void checkEscapeClosesARowMenuAndTheNextClickCounts (PluginWindow& window)
{
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle)) << "the plug-in painted its window";
    window.host.listenForKeys();
    Hand hand;

    struct After
    {
        const char* name;
        int x, y;
        bool types;
    };
    const After cases[] = { { "a click on the search field", browserSearchX, browserSearchY, true },
                            { "a click on a category", browserDrumsX, browserDrumsY, false } };
    for (const auto& after : cases)
    {
        SCOPED_TRACE (after.name);
        const auto closed = window.settled();
        ASSERT_TRUE (openBrowserByHand (window, hand, closed));
        const auto open = window.settled();

        const auto before = window.host.mappedTopWindows();
        const auto row = PluginWindow::browserRow (1);
        userClickWith (window, hand, row.x, row.y, 3);
        ASSERT_FALSE (waitForPopups (window, before).empty()) << "the row's menu opened";

        ASSERT_TRUE (window.host.pressKey (XK_Escape));
        EXPECT_TRUE (waitUntil ([&] { return newPopups (window.host, before).empty(); }, window.idle))
            << "Escape closed the menu";
        window.settled();
        while (window.host.takeKeyPress() != 0)
        {
        }

        const auto shown = window.settled();
        userClickWith (window, hand, after.x, after.y, 1);
        if (after.types)
        {
            EXPECT_TRUE (waitUntil ([&] { return window.hasKeyboard(); }, window.idle)) << "the field took the keyboard";
            ASSERT_TRUE (window.host.typeText ("ba"));
            EXPECT_TRUE (waitUntil ([&] { return changedShare (shown, window.pixels()) > 0.0; }, window.idle))
                << "the typed text showed";
            window.settled();
            EXPECT_EQ (window.host.takeKeyPress(), 0ul) << "the host got a typed key";
        }
        else
        {
            EXPECT_TRUE (waitUntil ([&] { return changedShare (shown, window.pixels()) > 0.02; }, window.idle))
                << "the category's list showed";
        }
        EXPECT_TRUE (newPopups (window.host, before).empty()) << "no menu opened again";

        window.click (6, 200); // beside the card
        EXPECT_TRUE (waitUntil ([&] { return changedShare (closed, window.pixels()) < 0.02; }, window.idle))
            << "the browser closed, changed share " << changedShare (closed, window.pixels()) << " from open "
            << changedShare (open, window.pixels());
    }
}

/** A user preset renamed from its row's menu: "Rename…" opens the dialog with the keyboard in its
    name field and the old name selected, so the name typed at once replaces it and Return renames;
    then the browser has the keyboard again. */
inline void checkRenameTakesTypingAtOnce (PluginWindow& window, const juce::File& presetFolder, const juce::String& shot)
{
    trelm::presets::Preset preset;
    preset.name = "Old Name";
    preset.values.set ("aMix", 50.0);
    ASSERT_TRUE (presetFolder.createDirectory());
    ASSERT_TRUE (trelm::presets::writePresetFile (presetFolder.getChildFile ("Old Name.trelm"), preset));

    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle)) << "the plug-in painted its window";
    Hand hand;
    const auto closed = window.settled();
    ASSERT_TRUE (openBrowserByHand (window, hand, closed));
    const auto all = window.settled();
    userClickWith (window, hand, browserUserX, browserUserY, 1);
    ASSERT_TRUE (waitUntil ([&] { return changedShare (all, window.pixels()) > 0.02; }, window.idle)) << "the user presets showed";
    window.settled();

    const auto before = window.host.mappedTopWindows();
    const auto row = PluginWindow::browserRow (0);
    userClickWith (window, hand, row.x, row.y, 3);
    ASSERT_FALSE (waitForPopups (window, before).empty()) << "the row's menu opened";
    // Load, Add to favourites, Edit category / tags…, Rename…
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (window.host.pressKey (XK_Down));
    ASSERT_TRUE (window.host.pressKey (XK_Return));

    // The dialog: a window of its own; the keyboard goes to it or to the plug-in's window, which
    // passes the keys on to the dialog's field.
    std::vector<trelm::hostkit::HostWindow::TopWindow> dialogs;
    ASSERT_TRUE (waitUntil ([&] {
        dialogs.clear();
        for (const auto& w : window.host.mappedTopWindows())
            if (! w.overrideRedirect && w.id != window.host.id()
                && std::none_of (before.begin(), before.end(), [&] (const auto& b) { return b.id == w.id; }))
                dialogs.push_back (w);
        const auto focus = hand.focus().first;
        return ! dialogs.empty() && (focus == dialogs.front().id || window.hasKeyboard());
    }, window.idle)) << "the Rename dialog opened with the keyboard";
    // A window manager may give the focus to the host's window, or to another window of the host,
    // rather than let the dialog keep it; the pointer is still over the plug-in's window.
    window.host.focus (window.host.id());
    window.idle (100);
    trelm::hostkit::HostWindow hostsOther (300, 200, 1500, 800);
    const long pid = (long) getpid();
    XChangeProperty (hand.display, hostsOther.id(), XInternAtom (hand.display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                     PropModeReplace, reinterpret_cast<const unsigned char*> (&pid), 1);
    XSync (hand.display, False);
    hostsOther.focus (hostsOther.id());
    ASSERT_TRUE (waitUntil ([&] { return hand.focus().first == dialogs.front().id || window.hasKeyboard(); }, window.idle))
        << "the keyboard came back to the dialog";
    window.settled();
    writeScreenShot (window, dialogs.front(), shot);

    ASSERT_TRUE (window.host.typeText ("Typed"));
    ASSERT_TRUE (window.host.pressKey (XK_Return));
    EXPECT_TRUE (waitUntil ([&] { return presetFolder.getChildFile ("Typed.trelm").existsAsFile(); }, window.idle))
        << "the preset took the typed name; the folder holds "
        << presetFolder.findChildFiles (juce::File::findFiles, false).getFirst().getFileName();
    EXPECT_FALSE (presetFolder.getChildFile ("Old Name.trelm").existsAsFile());

    // A window manager gives the focus to the host's window when the dialog's window goes, which
    // the host may pass on to a focus window of its own (a toolkit's): the host's window that had
    // the keyboard before the dialog gets it back, while the pointer is still over the plug-in.
    const Window proxy = XCreateWindow (hand.display, window.host.id(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                        CopyFromParent, 0, nullptr);
    XMapWindow (hand.display, proxy);
    XSetInputFocus (hand.display, proxy, RevertToParent, CurrentTime);
    XSync (hand.display, False);
    EXPECT_TRUE (waitUntil ([&] { return hand.focus().first == window.host.id(); }, window.idle))
        << "the host's window that had the keyboard got it back; the focus is on " << hand.focus().first;

    // The keyboard went back to the browser with the dialog gone: Escape, as the host passes it on
    // to the plug-in's window, closes the browser.
    window.settled();
    window.key (XK_Escape);
    EXPECT_TRUE (waitUntil ([&] { return changedShare (closed, window.pixels()) < 0.02; }, window.idle))
        << "Escape closed the browser after the dialog, changed share " << changedShare (closed, window.pixels());
    XDestroyWindow (hand.display, proxy);
    XSync (hand.display, False);
}

/** A click-to-focus window manager often answers a click only after the window has handled it,
    giving the focus to the host's window: a text field just clicked keeps the typing all the same
    while the pointer stays over the window. */
inline void checkTypingSurvivesTheWindowManagersLateAnswer (PluginWindow& window)
{
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle)) << "the plug-in painted its window";
    window.host.listenForKeys();
    Hand hand;
    const auto closed = window.settled();
    ASSERT_TRUE (openBrowserByHand (window, hand, closed));

    const auto shown = window.settled();
    userClickWith (window, hand, browserSearchX, browserSearchY, 1);
    ASSERT_TRUE (waitUntil ([&] { return window.hasKeyboard(); }, window.idle)) << "the field took the keyboard";
    window.host.focus (window.host.id()); // the window manager's late answer to the click
    EXPECT_TRUE (waitUntil ([&] { return window.hasKeyboard(); }, window.idle)) << "the field took the keyboard back";
    while (window.host.takeKeyPress() != 0)
    {
    }
    ASSERT_TRUE (window.host.typeText ("ba"));
    EXPECT_TRUE (waitUntil ([&] { return changedShare (shown, window.pixels()) > 0.0; }, window.idle)) << "the typed text showed";
    window.settled();
    EXPECT_EQ (window.host.takeKeyPress(), 0ul) << "the host got a typed key";
    window.click (6, 200); // beside the card
}

/** Rows of the main menu at 100 % (their middles, from the menu window's top) that open a sub-menu. */
struct SubMenuRow
{
    const char* name;
    int y;
};
constexpr SubMenuRow uiSizeRow { "UI size", 185 }, meterRow { "Meter", 308 }, midiRow { "MIDI learn", 566 };

/** Opens the main menu from the menu key with a user's click; the menu window. */
inline std::optional<trelm::hostkit::HostWindow::TopWindow> openMainMenu (PluginWindow& window, Hand& hand,
                                                                          const std::vector<trelm::hostkit::HostWindow::TopWindow>& before)
{
    userClickWith (window, hand, PluginWindow::menuKeyX, PluginWindow::menuKeyY, 1);
    std::optional<trelm::hostkit::HostWindow::TopWindow> menu;
    waitUntil ([&] { return (menu = findMainMenu (window.host, before)).has_value(); }, window.idle);
    return menu;
}

/** One click on a row that opens a sub-menu leaves the whole menu open, however the press and the
    release fall against the sub-menu's opening, and whenever the host's window takes the keyboard
    back afterwards (as hosts and window managers do on their own). */
inline void checkSubMenuRowsKeepTheMenuOpen (PluginWindow& window, int clicks)
{
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle)) << "the plug-in painted its window";
    Hand hand;
    const auto before = window.host.mappedTopWindows();
    const auto menu = openMainMenu (window, hand, before);
    ASSERT_TRUE (menu.has_value()) << "the main menu opened";

    std::mt19937 random (7);
    std::uniform_int_distribution<int> hover (0, 150), hold (0, 120), later (0, 80);
    const SubMenuRow rows[] = { uiSizeRow, meterRow };
    for (int i = 0; i < clicks; ++i)
    {
        const auto& row = rows[i % 2];
        SCOPED_TRACE (juce::String (row.name) + ", click " + juce::String (i + 1));
        hand.moveTo (menu->x + 40, menu->y + row.y);
        window.idle (hover (random));
        hand.moveTo (menu->x + 60, menu->y + row.y);
        hand.press();
        window.idle (hold (random));
        hand.release();
        window.idle (later (random));
        if (i % 3 == 2)
            window.host.focus (window.host.id());
        window.idle (120);
        const auto shown = window.host.mappedTopWindows();
        ASSERT_TRUE (std::any_of (shown.begin(), shown.end(), [&] (const auto& w) { return w.id == menu->id; }))
            << "the main menu closed";
    }
    window.key (XK_Escape);
    window.key (XK_Escape);
    window.click (6, 200);
    EXPECT_TRUE (waitUntil ([&] { return newPopups (window.host, before).empty(); }, window.idle)) << "the menu closed at last";
}

/** The sub-menus of the main menu open level with their rows, wherever the row lies on the screen:
    a sub-menu's top border sits at its row's top. */
inline void checkSubMenusOpenLevelWithTheirRows (PluginWindow& window, const juce::String& shot)
{
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle)) << "the plug-in painted its window";
    Hand hand;
    const auto before = window.host.mappedTopWindows();
    const auto menu = openMainMenu (window, hand, before);
    ASSERT_TRUE (menu.has_value()) << "the main menu opened";
    std::set<Window> seen { menu->id };
    for (const auto& row : { uiSizeRow, meterRow, midiRow })
    {
        SCOPED_TRACE (row.name);
        hand.moveTo (menu->x + 40, menu->y + row.y);
        hand.moveTo (menu->x + 60, menu->y + row.y);
        std::optional<trelm::hostkit::HostWindow::TopWindow> sub;
        ASSERT_TRUE (waitUntil ([&] {
            for (const auto& w : newPopups (window.host, before))
                if (seen.count (w.id) == 0 && w.width > 60)
                    sub = w;
            return sub.has_value();
        }, window.idle)) << "the sub-menu opened";
        seen.insert (sub->id);
        const int rowTop = menu->y + row.y - 10, border = 10;
        EXPECT_NEAR (sub->y + border, rowTop, 2) << "sub-menu at " << sub->y << ", row top at " << rowTop;
        if (row.y == midiRow.y)
            writeScreenShot (window, *sub, shot);
    }
    window.key (XK_Escape);
    window.key (XK_Escape);
    window.click (6, 200);
    EXPECT_TRUE (waitUntil ([&] { return newPopups (window.host, before).empty(); }, window.idle)) << "the menu closed";
}

/** At a UI size where the main menu no longer fits one column, each sub-menu still opens beside
    its row and never over its own menu: the pointer goes down every column of the menu, and every
    sub-menu that opens lies clear of the main menu. The UI size is chosen from the menu itself. */
inline void checkSubMenusNeverCoverTheirMenu (PluginWindow& window, const juce::String& shot)
{
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle)) << "the plug-in painted its window";
    Hand hand;
    const auto before = window.host.mappedTopWindows();
    auto menu = openMainMenu (window, hand, before);
    ASSERT_TRUE (menu.has_value()) << "the main menu opened";

    // UI size, 150 %: the fourth row of its sub-menu.
    hand.moveTo (menu->x + 40, menu->y + uiSizeRow.y);
    hand.moveTo (menu->x + 60, menu->y + uiSizeRow.y);
    std::optional<trelm::hostkit::HostWindow::TopWindow> sizes;
    ASSERT_TRUE (waitUntil ([&] {
        for (const auto& w : newPopups (window.host, before))
            if (w.id != menu->id && w.width > 60)
                sizes = w;
        return sizes.has_value();
    }, window.idle)) << "the UI size sub-menu opened";
    hand.moveTo (sizes->x + 20, sizes->y + 10 + 21 * 3 + 8);
    window.idle (150);
    hand.moveTo (sizes->x + 30, sizes->y + 10 + 21 * 3 + 10);
    window.idle (150);
    hand.press();
    hand.release();
    EXPECT_TRUE (waitUntil ([&] { return newPopups (window.host, before).empty(); }, window.idle)) << "the menu closed";
    ASSERT_TRUE (waitUntil ([&] { return window.host.sizeOf (window.inner()).first >= 1400; }, window.idle, 5000))
        << "the window grew to 150 %, width " << window.host.sizeOf (window.inner()).first;
    // As a host grants the plug-in's request for the new size.
    const auto grown = window.host.sizeOf (window.inner());
    if (window.host.sizeOf (window.host.id()).first < grown.first)
        window.host.resize (grown.first, grown.second);
    window.settled();

    const auto origin = window.host.screenOrigin (window.inner());
    hand.moveTo (origin.first + PluginWindow::menuKeyX * 3 / 2, origin.second + PluginWindow::menuKeyY * 3 / 2);
    hand.press();
    hand.release();
    menu.reset();
    ASSERT_TRUE (waitUntil ([&] { return (menu = findMainMenu (window.host, before)).has_value(); }, window.idle))
        << "the main menu opened at 150 %; the window is " << window.host.sizeOf (window.inner()).first << " wide at "
        << origin.first << ", " << origin.second;
    const juce::Rectangle<int> menuArea (menu->x, menu->y, menu->width, menu->height);

    std::set<Window> seen;
    int subMenus = 0;
    bool shotTaken = false;
    for (const int x : { menu->x + 45, menu->x + menu->width - 90 })
        for (int y = menu->y + 25; y < menu->y + menu->height - 15; y += 16)
        {
            hand.moveTo (x, y);
            window.idle (90);
            for (const auto& w : newPopups (window.host, before))
            {
                if (w.id == menu->id || seen.count (w.id) != 0)
                    continue;
                seen.insert (w.id);
                ++subMenus;
                const juce::Rectangle<int> area (w.x, w.y, w.width, w.height);
                EXPECT_TRUE (area.getIntersection (menuArea).getWidth() <= 2)
                    << "a sub-menu at " << area.toString() << " covers its menu at " << menuArea.toString()
                    << " (pointer at " << x << ", " << y << ")";
                if (! shotTaken && area.getIntersection (menuArea).getWidth() > 2)
                {
                    writeScreenShot (window, w, shot);
                    shotTaken = true;
                }
            }
        }
    EXPECT_GE (subMenus, 4) << "sub-menus opened";
    window.key (XK_Escape);
    window.key (XK_Escape);
    window.click (6, 200);
    EXPECT_TRUE (waitUntil ([&] { return newPopups (window.host, before).empty(); }, window.idle)) << "the menu closed";
}

/** The application goes to the background when another application's window takes the keyboard:
    the open main menu closes, and the keyboard stays with the other application. Also when the
    host's thread is busy as it happens, so the news of it comes with the window's own timers that
    fell due meanwhile. A second X client plays the other application. */
inline void checkAnotherApplicationTakingTheKeyboardClosesTheMenu (PluginWindow& window)
{
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle)) << "the plug-in painted its window";
    Hand hand;
    trelm::hostkit::HostWindow other (300, 200, 1500, 800);
    ASSERT_TRUE (other.isOpen());
    for (const bool hostBusy : { false, true })
    {
        SCOPED_TRACE (hostBusy ? "the host's thread busy" : "the host's thread idle");
        const auto before = window.host.mappedTopWindows();
        const auto menu = openMainMenu (window, hand, before);
        ASSERT_TRUE (menu.has_value()) << "the main menu opened";
        if (! hostBusy)
        {
            window.idle (300);
            ASSERT_FALSE (newPopups (window.host, before).empty()) << "the menu stays open while the host has the keyboard";
        }

        other.focus (other.id());
        if (hostBusy)
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
        EXPECT_TRUE (waitUntil ([&] { return newPopups (window.host, before).empty(); }, window.idle, 3000))
            << "the menu closed when another application took the keyboard";
        window.idle (300);
        EXPECT_EQ (hand.focus().first, other.id()) << "the keyboard stayed with the other application";
        window.host.focus (window.host.id());
        window.click (6, 200);
        window.idle (300);
    }
}

/** An embedder that speaks the XEmbed protocol tells the window it has the focus after another
    application took the keyboard, as a message sent before the move and read after it does: the
    menu still closes, and the keyboard stays with the other application. */
inline void checkAnEmbeddersLateFocusMessageLeavesTheKeyboardElsewhere (PluginWindow& window)
{
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle)) << "the plug-in painted its window";
    Hand hand;
    trelm::hostkit::HostWindow other (300, 200, 1500, 800);
    ASSERT_TRUE (other.isOpen());
    const auto before = window.host.mappedTopWindows();
    ASSERT_TRUE (openMainMenu (window, hand, before).has_value()) << "the main menu opened";
    window.idle (300);
    ASSERT_FALSE (newPopups (window.host, before).empty()) << "the menu stays open while the host has the keyboard";

    const auto embedderSaysFocusIn = [&]
    {
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = window.inner();
        e.xclient.message_type = XInternAtom (hand.display, "_XEMBED", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = 4; // XEMBED_FOCUS_IN
        e.xclient.data.l[2] = 0; // XEMBED_FOCUS_CURRENT
        XSendEvent (hand.display, window.inner(), False, NoEventMask, &e);
        XSync (hand.display, False);
    };
    other.focus (other.id());
    EXPECT_TRUE (waitUntil ([&] { embedderSaysFocusIn(); return newPopups (window.host, before).empty(); }, window.idle, 3000))
        << "the menu closed when another application took the keyboard";
    window.idle (300);
    EXPECT_EQ (hand.focus().first, other.id()) << "the keyboard stayed with the other application";
    window.host.focus (window.host.id());
    window.click (6, 200);
}

/** The keyboard goes back to the host's window that had it, with the revert mode it had: here a
    child window of the host (as toolkits keep a focus window of their own) set to revert to the
    pointer's window. First after a click that takes no typing, then after typing into a field. */
inline void checkTheKeyboardGoesBackWhereItWas (PluginWindow& window, bool clickAtOnce = false)
{
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle)) << "the plug-in painted its window";
    Hand hand;
    const Window proxy = XCreateWindow (hand.display, window.host.id(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                        CopyFromParent, 0, nullptr);
    XMapWindow (hand.display, proxy);
    XSync (hand.display, False);
    // The host's focus window takes the keyboard; asked again until it has it (without letting the
    // plug-in's loop run), so what follows starts from there.
    const auto giveProxy = [&] {
        for (int i = 0; i < 100 && hand.focus() != std::make_pair (proxy, (int) RevertToPointerRoot); ++i)
        {
            XSetInputFocus (hand.display, proxy, RevertToPointerRoot, CurrentTime);
            XSync (hand.display, False);
            if (hand.focus().first != proxy)
                settle (10);
        }
        return hand.focus() == std::make_pair (proxy, (int) RevertToPointerRoot);
    };

    // A click on the name plate opens the browser: nothing there takes typing. The user's hand
    // comes a moment after the host has moved its keyboard, or at once, before the window has
    // heard of the move.
    const auto closed = window.settled();
    ASSERT_TRUE (giveProxy()) << "the host's focus window took the keyboard; the focus is on " << hand.focus().first;
    if (! clickAtOnce)
        window.idle (200);
    auto at = onScreen (window, PluginWindow::namePlateX, PluginWindow::namePlateY);
    hand.moveTo (at.x, at.y);
    hand.press();
    hand.release();
    ASSERT_TRUE (waitUntil ([&] { return changedShare (closed, window.pixels()) > 0.5; }, window.idle)) << "the browser opened";
    window.settled();
    EXPECT_TRUE (waitUntil ([&] { return hand.focus() == std::make_pair (proxy, (int) RevertToPointerRoot); }, window.idle))
        << "the host's focus window got the keyboard back; the focus is on " << hand.focus().first << " (host "
        << window.host.id() << ", plug-in " << window.inner() << "), revert " << hand.focus().second;

    // Typing into the search field, then a click on the list, which takes no typing.
    at = onScreen (window, browserSearchX, browserSearchY);
    hand.moveTo (at.x, at.y);
    hand.press();
    hand.release();
    EXPECT_TRUE (waitUntil ([&] { return window.hasKeyboard(); }, window.idle)) << "the field took the keyboard";
    ASSERT_TRUE (window.host.typeText ("ba"));
    at = onScreen (window, browserDrumsX, browserDrumsY);
    hand.moveTo (at.x, at.y);
    hand.press();
    hand.release();
    EXPECT_TRUE (waitUntil ([&] { return hand.focus() == std::make_pair (proxy, (int) RevertToPointerRoot); }, window.idle))
        << "after typing the keyboard went back to the host's focus window; the focus is on " << hand.focus().first
        << ", revert " << hand.focus().second;

    window.key (XK_Escape);
    window.key (XK_Escape);
    window.host.focus (window.host.id());
    XDestroyWindow (hand.display, proxy);
    XSync (hand.display, False);
}
} // namespace trelm::test
