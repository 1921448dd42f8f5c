// The CLAP plug-in's process call allocates nothing. The test program's malloc, calloc and realloc
// stand in front of the C library's for every module in the process, the built .clap included (its
// operator new ends in malloc too); only calls made on the counting thread while a block runs are
// counted, since the plug-in's own message thread keeps running meanwhile.
#include <gtest/gtest.h>

#include "tools/hostkit/ClapHost.h"

#include <cmath>
#include <cstddef>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

namespace
{
thread_local bool countHere = false;
thread_local long allocationsHere = 0;

inline void noteAllocation() noexcept
{
    if (countHere)
        ++allocationsHere;
}
} // namespace

extern "C" void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

namespace
{
using trelm::hostkit::ClapHost;

template <typename Fn>
long allocationsDuring (Fn&& fn)
{
    allocationsHere = 0;
    countHere = true;
    fn();
    countHere = false;
    return allocationsHere;
}
} // namespace

TEST (ClapRealtime, ProcessAllocatesNothing)
{
    ClapHost host;
    ASSERT_TRUE (host.load (TRELM_CLAP_PATH)) << host.lastError();
    ASSERT_TRUE (host.createPlugin()) << host.lastError();

    // The counter does reach into the module: saving a state there allocates.
    std::vector<uint8_t> blob;
    blob.reserve (1 << 16);
    EXPECT_GT (allocationsDuring ([&] { host.saveState (blob); }), 0);

    constexpr uint32_t frames = 512;
    ASSERT_TRUE (host.activate (48000.0, frames));
    host.setTransport (128.0, true);

    std::vector<float> left (frames), right (frames), outL (frames), outR (frames);
    for (uint32_t i = 0; i < frames; ++i)
    {
        left[i] = 0.7f * std::sin (0.031f * (float) i);
        right[i] = 0.7f * std::sin (0.047f * (float) i);
    }
    const float* in[] = { left.data(), right.data() };
    float* out[] = { outL.data(), outR.data() };

    const auto outputId = host.findParam ("1 Output")->id;
    const auto stereoId = host.findParam ("Stereo")->id;
    const auto block = [&] (int b) {
        // Every kind of input the plug-in handles: values, controllers, notes, a sidechain.
        host.setParam (outputId, (double) (b % 20) * 0.5 - 5.0, 3);
        host.setParam (stereoId, (double) (b % 4), 100);
        host.sendMidi (0xb0, 20, (uint8_t) (b & 127), 50);
        host.sendMidi (0x90, 60, 100, 60);
        return host.process (in, 2, out, 2, frames, in, 2);
    };

    for (int b = 0; b < 20; ++b) // warm-up: first-use work in the framework happens here
        ASSERT_TRUE (block (b));

    for (int b = 20; b < 220; ++b)
    {
        bool ok = false;
        EXPECT_EQ (allocationsDuring ([&] { ok = block (b); }), 0) << "block " << b;
        ASSERT_TRUE (ok);
    }
}
