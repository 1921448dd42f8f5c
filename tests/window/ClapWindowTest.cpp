// The built .clap's window through the tests' CLAP host: an X11 parent window of the host's own,
// the editor embedded, resized, opened and closed while audio runs, the plug-in destroyed with its
// window open; knob, keys, name plate and menu key used in the window; a factory preset loaded from
// the browser behind a fade; two instances with windows, and a second window asked of one instance.
// Screenshots go under the build folder for review.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "presets/FactoryPresets.h"
#include "tools/hostkit/ClapHost.h"
#include "tools/hostkit/HostWindow.h"
#include "tests/window/FocusChecks.h"
#include "tests/window/WindowTestKit.h"

#include <atomic>
#include <map>
#include <cmath>
#include <set>
#include <thread>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

using trelm::hostkit::ClapHost;
using trelm::hostkit::HostWindow;
using namespace trelm::test;

namespace
{
const char* const clapPath = TRELM_CLAP_PATH;

/** Plays blocks on a thread of its own until stopped, as a host's audio thread does. From
    startRecording on it keeps the left output, up to the capacity it was given. */
struct AudioThread
{
    explicit AudioThread (ClapHost& h, size_t capacity = 0) : host (h), recorded (capacity)
    {
        thread = std::thread ([this] {
            std::vector<float> l (256), r (256), ol (256), orr (256);
            const float* in[] = { l.data(), r.data() };
            float* out[] = { ol.data(), orr.data() };
            for (uint32_t n = 0; ! stopped; ++n)
            {
                for (size_t i = 0; i < l.size(); ++i)
                    l[i] = r[i] = 0.5f * std::sin (0.05f * (float) (n * 256 + i));
                if (host.process (in, 2, out, 2, 256))
                {
                    ++blocks;
                    if (recording)
                    {
                        const auto from = kept.load (std::memory_order_relaxed);
                        const auto count = std::min (ol.size(), recorded.size() - from);
                        std::copy_n (ol.begin(), count, recorded.begin() + (std::ptrdiff_t) from);
                        kept.store (from + count, std::memory_order_release);
                    }
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }
    ~AudioThread() { stop(); }

    void startRecording() { recording = true; }
    size_t recordedCount() const { return kept.load (std::memory_order_acquire); }

    /** Ends the thread; the recording may be read after. */
    void stop()
    {
        stopped = true;
        if (thread.joinable())
            thread.join();
    }

    ClapHost& host;
    std::atomic<bool> stopped { false }, recording { false };
    std::atomic<int> blocks { 0 };
    std::vector<float> recorded;
    std::atomic<size_t> kept { 0 };
    std::thread thread;
};

/** The plug-in's window embedded into a host window. It is destroyed when this goes, so declared
    after the host window it closes before that, on every way out of a test. */
class EmbeddedGui
{
public:
    EmbeddedGui (ClapHost& h, const HostWindow& parent) : host (h), gui (h.gui())
    {
        clap_window_t w { "x11", { nullptr } };
        w.x11 = parent.id();
        created = gui != nullptr && gui->create (host.plugin(), "x11", false);
        embedded = created && gui->set_parent (host.plugin(), &w) && gui->show (host.plugin());
    }
    ~EmbeddedGui() { close(); }

    bool isOpen() const noexcept { return embedded; }

    void close()
    {
        if (created)
            gui->destroy (host.plugin());
        created = embedded = false;
    }

private:
    ClapHost& host;
    const clap_plugin_gui_t* gui;
    bool created = false, embedded = false;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedGui)
};

class ClapWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (host.load (clapPath)) << host.lastError();
        ASSERT_TRUE (host.createPlugin()) << host.lastError();
        gui = host.gui();
        ASSERT_NE (gui, nullptr);
    }

    /** Creates the window and shows it embedded into the parent. */
    ::testing::AssertionResult embed (const HostWindow& parent)
    {
        const auto* p = host.plugin();
        clap_window_t w { "x11", { nullptr } };
        w.x11 = parent.id();
        if (! gui->create (p, "x11", false) || ! gui->set_parent (p, &w) || ! gui->show (p))
            return ::testing::AssertionFailure() << "the window was not embedded";
        return ::testing::AssertionSuccess();
    }

    std::pair<uint32_t, uint32_t> size()
    {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE (gui->get_size (host.plugin(), &w, &h));
        return { w, h };
    }

    OfflineHome home;
    ClapHost host;
    const clap_plugin_gui_t* gui = nullptr;
};

/** A drag down on the MIX knob (it starts at 100 %) changes the parameter the host reads. */
::testing::AssertionResult dragMixDown (ClapHost& host, PluginWindow& window)
{
    const auto mix = host.findParamById ("aMix");
    if (! mix.has_value())
        return ::testing::AssertionFailure() << "no aMix";
    const double before = host.paramValue (mix->id).value_or (0.0);
    window.host.drag (window.inner(), 855, 320, 855, 400);
    if (! waitUntil ([&] { return std::abs (host.paramValue (mix->id).value_or (0.0) - before) > 1.0; }, window.idle))
        return ::testing::AssertionFailure() << "the knob did not move: " << host.paramValue (mix->id).value_or (0.0);
    return ::testing::AssertionSuccess();
}

/** The values a factory row gives, as the host reads them. */
struct RowValue
{
    std::string id;
    clap_id clapId;
    double value, tolerance;
};

std::vector<RowValue> factoryRowValues (ClapHost& host, int index)
{
    std::vector<RowValue> out;
    for (const auto& [id, value] : trelm::presets::factoryPresets()[(size_t) index].values)
        if (const auto info = host.findParamById (id.toStdString()))
            out.push_back ({ id.toStdString(), info->id, (double) value, 0.005 * (info->maxValue - info->minValue) });
    return out;
}

/** Whether the host reads every value of the factory row. */
bool showsFactoryRow (ClapHost& host, int index)
{
    const auto values = factoryRowValues (host, index);
    return ! values.empty() && std::all_of (values.begin(), values.end(), [&] (const RowValue& v) {
        return std::abs (host.paramValue (v.clapId).value_or (-1.0e9) - v.value) <= v.tolerance;
    });
}

/** Every parameter's value as the host reads it. */
std::map<clap_id, double> allValues (const ClapHost& host)
{
    std::map<clap_id, double> out;
    for (const auto& p : host.params())
        out[p.id] = host.paramValue (p.id).value_or (-1.0e9);
    return out;
}

TEST_F (ClapWindow, OffersEmbeddedX11Only)
{
    const auto* p = host.plugin();
    EXPECT_TRUE (gui->is_api_supported (p, "x11", false));
    EXPECT_FALSE (gui->is_api_supported (p, "x11", true));
    EXPECT_FALSE (gui->is_api_supported (p, "wayland", false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (p, &api, &floating));
    EXPECT_STREQ (api, "x11");
    EXPECT_FALSE (floating);
    EXPECT_FALSE (gui->create (p, "x11", true));
    uint32_t w = 0, h = 0;
    EXPECT_FALSE (gui->get_size (p, &w, &h)) << "no window before create";
}

TEST_F (ClapWindow, EmbedsResizesAndClosesRepeatedlyWhileAudioRuns)
{
    const auto* p = host.plugin();
    ASSERT_TRUE (host.activate (48000.0, 256));
    AudioThread audio (host);
    HostWindow parent (960, 400);
    ASSERT_TRUE (parent.isOpen());

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (gui->create (p, "x11", false));
        EXPECT_TRUE (gui->can_resize (p));
        clap_gui_resize_hints_t hints {};
        ASSERT_TRUE (gui->get_resize_hints (p, &hints));
        EXPECT_TRUE (hints.preserve_aspect_ratio);
        EXPECT_EQ (hints.aspect_ratio_width * 5, hints.aspect_ratio_height * 12);

        // First at 100 %; after the host made it 200 %, the stored 200 % is fitted to the
        // 1920 x 1080 screen: 175 %.
        const auto expected = round == 0 ? std::make_pair (960, 400) : std::make_pair (1680, 700);
        uint32_t w = 0, h = 0;
        ASSERT_TRUE (gui->get_size (p, &w, &h));
        EXPECT_EQ ((int) w, expected.first);
        EXPECT_EQ ((int) h, expected.second);
        parent.resize (expected.first, expected.second);

        const clap_window_t window { "x11", { nullptr } };
        clap_window_t x11Window = window;
        x11Window.x11 = parent.id();
        ASSERT_TRUE (gui->set_parent (p, &x11Window));
        ASSERT_TRUE (gui->show (p));
        ASSERT_TRUE (waitUntil ([&] { return parent.children().size() == 1u; }, sleepFor))
            << "the editor's window sits inside the host's";
        const auto children = parent.children();
        EXPECT_EQ (parent.sizeOf (children[0]), expected);
        // The first paint loads the panel's pictures: wait for it.
        EXPECT_TRUE (waitUntil ([&] { return colourCount (parent) > 20u; }, sleepFor)) << "the editor painted into the host's window";
        if (round == 0)
            writeShot (parent, "clap-window-100.png");

        // The host resizes: asked sizes are adjusted to the limits and the ratio first.
        uint32_t aw = 3000, ah = 3000;
        ASSERT_TRUE (gui->adjust_size (p, &aw, &ah));
        EXPECT_EQ (aw, 1920u);
        EXPECT_EQ (ah, 800u);
        aw = 1000, ah = 1000;
        ASSERT_TRUE (gui->adjust_size (p, &aw, &ah));
        EXPECT_EQ (aw, 1000u);
        EXPECT_EQ (ah, 417u);
        parent.resize (1920, 800);
        EXPECT_TRUE (gui->set_size (p, 1920, 800));
        ASSERT_TRUE (gui->get_size (p, &w, &h));
        EXPECT_EQ (w, 1920u);
        EXPECT_EQ (h, 800u);
        EXPECT_TRUE (waitUntil ([&] { return parent.sizeOf (children[0]) == std::make_pair (1920, 800); }, sleepFor));
        if (round == 0)
        {
            // The picture at the new size reaches its far corner (the grip's dark panel edge, not the black
            // of an unpainted window).
            EXPECT_TRUE (waitUntil ([&] {
                int w = 0, h = 0;
                const auto px = parent.pixels (w, h);
                return w == 1920 && h == 800 && (px[(size_t) (h - 20) * (size_t) w + (size_t) (w / 2)] & 0xffffffu) != 0;
            }, sleepFor));
            PluginWindow { parent, sleepFor }.settled();
            writeShot (parent, "clap-window-200.png");
        }
        EXPECT_EQ (host.requests().guiResize.load(), 0) << "a size the host set is not asked for again";

        EXPECT_TRUE (gui->hide (p));
        gui->destroy (p);
        EXPECT_TRUE (waitUntil ([&] { return parent.children().empty(); }, sleepFor));
        parent.resize (960, 400);
    }
    EXPECT_GT (audio.blocks.load(), 10);
}

TEST_F (ClapWindow, HostSizeIsRestoredWithTheState)
{
    const auto* p = host.plugin();
    HostWindow parent (1440, 600);
    ASSERT_TRUE (gui->create (p, "x11", false));
    ASSERT_TRUE (gui->set_size (p, 1440, 600));
    std::vector<uint8_t> state;
    ASSERT_TRUE (host.saveState (state));
    gui->destroy (p);

    // The stored UI scale opens the next window at the size the host gave it.
    ASSERT_TRUE (host.loadState (state));
    ASSERT_TRUE (gui->create (p, "x11", false));
    EXPECT_EQ (size(), std::make_pair (1440u, 600u));
    gui->destroy (p);
}

TEST_F (ClapWindow, AHiddenWindowPaintsNothingAndShowsTheCurrentStateAgain)
{
    // A host may hide the plug-in's window by unmapping its own instead of closing it.
    HostWindow parent (960, 400);
    EmbeddedGui embedded (host, parent);
    ASSERT_TRUE (embedded.isOpen());
    PluginWindow window { parent, sleepFor };
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle)) << "the plug-in painted its window";
    const auto mix = host.findParamById ("aMix");
    ASSERT_TRUE (mix.has_value());

