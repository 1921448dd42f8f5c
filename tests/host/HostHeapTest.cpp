// The plug-in never trims the host's heap: trimming walks every arena of the host's process under its
// lock, for seconds in a large heap, while the host's audio and disk threads wait to allocate. This
// program stands in for the C library's trim, so that the built plug-in calls this one: it counts.
#include "tests/host/HostTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

namespace
{
std::atomic<int> trims { 0 };
} // namespace

extern "C" int malloc_trim (size_t)
{
    ++trims;
    return 0;
}

// The window's pictures are decoded on its first paint and let go when it closes.
TEST (HostHeap, OpeningAndClosingTheVst3WindowNeverTrimsTheHeap)
{
    const auto before = trims.load();
    auto plugin = trelm::test::loadTestVst3 (512);
    ASSERT_NE (plugin, nullptr);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (picture.isValid());
    }
    trelm::hostkit::pumpFor (300); // what the closed window left to do
    plugin.reset();
    EXPECT_EQ (trims.load(), before);
}
