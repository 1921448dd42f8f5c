// The built .vst3's window through the framework's VST3 hosting: opened, resized by the host,
// driven by keys and clicks (the name plate's browser, the menu key's main menu), opened and closed
// while audio runs, beside a second instance's window, asked for a second time while open, and
// shown again by a host whose run loop calls the plug-in's timers before its display connection.
// Screenshots go under the build folder.
#include <gtest/gtest.h>

#include "tools/hostkit/MessagePump.h"
#include "tests/window/FocusChecks.h"
#include "tests/window/WindowTestKit.h"
#include "tools/hostkit/Vst3Loader.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/keysym.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <optional>
#include <cmath>
#include <functional>
#include <string_view>
#include <thread>

using trelm::hostkit::HostWindow;
using trelm::hostkit::pumpFor;
using trelm::hostkit::pumpUntil;
using namespace trelm::test;

namespace
{
const juce::File vst3Bundle { TRELM_VST3_PATH };

/** The host's window around the plug-in's editor, on the desktop. */
struct HostedEditor
{
    explicit HostedEditor (juce::AudioPluginInstance& p, juce::Point<int> at = {}) : editor (p.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        editor->setTopLeftPosition (at);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        pumpFor (200);
        if (auto* peer = editor->getPeer())
            window = HostWindow::attach ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
    }
    ~HostedEditor()
    {
        // The framework's own embedding posts a resize step for every configure event and does not
        // cancel it when it goes: let those run before the host window is deleted.
        window.reset();
        pumpFor (300);
        editor.reset();
        pumpFor (50);
    }

    bool painted() const { return window != nullptr && colourCount (*window) > 20; }