    // The MIX knob as the window shows it at 0 % and at 100 %.
    const juce::Rectangle<int> mixKnob (828, 284, 82, 82);
    const auto knobPixels = [&] (const std::vector<uint32_t>& all) {
        std::vector<uint32_t> out;
        for (int y = mixKnob.getY(); y < mixKnob.getBottom() && all.size() == 960u * 400u; ++y)
            for (int x = mixKnob.getX(); x < mixKnob.getRight(); ++x)
                out.push_back (all[(size_t) (y * 960 + x)]);
        return out;
    };
    host.setParam (mix->id, 0.0);
    host.flushParams();
    const auto atZero = knobPixels (window.settled());
    host.setParam (mix->id, 100.0);
    host.flushParams();
    const auto atFull = knobPixels (window.settled());
    ASSERT_GT (changedShare (atZero, atFull), 0.0) << "the knob shows its value";

    DrawingRequests drawing (window.inner());
    ASSERT_TRUE (drawing.works()) << "no record extension";
    double nextMix = 50.0;
    const auto turnMix = [&] {
        host.setParam (mix->id, nextMix);
        host.flushParams();
        nextMix = nextMix > 40.0 ? 20.0 : 60.0;
    };

    // How long a shown window takes to paint a change: the time a hidden one is given below.
    const auto start = std::chrono::steady_clock::now();
    long drawn = drawing.count();
    turnMix();
    ASSERT_TRUE (waitUntil ([&] { return drawing.count() > drawn; }, window.idle)) << "a shown window paints a change";
    const int paintMs = std::max (300, 3 * (int) std::chrono::duration_cast<std::chrono::milliseconds> (
                                               std::chrono::steady_clock::now() - start).count());

