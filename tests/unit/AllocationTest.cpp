// The audio path allocates nothing and takes no lock: every heap allocation and every mutex lock made
// on the thread that runs a block is counted while it runs. Other threads (timers, the message
// thread) are left out: what they do is not the audio thread's.
#include "tests/unit/AllocationCount.h"
#include "tests/unit/ProcessorDriver.h"
#include "tools/hostkit/MessagePump.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

namespace
{
thread_local bool counting = false;
std::atomic<long> allocations { 0 };
std::atomic<long> locks { 0 };

void* allocate (std::size_t size)
{
    if (counting)
        allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        allocations.fetch_add (1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t> (alignment);
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Every mutex of the process (the framework's critical sections, std::mutex) locks through here.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const auto next = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (counting)
        locks.fetch_add (1, std::memory_order_relaxed);
    return next (mutex);
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace
{
using trelm::test::ProcessorDriver;

/** What happened on this thread while f ran. */
struct Counts
{
    long allocations = 0, locks = 0;
};

template <typename F>
Counts countWhile (F&& f)
{
    allocations = 0;
    locks = 0;
    counting = true;
    f();
    counting = false;
    return { allocations.load(), locks.load() };
}

} // namespace

long trelm::test::allocationsOnThisThreadDuring (const std::function<void()>& work)
{
    return countWhile (work).allocations;
}

namespace
{
/** Runs blocks through the processor with allocation counting on, returns how many happened. */
long allocationsWhile (ProcessorDriver& d, juce::AudioBuffer<float>& io, int blocks, bool hostBypassed = false)
{
    juce::MidiBuffer midi;
    midi.ensureSize (64);
    const auto fresh = trelm::test::noise (io.getNumChannels(), io.getNumSamples(), 1.5f);
    Counts total;
    for (int b = 0; b < blocks; ++b)
    {
        io.makeCopyOf (fresh, true);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, b & 127), 0);
        const auto counts = countWhile ([&] {
            if (hostBypassed)
                d.proc.processBlockBypassed (io, midi);
            else
                d.proc.processBlock (io, midi);
        });
        total.allocations += counts.allocations;
        total.locks += counts.locks;
    }
    EXPECT_EQ (total.locks, 0) << "a lock was taken on the audio thread";
    return total.allocations;
}

struct AllocationCase
{
    const char* name;
    int in, out, sidechain;
};

void PrintTo (const AllocationCase& c, std::ostream* os) { *os << c.name; }

class NoAllocation : public ::testing::TestWithParam<AllocationCase>
{
};

TEST_P (NoAllocation, InAnyModeOversamplingOrSwitch)
{
    const auto& c = GetParam();
    ProcessorDriver d ({ c.in, c.out, c.sidechain });
    ASSERT_TRUE (d.layoutAccepted);
    juce::AudioBuffer<float> io (d.bufferChannels(), 512);

    {
        // The counter itself works.
        int* probe = nullptr;
        const auto counts = countWhile ([&] { probe = new int (3); });
        delete probe;
        ASSERT_EQ (counts.allocations, 1);
    }

    for (int stereo = 0; stereo < 4; ++stereo)
        for (int os = 0; os < 3; ++os)
            for (int variant = 0; variant < 4; ++variant)
            {
                SCOPED_TRACE (juce::String ("stereo ") + juce::String (stereo) + " os " + juce::String (os) + " variant "
                              + juce::String (variant));
                // Parameter changes happen outside the counted blocks, as a host's would; the change of
                // oversampling itself is taken inside the first counted block.
                d.set ("stereo", (float) stereo);
                d.set ("os", (float) os);
                d.set ("scExt", variant == 1 ? 1.0f : 0.0f);
                d.set ("scListen", variant == 2 ? 1.0f : 0.0f);
                d.set ("delta", variant == 3 ? 1.0f : 0.0f);
                d.set ("ceiling", variant >= 2 ? 1.0f : 0.0f);
                d.set ("aThd", variant == 1 ? 1.0f : 0.0f);
                d.set ("bScBell", (float) variant);
                d.set ("relSync", (float) variant);
                d.set ("aInput", (float) (14 + variant * 2));
                d.set ("bypass", variant == 3 ? 1.0f : 0.0f);
                EXPECT_EQ (allocationsWhile (d, io, 3), 0);
            }

    d.set ("osOffline", 0);
    EXPECT_EQ (allocationsWhile (d, io, 2), 0) << "latency change";
    EXPECT_EQ (allocationsWhile (d, io, 2, true), 0) << "host bypass";

    juce::AudioBuffer<float> huge (d.bufferChannels(), 5000);
    EXPECT_EQ (allocationsWhile (d, huge, 2), 0) << "blocks beyond the prepared size";
    EXPECT_EQ (allocationsWhile (d, huge, 2, true), 0) << "host bypass of long blocks";
}

INSTANTIATE_TEST_SUITE_P (Layouts, NoAllocation,
                          ::testing::Values (AllocationCase { "stereo", 2, 2, 0 }, AllocationCase { "mono", 1, 1, 0 },
                                             AllocationCase { "monoToStereo_key", 1, 2, 2 },
                                             AllocationCase { "stereo_monoKey", 2, 2, 1 }),
                          [] (const auto& p) { return std::string (p.param.name); });

} // namespace

namespace
{
// The Platform's share of the audio thread: MIDI capture (learning and values), the fade snapshot and
// the switch fader through fade-out, acknowledgement, hold and fade-in. Message-thread steps run
// between the counted blocks, as they would on their own thread.
TEST (NoAllocation, InTheFadeAndTheMidiCapture)
{
    ProcessorDriver d;
    auto& platform = d.proc.platform;
    platform.stopTimer();
    platform.clock = [] { return 1000.0; }; // audio always counts as flowing, however slow the machine
    juce::AudioBuffer<float> io (d.bufferChannels(), 480);
    const auto fresh = trelm::test::noise (io.getNumChannels(), io.getNumSamples(), 0.5f);
    juce::MidiBuffer midi;
    midi.ensureSize (256);

    long counted = 0;
    const auto countedBlock = [&] (int cc, int value) {
        io.makeCopyOf (fresh, true);
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (3, cc, value), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (3, 123, 0), 1);
        const auto counts = countWhile ([&] { d.proc.processBlock (io, midi); });
        counted += counts.allocations + counts.locks;
    };

    {
        // The lock counter itself works.
        std::mutex probe;
        const auto counts = countWhile ([&] { probe.lock(); });
        probe.unlock();
        ASSERT_EQ (counts.locks, 1);
    }

    countedBlock (1, 0);
    platform.midiLearn().startLearn ("aMix");
    countedBlock (20, 64); // completes learning on the audio thread
    platform.timerCallback();
    ASSERT_EQ (platform.midiLearn().ccForParam ("aMix"), 20);

    platform.loadFactory (7, false);
    ASSERT_TRUE (platform.isFading());
    for (int b = 0; b < 3; ++b)
        countedBlock (20, b); // fade-out, then silent and acknowledging
    ASSERT_EQ (platform.switchFader().acknowledged.load(), platform.switchFader().requested.load());
    platform.timerCallback();
    ASSERT_FALSE (platform.isFading());
    for (int b = 0; b < 12; ++b)
        countedBlock (20, 100 - b); // hold, fade-in, idle
    EXPECT_EQ (platform.switchFader().level, 1.0f);
    EXPECT_EQ (counted, 0) << "allocations and locks";

    // A fader that gives up on its own, and a host-bypassed block acknowledging a request.
    platform.loadFactory (8, false);
    for (int b = 0; b < 40; ++b)
        countedBlock (20, b);
    EXPECT_EQ (platform.switchFader().givenUp.load(), platform.switchFader().requested.load());
    platform.timerCallback();
    platform.loadFactory (9, false);
    io.makeCopyOf (fresh, true);
    const auto counts = countWhile ([&] { d.proc.processBlockBypassed (io, midi); });
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_EQ (counted, 0);
}

TEST (NoAllocation, WhileLearnMeasures)
{
    ProcessorDriver d;
    juce::AudioBuffer<float> io (d.bufferChannels(), 512);
    auto& learn = d.proc.learn;
    learn.clock = [] { return 0.0; };
    d.set ("stereo", 1);
    d.proc.editSet = 1;

    d.proc.startLearn();
    // Every measuring state, each block counted; the steps between them run outside the count.
    for (const int state : { trelm::LevelLearn::listening, trelm::LevelLearn::settling, trelm::LevelLearn::measuring })
    {
        SCOPED_TRACE (state);
        ASSERT_EQ (learn.state(), state);
        for (int guard = 0; learn.state() == state && guard < 400; ++guard)
            EXPECT_EQ (allocationsWhile (d, io, 1), 0);
        learn.step();
    }
    EXPECT_GT (learn.learnBlocks, 100) << "the measuring phase was summed";
}
} // namespace

namespace
{
// A host may set a parameter on its audio thread (the VST3 wrapper does, with the values of a block),
// also while the instance is inactive; a value that is not a number wakes the instance's tick to
// repair it. That path takes no lock, allocates nothing and starts no thread: it costs what a good
// value's path costs in the framework's own listener calls, and the repair still follows.
TEST (NoAllocation, ABadValueOnTheAudioThreadOfAnInactiveInstance)
{
    ProcessorDriver d;
    d.proc.releaseResources();
    ASSERT_TRUE (trelm::hostkit::pumpUntil ([&] { return ! d.proc.platform.isTicking(); }, 2000));
    auto* parameter = d.proc.apvts.getParameter ("aOutput");

    const auto onAnAudioThread = [&] (float value) {
        Counts counts;
        std::thread audio ([&] { counts = countWhile ([&] { parameter->setValueNotifyingHost (value); }); });
        audio.join();
        return counts;
    };
    onAnAudioThread (0.75f); // first-use work of the framework's listener calls
    const auto good = onAnAudioThread (0.25f);
    const auto bad = onAnAudioThread (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (bad.allocations, good.allocations);
    EXPECT_EQ (bad.locks, good.locks);

    EXPECT_TRUE (trelm::hostkit::pumpUntil ([&] { return std::isfinite (parameter->getValue()); }, 2000))
        << "the tick repairs the value";
}
} // namespace