    /** The framework's host hands the X focus to the plug-in's window whenever its own window hears
        that it got the focus, also when a focus window of its own inside it took it. A host that
        keeps such a focus window (as toolkits do) leaves the keyboard where it put it: this one
        then no longer passes it on. */
    void keepTheKeyboardInTheHost()
    {
        const std::function<void (juce::Component&)> keep = [&] (juce::Component& c) {
            c.setWantsKeyboardFocus (false);
            for (auto* child : c.getChildren())
                keep (*child);
        };
        if (editor != nullptr)
            keep (*editor);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<HostWindow> window;
};

/** Plays blocks through the plug-in on a thread of its own until it goes, as a host's audio thread does. */
struct AudioThread
{
    explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p)
    {
        plugin.prepareToPlay (48000.0, 256);
        thread = std::thread ([this] {
            juce::AudioBuffer<float> buffer (plugin.getTotalNumInputChannels() + 2, 256);
            juce::MidiBuffer midi;
            while (! stop)
            {
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (c, i, 0.3f * std::sin (0.03f * (float) (i + 256 * blocks)));
                plugin.processBlock (buffer, midi);
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }
    ~AudioThread()
    {
        stop = true;
        thread.join();
        plugin.releaseResources();
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

/** A vertical drag on the MIX knob, towards the middle of its range, changes the parameter the host sees. */
::testing::AssertionResult dragMix (juce::AudioPluginInstance& plugin, HostWindow& window)
{
    auto* mix = plugin.getParameters()[trelm::hostkit::parameterIndexForId ("aMix")];
    const float before = mix->getValue();
    window.drag (window.innermost(), 855, 320, 855, before >= 0.5f ? 360 : 280);
    if (! pumpUntil ([&] { return std::abs (mix->getValue() - before) > 0.01f; }))
        return ::testing::AssertionFailure() << "the knob did not move from " << before;
    return ::testing::AssertionSuccess();
}

struct Vst3Window : ::testing::Test
{
    void SetUp() override
    {
        juce::String error;
        plugin = trelm::hostkit::loadVst3 (vst3Bundle, 48000.0, 256, error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_TRUE (plugin->hasEditor());
    }

    OfflineHome home;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (Vst3Window, OpensResizesAndAnswersClicksAndKeys)
{
    HostedEditor hosted (*plugin);
    ASSERT_NE (hosted.editor, nullptr);
    ASSERT_NE (hosted.window, nullptr);
    EXPECT_EQ (hosted.editor->getWidth(), 960);
    EXPECT_EQ (hosted.editor->getHeight(), 400);
    ASSERT_TRUE (pumpUntil ([&] { return hosted.painted(); }, 3000)) << "the plug-in painted its window";
    writeShot (*hosted.window, "vst3-window-100.png");

    // A drag on the MIX knob, then Ctrl+Z in the window takes it back.
    auto* mix = plugin->getParameters()[trelm::hostkit::parameterIndexForId ("aMix")];
    ASSERT_NE (mix, nullptr);
    const float before = mix->getValue();
    const auto inner = hosted.window->innermost();
    hosted.window->drag (inner, 855, 320, 855, 400); // MIX starts at 100 %: down
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (mix->getValue() - before) > 0.01f; })) << "the knob moved";
    pumpFor (100);
    ASSERT_TRUE (hosted.window->typeWithControl (inner, XK_z)) << "no X test extension";
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (mix->getValue() - before) < 1.0e-4f; }))
        << "Ctrl+Z undid the drag, value " << mix->getValue();

    // The host makes the window 200 %.
    hosted.editor->setSize (1920, 800);
    EXPECT_TRUE (pumpUntil ([&] {
        const auto size = hosted.window->sizeOf (hosted.window->innermost());
        return size.first == 1920 && size.second == 800;
    }));
    pumpFor (300);
    ASSERT_TRUE (pumpUntil ([&] { return hosted.painted(); }, 3000));
    writeShot (*hosted.window, "vst3-window-200.png");
}

TEST_F (Vst3Window, NamePlateOpensTheBrowserAndMenuKeyTheMainMenu)
{
    HostedEditor hosted (*plugin);
    ASSERT_NE (hosted.window, nullptr);
    PluginWindow window { *hosted.window, [] (int ms) { pumpFor (ms); } };
    checkNamePlateOpensTheBrowser (window, "vst3-window-browser.png");
    checkMenuKeyOpensTheMainMenu (window, "vst3-window-menu.png");
}

TEST_F (Vst3Window, TypingIntoTheSaveCardSavesThePresetAndGivesTheHostItsKeysBack)
{
    HostedEditor hosted (*plugin);
    ASSERT_NE (hosted.window, nullptr);
    PluginWindow window { *hosted.window, [] (int ms) { pumpFor (ms); } };
    checkTypingSavesAPreset (window, userPresetFolder (home), "vst3-window-typed.png");
}

/** The keyboard and the menus of the window under a user's hands, as the host keeps the keyboard. */
struct Vst3WindowInUse : Vst3Window
{
    void SetUp() override
    {
        Vst3Window::SetUp();
        if (HasFatalFailure())
            return;
        hosted = std::make_unique<HostedEditor> (*plugin);
        ASSERT_NE (hosted->window, nullptr);
        window = std::make_unique<PluginWindow> (PluginWindow { *hosted->window, [] (int ms) { pumpFor (ms); } });
    }
    void TearDown() override
    {
        window.reset();
        hosted.reset();
    }