    // Hidden: once it has noticed, changes draw nothing.
    parent.setMapped (false);
    const auto changeDrawsNothing = [&] {
        drawn = drawing.count();
        turnMix();
        window.idle (paintMs);
        return drawing.count() == drawn;
    };
    ASSERT_TRUE (waitUntil (changeDrawsNothing, window.idle)) << "the hidden window kept painting";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (changeDrawsNothing()) << i;

    // The last change ahead of showing it again: MIX at 0 %.
    host.setParam (mix->id, 0.0);
    host.flushParams();
    window.idle (paintMs);
    EXPECT_EQ (drawing.count(), drawn);

    // Shown again: the window shows the knob where it is now, not where it was.
    parent.setMapped (true);
    EXPECT_TRUE (waitUntil ([&] { return changedShare (knobPixels (window.pixels()), atZero) == 0.0; }, window.idle))
        << "the knob shows 0 %, changed share " << changedShare (knobPixels (window.pixels()), atZero);
    EXPECT_GT (drawing.count(), drawn);
    writeShot (parent, "clap-window-shown-again.png");
}

TEST_F (ClapWindow, CornerDragAsksTheHostToResize)
{
    const auto* p = host.plugin();
    HostWindow parent (960, 400);
    ASSERT_TRUE (embed (parent));
    // The drag must find the window drawn and taking the mouse, however slow the machine.
    const PluginWindow window { parent, sleepFor };
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle)) << "the plug-in painted its window";
    ASSERT_EQ (host.requests().guiResize.load(), 0);

    const auto children = parent.children();
    ASSERT_EQ (children.size(), 1u);
    parent.drag (children[0], 955, 395, 955 + 480, 395 + 200);
    // The drag passes through its midpoint: the window may ask for that size on the way.
    EXPECT_TRUE (waitUntil ([&] { return host.requests().guiResize.load() >= 1 && host.requests().guiWidth.load() == 1440u
                                         && host.requests().guiHeight.load() == 600u; }, window.idle))
        << "the last size asked for: " << host.requests().guiWidth.load() << " x " << host.requests().guiHeight.load();
    EXPECT_TRUE (waitUntil ([&] { return size() == std::make_pair (1440u, 600u); }, window.idle));
    gui->destroy (p);
}

