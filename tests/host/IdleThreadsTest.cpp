// Instances with no window, or with one window open at rest or hidden by the host, cost the host next
// to nothing: the threads the plug-in starts (its message
// thread, the framework's timer thread) sleep until there is something to do, rather than looking
// every millisecond. Counted from /proc: a thread's voluntary context switches are its wakeups.
#include <gtest/gtest.h>

#include "tests/host/HostTestKit.h"
#include "tools/hostkit/ClapHost.h"
#include "tools/hostkit/HostWindow.h"

#include <atomic>
#include <cmath>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace
{
/** Voluntary context switches of every thread of this process, by thread id. */
std::map<int, long> switchesByThread()
{
    std::map<int, long> result;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        std::ifstream status (task.getChildFile ("status").getFullPathName().toStdString());
        std::string line;
        while (std::getline (status, line))
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                result[task.getFileName().getIntValue()] = std::stol (line.substr (line.find (':') + 1));
    }
    return result;
}

/** The threads of this process before the plug-in comes, the host's own timer thread among them
    (the host's framework starts it with its first timer). */
std::map<int, long> threadsBeforeThePlugin()
{
    bool fired = false;
    juce::Timer::callAfterDelay (1, [&fired] { fired = true; });
    trelm::hostkit::pumpUntil ([&fired] { return fired; }, 2000);
    return switchesByThread();
}

/** The name of a thread of this process. */
std::string threadName (int tid)
{
    std::ifstream comm ("/proc/self/task/" + std::to_string (tid) + "/comm");
    std::string name;
    std::getline (comm, name);
    return name;
}

/** Wakeups in one second of the threads started since `before` (of those whose name starts with
    `only`, when given), the host's own message loop turning meanwhile (it is not among them). */
long wakeupsPerSecondOfNewThreads (const std::map<int, long>& before, const std::string& only = {})
{
    auto start = switchesByThread();
    for (auto it = start.begin(); it != start.end();)
        it = before.count (it->first) > 0 || threadName (it->first).rfind (only, 0) != 0 ? start.erase (it) : std::next (it);
    EXPECT_FALSE (start.empty()) << "the plug-in started no thread";

    trelm::hostkit::pumpFor (1000);

    long wakeups = 0;
    const auto end = switchesByThread();
    for (const auto& [tid, count] : start)
        if (const auto it = end.find (tid); it != end.end())
            wakeups += it->second - count;
    return wakeups;
}

/** Lets the instances' first work end: the framework's parameter timer of each instance looks every
    20 ms after a change and slows down by 20 ms a look to 500 ms. */
void settle()
{
    trelm::hostkit::pumpFor (3000);
}

/** The host's audio thread: blocks of 512 samples at the pace of real audio at 48 kHz, each filled
    by `fill`, into the instances it is handed (once). Declared after the instances, it stops and is
    joined before they go, however a test ends. */
class HostAudio
{
public:
    using Instances = std::vector<std::unique_ptr<juce::AudioPluginInstance>>;

    explicit HostAudio (std::function<void (juce::AudioBuffer<float>&)> fillBlock) : fill (std::move (fillBlock))
    {
        thread = std::thread ([this] { run(); });
        while (! started)
            std::this_thread::yield();
    }

    ~HostAudio()
    {
        stop = true;
        thread.join();
    }

    void play (Instances& list) { playing = &list; }

private:
    void run()
    {
        started = true;
        juce::AudioBuffer<float> io (2, 512);
        juce::MidiBuffer midi;
        auto next = std::chrono::steady_clock::now();
        while (! stop)
        {
            if (auto* list = playing.load())
                for (auto& p : *list)
                {
                    fill (io);
                    p->processBlock (io, midi);
                }
            next += std::chrono::microseconds (10667); // 512 samples at 48 kHz
            std::this_thread::sleep_until (next);
        }
    }

    std::function<void (juce::AudioBuffer<float>&)> fill;
    std::atomic<Instances*> playing { nullptr }; // handed over once
    std::atomic<bool> stop { false }, started { false };
    std::thread thread;
};

/** Loads `count` instances prepared for 48 kHz into `plugins` and opens the first one's window on
    the display; null when one would not load. */
std::unique_ptr<juce::AudioProcessorEditor> loadAndOpenOne (HostAudio::Instances& plugins, int count)
{
    for (int i = 0; i < count; ++i)
    {
        plugins.push_back (trelm::test::loadTestVst3 (512));
        if (plugins.back() == nullptr)
            return nullptr;
        plugins.back()->prepareToPlay (48000.0, 512);
    }
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugins.front()->createEditorIfNeeded());
    if (editor != nullptr)
    {
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
    }
    return editor;
}

constexpr int instances = 8;
constexpr long wakeupBudget = 150; // a second, for all instances together

TEST (IdleThreads, EightVst3InstancesWithNoWindowLetTheirThreadsSleep)
{
    const auto before = threadsBeforeThePlugin();
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < instances; ++i)
    {
        plugins.push_back (trelm::test::loadTestVst3 (512));
        ASSERT_NE (plugins.back(), nullptr);
    }
    settle();

    EXPECT_LT (wakeupsPerSecondOfNewThreads (before), wakeupBudget);
}

// The parameter tree of each instance looks every 500 ms once idle; those looks keep one beat, so the
// process wakes no more for 32 instances than for 8 (about 350 times a second before).
TEST (IdleThreads, ThirtyTwoVst3InstancesWakeTheProcessNoMoreThanEight)
{
    const auto before = threadsBeforeThePlugin();
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < 32; ++i)
    {
        plugins.push_back (trelm::test::loadTestVst3 (512));
        ASSERT_NE (plugins.back(), nullptr);
    }
    trelm::hostkit::pumpFor (7000); // every tree's timer slowed down to its half-second look

    EXPECT_LT (wakeupsPerSecondOfNewThreads (before), wakeupBudget);
}