    std::unique_ptr<HostedEditor> hosted;
    std::unique_ptr<PluginWindow> window;
};

TEST_F (Vst3WindowInUse, EscapeClosesARowMenuAndTheNextClickCounts) { checkEscapeClosesARowMenuAndTheNextClickCounts (*window); }
TEST_F (Vst3WindowInUse, TypingSurvivesTheWindowManagersLateAnswer) { checkTypingSurvivesTheWindowManagersLateAnswer (*window); }
TEST_F (Vst3WindowInUse, RenameTakesTypingAtOnce)
{
    hosted->keepTheKeyboardInTheHost();
    checkRenameTakesTypingAtOnce (*window, userPresetFolder (home), "vst3-window-rename.png");
}
TEST_F (Vst3WindowInUse, SubMenuRowsKeepTheMenuOpen) { checkSubMenuRowsKeepTheMenuOpen (*window, 30); }
TEST_F (Vst3WindowInUse, SubMenusOpenLevelWithTheirRows) { checkSubMenusOpenLevelWithTheirRows (*window, "vst3-window-midi-submenu.png"); }
TEST_F (Vst3WindowInUse, SubMenusNeverCoverTheirMenu) { checkSubMenusNeverCoverTheirMenu (*window, "vst3-window-submenu-150.png"); }
TEST_F (Vst3WindowInUse, AnotherApplicationTakingTheKeyboardClosesTheMenu) { checkAnotherApplicationTakingTheKeyboardClosesTheMenu (*window); }
TEST_F (Vst3WindowInUse, AnEmbeddersLateFocusMessageLeavesTheKeyboardElsewhere) { checkAnEmbeddersLateFocusMessageLeavesTheKeyboardElsewhere (*window); }
// The host's focus window keeps the keyboard through the moment before the click.
TEST_F (Vst3WindowInUse, TheKeyboardGoesBackWhereItWas)
{
    hosted->keepTheKeyboardInTheHost();
    checkTheKeyboardGoesBackWhereItWas (*window);
}
TEST_F (Vst3WindowInUse, TheKeyboardGoesBackWhereTheHostMovedItJustBeforeTheClick) { checkTheKeyboardGoesBackWhereItWas (*window, true); }

TEST_F (Vst3Window, HostSizeSurvivesReopeningAndAProjectReload)
{
    {
        HostedEditor hosted (*plugin);
        ASSERT_NE (hosted.editor, nullptr);
        hosted.editor->setSize (1440, 600); // the host resizes to 150 %
        pumpFor (200);
    }
    {
        HostedEditor again (*plugin);
        ASSERT_NE (again.editor, nullptr);
        EXPECT_EQ (again.editor->getBounds().getWidth(), 1440);
        EXPECT_EQ (again.editor->getBounds().getHeight(), 600);
    }

    // The project is saved and opened again into a new instance: its window opens at the same size.
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    juce::String error;
    auto reloaded = trelm::hostkit::loadVst3 (vst3Bundle, 48000.0, 256, error);
    ASSERT_NE (reloaded, nullptr) << error;
    reloaded->setStateInformation (state.getData(), (int) state.getSize());
    {
        HostedEditor hosted (*reloaded);
        ASSERT_NE (hosted.editor, nullptr);
        EXPECT_EQ (hosted.editor->getWidth(), 1440);
        EXPECT_EQ (hosted.editor->getHeight(), 600);
        ASSERT_TRUE (pumpUntil ([&] { return hosted.painted(); }, 3000));
        writeShot (*hosted.window, "vst3-window-reloaded-150.png");

        // The browser at this size, for review: its layer is drawn once and composited.
        PluginWindow window { *hosted.window, [] (int ms) { pumpFor (ms); } };
        const auto closed = window.settled();
        window.click (PluginWindow::namePlateX * 3 / 2, PluginWindow::namePlateY * 3 / 2);
        ASSERT_TRUE (waitUntil ([&] { return changedShare (closed, window.pixels()) > 0.5; }, window.idle));
        window.settled();
        writeShot (*hosted.window, "vst3-window-browser-150.png");
        window.key (XK_Escape);
    }
}

/** Chooses a row of the main menu's UI size list with the keyboard, as a user may: the menu key
    opens the menu, Down walks to "UI size", Right opens its list on 75 %, Down walks on. */
void chooseUiSize (PluginWindow& window, float scaleNow, int rowsBelow75)
{
    window.host.parkPointer();
    const auto before = window.host.mappedTopWindows();
    window.click (juce::roundToInt (PluginWindow::menuKeyX * scaleNow), juce::roundToInt (PluginWindow::menuKeyY * scaleNow));
    ASSERT_TRUE (waitUntil ([&] { return findMainMenu (window.host, before).has_value(); }, window.idle)) << "the main menu opened";
    const int rowsToUiSize = 8; // the preset rows come first
    for (int i = 0; i < rowsToUiSize; ++i)
        window.key (XK_Down);
    window.key (XK_Right);
    for (int i = 0; i < rowsBelow75; ++i)
        window.key (XK_Down);
    window.key (XK_Return);
    EXPECT_TRUE (waitUntil ([&] { return newPopups (window.host, before).empty(); }, window.idle)) << "the menu closed";
}

TEST_F (Vst3Window, UiSizeFollowsTheMenuBothWaysAfterOpeningLarger)
{
    {
        HostedEditor hosted (*plugin);
        ASSERT_NE (hosted.editor, nullptr);
        hosted.editor->setSize (1440, 600); // left at 150 %
        pumpFor (200);
    }
    HostedEditor hosted (*plugin);
    ASSERT_NE (hosted.window, nullptr);
    ASSERT_EQ (hosted.editor->getWidth(), 1440);
    PluginWindow window { *hosted.window, [] (int ms) { pumpFor (ms); } };
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle));

