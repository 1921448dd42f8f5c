// An instance's periodic work runs on one tick for the whole process, and only while there is work:
// idle instances run no timer, blocks that change nothing leave the tick asleep, and each kind of
// work wakes the tick and is done within a tick or so.
#include "tests/unit/ProcessorDriver.h"
#include "tests/unit/Soak.h"
#include "tools/hostkit/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using trelm::test::ProcessorDriver;
using trelm::hostkit::pumpUntil;

namespace
{
constexpr int patienceMs = 2000; // a 33 ms tick, with room for a busy machine

/** A processor the host prepared and then deactivated, pumped until its tick is asleep. */
struct IdleInstance
{
    ProcessorDriver d;
    TrelmProcessor& proc = d.proc;

    IdleInstance() { proc.releaseResources(); }

    bool asleep() const { return ! proc.platform.isTicking() && ! proc.platform.isTimerRunning(); }
    bool settle() { return pumpUntil ([this] { return asleep(); }, patienceMs); }

    /** One block with a controller message, as a host that activated the instance sends it. */
    void controllerBlock (int cc, int value)
    {
        juce::AudioBuffer<float> io (2, 64);
        io.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, cc, value), 0);
        proc.processBlock (io, midi);
    }
};

TEST (InstanceTick, IdleInstancesRunNoTimerAndTheProcessTickSleeps)
{
    std::vector<std::unique_ptr<IdleInstance>> instances;
    for (int i = 0; i < 8; ++i)
        instances.push_back (std::make_unique<IdleInstance>());

    ASSERT_TRUE (pumpUntil ([] { return ! trelm::SharedTick::isRunning(); }, patienceMs));
    trelm::hostkit::pumpFor (150);
    EXPECT_FALSE (trelm::SharedTick::isRunning());
    for (auto& instance : instances)
    {
        EXPECT_FALSE (instance->proc.platform.isTimerRunning());
        EXPECT_FALSE (instance->proc.platform.isTicking());
    }
}

/** Blocks of silence into the instance at about the pace of audio while the message loop turns,
    for the given time or until done() holds; false when it never did. */
bool playSilence (IdleInstance& instance, int ms, const std::function<bool()>& done = nullptr)
{
    juce::AudioBuffer<float> io (2, 512);
    juce::MidiBuffer midi;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (std::chrono::steady_clock::now() < end)
    {
        io.clear();
        instance.proc.processBlock (io, midi);
        trelm::hostkit::pumpFor (10);
        if (done != nullptr && done())
            return true;
    }
    return done == nullptr;
}

TEST (InstanceTick, AnActiveInstanceWhoseBlocksChangeNothingLetsTheTickSleep)
{
    // A host that processes all the time (as Ardour does with its transport stopped): the blocks
    // leave nothing for the tick, which sleeps between them rather than looking 30 times a second.
    IdleInstance instance;
    ASSERT_TRUE (instance.settle());
    instance.d.prepare (48000.0, 512);
    EXPECT_TRUE (playSilence (instance, patienceMs, [&] { return instance.asleep() && ! trelm::SharedTick::isRunning(); }))
        << "the tick kept running while blocks came";
    playSilence (instance, 300);
    EXPECT_TRUE (instance.asleep());
    EXPECT_FALSE (trelm::SharedTick::isRunning());

    instance.proc.releaseResources();
    EXPECT_TRUE (instance.settle());
}

float plain (IdleInstance& i, const char* id)
{
    return i.proc.apvts.getRawParameterValue (id)->load();
}

TEST (InstanceTick, ControllersInBlocksAreAppliedAndTheTickSleepsWhenBlocksStop)
{
    IdleInstance instance;
    ASSERT_TRUE (instance.settle());
    instance.proc.platform.midiLearn().startLearn ("aMix");
    instance.d.prepare (48000.0, 512);
    const auto play = [&] (int cc, int value) {
        // Blocks at the pace of the audio, the tick looked at between them.
        return pumpUntil ([&] {
            instance.controllerBlock (cc, value);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            return plain (instance, "aMix") == (value == 0 ? 0.0f : 100.0f);
        }, patienceMs);
    };
    EXPECT_TRUE (play (20, 127)) << "playing: the controller applied";

    // A host with its transport stopped keeps the instance active but sends no blocks: nothing
    // can arrive but with a block, which wakes the tick itself.
    EXPECT_TRUE (pumpUntil ([] { return ! trelm::SharedTick::isRunning(); }, patienceMs)) << "blocks stopped: the tick sleeps";
    EXPECT_FALSE (instance.proc.platform.isTicking());

    EXPECT_TRUE (play (20, 0)) << "the transport starts again";

    instance.proc.releaseResources();
    EXPECT_TRUE (instance.settle());
    EXPECT_EQ (trelm::SharedTick::runningIntervalMs(), 0);
}

