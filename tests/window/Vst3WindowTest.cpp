// The built .vst3's window through the framework's VST3 hosting: opened, resized by the host,
// driven by keys and clicks, opened and closed while audio runs. Screenshots go under the build folder.
#include <gtest/gtest.h>

#include "tools/hostkit/MessagePump.h"
#include "tests/window/WindowTestKit.h"
#include "tools/hostkit/Vst3Loader.h"

#include <X11/keysym.h>

#include <atomic>
#include <cmath>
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
    explicit HostedEditor (juce::AudioPluginInstance& p) : editor (p.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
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

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<HostWindow> window;
};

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

    // The name plate and the menu key take clicks without harm.
    hosted.window->drag (inner, 280, 20, 280, 20);
    pumpFor (100);
    hosted.window->drag (inner, 933, 20, 933, 20);
    pumpFor (200);
    hosted.window->key (inner, XK_Escape, 0);
    pumpFor (100);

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

TEST_F (Vst3Window, OpenAndCloseRepeatedlyWhileAudioRuns)
{
    plugin->prepareToPlay (48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (plugin->getTotalNumInputChannels() + 2, 256);
        juce::MidiBuffer midi;
        while (! stop)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.3f * std::sin (0.03f * (float) (i + 256 * blocks)));
            plugin->processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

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
    stop = true;
    audio.join();
    plugin->releaseResources();
    EXPECT_GT (blocks.load(), 10);
}
} // namespace