    struct Step
    {
        float scaleNow;
        int row;
        int width, height;
    };
    for (const auto& step : { Step { 1.5f, 1, 960, 400 }, Step { 1.0f, 5, 1920, 800 }, Step { 2.0f, 0, 720, 300 } })
    {
        SCOPED_TRACE (step.width);
        chooseUiSize (window, step.scaleNow, step.row);
        EXPECT_TRUE (pumpUntil ([&] {
            const auto inner = hosted.window->sizeOf (hosted.window->innermost());
            return hosted.editor->getWidth() == step.width && hosted.editor->getHeight() == step.height
                   && inner.first == step.width && inner.second == step.height;
        })) << "host editor " << hosted.editor->getWidth() << " x " << hosted.editor->getHeight();
    }
    window.settled();
    writeShot (*hosted.window, "vst3-window-ui-size-75.png");
}

TEST_F (Vst3Window, OpenAndCloseRepeatedlyWhileAudioRuns)
{
    AudioThread audio (*plugin);
    for (int round = 0; round < 4; ++round)
    {
        HostedEditor hosted (*plugin);
        ASSERT_NE (hosted.editor, nullptr);
        pumpFor (100);
    }
    {
        // Closed while its first paint may still be pending.
        HostedEditor quick (*plugin);
    }
    EXPECT_GT (audio.blocks.load(), 10);
}

// A host may destroy its window before it closes the plug-in's view (Ardour does); whatever the
// plug-in then asks about the windows that went with it must not reach the host's error handler,
// which in a GTK host ends the process.
TEST_F (Vst3Window, AHostThatDestroysItsWindowFirstNeverHearsOfThePluginsErrors)
{
    AudioThread audio (*plugin);
    for (int round = 0; round < 3; ++round)
    {
        auto hosted = std::make_unique<HostedEditor> (*plugin);
        ASSERT_NE (hosted->window, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return hosted->painted(); }, 3000));
        HostErrorHandler handler ({ hosted->window->connection(), hostsFrameworkConnection() });
        pumpFor (100 * round);
        hosted->window->destroy();
        hosted.reset();
        pumpFor (300);
        EXPECT_EQ (handler.pluginErrors(), std::vector<std::string>()) << "round " << round;
    }
}

/** Two instances, each with its window open, while audio runs through both: both windows answer,
    and they close in either order. */
struct Vst3TwoInstances : Vst3Window
{
    void SetUp() override
    {
        Vst3Window::SetUp();
        if (HasFatalFailure())
            return;
        juce::String error;
        other = trelm::hostkit::loadVst3 (vst3Bundle, 48000.0, 256, error);
        ASSERT_NE (other, nullptr) << error;
        audio[0] = std::make_unique<AudioThread> (*plugin);
        audio[1] = std::make_unique<AudioThread> (*other);
    }

    void TearDown() override
    {
        for (auto& e : editors)
            e.reset();
        for (auto& a : audio)
            a.reset();
        other.reset();
        pumpFor (50);
    }

    void open (int which)
    {
        editors[which] = std::make_unique<HostedEditor> (which == 0 ? *plugin : *other, juce::Point<int> (0, 450 * which));
        ASSERT_NE (editors[which]->window, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return editors[which]->painted(); }, 3000)) << "window " << which << " painted";
    }

    ::testing::AssertionResult answers (int which)
    {
        return dragMix (which == 0 ? *plugin : *other, *editors[which]->window);
    }

    std::unique_ptr<juce::AudioPluginInstance> other;
    std::unique_ptr<AudioThread> audio[2];
    std::unique_ptr<HostedEditor> editors[2];
};