TEST_F (ClapWindow, DestroyedWithItsWindowOpen)
{
    ASSERT_TRUE (host.activate (48000.0, 256));
    HostWindow parent (960, 400);
    {
        AudioThread audio (host);
        ASSERT_TRUE (embed (parent));
        settle();
    }
    host.destroyPlugin(); // no destroy call on the gui first
    EXPECT_TRUE (waitUntil ([&] { return parent.children().empty(); }, sleepFor));
    host.unload();
}
// A host may destroy its window before it tells the plug-in to close (Ardour does); whatever the
// plug-in then asks about the windows that went with it must not reach the host's error handler,
// which in a GTK host ends the process.
TEST_F (ClapWindow, AHostThatDestroysItsWindowFirstNeverHearsOfThePluginsErrors)
{
    ASSERT_TRUE (host.activate (48000.0, 256));
    for (int round = 0; round < 3; ++round)
    {
        HostWindow parent (960, 400);
        HostErrorHandler handler ({ parent.connection() });
        {
            AudioThread audio (host);
            ASSERT_TRUE (embed (parent));
            settle (300 + 100 * round);
            parent.destroy();
            settle (50 * round);
            gui->destroy (host.plugin());
            settle (300);
        }
        EXPECT_EQ (handler.pluginErrors(), std::vector<std::string>()) << "round " << round;
    }
}

TEST_F (ClapWindow, KnobDragUndoNamePlateAndMenuKeyInTheWindow)
{
    HostWindow parent (960, 400);
    EmbeddedGui embedded (host, parent);
    ASSERT_TRUE (embedded.isOpen());
    PluginWindow window { parent, sleepFor };
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle)) << "the plug-in painted its window";

    // A drag on the MIX knob reaches the parameter, and the host hears of it as one gesture; Ctrl+Z
    // typed into the window takes it back.
    const auto mixValue = [&] { return host.valueOf ("aMix").value_or (-1.0e9); };
    ASSERT_TRUE (host.valueOf ("aMix").has_value());
    const double before = mixValue();
    ASSERT_TRUE (dragMixDown (host, window));
    const auto mixId = host.findParamById ("aMix")->id;
    bool began = false, ended = false;
    EXPECT_TRUE (waitUntil ([&] {
        host.flushParams();
        for (const auto& e : host.outputEvents())
        {
            began = began || (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN && e.paramId == mixId);
            ended = ended || (e.type == CLAP_EVENT_PARAM_GESTURE_END && e.paramId == mixId);
        }
        return began && ended;
    }, window.idle)) << "the drag reached the host as a gesture: begin " << began << ", end " << ended;
    ASSERT_TRUE (parent.typeWithControl (window.inner(), XK_z)) << "no X test extension";
    EXPECT_TRUE (waitUntil ([&] { return std::abs (mixValue() - before) < 1.0e-3; }, window.idle))
        << "Ctrl+Z undid the drag, value " << mixValue();

    checkNamePlateOpensTheBrowser (window, "clap-window-browser.png");
    checkMenuKeyOpensTheMainMenu (window, "clap-window-menu.png");
}

TEST_F (ClapWindow, TypingIntoTheSaveCardSavesThePresetAndGivesTheHostItsKeysBack)
{
    HostWindow parent (960, 400);
    EmbeddedGui embedded (host, parent);
    ASSERT_TRUE (embedded.isOpen());
    PluginWindow window { parent, sleepFor };
    checkTypingSavesAPreset (window, userPresetFolder (home), "clap-window-typed.png");
}

/** The keyboard and the menus of the window under a user's hands, as the host keeps the keyboard. */
struct ClapWindowInUse : ClapWindow
{
    void SetUp() override
    {
        ClapWindow::SetUp();
        if (HasFatalFailure())
            return;
        embedded = std::make_unique<EmbeddedGui> (host, parent);
        ASSERT_TRUE (embedded->isOpen());
    }
    void TearDown() override { embedded.reset(); }

    HostWindow parent { 960, 400 };
    std::unique_ptr<EmbeddedGui> embedded;
    PluginWindow window { parent, sleepFor };
};

TEST_F (ClapWindowInUse, EscapeClosesARowMenuAndTheNextClickCounts) { checkEscapeClosesARowMenuAndTheNextClickCounts (window); }
TEST_F (ClapWindowInUse, TypingSurvivesTheWindowManagersLateAnswer) { checkTypingSurvivesTheWindowManagersLateAnswer (window); }
TEST_F (ClapWindowInUse, RenameTakesTypingAtOnce) { checkRenameTakesTypingAtOnce (window, userPresetFolder (home), "clap-window-rename.png"); }
TEST_F (ClapWindowInUse, SubMenuRowsKeepTheMenuOpen) { checkSubMenuRowsKeepTheMenuOpen (window, 30); }
TEST_F (ClapWindowInUse, SubMenusOpenLevelWithTheirRows) { checkSubMenusOpenLevelWithTheirRows (window, "clap-window-midi-submenu.png"); }
TEST_F (ClapWindowInUse, SubMenusNeverCoverTheirMenu) { checkSubMenusNeverCoverTheirMenu (window, "clap-window-submenu-150.png"); }
TEST_F (ClapWindowInUse, AnotherApplicationTakingTheKeyboardClosesTheMenu) { checkAnotherApplicationTakingTheKeyboardClosesTheMenu (window); }
TEST_F (ClapWindowInUse, AnEmbeddersLateFocusMessageLeavesTheKeyboardElsewhere) { checkAnEmbeddersLateFocusMessageLeavesTheKeyboardElsewhere (window); }
TEST_F (ClapWindowInUse, TheKeyboardGoesBackWhereItWas) { checkTheKeyboardGoesBackWhereItWas (window); }
TEST_F (ClapWindowInUse, TheKeyboardGoesBackWhereTheHostMovedItJustBeforeTheClick) { checkTheKeyboardGoesBackWhereItWas (window, true); }

