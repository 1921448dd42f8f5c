// trelm_settings_bench: what a settings read or change costs the calling thread (the host's UI
// thread) with nothing in the way, while another process holds the settings lock, and while every
// write fails (settings.xml is a folder); then reading a 5 000-entry favourites file, and one change
// written to disk for files of many keys; the first read of files of megabytes on the calling
// thread; and the release of the store when the last plug-in object goes, right after a change,
// while eight other processes write and while another process holds the lock. Times are the worst
// and the 99th percentile of single calls in milliseconds, or the best of a few runs.
// Usage: trelm_settings_bench [case-name-part ...].
// It builds against the store's API and, for a comparison, against the earlier one (no lock or
// flush of its own there: a change was written on the calling thread).
#include "presets/PresetLists.h"
#include "services/Settings.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

#if __has_include("services/SettingsStore.h")
 #define TRELM_BENCH_STORE 1
#else
 #define TRELM_BENCH_STORE 0
#endif

namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

juce::File settingsFile()
{
    return orvu::settings::options().getDefaultFile();
}

void waitForDisk()
{
   #if TRELM_BENCH_STORE
    orvu::settings::flush (60000);
   #endif
}

void startAfresh (const juce::String& text = {})
{
    orvu::settings::releaseForTesting();
    settingsFile().getParentDirectory().deleteRecursively();
    settingsFile().getParentDirectory().createDirectory();
    if (text.isNotEmpty())
        settingsFile().replaceWithText (text);
}

juce::String fileWith (int keys, const std::function<juce::String (int)>& value)
{
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    for (int i = 0; i < keys; ++i)
        text << "  <VALUE name=\"key" << i << "\" val=\"" << value (i) << "\"/>\n";
    return text + "</PROPERTIES>\n";
}

// Worst and 99th percentile of single calls: a favourite starred, the recent list pushed, a switch
// stored, and the three read back, as the editor does on its message thread.
void callsOnTheCallingThread (const char* name, int rounds)
{
    std::vector<double> change, read;

    for (int i = 0; i < rounds; ++i)
    {
        auto start = Clock::now();
       #if TRELM_BENCH_STORE
        trelm::presets::setFavourite ("U:Bench " + juce::String (i), true);
       #else
        auto list = trelm::presets::favourites();
        list.add ("U:Bench " + juce::String (i));
        trelm::presets::setFavourites (list);
       #endif
        trelm::presets::addRecent (true, "Bench " + juce::String (i));
        orvu::settings::store (orvu::settings::keys::tooltips, (i & 1) != 0);
        change.push_back (msSince (start));

        start = Clock::now();
        const auto n = trelm::presets::favourites().size() + trelm::presets::recentPresets().size();
        const bool tips = orvu::settings::file().getBoolValue (orvu::settings::keys::tooltips, true);
        read.push_back (msSince (start));
        juce::ignoreUnused (n, tips);
    }

    const auto report = [&] (const char* what, std::vector<double>& ms)
    {
        std::sort (ms.begin(), ms.end());
        std::printf ("%-58s %-6s worst %8.3f ms   p99 %8.3f ms\n", name, what, ms.back(), ms[(size_t) ((double) ms.size() * 0.99)]);
    };
    report ("change", change);
    report ("read", read);
    std::fflush (stdout);
}

// The release the framework's shutdown makes when the last plug-in object goes (the earlier store
// had no choice: it always waited as the host would).
template <typename Release = decltype (&orvu::settings::releaseForTesting)>
void releaseAsTheHostDoes (Release release = &orvu::settings::releaseForTesting)
{
    if constexpr (std::is_invocable_v<Release, bool>)
        release (false);
    else
        release();
}

juce::String favouritesFileOf (juce::int64 bytes)
{
    juce::StringArray entries;
    juce::int64 size = 0;
    for (int i = 0; size < bytes; ++i)
    {
        entries.add ("U:Favourite preset number " + juce::String (i) + " with a long name");
        size += entries[entries.size() - 1].length() + 5;
    }
    return "<PROPERTIES><VALUE name=\"favourites\" val=\"" + entries.joinIntoString ("&#10;") + "\"/></PROPERTIES>";
}