//==============================================================================
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct Trigger
{
    const char* name;
    std::function<void (IdleInstance&)> act;   // the work arrives
    std::function<bool (IdleInstance&)> done;  // and is done
};

class InstanceTickWakes : public ::testing::TestWithParam<Trigger>
{
};

TEST_P (InstanceTickWakes, WorkArrivingAtAnAsleepInstanceIsDone)
{
    IdleInstance instance;
    ASSERT_TRUE (instance.settle());
    ASSERT_FALSE (trelm::SharedTick::isRunning());

    GetParam().act (instance);
    EXPECT_TRUE (pumpUntil ([&] { return GetParam().done (instance); }, patienceMs));
}


bool finiteValue (IdleInstance& i, const char* id)
{
    return std::isfinite (i.proc.apvts.getParameter (id)->getValue()) && std::isfinite (plain (i, id));
}

INSTANTIATE_TEST_SUITE_P (
    Triggers, InstanceTickWakes,
    ::testing::Values (
        Trigger { "midiController",
                  [] (IdleInstance& i) {
                      i.proc.platform.midiLearn().startLearn ("aMix");
                      i.d.prepare (48000.0, 512);
                      i.controllerBlock (20, 0);
                  },
                  [] (IdleInstance& i) { return plain (i, "aMix") == 0.0f; } },
        Trigger { "latencyFromTheAudioThread",
                  [] (IdleInstance& i) {
                      i.d.set ("os", 0);
                      i.d.set ("osOffline", 0);
                      i.d.prepare (48000.0, 512);
                      i.d.set ("os", 1);
                      i.controllerBlock (1, 0);
                  },
                  [] (IdleInstance& i) { return i.proc.getLatencySamples() == 3; } },
        Trigger { "latencyFromABlockOfAnActiveInstanceAsleep",
                  [] (IdleInstance& i) {
                      i.d.set ("os", 0);
                      i.d.set ("osOffline", 0);
                      i.d.prepare (48000.0, 512);
                      ASSERT_TRUE (i.settle());
                      i.d.set ("os", 1);
                      i.controllerBlock (1, 0);
                  },
                  [] (IdleInstance& i) { return i.proc.getLatencySamples() == 3; } },
        Trigger { "controllerInABlockOfAnActiveInstanceAsleep",
                  [] (IdleInstance& i) {
                      i.proc.platform.midiLearn().startLearn ("aMix");
                      i.d.prepare (48000.0, 512);
                      ASSERT_TRUE (i.settle());
                      i.controllerBlock (20, 0);
                  },
                  [] (IdleInstance& i) { return plain (i, "aMix") == 0.0f; } },
        Trigger { "hostChangeFromTheAudioThreadOfAnActiveInstanceAsleep",
                  [] (IdleInstance& i) {
                      i.d.prepare (48000.0, 512);
                      ASSERT_TRUE (i.settle());
                      std::thread audio ([&] { i.proc.apvts.getParameter ("aMix")->setValueNotifyingHost (0.25f); });
                      audio.join();
                  },
                  [] (IdleInstance& i) {
                      // The tree, which an undo step goes back to, holds the host's value.
                      const auto child = i.proc.apvts.state.getChildWithProperty ("id", "aMix");
                      return std::abs ((float) child.getProperty ("value") - plain (i, "aMix")) < 1.0e-4f
                          && plain (i, "aMix") != 100.0f;
                  } },
        Trigger { "nonFiniteValueFromTheAudioThreadOfAnActiveInstanceAsleep",
                  [] (IdleInstance& i) {
                      i.d.prepare (48000.0, 512);
                      ASSERT_TRUE (i.settle());
                      std::thread audio ([&] { i.proc.apvts.getParameter ("bOutput")->setValueNotifyingHost (nan); });
                      audio.join();
                  },
                  [] (IdleInstance& i) { return finiteValue (i, "bOutput"); } },
        Trigger { "nonFiniteValueFromAHostThread",
                  [] (IdleInstance& i) {
                      std::thread host ([&] { i.proc.apvts.getParameter ("bOutput")->setValueNotifyingHost (nan); });
                      host.join();
                  },
                  [] (IdleInstance& i) { return finiteValue (i, "bOutput"); } },
        Trigger { "nonFiniteValueOnTheMessageThread",
                  [] (IdleInstance& i) { i.proc.apvts.getParameter ("aMix")->setValueNotifyingHost (nan); },
                  [] (IdleInstance& i) { return finiteValue (i, "aMix"); } },
        Trigger { "learnGivesUpAfter20Seconds",
                  [] (IdleInstance& i) {
                      static double now = 0.0;
                      now = 1.0e6;
                      i.proc.learn.clock = [] { return now; };
                      i.proc.startLearn();
                      now += 20001.0;
                  },
                  [] (IdleInstance& i) {
                      return i.proc.learn.state() == trelm::LevelLearn::idle && ! i.proc.platform.isTicking();
                  } },
        Trigger { "undoTransactionOf256Actions",
                  [] (IdleInstance& i) {
                      // Changes without gestures, each flushed into the tree as one action.
                      auto* a = i.proc.apvts.getParameter ("aOutput");
                      auto* b = i.proc.apvts.getParameter ("bOutput");
                      for (int n = 0; n < 300; ++n)
                      {
                          a->setValueNotifyingHost (n % 2 == 0 ? 0.25f : 0.75f);
                          b->setValueNotifyingHost (n % 2 == 0 ? 0.25f : 0.75f);
                          i.proc.apvts.copyState();
                      }
                      ASSERT_GE (i.proc.undoManager.getNumActionsInCurrentTransaction(), 256);
                  },
                  [] (IdleInstance& i) { return i.proc.undoManager.getNumActionsInCurrentTransaction() == 0; } }),
    [] (const auto& p) { return std::string (p.param.name); });

} // namespace

