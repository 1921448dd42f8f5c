// trelm_idle_bench: what instances with no window cost the host while nothing happens. For each build
// given (a label, its .vst3 and its .clap) and each format, a child process loads the instances, lets
// them settle, then reads from /proc, over some seconds, the CPU time and the wakeups (voluntary
// context switches) of the threads the plug-in started: its message thread, the framework's timer
// thread and any other. Twice: loaded only, and activated by the host with no audio flowing (a host
// with its transport stopped). The builds are printed side by side. Under VST3 also with the window of
// one instance open at rest (no audio, nothing changing) and with that window hidden by the host
// (unmapped, as Ardour hides a closed plug-in window): the host's loop runs meanwhile, and its own
// threads are not counted. TRELM_IDLE_BENCH_THREADS=1 lists each thread on stderr.
//
//   trelm_idle_bench [--instances 8] [--seconds 5] LABEL VST3 CLAP [LABEL VST3 CLAP ...]
#include "tools/hostkit/ClapHost.h"
#include "tools/hostkit/HostWindow.h"
#include "tools/hostkit/MessagePump.h"
#include "tools/hostkit/Vst3Loader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }

struct ThreadUse
{
    double cpuSeconds = 0.0;
    long switches = 0;
};

/** CPU time and voluntary context switches of every thread of this process, by thread id. */
std::map<long, ThreadUse> threadUse()
{
    std::map<long, ThreadUse> result;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        ThreadUse use;
        std::ifstream stat (task.getChildFile ("stat").getFullPathName().toStdString());
        std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind (')'); // the name may hold blanks
        if (close == std::string::npos)
            continue;
        std::istringstream fields (text.substr (close + 2));
        std::string field;
        unsigned long long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15)
                ticks += std::stoull (field);
        use.cpuSeconds = (double) ticks / (double) sysconf (_SC_CLK_TCK);

        std::ifstream status (task.getChildFile ("status").getFullPathName().toStdString());
        std::string line;
        while (std::getline (status, line))
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                use.switches = std::stol (line.substr (line.find (':') + 1));
        result[task.getFileName().getLargeIntValue()] = use;
    }
    return result;
}

/** Loads the instances, lets them settle, measures the threads they started; prints
    "cpu-percent wakeups-per-second threads". */
int child (const juce::String& format, const juce::String& path, int count, double seconds, const juce::String& state)
{
    const bool activate = state != "loaded", window = state == "window" || state == "hidden";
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
            auto plugin = trelm::hostkit::loadVst3 (juce::File (path), 48000.0, 512, error);
            if (plugin == nullptr)
            {
                std::fprintf (stderr, "%s\n", error.toRawUTF8());
                return 1;
            }
            if (activate)
                plugin->prepareToPlay (48000.0, 512);
            vst3s.push_back (std::move (plugin));
        }
        else
        {
            auto host = std::make_unique<trelm::hostkit::ClapHost>();
            if (! host->load (path.toStdString()) || ! host->createPlugin ("com.orvudsp.trelm")
                || (activate && ! host->activate (48000.0, 512)))
            {
                std::fprintf (stderr, "%s\n", host->lastError().c_str());
                return 1;
            }
            claps.push_back (std::move (host));
        }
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
        trelm::hostkit::pumpFor (1000);
        if (auto* peer = editor->getPeer())
            hostWindow = trelm::hostkit::HostWindow::attach ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
        if (hostWindow != nullptr && state == "hidden")
            hostWindow->setMapped (false);
    }

    // Settle: first ticks, and the framework's parameter timer of each instance slowing down from
    // 20 ms after a change, by 20 ms a look, to 500 ms.
    trelm::hostkit::pumpFor (7000);

    auto start = threadUse();
    for (auto it = start.begin(); it != start.end();)
        it = before.count (it->first) > 0 ? start.erase (it) : std::next (it);
    // The host's own message thread sleeps meanwhile: only the plug-in's threads run. With a window
    // the host's loop turns, as a host's does; its thread is the host's and is not counted.
    if (editor != nullptr)
        trelm::hostkit::pumpFor ((int) (seconds * 1000.0));
    else
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    const auto end = threadUse();

    double cpu = 0.0;
    long switches = 0;
    for (const auto& [tid, use] : start)
        if (const auto it = end.find (tid); it != end.end())
        {
            cpu += it->second.cpuSeconds - use.cpuSeconds;
            switches += it->second.switches - use.switches;
            if (std::getenv ("TRELM_IDLE_BENCH_THREADS") != nullptr) // each thread, on stderr
            {
                std::ifstream comm ("/proc/self/task/" + std::to_string (tid) + "/comm");
                std::string name;
                std::getline (comm, name);
                std::fprintf (stderr, "  %-16s %6.2f %% %6.0f/s\n", name.c_str(),
                              100.0 * (it->second.cpuSeconds - use.cpuSeconds) / seconds,
                              (double) (it->second.switches - use.switches) / seconds);
            }
        }
    std::printf ("%.3f %.1f %d\n", 100.0 * cpu / seconds, (double) switches / seconds, (int) start.size());

    if (hostWindow != nullptr)
        hostWindow->setMapped (true);
    hostWindow.reset();
    editor.reset();
    for (auto& host : claps)
        host->unload();
    return 0;
}

