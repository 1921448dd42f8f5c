// The built .clap's window through the tests' CLAP host: an X11 parent window of the host's own,
// the editor embedded, resized, opened and closed while audio runs, the plug-in destroyed with its
// window open. Screenshots go under the build folder for review.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "tools/hostkit/ClapHost.h"
#include "tools/hostkit/HostWindow.h"
#include "tests/window/WindowTestKit.h"

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

using trelm::hostkit::ClapHost;
using trelm::hostkit::HostWindow;
using namespace trelm::test;

namespace
{
const char* const clapPath = TRELM_CLAP_PATH;

/** Plays blocks on a thread of its own until stopped, as a host's audio thread does. */
struct AudioThread
{
    explicit AudioThread (ClapHost& h) : host (h)
    {
        thread = std::thread ([this] {
            std::vector<float> l (256), r (256), ol (256), orr (256);
            const float* in[] = { l.data(), r.data() };
            float* out[] = { ol.data(), orr.data() };
            for (uint32_t n = 0; ! stop; ++n)
            {
                for (size_t i = 0; i < l.size(); ++i)
                    l[i] = r[i] = 0.5f * std::sin (0.05f * (float) (n * 256 + i));
                if (host.process (in, 2, out, 2, 256))
                    ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }
    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    ClapHost& host;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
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
        settle();
        const auto children = parent.children();
        ASSERT_EQ (children.size(), 1u) << "the editor's window sits inside the host's";
        EXPECT_EQ (parent.sizeOf (children[0]), expected);
        // The first paint loads the panel's pictures: wait for it.
        for (int tries = 0; tries < 60 && colourCount (parent) <= 20u; ++tries)
            settle (50);
        EXPECT_GT (colourCount (parent), 20u) << "the editor painted into the host's window";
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
        settle (300);
        EXPECT_EQ (parent.sizeOf (children[0]), std::make_pair (1920, 800));
        for (int tries = 0; tries < 40 && colourCount (parent) <= 20u; ++tries)
            settle (50);
        if (round == 0)
            writeShot (parent, "clap-window-200.png");
        EXPECT_EQ (host.requests().guiResize.load(), 0) << "a size the host set is not asked for again";

        EXPECT_TRUE (gui->hide (p));
        settle (50);
        gui->destroy (p);
        settle (50);
        EXPECT_TRUE (parent.children().empty());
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

TEST_F (ClapWindow, CornerDragAsksTheHostToResize)
{
    const auto* p = host.plugin();
    HostWindow parent (960, 400);
    ASSERT_TRUE (embed (parent));
    settle (300);
    ASSERT_EQ (host.requests().guiResize.load(), 0);

    const auto children = parent.children();
    ASSERT_EQ (children.size(), 1u);
    parent.drag (children[0], 955, 395, 955 + 480, 395 + 200);
    for (int tries = 0; tries < 40 && host.requests().guiResize.load() == 0; ++tries)
        settle (50);
    EXPECT_GE (host.requests().guiResize.load(), 1);
    EXPECT_EQ (host.requests().guiWidth.load(), 1440u);
    EXPECT_EQ (host.requests().guiHeight.load(), 600u);
    EXPECT_EQ (size(), std::make_pair (1440u, 600u));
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
    settle (50);
    EXPECT_TRUE (parent.children().empty());
    host.unload();
}
} // namespace