TEST_F (Vst3TwoInstances, WindowsOpenTogetherAndCloseInEitherOrderWhileAudioRuns)
{
    for (const int gone : { 0, 1 })
    {
        SCOPED_TRACE (gone == 0 ? "first closed first" : "second closed first");
        open (0);
        open (1);
        EXPECT_TRUE (answers (0));
        EXPECT_TRUE (answers (1));

        const int stays = 1 - gone;
        editors[gone].reset();
        EXPECT_EQ ((gone == 0 ? *plugin : *other).getActiveEditor(), nullptr);
        EXPECT_NE ((stays == 0 ? *plugin : *other).getActiveEditor(), nullptr);
        // The window left open still answers: closing the other must not take the host's run loop
        // away from it.
        EXPECT_TRUE (answers (stays));

        // Opened again beside the other, both answer.
        open (gone);
        EXPECT_TRUE (answers (gone));
        EXPECT_TRUE (answers (stays));
        editors[gone].reset();
        editors[stays].reset();
    }
    EXPECT_GT (audio[0]->blocks.load(), 0);
    EXPECT_GT (audio[1]->blocks.load(), 0);
}

TEST_F (Vst3TwoInstances, ClosingOneWindowLeavesTheMenuOfTheOtherOpen)
{
    open (0);
    open (1);
    PluginWindow window { *editors[1]->window, [] (int ms) { pumpFor (ms); } };
    // The second window's host has the keyboard focus, as after a click there, so the first one's
    // going takes none from it (a menu closes itself when its process loses the focus).
    window.host.focus (window.host.id());
    window.host.parkPointer();
    const auto before = window.host.mappedTopWindows();
    window.click (PluginWindow::menuKeyX, PluginWindow::menuKeyY);
    std::optional<HostWindow::TopWindow> menu;
    ASSERT_TRUE (waitUntil ([&] { return (menu = findMainMenu (window.host, before)).has_value(); }, window.idle))
        << "the second window's main menu opened";
    const auto menuPixels = [&] { return window.host.screenPixels (menu->x, menu->y, menu->width, menu->height); };
    const auto drawn = settledPixels (menuPixels, window.idle);

    editors[0].reset();

    // The menu still answers the mouse: the pointer over its first row lights it. (What the screen
    // shows there also changes when the menu goes: it must still be on the screen then.)
    window.host.movePointer (menu->x + menu->width / 2, menu->y + 16);
    EXPECT_TRUE (waitUntil ([&] { return changedShare (drawn, menuPixels()) > 0.0; }, window.idle));
    const auto shown = window.host.mappedTopWindows();
    EXPECT_TRUE (std::any_of (shown.begin(), shown.end(), [&] (const auto& w) { return w.id == menu->id; }))
        << "the menu stayed open";
    window.key (XK_Escape);
    EXPECT_TRUE (waitUntil ([&] { return newPopups (window.host, before).empty(); }, window.idle)) << "Escape closed it";
}