juce::ChildProcess* startSelf (const juce::StringArray& args)
{
    auto* child = new juce::ChildProcess();
    juce::StringArray all { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName() };
    all.addArray (args);
    child->start (all, 0);
    return child;
}

bool wanted (const char* name, int argc, char** argv)
{
    bool yes = argc < 2;
    for (int i = 1; i < argc; ++i)
        yes = yes || std::string (name).find (argv[i]) != std::string::npos;
    return yes;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

   #if TRELM_BENCH_STORE
    // The lock holder: another plug-in process in the middle of a long write.
    if (argc == 3 && juce::String (argv[1]) == "--hold-lock")
    {
        orvu::settings::FileLock lock (settingsFile().getSiblingFile ("settings.xml.lock"));
        if (! lock.enter (60000))
            return 1;
        const juce::File handshake (argv[2]);
        handshake.getChildFile ("locked").create();
        while (! handshake.getChildFile ("release").exists())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        return 0;
    }
   #endif

    // A writer: another plug-in process changing a value over and over until the file "stop" exists.
    if (argc == 3 && juce::String (argv[1]) == "--keep-writing")
    {
        const juce::File stop (argv[2]);
        int i = 0;
        do
        {
            orvu::settings::store ("writer" + juce::String ((int) getpid()), i++);
            waitForDisk();
        } while (! stop.exists());
        return 0;
    }

    // Logs and settings go to a throw-away home.
    const auto home = juce::File::createTempFile ("trelm-settings-bench");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    if (const char* name = "calls, nothing in the way"; wanted (name, argc, argv))
    {
        startAfresh();
        callsOnTheCallingThread (name, 300);
        waitForDisk();
    }

    if (const char* name = "calls, settings.xml a folder (every write fails)"; wanted (name, argc, argv))
    {
        startAfresh();
        settingsFile().getChildFile ("inside").create();
        callsOnTheCallingThread (name, 20);
        orvu::settings::releaseForTesting();
    }

   #if TRELM_BENCH_STORE
    if (const char* name = "calls, another process holds the lock"; wanted (name, argc, argv))
    {
        startAfresh();
        const auto handshake = home.getChildFile ("handshake");
        handshake.createDirectory();
        juce::ChildProcess holder;
        holder.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                          "--hold-lock", handshake.getFullPathName() });
        while (! handshake.getChildFile ("locked").exists())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        callsOnTheCallingThread (name, 300);
        handshake.getChildFile ("release").create();
        holder.waitForProcessToFinish (60000);
        waitForDisk();
    }
   #endif

    for (const double mb : { 1.0, 2.8, 11.7 })
    {
        const auto name = juce::String (mb, 1) + " MB favourites file: first read on the calling thread";
        if (! wanted (name.toRawUTF8(), argc, argv))
            continue;

        const auto text = favouritesFileOf ((juce::int64) (mb * 1024 * 1024));
        double worst = 0;
        for (int run = 0; run < 3; ++run)
        {
            startAfresh (text);
            const auto start = Clock::now();
            (void) orvu::settings::file().getValue ("favourites");
            worst = std::max (worst, msSince (start));
            waitForDisk();
        }
        std::printf ("%-58s worst %8.2f ms\n", name.toRawUTF8(), worst);
        std::fflush (stdout);
    }

    // The last plug-in object goes right after a change: the time the host's thread spends in the
    // release, and whether the change outlived it.
    const auto releases = [&] (const char* name, int rounds, const std::function<void()>& whenDone)
    {
        std::vector<double> ms;
        int kept = 0;
        for (int i = 0; i < rounds; ++i)
        {
            trelm::presets::setFavourite ("U:Release " + juce::String (i), true);
            const auto start = Clock::now();
            releaseAsTheHostDoes();
            ms.push_back (msSince (start));
        }
        whenDone();
        waitForDisk();
        for (int i = 0; i < rounds; ++i)
            kept += trelm::presets::favourites().contains ("U:Release " + juce::String (i)) ? 1 : 0;
        std::sort (ms.begin(), ms.end());
        std::printf ("%-58s worst %8.2f ms   median %8.2f ms   changes kept %d of %d\n", name, ms.back(), ms[ms.size() / 2], kept, rounds);
        std::fflush (stdout);
    };

    if (const char* name = "release after a change, eight processes writing"; wanted (name, argc, argv))
    {
        startAfresh();
        const auto stop = home.getChildFile ("stop");
        std::vector<std::unique_ptr<juce::ChildProcess>> writers;
        for (int i = 0; i < 8; ++i)
            writers.emplace_back (startSelf ({ "--keep-writing", stop.getFullPathName() }));
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        releases (name, 30, [&]
        {
            stop.create();
            for (auto& w : writers)
                w->waitForProcessToFinish (60000);
            stop.deleteFile();
        });
    }

   #if TRELM_BENCH_STORE
    if (const char* name = "release after a change, another process holds the lock"; wanted (name, argc, argv))
    {
        startAfresh();
        const auto handshake = home.getChildFile ("handshake");
        handshake.deleteRecursively();
        handshake.createDirectory();
        std::unique_ptr<juce::ChildProcess> holder (startSelf ({ "--hold-lock", handshake.getFullPathName() }));
        while (! handshake.getChildFile ("locked").exists())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        releases (name, 5, [&]
        {
            handshake.getChildFile ("release").create();
            holder->waitForProcessToFinish (60000);
            // The next store, in another process, writes first.
            std::unique_ptr<juce::ChildProcess> next (startSelf ({ "--keep-writing", handshake.getChildFile ("release").getFullPathName() }));
            next->waitForProcessToFinish (60000);
            orvu::settings::releaseForTesting();
        });
    }
   #endif

    if (const char* name = "5 000-entry favourites file: first read"; wanted (name, argc, argv))
    {
        juce::StringArray entries;
        for (int i = 0; i < 5000; ++i)
            entries.add ("U:Favourite preset number " + juce::String (i));
        // A file this large is read on the store's own thread: the calling thread's part, and the
        // time until the list is there.
        double best = 1.0e30, whole = 1.0e30;
        for (int run = 0; run < 5; ++run)
        {
            startAfresh ("<PROPERTIES><VALUE name=\"favourites\" val=\"" + entries.joinIntoString ("&#10;") + "\"/></PROPERTIES>");
            const auto start = Clock::now();
            (void) trelm::presets::favourites();
            best = std::min (best, msSince (start));
            waitForDisk();
            const auto n = trelm::presets::favourites().size();
            whole = std::min (whole, msSince (start));
            if (n != 5000)
                std::printf ("(read %d entries)\n", n);
        }
        std::printf ("%-58s best %8.2f ms   until read %8.2f ms\n", name, best, whole);
        std::fflush (stdout);
    }

    for (const int keys : { 50, 5000, 20000, 60000 })
    {
        const auto name = std::to_string (keys) + " keys: first read, then one change written";
        if (! wanted (name.c_str(), argc, argv))
            continue;

        double read = 1.0e30, write = 1.0e30;
        const auto text = fileWith (keys, [] (int i) { return juce::String (i); });
        for (int run = 0; run < (keys > 20000 ? 1 : 3); ++run)
        {
            startAfresh (text);
            auto start = Clock::now();
            (void) orvu::settings::file().getValue ("key0");
            read = std::min (read, msSince (start));
            start = Clock::now();
            orvu::settings::store ("tooltips", run);
            waitForDisk();
            write = std::min (write, msSince (start));
        }
        std::printf ("%-58s read %9.2f ms   write %9.2f ms\n", name.c_str(), read, write);
        std::fflush (stdout);
    }

    orvu::settings::releaseForTesting();
    home.deleteRecursively();
    return 0;
}
