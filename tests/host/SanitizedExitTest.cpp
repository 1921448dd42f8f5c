// A host that played the built .vst3 ends cleanly under the address sanitizer, wherever malloc put the
// plug-in's thread-local block on one of the host's threads. The leak check at exit faulted when that
// block sat 16 bytes into a page: the sanitizer took it for an old C library's block, which carries its
// bounds in front, and scanned the bogus range it read there. A child process (this program with a
// filter and TRELM_TLS_PAGE_CASE set) puts the block there on an audio thread of its own, keeps that
// thread, and exits; its exit must be a clean one. Meaningful in the sanitized build only.
#include "tests/host/HostTestKit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr std::uintptr_t pageSize = 4096;
constexpr std::uintptr_t faultingOffset = 16; // the old C library's header size
constexpr std::uintptr_t smallChunk = 32;     // the sanitizer's chunk for the plug-in's 3-byte block
constexpr int maxSmallAllocations = 2 * (int) (pageSize / smallChunk);

// Small blocks that move a thread's allocations on; kept to the end so the leak check sees them held.
void* heldBlocks[64 * maxSmallAllocations];
std::atomic<int> heldCount { 0 };

// The calling thread's thread-local block of the loaded module whose file name holds `fileName`, or
// null before the module's first thread-local use on this thread.
std::uintptr_t moduleBlockOnThisThread (const char* fileName)
{
    struct Search
    {
        const char* name;
        std::uintptr_t block;
    } search { fileName, 0 };
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
                     {
                         auto& s = *static_cast<Search*> (data);
                         if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, s.name) == nullptr)
                             return 0;
                         s.block = reinterpret_cast<std::uintptr_t> (info->dlpi_tls_data);
                         return 1;
                     },
                     &search);
    return search.block;
}

// On a new thread: small allocations until the next one but `between` would land 16 bytes into a
// page, then one block with a parameter change, whose handling is the plug-in's first thread-local
// use on this thread. Where the block landed there, the thread stays (parked) to the process's end.
bool placeBlockOnANewThread (juce::AudioPluginInstance& plugin, float value, int between)
{
    std::atomic<int> outcome { 0 }; // 1 placed, -1 missed
    std::thread ([&plugin, value, between, &outcome]
                 {
                     // Set here: set on the message thread, it would reach the plug-in at once.
                     plugin.getParameters()[0]->setValue (value);
                     const auto wanted = (pageSize + faultingOffset - smallChunk * (std::uintptr_t) (between + 1)) % pageSize;
                     for (int i = 0; i < maxSmallAllocations; ++i)
                     {
                         void* p = std::malloc (3);
                         heldBlocks[heldCount++] = p;
                         if (reinterpret_cast<std::uintptr_t> (p) % pageSize == wanted)
                             break;
                     }
                     juce::AudioBuffer<float> buffer (2, 256);
                     buffer.clear();
                     juce::MidiBuffer midi;
                     plugin.processBlock (buffer, midi);

                     const auto block = moduleBlockOnThisThread ("TRELM LIMITER.so");
                     const bool placed = block != 0 && block % pageSize == faultingOffset;
                     outcome = placed ? 1 : -1;
                     while (placed)
                         ::pause();
                 })
        .detach();
    while (outcome == 0)
        std::this_thread::yield();
    return outcome == 1;
}

void runCase()
{
    auto plugin = trelm::test::loadTestVst3 (256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    int attempt = 0;
    for (bool placed = false; ! placed; ++attempt)
    {
        ASSERT_LT (attempt, 64) << "the block never landed 16 bytes into a page";
        // A new value each time, so that handling it sets the plug-in's thread-local flag.
        placed = placeBlockOnANewThread (*plugin, (attempt % 2 == 0) ? 0.25f : 0.75f, attempt % 4);
    }
    std::printf ("block placed 16 bytes into a page on attempt %d\n", attempt);
    plugin->releaseResources();
}
} // namespace

// The child's side: does nothing unless started by the test below.
TEST (SanitizedExitCase, Run)
{
    if (std::getenv ("TRELM_TLS_PAGE_CASE") == nullptr)
        GTEST_SKIP() << "run by SanitizedExit";
    runCase();
}

TEST (SanitizedExit, AHostWhoseThreadHasThePluginsThreadLocalBlockAtAPageStartEndsCleanly)
{
#if ! defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's exit check is what this looks at";
#else
    auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    const auto log = juce::File::createTempFile ("child.log");
    std::vector<std::string> environment { "TRELM_TLS_PAGE_CASE=1" };
    for (char** e = environ; *e != nullptr; ++e)
        environment.emplace_back (*e);
    std::vector<char*> envp, argv { self.data(), const_cast<char*> ("--gtest_filter=SanitizedExitCase.Run"), nullptr };
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    pid_t child = 0;
    const int spawned = posix_spawn (&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    ASSERT_EQ (spawned, 0);
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);

    std::ifstream in (log.getFullPathName().toStdString());
    const std::string output { std::istreambuf_iterator<char> (in), {} };
    log.deleteFile();
    EXPECT_NE (output.find ("block placed 16 bytes into a page"), std::string::npos) << output;
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << output;
#endif
}