/** A host that builds its frame apart and puts it into its window only after the plug-in's window
    is in the frame (as the framework's own VST3 hosting does): the keyboard still goes back to the
    host's window that had it. */
TEST_F (ClapWindow, TheKeyboardGoesBackWhereItWasInAFrameTheHostMovesLater)
{
    HostWindow parent (960, 400);
    struct Frame
    {
        Display* display = XOpenDisplay (nullptr);
        Window id = display != nullptr ? XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 960, 400, 0, 0, 0) : 0;
        ~Frame()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }
    } frame;
    ASSERT_NE (frame.id, 0u);
    XMapWindow (frame.display, frame.id);
    XSync (frame.display, False);

    const auto* p = host.plugin();
    clap_window_t w { "x11", { nullptr } };
    w.x11 = frame.id;
    ASSERT_TRUE (gui->create (p, "x11", false) && gui->set_parent (p, &w) && gui->show (p));
    {
        const auto inFrame = HostWindow::attach (frame.id);
        PluginWindow shown { *inFrame, sleepFor };
        ASSERT_TRUE (waitUntil ([&] { return shown.painted(); }, shown.idle));
    }
    XReparentWindow (frame.display, frame.id, parent.id(), 0, 0);
    XSync (frame.display, False);

    PluginWindow window { parent, sleepFor };
    checkTheKeyboardGoesBackWhereItWas (window);
    gui->destroy (p);
}

/** What a recorded switch looks like: its silent stretch and the levels and steps around it. */
struct SwitchTrace
{
    explicit SwitchTrace (const std::vector<float>& y, size_t steady)
    {
        for (size_t i = 0; i < y.size(); ++i)
        {
            finite = finite && std::isfinite (y[i]);
            if (i > 0)
                largestStep = std::max (largestStep, std::abs (y[i] - y[i - 1]));
        }
        const auto measure = [&] (size_t from, size_t to, float& peak, float& step) {
            for (size_t i = from; i < to; ++i)
            {
                peak = std::max (peak, std::abs (y[i]));
                if (i > from)
                    step = std::max (step, std::abs (y[i] - y[i - 1]));
            }
        };
        measure (0, steady, peakBefore, stepBefore);
        measure (y.size() - steady, y.size(), peakAfter, stepAfter);

        // The first silent run of at least a block.
        for (size_t i = 0, run = 0; i < y.size(); ++i)
        {
            run = std::abs (y[i]) <= 1.0e-9f ? run + 1 : 0;
            if (run == 256)
                silenceStart = i + 1 - run;
            if (silenceStart > 0 && run == 0)
            {
                silenceEnd = i;
                break;
            }
        }
        const auto peakOver = [&] (size_t from, size_t to) {
            float peak = 0.0f;
            for (size_t i = from; i < std::min (to, y.size()); ++i)
                peak = std::max (peak, std::abs (y[i]));
            return peak;
        };
        if (silenceStart >= 240 && silenceEnd > silenceStart)
        {
            fadeOutPeak = peakOver (silenceStart - 240, silenceStart);
            fadeOutTail = peakOver (silenceStart - 24, silenceStart);
            fadeInHead = peakOver (silenceEnd, silenceEnd + 24);
        }
    }

    size_t silentSamples() const { return silenceEnd > silenceStart ? silenceEnd - silenceStart : 0; }

    bool finite = true;
    float largestStep = 0.0f, peakBefore = 0.0f, stepBefore = 0.0f, peakAfter = 0.0f, stepAfter = 0.0f;
    size_t silenceStart = 0, silenceEnd = 0;
    float fadeOutPeak = 0.0f, fadeOutTail = 0.0f, fadeInHead = 0.0f;
};

