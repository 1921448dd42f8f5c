// What the panel's pictures do to the process's memory: they take theirs from the system and give it
// back when the last panel goes, without trimming the heap. The heap belongs to the host; trimming it
// walks every arena under its lock while the host's other threads wait to allocate. This program
// stands in for the C library's trim, so that the panel's code calls this one: it only counts.
#include "TrelmAssets.h"
#include "editor/PanelAssets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace
{
std::atomic<int> trims { 0 };

// The process's anonymous resident memory in KiB (what it allocated, without mapped files).
long residentAnonKb()
{
    std::ifstream in ("/proc/self/status");
    for (std::string line; std::getline (in, line);)
        if (line.rfind ("RssAnon:", 0) == 0)
            return std::stol (line.substr (8));
    return -1;
}
} // namespace

extern "C" int malloc_trim (size_t)
{
    ++trims;
    return 0;
}

// A host that has freed a large block once (which makes the allocator keep blocks of up to its size
// in its heap from then on) and keeps allocating while the window is open: the pictures of a 200 %
// window still go back to the system when the last panel lets go of them.
TEST (PanelPictures, PixelsGoBackToTheSystemWithoutTrimmingTheHeap)
{
    void* volatile large = std::malloc (24 << 20);
    std::free (large);

    juce::StringArray names;
    for (int i = 0; i < TrelmAssets::namedResourceListSize; ++i)
        if (const juce::String file (TrelmAssets::originalFilenames[i]); file.endsWith ("_2x.jpg") || file.endsWith ("_shadows.png"))
            names.add (file);

    const auto trimsBefore = trims.load();
    const auto before = residentAnonKb();
    void* hostBlock = nullptr;
    long loaded = 0;
    {
        auto store = trelm::ui::PanelPictures::shared();
        ASSERT_TRUE (store->heldNames().isEmpty()) << "another panel holds pictures";
        store->load (names);
        hostBlock = std::malloc (1 << 20); // the host allocates meanwhile: above the pictures, if in the heap
        std::memset (hostBlock, 1, 1 << 20);
        loaded = residentAnonKb();
    }
    const auto after = residentAnonKb();
    std::free (hostBlock);

    EXPECT_GT (loaded - before, 30 * 1024) << "the pictures were not loaded";
    std::printf ("pictures: %ld KiB resident while held, %ld KiB kept after\n", loaded - before, after - before);
#if ! defined(__SANITIZE_ADDRESS__)
    // Under the address checker its own allocator and shadow pages decide what stays resident.
    EXPECT_LT (after - before, 4 * 1024) << "KiB kept after the pictures went: " << (after - before);
#endif
    EXPECT_EQ (trims.load(), trimsBefore) << "the heap was trimmed";
}