namespace
{
//==============================================================================
// A host whose answer to the plug-in's calls on the message thread (the wrapper's performEdit and
// restartComponent) takes a lock of the host's, which another of its threads holds while it
// creates, activates and destroys instances: the plug-in never calls the host holding a lock of its own.
struct LockingHost final : juce::AudioProcessorListener
{
    std::mutex lock;
    std::atomic<int> calls { 0 };

    void answer()
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            return;
        const std::lock_guard<std::mutex> l (lock);
        ++calls;
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { answer(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { answer(); }
};

TEST (InstanceTick, AHostHoldingItsLockWhileInstancesComeAndGoIsNeverDeadlocked)
{
    const double seconds = trelm::test::soakSeconds (2.0);
    const trelm::test::DeadlockWatch watch (seconds + 30.0, "the locking host's instances");

    LockingHost host;
    ProcessorDriver playing;
    playing.proc.addListener (&host);

    std::atomic<bool> stop { false };
    std::atomic<int> lifetimes { 0 };
    std::thread hostThread ([&] {
        while (! stop.load())
        {
            {
                const std::lock_guard<std::mutex> l (host.lock);
                auto other = std::make_unique<TrelmProcessor>();
                other->setRateAndBufferSizeDetails (48000.0, 256);
                other->prepareToPlay (48000.0, 256);
                other->releaseResources();
                other.reset();
                ++lifetimes;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1)); // lets the message thread in
        }
    });

    // The playing instance's tick calls the host at every step: its latency changes with every block.
    juce::AudioBuffer<float> io (2, 64);
    juce::MidiBuffer midi;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    for (int n = 0; std::chrono::steady_clock::now() < end; ++n)
    {
        playing.set ("osOffline", 0);
        playing.set ("os", (float) (n % 2));
        io.clear();
        playing.proc.processBlock (io, midi);
        trelm::hostkit::pumpFor (5);
    }
    stop = true;
    hostThread.join();
    playing.proc.removeListener (&host);

    std::printf ("[ figures  ] %.0f s: %d calls into the host from the tick, %d instances made and destroyed meanwhile\n",
                 seconds, host.calls.load(), lifetimes.load());
    EXPECT_GT (host.calls.load(), 10) << "the tick called the host";
    EXPECT_GT (lifetimes.load(), 10) << "instances came and went meanwhile";
}
} // namespace
