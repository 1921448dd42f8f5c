// trelm_idle_bench: what instances cost the host while nothing happens, and with one window and a
// signal. For each build given (a label, its .vst3 and its .clap) and each format, a child process
// loads the instances, lets them settle, then reads from /proc, over some seconds, the CPU time
// (schedstat, in nanoseconds) and the wakeups (voluntary context switches) of the threads the plug-in
// started: its message thread, the framework's timer thread and any other. The states: loaded only;
// activated by the host with no audio flowing (a host with its transport stopped); activated with
// silence flowing at the pace of real audio (a host that keeps processing, as Ardour does). Under
// VST3 also with the window of one instance open at rest and hidden by the host (unmapped, as
// Ardour hides a closed plug-in window), with and without silence flowing, and open with a signal
// in every instance ("live"), where the host's UI thread (which paints the window) is shown beside
// the plug-in's threads: their sum is what the open window costs. The host's loop sleeps in poll()
// on the loop's files, as a toolkit's does; its own threads are not counted among the plug-in's.
// The builds are printed side by side. TRELM_IDLE_BENCH_THREADS=1 lists each thread.
//
//   trelm_idle_bench [--instances 8] [--seconds 5] [--states a,b] LABEL VST3 CLAP [LABEL VST3 CLAP ...]
#include "tools/hostkit/ClapHost.h"
#include "tools/hostkit/HostWindow.h"
#include "tools/hostkit/MessagePump.h"
#include "tools/hostkit/Vst3Loader.h"
#include "tools/render/TestSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include "bench/BenchHost.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }

constexpr double rate = 48000.0;
constexpr int block = 512;

struct ThreadUse
{
    double cpuSeconds = 0.0;
    long switches = 0;
};

/** CPU time (from schedstat, to the nanosecond) and voluntary context switches of every thread of
    this process, by thread id. */
std::map<long, ThreadUse> threadUse()
{
    std::map<long, ThreadUse> result;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        ThreadUse use;
        std::ifstream schedstat (task.getChildFile ("schedstat").getFullPathName().toStdString());
        unsigned long long runNs = 0;
        if (! (schedstat >> runNs))
            continue;
        use.cpuSeconds = (double) runNs * 1.0e-9;

        std::ifstream status (task.getChildFile ("status").getFullPathName().toStdString());
        std::string line;
        while (std::getline (status, line))
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                use.switches = std::stol (line.substr (line.find (':') + 1));
        result[task.getFileName().getLargeIntValue()] = use;
    }
    return result;
}

using trelm::bench::runHostLoop;

/** Loads the instances, lets them settle, measures the threads they started; prints
    "cpu-percent wakeups-per-second threads host-ui-cpu-percent". */