TEST_F (ClapWindow, FactoryPresetChosenInTheBrowserLoadsBehindAFade)
{
    // With a fresh home the browser lists every factory row in table order under "All".
    const auto& row = trelm::presets::factoryPresets()[1];
    SCOPED_TRACE (row.name);
    const auto expected = factoryRowValues (host, 1);
    ASSERT_EQ (expected.size(), row.values.size());
    const auto reached = [&] { return showsFactoryRow (host, 1); };
    ASSERT_FALSE (reached()) << "the preset differs from the defaults";

    ASSERT_TRUE (host.activate (48000.0, 256));
    HostWindow parent (960, 400);
    AudioThread audio (host, size_t (1) << 22);
    EmbeddedGui embedded (host, parent);
    ASSERT_TRUE (embedded.isOpen());
    PluginWindow window { parent, sleepFor };
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle));
    const auto closed = window.settled();

    window.click (PluginWindow::namePlateX, PluginWindow::namePlateY);
    ASSERT_TRUE (waitUntil ([&] { return changedShare (closed, window.pixels()) > 0.5; }, window.idle))
        << "the browser opened";
    const auto open = window.settled();

    // Steady sound first, then a click on the row loads it and closes the browser.
    const size_t steady = 20 * 256;
    audio.startRecording();
    ASSERT_TRUE (waitUntil ([&] { return audio.recordedCount() >= steady; }, window.idle));
    const auto rowPoint = PluginWindow::browserRow (1);
    window.click (rowPoint.x, rowPoint.y);
    EXPECT_TRUE (waitUntil (reached, window.idle)) << "the parameters took the preset's values";
    for (const auto& e : expected)
        EXPECT_NEAR (host.paramValue (e.clapId).value_or (-1.0e9), e.value, e.tolerance) << e.id;
    std::vector<uint8_t> state;
    ASSERT_TRUE (host.saveState (state));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.data(), (int) state.size());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), row.name) << "the host's state names the preset";
    EXPECT_EQ (xml->getStringAttribute ("presetBank"), "factory");
    EXPECT_TRUE (waitUntil ([&] { return changedShare (open, window.pixels()) > 0.5; }, window.idle))
        << "the browser closed after the load";

    // Record on well past the switch, then look at it.
    const auto from = audio.recordedCount();
    ASSERT_TRUE (waitUntil ([&] { return audio.recordedCount() >= from + 24000 + steady; }, window.idle));
    audio.stop();
    embedded.close();
    audio.recorded.resize (audio.recordedCount());
    const SwitchTrace trace (audio.recorded, steady);

    EXPECT_TRUE (trace.finite);
    EXPECT_GT (trace.peakBefore, 0.05f);
    EXPECT_GT (trace.peakAfter, 0.05f);
    ASSERT_GT (trace.silentSamples(), 0u) << "the output went silent while the preset changed";
    EXPECT_GE (trace.silentSamples(), 2880u) << "at least the 60 ms hold";
    EXPECT_GT (trace.silenceStart, steady) << "the silence came with the load";
    // Faded out, not cut: the level falls to nothing over the last samples before the silence, and
    // rises from nothing after it.
    EXPECT_LE (trace.fadeOutPeak, trace.peakBefore * 1.05f);
    EXPECT_LE (trace.fadeOutTail, 0.05f * trace.peakBefore);
    EXPECT_LE (trace.fadeInHead, 0.05f * std::max (trace.peakBefore, trace.peakAfter));
    EXPECT_LE (trace.largestStep, 1.5f * std::max (trace.stepBefore, trace.stepAfter) + 0.01f)
        << "no jump anywhere; steady steps " << trace.stepBefore << " and " << trace.stepAfter;
}
/** An instance of the plug-in with its own host, audio thread and window at a place on the screen.
    Its members go in reverse order: window, host window, audio, plug-in. */
struct Instance
{
    explicit Instance (int y) : parent (960, 400, 0, y)
    {
        if (! host.load (clapPath) || ! host.createPlugin() || ! host.activate (48000.0, 256))
            return;
        audio = std::make_unique<AudioThread> (host);
        embedded = std::make_unique<EmbeddedGui> (host, parent);
    }

    bool isOpen() const { return embedded != nullptr && embedded->isOpen(); }

    ClapHost host;
    std::unique_ptr<AudioThread> audio;
    HostWindow parent;
    std::unique_ptr<EmbeddedGui> embedded;
    PluginWindow window { parent, sleepFor };
};

/** Two instances, each with a host of its own: the fixture's plug-in would be a third one, unused. */
struct ClapTwoInstances : ::testing::Test
{
    OfflineHome home;
};

TEST_F (ClapTwoInstances, WindowsOpenCloseInEitherOrderWhileAudioRuns)
{
    for (const int gone : { 0, 1 })
    {
        SCOPED_TRACE (gone == 0 ? "first closed first" : "second closed first");
        Instance instances[] = { Instance (0), Instance (450) };
        for (auto& i : instances)
        {
            ASSERT_TRUE (i.isOpen()) << i.host.lastError();
            ASSERT_TRUE (waitUntil ([&] { return i.window.painted(); }, i.window.idle)) << "both windows painted";
        }

        // One window goes; the other still answers the mouse.
        auto& closing = instances[gone];
        auto& staying = instances[1 - gone];
        closing.embedded->close();
        EXPECT_TRUE (waitUntil ([&] { return closing.parent.children().empty(); }, sleepFor));
        EXPECT_TRUE (dragMixDown (staying.host, staying.window));
        staying.embedded->close();
        EXPECT_TRUE (staying.parent.children().empty());
        for (auto& i : instances)
            EXPECT_GT (i.audio->blocks.load(), 0);
    }
}

TEST_F (ClapWindow, SecondCreateWhileAWindowExistsIsRefused)
{
    const auto* p = host.plugin();
    ASSERT_TRUE (host.activate (48000.0, 256));
    AudioThread audio (host);
    HostWindow parent (960, 400);
    PluginWindow window { parent, sleepFor };
    {
        EmbeddedGui embedded (host, parent);
        ASSERT_TRUE (embedded.isOpen());
        ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle));

        EXPECT_FALSE (gui->create (p, "x11", false)) << "one window per instance";
        EXPECT_EQ (size(), std::make_pair (960u, 400u));
        EXPECT_EQ (parent.children().size(), 1u);
        EXPECT_TRUE (dragMixDown (host, window)) << "the open window still works";
    }
    EXPECT_TRUE (parent.children().empty());

    // Once it is gone, a window can be made again.
    EmbeddedGui again (host, parent);
    ASSERT_TRUE (again.isOpen());
    EXPECT_TRUE (waitUntil ([&] { return window.painted() && parent.children().size() == 1; }, window.idle));
}

/** A fresh instance for each case: one with its window open on a clean home. */
struct ClapFreshInstance : ::testing::Test
{
    OfflineHome home;