/** Runs one child; its three figures, or nothing when it failed. */
juce::StringArray runChild (const juce::String& self, const juce::String& format, const juce::String& path, int count,
                            double seconds, const juce::String& state)
{
    juce::ChildProcess process;
    const juce::StringArray args { self, "--child", format, path, juce::String (count), juce::String (seconds), state };
    if (! process.start (args, juce::ChildProcess::wantStdOut))
        return {};
    const auto out = process.readAllProcessOutput().trim();
    process.waitForProcessToFinish (60000);
    auto figures = juce::StringArray::fromTokens (out.fromLastOccurrenceOf ("\n", false, false), " ", "");
    return figures.size() == 3 ? figures : juce::StringArray();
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
    struct Build
    {
        juce::String label, vst3, clap;
    };
    std::vector<Build> builds;
    for (int i = 1; i < argc;)
    {
        const juce::String arg (argv[i]);
        if ((arg == "--instances" || arg == "--seconds") && i + 1 < argc)
        {
            if (arg == "--instances")
                count = juce::String (argv[i + 1]).getIntValue();
            else
                seconds = juce::String (argv[i + 1]).getDoubleValue();
            i += 2;
        }
        else if (i + 2 < argc)
        {
            builds.push_back ({ argv[i], argv[i + 1], argv[i + 2] });
            i += 3;
        }
        else
        {
            std::fprintf (stderr, "usage: trelm_idle_bench [--instances 8] [--seconds 5] LABEL VST3 CLAP [...]\n");
            return 2;
        }
    }

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    std::printf ("%d instances, %.0f s each; the plug-in's threads: CPU %% of one core, wakeups/s\n", count, seconds);
    std::printf ("%-6s %-28s", "format", "state");
    for (const auto& b : builds)
        std::printf (" %20s", (b.label + " cpu% wake/s").toRawUTF8());
    std::printf ("\n");
    const std::pair<const char*, const char*> states[] = { { "loaded", "loaded, no window" },
                                                           { "active", "active, no audio, no window" },
                                                           { "window", "one window open at rest" },
                                                           { "hidden", "one window hidden by host" } };
    for (const juce::String format : { "vst3", "clap" })
        for (const auto& [state, title] : states)
        {
            if (format == "clap" && juce::String (state) != "loaded" && juce::String (state) != "active")
                continue; // the CLAP's windows: trelm_window_bench
            std::printf ("%-6s %-28s", format.toRawUTF8(), title);
            for (const auto& b : builds)
            {
                const auto f = runChild (self, format, format == "vst3" ? b.vst3 : b.clap, count, seconds, state);
                if (f.isEmpty())
                    std::printf (" %20s", "failed");
                else
                    std::printf (" %11.2f %8.0f", f[0].getDoubleValue(), f[1].getDoubleValue());
            }
            std::printf ("\n");
            std::fflush (stdout);
        }
    return 0;
}