int child (const juce::String& format, const juce::String& path, int count, double seconds, const juce::String& state)
{
    const bool activate = state != "loaded";
    const bool window = state.startsWith ("window") || state.startsWith ("hidden") || state == "live";
    const bool hidden = state.startsWith ("hidden");
    const bool flowing = state.endsWith ("-flowing") || state == "active-flowing" || state == "live";
    XInitThreads();
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI juce;

    // The host's own timer thread first, so that it counts as the host's.
    bool fired = false;
    juce::Timer::callAfterDelay (1, [&fired] { fired = true; });
    trelm::hostkit::pumpUntil ([&fired] { return fired; }, 2000);

    const auto before = threadUse();
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> vst3s;
    std::vector<std::unique_ptr<trelm::hostkit::ClapHost>> claps;
    for (int i = 0; i < count; ++i)
    {
        if (format == "vst3")
        {
            juce::String error;
            auto plugin = trelm::hostkit::loadVst3 (juce::File (path), rate, block, error);
            if (plugin == nullptr)
            {
                std::fprintf (stderr, "%s\n", error.toRawUTF8());
                return 1;
            }
            if (activate)
                plugin->prepareToPlay (rate, block);
            vst3s.push_back (std::move (plugin));
        }
        else
        {
            auto host = std::make_unique<trelm::hostkit::ClapHost>();
            if (! host->load (path.toStdString()) || ! host->createPlugin ("com.orvudsp.trelm")
                || (activate && ! host->activate (rate, block)))
            {
                std::fprintf (stderr, "%s\n", host->lastError().c_str());
                return 1;
            }
            claps.push_back (std::move (host));
        }
    }

    // Blocks into every instance, from the host's audio thread.
    std::unique_ptr<trelm::bench::Player> player;
    if (flowing)
    {
        juce::MidiBuffer midi;
        std::vector<float> out (2 * block);
        player = std::make_unique<trelm::bench::Player> (
            [&, midi, out] (juce::AudioBuffer<float>& io) mutable {
                juce::AudioBuffer<float> copy;
                for (auto& p : vst3s)
                {
                    copy.makeCopyOf (io, true);
                    p->processBlock (copy, midi);
                }
                for (auto& h : claps)
                {
                    float* outs[] = { out.data(), out.data() + block };
                    h->process (io.getArrayOfReadPointers(), 2, outs, 2, block);
                }
            },
            state != "live", rate, block);
    }

    // One window, open on the display, or hidden by the host once it has been seen.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<trelm::hostkit::HostWindow> hostWindow;
    if (window && ! vst3s.empty())
    {
        editor.reset (vst3s.front()->createEditorIfNeeded());
        if (editor == nullptr)
            return 1;
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        runHostLoop (1000);
        if (auto* peer = editor->getPeer())
            hostWindow = trelm::hostkit::HostWindow::attach ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
        if (hostWindow != nullptr && hidden)
            hostWindow->setMapped (false);
    }

    // Settle: first ticks, and the framework's parameter timer of each instance slowing down from
    // 20 ms after a change, by 20 ms a look, to 500 ms.
    runHostLoop (7000);

    const long hostThread = (long) getpid();
    auto start = threadUse();
    const auto hostStart = start[hostThread];
    for (auto it = start.begin(); it != start.end();)
        it = before.count (it->first) > 0 || (player != nullptr && it->first == player->tid.load()) ? start.erase (it)
                                                                                                     : std::next (it);
    // The host's loop turns meanwhile, as a host's does; its thread is the host's.
    runHostLoop ((int) (seconds * 1000.0));
    const auto end = threadUse();

    double cpu = 0.0;
    long switches = 0;
    for (const auto& [tid, use] : start)
        if (const auto it = end.find (tid); it != end.end())
        {
            cpu += it->second.cpuSeconds - use.cpuSeconds;
            switches += it->second.switches - use.switches;
            if (std::getenv ("TRELM_IDLE_BENCH_THREADS") != nullptr) // each thread, as a comment line
            {
                std::ifstream comm ("/proc/self/task/" + std::to_string (tid) + "/comm");
                std::string name;
                std::getline (comm, name);
                std::printf ("#   %-16s %6.3f %% %6.1f/s\n", name.c_str(),
                             100.0 * (it->second.cpuSeconds - use.cpuSeconds) / seconds,
                             (double) (it->second.switches - use.switches) / seconds);
            }
        }
    const double hostCpu = end.at (hostThread).cpuSeconds - hostStart.cpuSeconds;
    std::printf ("%.3f %.1f %d %.3f\n", 100.0 * cpu / seconds, (double) switches / seconds, (int) start.size(),
                 100.0 * hostCpu / seconds);
    std::fflush (stdout);

    player.reset();
    if (hostWindow != nullptr)
        hostWindow->setMapped (true);
    hostWindow.reset();
    editor.reset();
    for (auto& host : claps)
        host->unload();
    return 0;
}