    /** Opens the browser from the name plate and returns what the window showed before. */
    static std::vector<uint32_t> openBrowser (PluginWindow& window)
    {
        const auto closed = window.settled();
        window.click (PluginWindow::namePlateX, PluginWindow::namePlateY);
        EXPECT_TRUE (waitUntil ([&] { return changedShare (closed, window.pixels()) > 0.5; }, window.idle))
            << "the browser opened";
        return closed;
    }
};

TEST_F (ClapFreshInstance, DoubleClickOnABrowserRowReachesNothingBeneath)
{
    // With "keep open" off the first press loads the row and closes the browser: the second press of
    // the double click then comes down on the panel where the row was. The list opens at its top.
    const struct
    {
        const char* control;
        int slot, x;
    } cases[] = {
        { "the THD toggle, which switches on a press", 6, 255 },
        { "the INPUT knob, which a double click resets", 1, 352 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.control);
        Instance instance (0);
        ASSERT_TRUE (instance.isOpen()) << instance.host.lastError();
        auto& window = instance.window;
        ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle));
        openBrowser (window);
        const auto open = window.settled();

        const int y = PluginWindow::browserRow (c.slot).y;
        window.click (c.x, y);
        ASSERT_TRUE (waitUntil ([&] { return showsFactoryRow (instance.host, c.slot); }, window.idle))
            << "the row loaded";
        ASSERT_TRUE (waitUntil ([&] { return changedShare (open, window.pixels()) > 0.5; }, window.idle))
            << "the browser closed";
        const auto loaded = allValues (instance.host);

        window.click (c.x, y); // the second press, as fast as the first: the same time stamp
        // Once the browser has opened again, the window has handled that press.
        openBrowser (window);
        EXPECT_EQ (allValues (instance.host), loaded) << "nothing on the panel changed";
        EXPECT_TRUE (showsFactoryRow (instance.host, c.slot));
        window.key (XK_Escape);
    }
}

TEST_F (ClapFreshInstance, ReturnAfterAClickOnAKeyIsNotThatKeysAgain)
{
    Instance instance (0);
    ASSERT_TRUE (instance.isOpen()) << instance.host.lastError();
    auto& window = instance.window;
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle));
    window.host.focus (window.inner()); // the user's first click, through the window manager

    // In the browser Return loads the selected row and closes, whatever key was clicked before.
    const struct
    {
        const char* key;
        float x, y;
        int clicks;
    } keys[] = {
        { "FACTORY", 1156.0f, 75.0f, 2 }, // hides the factory rows, then shows them again
        { "USER", 1256.0f, 75.0f, 2 },
        { "KEEP OPEN", 876.0f, 528.0f, 1 }, // last: with it on, the arrow keys load as they go
    };
    int current = 0;
    for (const auto& k : keys)
    {
        SCOPED_TRACE (k.key);
        openBrowser (window);
        const auto open = window.settled();
        window.key (XK_Down); // selects the row after the current preset
        const auto key = PluginWindow::browserPoint (k.x, k.y);
        for (int i = 0; i < k.clicks; ++i)
            window.click (key.x, key.y);
        window.key (XK_Return);
        ++current;
        EXPECT_TRUE (waitUntil ([&] { return showsFactoryRow (instance.host, current); }, window.idle))
            << "Return loaded the selected row";
        EXPECT_TRUE (waitUntil ([&] { return changedShare (open, window.pixels()) > 0.5; }, window.idle))
            << "and closed the browser";
    }

    // The top bar's next key steps once; Return after it steps no further.
    window.click (435, 20);
    ++current;
    ASSERT_TRUE (waitUntil ([&] { return showsFactoryRow (instance.host, current); }, window.idle));
    window.key (XK_Return);
    openBrowser (window); // by then the window has handled the key
    EXPECT_TRUE (showsFactoryRow (instance.host, current)) << "Return did not step again";
    window.key (XK_Escape);
}

