// The built .vst3 in a host whose threads save and restore states while instances come and go, and
// whose threads are now and then held back for a moment at a lock, the way a busy machine's
// scheduler holds a thread back anywhere it likes. Whatever waits for the plug-in's message thread on
// a host's thread must never leave that thread something of the host's stack to touch later.
#include <gtest/gtest.h>

#include "tests/host/HostTestKit.h"
#include "tests/unit/Soak.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <thread>

namespace
{
std::atomic<bool> holdingBack { false };
std::atomic<int> heldBack { 0 };
thread_local bool destroying = false; // the host's thread while it destroys an instance

// The plug-in's message thread, by the name it gives itself.
bool onPluginMessageThread()
{
    char name[17] = {};
    prctl (PR_GET_NAME, name, 0, 0, 0);
    return std::strcmp (name, "TRELM messages") == 0;
}

std::atomic<uintptr_t> hostStackLow { 0 }, hostStackHigh { 0 };

// While an instance goes, the host's thread destroying it waits a little before one lock in four,
// and the plug-in's message thread before every lock of a mutex on that thread's stack.
void maybeHoldBack (const void* mutex)
{
    if (! holdingBack.load (std::memory_order_relaxed))
        return;
    if (destroying)
    {
        thread_local uint32_t seed = 0x9e3779b9u;
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        if ((seed & 3u) != 0)
            return;
    }
    else
    {
        const auto at = reinterpret_cast<uintptr_t> (mutex);
        if (at < hostStackLow.load() || at >= hostStackHigh.load() || ! onPluginMessageThread())
            return;
        ++heldBack;
    }
    const timespec pause { 0, 1000 * 1000 };
    nanosleep (&pause, nullptr);
}

/** Where the calling thread's stack lies. */
void noteHostStack()
{
    pthread_attr_t attributes;
    void* low = nullptr;
    size_t size = 0;
    pthread_getattr_np (pthread_self(), &attributes);
    pthread_attr_getstack (&attributes, &low, &size);
    pthread_attr_destroy (&attributes);
    hostStackLow = reinterpret_cast<uintptr_t> (low);
    hostStackHigh = reinterpret_cast<uintptr_t> (low) + size;
}

// The host's stack where its last call into the plug-in was: written over with what a host's own
// work would leave there, and kept so for a moment while the host's messages run.
__attribute__ ((noinline)) void useTheStack()
{
    volatile unsigned char frame[64 * 1024];
    std::memset (const_cast<unsigned char*> (frame), 0xa5, sizeof frame);
    trelm::hostkit::pumpFor (3);
    std::memset (const_cast<unsigned char*> (frame), 0, sizeof frame);
}
/** A host's state stream in memory: what the plug-in writes, and what it reads back. */
class StateStream final : public Steinberg::IBStream
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            return (*obj = static_cast<IBStream*> (this), kResultOk);
        return (*obj = nullptr, kNoInterface);
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 count, Steinberg::int32* got) override
    {
        const auto n = (Steinberg::int32) std::clamp<Steinberg::int64> ((Steinberg::int64) bytes.getSize() - position, 0, count);
        std::memcpy (buffer, static_cast<const char*> (bytes.getData()) + position, (size_t) n);
        position += n;
        if (got != nullptr)
            *got = n;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 count, Steinberg::int32* written) override
    {
        bytes.append (buffer, (size_t) std::max (0, count));
        position = (Steinberg::int64) bytes.getSize();
        if (written != nullptr)
            *written = std::max (0, count);
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 to, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        position = mode == kIBSeekSet ? to : mode == kIBSeekCur ? position + to : (Steinberg::int64) bytes.getSize() + to;
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override { return (*pos = position, Steinberg::kResultTrue); }

    juce::MemoryBlock bytes;
    Steinberg::int64 position = 0;
};
} // namespace

#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
// Stands in for the C library's mutex lock (the plug-in's framework locks through it) to hold threads
// back at it; the sanitizers keep their own.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const auto real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    maybeHoldBack (mutex);
    return real (mutex);
}
#endif

// One instance plays while a host thread restores and saves its state back to back; the test's own
// thread (the host's, not the plug-in's message thread) makes and destroys other instances meanwhile,
// using its stack between them.
TEST (Vst3HostThreads, InstancesComingAndGoingWhileStatesAreSavedAndRestoredNeverHang)
{
    const double seconds = trelm::test::soakSeconds (4.0);
    const trelm::test::DeadlockWatch watch (seconds + 60.0, "VST3 instances coming and going beside a host thread's saves");

    auto playing = trelm::test::loadTestVst3 (256);
    ASSERT_NE (playing, nullptr);
    playing->prepareToPlay (48000.0, 256);
    juce::MemoryBlock state;
    playing->getStateInformation (state);
    // The host's thread calls the plug-in's component itself: the framework's hosting would take
    // the test's own message thread for each call.
    auto* component = static_cast<Steinberg::Vst::IComponent*> (playing->getPlatformSpecificData());
    ASSERT_NE (component, nullptr);
    StateStream componentState;
    ASSERT_EQ (component->getState (&componentState), Steinberg::kResultOk);

    std::atomic<bool> stop { false };
    std::atomic<int> restores { 0 };
    std::thread hostThread ([&] {
        while (! stop.load())
        {
            StateStream restored;
            restored.bytes = componentState.bytes;
            StateStream saved;
            if (component->setState (&restored) != Steinberg::kResultOk || component->getState (&saved) != Steinberg::kResultOk
                || saved.bytes.getSize() == 0)
                break;
            ++restores;
            std::this_thread::sleep_for (std::chrono::milliseconds (2)); // the host's other work
        }
    });

    // Described once: the framework's description makes an instance of its own.
    juce::VST3PluginFormat format;
    const auto description = trelm::hostkit::describeVst3 (juce::File (TRELM_VST3_PATH));
    juce::String error;

    noteHostStack();
    int lifetimes = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        auto other = format.createInstanceFromDescription (description, 48000.0, 256, error);
        if (other == nullptr)
        {
            ADD_FAILURE() << error;
            break;
        }
        other->setStateInformation (state.getData(), (int) state.getSize());
        holdingBack = destroying = true;
        other.reset();
        holdingBack = destroying = false;
        useTheStack();
        ++lifetimes;
    }
    stop = true;
    hostThread.join();
    playing->releaseResources();
    playing.reset();

    std::printf ("[ figures  ] %.0f s: %d instances made and destroyed, %d restores and saves on a host thread, "
                 "the message thread held back at the host's stack %d times\n",
                 seconds, lifetimes, restores.load(), heldBack.load());
    EXPECT_GT (lifetimes, 3);
    EXPECT_GT (restores.load(), 3);
    EXPECT_EQ (heldBack.load(), 0) << "the message thread locked a mutex on the stack of the host's thread";
}
