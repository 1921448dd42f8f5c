// The host saves and restores states of up to a megabyte on its own thread, back to back, while the
// user loads, steps, switches A/B and undoes on the message thread: every saved state is wholly one
// preset, and neither thread waits on the other's slow work (reading a state, listing the preset
// folder, reading a file, calling the host). TRELM_SOAK_SECONDS makes it run longer (the bench runs
// it for a minute and reports the longest waits).
#include "presets/FactoryPresets.h"
#include "tests/unit/PresetFiles.h"
#include "tests/unit/ProcessorDriver.h"
#include "tests/unit/Soak.h"
#include "tests/unit/TempHome.h"
#include "tools/hostkit/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using namespace trelm;
using trelm::test::ProcessorDriver;

using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** The name, bank and values a saved state holds. */
struct Saved
{
    juce::String name, bank;
    std::map<juce::String, double> values;
};

Saved savedOf (const juce::MemoryBlock& blob)
{
    Saved s;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
    {
        s.name = xml->getStringAttribute ("presetName");
        s.bank = xml->getStringAttribute ("presetBank");
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            s.values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    }
    return s;
}

/** A state of the preset now current, padded to about the given size with entries the plug-in
    neither knows nor keeps, and with entries of unknown parameters, which it keeps. */
juce::MemoryBlock paddedState (TrelmProcessor& proc, size_t bytes)
{
    juce::MemoryBlock blob;
    proc.getStateInformation (blob);
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    for (int i = 0; i < 200 && bytes > 4096; ++i)
    {
        auto* entry = xml->createNewChildElement ("PARAM");
        entry->setAttribute ("id", "later" + juce::String (i));
        entry->setAttribute ("value", juce::String (i * 0.25));
        entry->setAttribute ("note", juce::String::repeatedString ("k", 900));
    }
    const auto known = xml->toString().getNumBytesAsUTF8();
    for (size_t padded = known; padded + 1100 < bytes; padded += 1040)
        xml->createNewChildElement ("PAD")->setAttribute ("data", juce::String::repeatedString ("p", 1024));
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    return out;
}

struct Figures
{
    double longestMessageOpMs = 0.0, longestRestoreMs = 0.0, longestSaveMs = 0.0, longestGuardWaitMs = 0.0;
    int messageOps = 0, restores = 0, saves = 0, torn = 0;
};