TEST_F (ClapWindow, AHostSizeOfAnotherRatioShowsTheWholePanelCentred)
{
    // A host that sizes the window freely, as Ardour does, without asking adjust_size first.
    const auto* p = host.plugin();
    HostWindow parent (1300, 700);
    ASSERT_TRUE (gui->create (p, "x11", false));
    EXPECT_TRUE (gui->set_size (p, 1300, 700));
    EXPECT_EQ (size(), std::make_pair (1300u, 700u));
    clap_window_t w { "x11", { nullptr } };
    w.x11 = parent.id();
    ASSERT_TRUE (gui->set_parent (p, &w));
    ASSERT_TRUE (gui->show (p));
    PluginWindow window { parent, sleepFor };
    ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle));
    const auto pixels = window.settled();
    writeShot (parent, "clap-window-1300x700.png");

    // The view at 1300 / 960 of its size stands 79 from the top, 542 high: one colour above and below
    // it, the panel's bottom rows in sight.
    ASSERT_EQ (pixels.size(), (size_t) 1300 * 700);
    const auto coloursOfRow = [&] (int y) {
        // Left of the resize grip in the bottom-right corner.
        const auto row = pixels.begin() + (std::ptrdiff_t) (y * 1300);
        return std::set<uint32_t> (row, row + 1280);
    };
    for (const int y : { 0, 40, 77, 622, 660, 699 })
        EXPECT_EQ (coloursOfRow (y).size(), 1u) << "row " << y << " is the band";
    EXPECT_EQ (coloursOfRow (0), coloursOfRow (699));
    for (const int y : { 82, 400, 615 })
        EXPECT_GT (coloursOfRow (y).size(), 20u) << "row " << y << " shows the view";
    gui->destroy (p);
}
/** The children of this process, by state ('Z' for one that has exited and was never reaped). */
std::map<int, char> childrenOfThisProcess()
{
    std::map<int, char> out;
    std::unique_ptr<DIR, int (*) (DIR*)> proc (opendir ("/proc"), closedir);
    while (proc != nullptr)
    {
        const auto* entry = readdir (proc.get());
        if (entry == nullptr)
            break;
        const int pid = std::atoi (entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream file ("/proc/" + std::to_string (pid) + "/stat");
        const std::string stat ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        // After the name, which may hold anything: " state ppid ...".
        const auto close = stat.rfind (')');
        char state = 0;
        int parent = 0;
        if (close != std::string::npos && std::sscanf (stat.c_str() + close + 1, " %c %d", &state, &parent) == 2
            && parent == (int) getpid())
            out[pid] = state;
    }
    return out;
}

constexpr const char* lateToolCase = "TRELM_LATE_SETTINGS_TOOL";

/** The work area a window manager publishes on the root window, which the framework reads the
    screens' scales beside; set while this lives when no window manager has set one. */
struct WorkAreaHint
{
    WorkAreaHint()
    {
        if (display == nullptr)
            return;
        const auto root = DefaultRootWindow (display);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty (display, root, atom, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data);
        if (data != nullptr)
            XFree (data);
        if (type != None)
            return;
        const long area[4] = { 0, 0, DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)) };
        XChangeProperty (display, root, atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (area), 4);
        XSync (display, False);
        owned = true;
    }
    ~WorkAreaHint()
    {
        if (owned)
            XDeleteProperty (display, DefaultRootWindow (display), atom);
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = XOpenDisplay (nullptr);
    Atom atom = display != nullptr ? XInternAtom (display, "_NET_WORKAREA", False) : None;
    bool owned = false;
};

/** The desktop's settings tool that the framework starts as a window opens answers after its wait
    (a stand-in bound over /usr/bin/gsettings in a mount namespace of the test's own): it is never
    left a zombie child of the host's process, whether the window stays open or the plug-in is
    unloaded at once. Each case runs this program again inside the namespace. */
TEST (ClapWindowChildren, ALateSettingsToolIsNeverLeftUnreaped)
{
    if (const char* inside = std::getenv (lateToolCase))
    {
        const juce::String mark = juce::SystemStats::getEnvironmentVariable ("TRELM_LATE_SETTINGS_MARK", {});
        OfflineHome home;
        WorkAreaHint desktop;
        ClapHost host;
        ASSERT_TRUE (host.load (clapPath)) << host.lastError();
        ASSERT_TRUE (host.createPlugin()) << host.lastError();
        {
            HostWindow parent (960, 400);
            EmbeddedGui gui (host, parent);
            ASSERT_TRUE (gui.isOpen());
            if (juce::String (inside) == "open")
            {
                PluginWindow window { parent, sleepFor };
                ASSERT_TRUE (waitUntil ([&] { return window.painted(); }, window.idle));
            }
        }
        if (juce::String (inside) != "open")
        {
            host.destroyPlugin();
            host.unload();
        }
        ASSERT_TRUE (juce::File (mark).existsAsFile()) << "the stand-in was started";
        // The stand-in answers after two seconds: by then any child is gone or a zombie for good.
        const auto settled = [] {
            const auto children = childrenOfThisProcess();
            return std::all_of (children.begin(), children.end(), [] (const auto& c) { return c.second == 'Z'; });
        };
        ASSERT_TRUE (waitUntil (settled, sleepFor, 20000));
        sleepFor (300);
        for (const auto& [pid, state] : childrenOfThisProcess())
            ADD_FAILURE() << "child " << pid << " left in state " << state;
        return;
    }

    juce::TemporaryFile folder ("late-tool");
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto stub = folder.getFile().getChildFile ("gsettings");
    const auto mark = folder.getFile().getChildFile ("started");
    ASSERT_TRUE (stub.replaceWithText ("#!/bin/sh\ntouch '" + mark.getFullPathName() + "'\nsleep 2\necho \"'Adwaita'\"\n",
                                      false, false, "\n"));
    ASSERT_TRUE (stub.setExecutePermission (true));
    setenv ("TRELM_LATE_SETTINGS_MARK", mark.getFullPathName().toRawUTF8(), 1);

    for (const char* which : { "open", "unload" })
    {
        SCOPED_TRACE (which);
        mark.deleteFile();
        setenv (lateToolCase, which, 1);
        juce::ChildProcess run;
        ASSERT_TRUE (run.start (juce::StringArray { "unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                                                    "mount --bind \"$0\" /usr/bin/gsettings || exit 77; exec \"$1\" --gtest_filter=\"$2\"",
                                                    stub.getFullPathName(),
                                                    juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                    "ClapWindowChildren.ALateSettingsToolIsNeverLeftUnreaped" }));
        const auto output = run.readAllProcessOutput();
        ASSERT_TRUE (run.waitForProcessToFinish (60000));
        unsetenv (lateToolCase);
        const auto code = run.getExitCode();
        if (code == 77 || output.startsWith ("unshare:"))
            GTEST_SKIP() << "no mount namespace of the test's own here: " << output;
        EXPECT_EQ (code, 0u) << output;
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    }
}
} // namespace