/** Runs one child; its four figures, or nothing when it failed. Its thread lines go to stdout. */
juce::StringArray runChild (const juce::String& self, const juce::String& format, const juce::String& path, int count,
                            double seconds, const juce::String& state, juce::String& threadLines)
{
    juce::ChildProcess process;
    const juce::StringArray args { self, "--child", format, path, juce::String (count), juce::String (seconds), state };
    if (! process.start (args, juce::ChildProcess::wantStdOut))
        return {};
    const auto out = process.readAllProcessOutput().trim();
    process.waitForProcessToFinish (60000);
    auto lines = juce::StringArray::fromLines (out);
    for (const auto& l : lines)
        if (l.startsWith ("#"))
            threadLines << l << "\n";
    auto figures = juce::StringArray::fromTokens (lines[lines.size() - 1], " ", "");
    return figures.size() == 4 ? figures : juce::StringArray();
}
} // namespace

int main (int argc, char** argv)
{
    // A child measures and never starts children of its own.
    if (argc > 1 && juce::String (argv[1]) == "--child")
        return argc == 7 ? child (argv[2], argv[3], juce::String (argv[4]).getIntValue(),
                                  juce::String (argv[5]).getDoubleValue(), juce::String (argv[6]))
                         : 2;

    int count = 8;
    double seconds = 5.0;
    juce::StringArray only;
    struct Build
    {
        juce::String label, vst3, clap;
    };
    std::vector<Build> builds;
    for (int i = 1; i < argc;)
    {
        const juce::String arg (argv[i]);
        if ((arg == "--instances" || arg == "--seconds" || arg == "--states") && i + 1 < argc)
        {
            if (arg == "--instances")
                count = juce::String (argv[i + 1]).getIntValue();
            else if (arg == "--seconds")
                seconds = juce::String (argv[i + 1]).getDoubleValue();
            else
                only = juce::StringArray::fromTokens (argv[i + 1], ",", "");
            i += 2;
        }
        else if (i + 2 < argc)
        {
            builds.push_back ({ argv[i], argv[i + 1], argv[i + 2] });
            i += 3;
        }
        else
        {
            std::fprintf (stderr, "usage: trelm_idle_bench [--instances 8] [--seconds 5] [--states a,b] LABEL VST3 CLAP [...]\n");
            return 2;
        }
    }

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    std::printf ("%d instances, %.0f s each; the plug-in's threads: CPU %% of one core, wakeups/s; ui: the host's UI thread, CPU %%\n",
                 count, seconds);
    std::printf ("%-6s %-36s", "format", "state");
    for (const auto& b : builds)
        std::printf (" %29s", (b.label + " cpu% wake/s ui%").toRawUTF8());
    std::printf ("\n");
    const std::pair<const char*, const char*> states[] = { { "loaded", "loaded, no window" },
                                                           { "active", "active, no audio, no window" },
                                                           { "active-flowing", "active, silence, no window" },
                                                           { "window", "one window at rest, no audio" },
                                                           { "hidden", "one window hidden, no audio" },
                                                           { "window-flowing", "one window at rest, silence" },
                                                           { "hidden-flowing", "one window hidden, silence" },
                                                           { "live", "one window, signal in all" } };
    for (const juce::String format : { "vst3", "clap" })
        for (const auto& [state, title] : states)
        {
            const juce::String s (state);
            if (format == "clap" && ! s.startsWith ("loaded") && ! s.startsWith ("active"))
                continue; // the CLAP's windows: trelm_window_bench
            if (! only.isEmpty() && ! only.contains (s))
                continue;
            std::printf ("%-6s %-36s", format.toRawUTF8(), title);
            juce::String threadLines;
            for (const auto& b : builds)
            {
                const auto f = runChild (self, format, format == "vst3" ? b.vst3 : b.clap, count, seconds, state, threadLines);
                if (f.isEmpty())
                    std::printf (" %29s", "failed");
                else
                    std::printf (" %11.2f %8.0f %8.2f", f[0].getDoubleValue(), f[1].getDoubleValue(), f[3].getDoubleValue());
            }
            std::printf ("\n%s", threadLines.toRawUTF8());
            std::fflush (stdout);
        }
    return 0;
}