// One window open with nothing to show (no audio, nothing changing), or hidden by the host as Ardour
// hides a closed plug-in window: the panel only looks for changes now and then, and a hidden panel
// paints nothing (with the panel ticking at 60 Hz, some 260 wakeups a second).
void expectThreadsSleepWithOneWindow (bool hidden, bool pointerMoves = false)
{
    const auto before = threadsBeforeThePlugin();
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < instances; ++i)
    {
        plugins.push_back (trelm::test::loadTestVst3 (512));
        ASSERT_NE (plugins.back(), nullptr);
        plugins.back()->prepareToPlay (48000.0, 512);
    }
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugins.front()->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);
    trelm::hostkit::pumpFor (1000); // shown and painted
    ASSERT_NE (editor->getPeer(), nullptr);
    auto window = trelm::hostkit::HostWindow::attach ((unsigned long) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle());
    ASSERT_NE (window, nullptr);
    if (hidden)
        window->setMapped (false);
    if (pointerMoves)
    {
        // The user works in the host's other windows meanwhile: the pointer goes here and there.
        for (int i = 0; i < 10; ++i)
        {
            window->movePointer (1500 + 20 * i, 900 - 30 * i);
            trelm::hostkit::pumpFor (150);
        }
        window->parkPointer();
    }
    settle();

    EXPECT_LT (wakeupsPerSecondOfNewThreads (before), wakeupBudget);

    window->setMapped (true);
    window.reset();
    editor.reset();
    for (auto& p : plugins)
        p->releaseResources();
}

TEST (IdleThreads, EightActiveVst3InstancesWithOneWindowAtRestLetTheirThreadsSleep)
{
    expectThreadsSleepWithOneWindow (false);
}

TEST (IdleThreads, EightActiveVst3InstancesWithOneWindowHiddenByTheHostLetTheirThreadsSleep)
{
    expectThreadsSleepWithOneWindow (true);
}

// Nothing in the window asks where the pointer is while it wanders over the host's other windows
// (a global mouse listener made the framework ask 50 times a second once the pointer had moved,
// some 170 wakeups a second with the window hidden).
TEST (IdleThreads, EightActiveVst3InstancesWithOneWindowHiddenLetTheirThreadsSleepWhileThePointerMovesElsewhere)
{
    expectThreadsSleepWithOneWindow (true, true);
}

// A host that keeps processing with its transport stopped (Ardour does): blocks of silence into every
// instance from the host's audio thread, one window open at rest. The blocks change nothing, so the
// instances' tick sleeps between them (it looked 30 times a second, some 60 wakeups, before).
TEST (IdleThreads, EightVst3InstancesFedSilenceWithOneWindowAtRestLetTheirThreadsSleep)
{
    HostAudio::Instances plugins;
    HostAudio audio ([] (juce::AudioBuffer<float>& io) { io.clear(); });
    const auto before = threadsBeforeThePlugin(); // the host's audio thread among them

    auto editor = loadAndOpenOne (plugins, instances);
    ASSERT_NE (editor, nullptr);
    audio.play (plugins);
    settle();

    EXPECT_LT (wakeupsPerSecondOfNewThreads (before, "TRELM tick"), 5) << "the instances' tick kept looking";
    EXPECT_LT (wakeupsPerSecondOfNewThreads (before), wakeupBudget);

    editor.reset();
}

// With a signal the needle moves and the window paints at the display's refresh: the refresh is a
// clock the run loop watches, which wakes the message thread alone, so the framework's timer thread
// of the plug-in sleeps as at rest (a framework timer at the refresh rate woke it some 400 times a
// second at 100 Hz).
TEST (IdleThreads, AWindowPaintingTheMovingNeedleLetsTheTimerThreadSleep)
{
    HostAudio::Instances plugins;
    double phase = 0.0;
    HostAudio audio ([&phase] (juce::AudioBuffer<float>& io) {
        for (int i = 0; i < io.getNumSamples(); ++i, phase += 2.0 * juce::MathConstants<double>::pi * 997.0 / 48000.0)
            for (int ch = 0; ch < io.getNumChannels(); ++ch) // loud and wavering: the needle swings and trembles
                io.setSample (ch, i, (float) (0.5 * (1.0 + 0.5 * std::sin (phase / 3000.0)) * std::sin (phase)));
    });
    const auto before = threadsBeforeThePlugin(); // the host's audio thread among them

    auto editor = loadAndOpenOne (plugins, 1);
    ASSERT_NE (editor, nullptr);
    audio.play (plugins);
    settle();

    EXPECT_LT (wakeupsPerSecondOfNewThreads (before, "JUCE Timer"), 60) << "the timer thread woke with every refresh";

    editor.reset();
}

TEST (IdleThreads, EightClapInstancesWithNoWindowLetTheirThreadsSleep)
{
    const auto before = threadsBeforeThePlugin();
    std::vector<std::unique_ptr<trelm::hostkit::ClapHost>> hosts;
    for (int i = 0; i < instances; ++i)
    {
        hosts.push_back (std::make_unique<trelm::hostkit::ClapHost>());
        ASSERT_TRUE (hosts.back()->load (TRELM_CLAP_PATH)) << hosts.back()->lastError();
        ASSERT_TRUE (hosts.back()->createPlugin ("com.orvudsp.trelm")) << hosts.back()->lastError();
    }
    settle();

    EXPECT_LT (wakeupsPerSecondOfNewThreads (before), wakeupBudget);
}
} // namespace