TEST (PlatformRace, StatesSavedAndRestoredOnTheHostsThreadDuringPresetChangesAreWhole)
{
    test::TempHome home;
    const auto& rows = presets::factoryPresets();

    // What every identity's values must be: the factory rows, and user presets of their own.
    std::map<juce::String, juce::NamedValueSet> expected;
    for (const auto& row : rows)
        expected["factory:" + row.name] = presets::factoryValues (row);
    for (int k = 0; k < 6; ++k)
    {
        const auto name = "Race " + juce::String (k);
        const auto values = presets::factoryValues (rows[(size_t) (20 + k)]);
        ASSERT_TRUE (test::writeUserPreset (test::makePreset (name, values)));
        expected["user:" + name] = values;
    }

    ProcessorDriver d;
    auto& proc = d.proc;
    auto& platform = proc.platform;

    // States of a few presets, from a few hundred bytes to a megabyte.
    std::vector<juce::MemoryBlock> states;
    const size_t sizes[] = { 0, 100 * 1024, 400 * 1024, 1000 * 1024 };
    for (int k = 0; k < 4; ++k)
    {
        if (k == 3)
            ASSERT_TRUE (platform.loadUserPreset ("Race 2"));
        else
            ASSERT_TRUE (platform.loadFactory (3 + 5 * k, false));
        states.push_back (paddedState (proc, sizes[k]));
    }
    ASSERT_GT (states.back().getSize(), 900u * 1024u);

    const double seconds = test::soakSeconds (3.0);
    const test::DeadlockWatch watch (seconds + 60.0, "the host's saves and restores");
    platform.resetGuardWaits();

    Figures f;
    std::mutex tornLock;
    juce::StringArray tornExamples;
    const auto check = [&] (const Saved& s) {
        const auto found = expected.find (s.bank + ":" + s.name);
        juce::StringArray wrong;
        if (found == expected.end())
        {
            wrong.add ("no preset");
        }
        else
        {
            for (const auto& entry : found->second)
            {
                const auto id = entry.name.toString();
                auto* parameter = proc.apvts.getParameter (id);
                const auto value = s.values.find (id);
                if (parameter == nullptr || value == s.values.end()
                    || std::abs (value->second - presets::presetValueFor (*parameter, found->second)) > 1.0e-3)
                    wrong.add (id);
            }
        }
        if (wrong.isEmpty())
            return;
        const std::lock_guard<std::mutex> l (tornLock);
        if (f.torn++ < 3)
            tornExamples.add (s.bank + " \"" + s.name + "\" with other values for " + wrong.joinIntoString (", "));
    };

    // The host restores and saves back to back; what it saved is checked on a thread of its own.
    std::atomic<bool> done { false };
    std::mutex savedLock;
    std::condition_variable savedReady;
    std::deque<juce::MemoryBlock> savedQueue;
    std::thread checker ([&] {
        for (;;)
        {
            std::unique_lock<std::mutex> l (savedLock);
            savedReady.wait (l, [&] { return ! savedQueue.empty() || done.load(); });
            if (savedQueue.empty())
                return;
            auto blob = std::move (savedQueue.front());
            savedQueue.pop_front();
            l.unlock();
            check (savedOf (blob));
        }
    });
    std::thread host ([&] {
        for (size_t i = 0; ! done.load(); ++i)
        {
            const auto& blob = states[i % states.size()];
            auto start = Clock::now();
            proc.setStateInformation (blob.getData(), (int) blob.getSize());
            f.longestRestoreMs = std::max (f.longestRestoreMs, msSince (start));
            ++f.restores;

            juce::MemoryBlock saved;
            start = Clock::now();
            proc.getStateInformation (saved);
            f.longestSaveMs = std::max (f.longestSaveMs, msSince (start));
            ++f.saves;
            {
                const std::lock_guard<std::mutex> l (savedLock);
                if (savedQueue.size() < 64) // the checker keeps up or some saves go unchecked
                    savedQueue.push_back (std::move (saved));
            }
            savedReady.notify_one();
        }
    });

    juce::Random random (31);
    const auto end = Clock::now() + std::chrono::duration<double> (seconds);
    while (Clock::now() < end)
    {
        const auto start = Clock::now();
        switch (random.nextInt (6))
        {
            case 0: platform.loadFactory (1 + random.nextInt (30), false); break;
            case 1: platform.loadUserPreset ("Race " + juce::String (random.nextInt (6))); break;
            case 2: platform.step (random.nextBool() ? 1 : -1); break;
            case 3: platform.selectSlot (random.nextInt (2)); break;
            case 4: platform.undo(); break;
            default: platform.redo(); break;
        }
        f.longestMessageOpMs = std::max (f.longestMessageOpMs, msSince (start));
        ++f.messageOps;
        if (f.messageOps % 8 == 0)
            trelm::hostkit::pumpFor (1); // the catch-up after restores, the tick
    }
    done = true;
    host.join();
    savedReady.notify_one();
    checker.join();
    trelm::hostkit::pumpFor (20);

    juce::MemoryBlock last;
    proc.getStateInformation (last);
    check (savedOf (last));
    f.longestGuardWaitMs = platform.longestGuardWaitMs();

    std::printf ("[ figures  ] %.0f s: %d changes (longest %.2f ms), %d restores (longest %.2f ms), %d saves (longest "
                 "%.2f ms), longest wait for the guard %.3f ms, %d torn\n",
                 seconds, f.messageOps, f.longestMessageOpMs, f.restores, f.longestRestoreMs, f.saves, f.longestSaveMs,
                 f.longestGuardWaitMs, f.torn);

    EXPECT_EQ (f.torn, 0) << tornExamples.joinIntoString ("\n");
    EXPECT_GT (f.restores, 4);
    EXPECT_GT (f.messageOps, 20);
    // Bounds far above what the guard's copies take, and below a wait behind the other side's slow
    // work on a busy machine; the figures themselves are the bench's.
    EXPECT_LT (f.longestGuardWaitMs, 250.0);
#if ! defined (__SANITIZE_THREAD__) && ! defined (__SANITIZE_ADDRESS__)
    EXPECT_LT (f.longestMessageOpMs, 400.0) << "a change waited behind the host";
#endif
}
} // namespace