/** Whether fd is readable now. */
bool readable (int fd)
{
    pollfd p { fd, POLLIN, 0 };
    return poll (&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

/** Whether fd is a connection to the display server (its socket's peer is one of the server's). */
bool isDisplayConnection (int fd)
{
    sockaddr_un peer {};
    socklen_t size = sizeof (peer);
    if (getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &size) != 0 || peer.sun_family != AF_UNIX
        || size <= offsetof (sockaddr_un, sun_path))
        return false;
    // An abstract name starts with a zero byte.
    const std::string_view path (peer.sun_path, size - offsetof (sockaddr_un, sun_path));
    return path.find (".X11-unix/X") != std::string_view::npos;
}

/** Whether fd is a socket that is no display connection: the framework's message queue. */
bool isMessageQueue (int fd)
{
    int type = 0;
    socklen_t size = sizeof (type);
    return getsockopt (fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && ! isDisplayConnection (fd);
}

/** The descriptors the plug-in's view registered with the host's run loop. */
struct PluginDescriptors
{
    std::vector<int> displays, others;
    int messages = -1;
};

/** One step of a host's run loop as a toolkit's main loop runs it: it polls, then calls the
    handler of each descriptor that was readable. The window is shown between the two, once the
    plug-in's message queue is among those, so the expose event reaches the plug-in's display
    connection after the poll, as it does when the host shows the window while the plug-in's
    timers run. Returns whether the calls asked the display and so read the expose event. */
bool showBetweenPollAndCalls (HostWindow& window, const PluginDescriptors& fds)
{
    std::vector<int> ready;
    const auto messagesDue = [&] {
        for (auto fd : fds.displays)
            if (readable (fd))
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
        ready.clear();
        for (auto fd : fds.others)
            if (readable (fd))
                ready.push_back (fd);
        return readable (fds.messages) && std::none_of (fds.displays.begin(), fds.displays.end(), readable);
    };
    if (! pumpUntil (messagesDue, 3000))
        return false;
    ready.push_back (fds.messages);

    window.setMapped (true);
    std::vector<pollfd> displays;
    for (auto fd : fds.displays)
        displays.push_back ({ fd, POLLIN, 0 });
    if (poll (displays.data(), displays.size(), 3000) <= 0)
        return false;
    std::vector<int> exposed;
    for (auto fd : fds.displays)
        if (readable (fd))
            exposed.push_back (fd);

    for (auto fd : ready)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    return std::any_of (exposed.begin(), exposed.end(), [] (int fd) { return ! readable (fd); });
}

// A host that closes the window hides its own and keeps the plug-in's: shown again, it is painted
// on the expose event alone, which a request of a timer may have read from the socket first.
TEST_F (Vst3Window, ShownAgainIsPaintedWhenItsTimersReadTheExposeEventFirst)
{
    const auto before = juce::LinuxEventLoopInternal::getRegisteredFds();
    HostedEditor hosted (*plugin);
    ASSERT_NE (hosted.window, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return hosted.painted(); }, 3000));

    // All the run loop watches now but the host's own message queue and display connection.
    PluginDescriptors fds;
    for (auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
    {
        if (std::find (before.begin(), before.end(), fd) != before.end() || fd == ConnectionNumber (hostsFrameworkConnection()))
            continue;
        if (isDisplayConnection (fd))
            fds.displays.push_back (fd);
        else if (isMessageQueue (fd))
            fds.messages = fd;
        else
            fds.others.push_back (fd);
    }
    ASSERT_FALSE (fds.displays.empty()) << "the plug-in registered its display connection";
    ASSERT_NE (fds.messages, -1) << "the plug-in registered its message queue";

    // Hidden a while, the editor looks now and then whether it shows again (a timer, through the
    // message queue); other timers ask the display too. Not every call asks: enough rounds to
    // meet a few that do.
    int read = 0;
    for (int round = 0; round < 16 && read < 4; ++round)
    {
        hosted.window->setMapped (false);
        pumpFor (1000);
        if (showBetweenPollAndCalls (*hosted.window, fds))
            ++read;
        EXPECT_TRUE (pumpUntil ([&] { return hosted.painted(); }, 3000)) << "round " << round << ": painted again";
    }
    EXPECT_GE (read, 4) << "rounds in which the plug-in's calls read the expose event";
}

TEST_F (Vst3Window, SecondEditorOfTheSameInstanceIsRefusedWhileOneIsOpen)
{
    AudioThread audio (*plugin);
    auto hosted = std::make_unique<HostedEditor> (*plugin);
    ASSERT_NE (hosted->window, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return hosted->painted(); }, 3000));

    // The host asks the plug-in for another view while one is open: the wrapper gives none, so the
    // host has no second editor, and the open one goes on working.
    std::unique_ptr<juce::AudioProcessorEditor> second (plugin->createEditor());
    EXPECT_EQ (second, nullptr);
    EXPECT_EQ (plugin->createEditorIfNeeded(), hosted->editor.get()) << "the host keeps the open one";
    EXPECT_TRUE (dragMix (*plugin, *hosted->window));

    // Once it is closed, a new one opens and paints.
    hosted.reset();
    HostedEditor again (*plugin);
    ASSERT_NE (again.window, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return again.painted(); }, 3000));
}
} // namespace
