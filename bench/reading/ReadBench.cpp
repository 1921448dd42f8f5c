// trelm_read_bench: times reading hostile and oversized inputs on the message thread: preset files
// through the preset reader, host states through setStateInformation (and the save after each), the
// settings file through its first read, update feeds through the feed check; then reads that follow
// many others with new names ("after others"); then the last
// instance's destruction while an update request is in progress against hostile local servers.
// Prints the best of several runs in milliseconds. Usage: trelm_read_bench [case-name-part ...] (all cases by default).
#include "core/TrelmProcessor.h"
#include "presets/PresetFile.h"
#include "services/OnlineJobs.h"
#include "services/Settings.h"
#include "services/SignedFeed.h"
#include "services/UpdateChecker.h"
#include "tests/unit/LocalHttpServer.h"
#include "tools/hostkit/StateBlob.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Concatenates part(i) for i from 0 up to times - 1, so each piece can carry its own index in a
// name: repeat (3, …) with " p" + i + "=\"1\"" gives " p0=\"1\" p1=\"1\" p2=\"1\"". A times of
// zero or less gives an empty string.
std::string repeat (int times, const std::function<std::string (int)>& part)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += part (i);
    return s;
}

// Picks the reader main sends a case's text through: the preset file reader, setStateInformation
// on a fresh processor, the settings file's first read, or the signed feed parser.
enum class Kind { preset, state, settings, feed };

struct Case
{
    std::string name;
    std::string text;
    Kind kind;
};

// Unlike repeat, appends the same part each time and reserves the whole length first. The megabyte
// figures in the case names come from this: times (200000, "&amp;") is 5 × 200 000 = 1 000 000
// bytes.
std::string times (int count, const std::string& part)
{
    std::string s;
    s.reserve (part.size() * (size_t) count);
    for (int i = 0; i < count; ++i)
        s += part;
    return s;
}

// Every case's text is built here in full, before any timing and before main filters by name, so
// building never counts in a read's figure. The largest texts are all held in memory at once.
std::vector<Case> cases()
{
    // The root tag is left open: each caller closes it with "/>" or ">", or leaves the document
    // unterminated, as the nesting cases do.
    const auto preset = [] (const std::string& inner) { return "<TRELMPRESET presetName=\"P\"" + inner; };
    const auto state = [] (const std::string& inner) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TRELM presetName=\"S\"" + inner; };
    const auto param = [] (int i) { return "<PARAM id=\"future" + std::to_string (i) + "\" value=\"" + std::to_string (i) + "\"/>"; };
    // Wraps one value as the hiddenPresets entry of a settings document, so only the size and
    // escapes of that value change between settings cases.
    const auto settings = [] (const std::string& value) { return "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"hiddenPresets\" val=\"" + value + "\"/></PROPERTIES>"; };

    std::vector<Case> all {
        { "preset: 30 attributes (a real preset)", preset (repeat (26, [] (int i) { return " p" + std::to_string (i) + "=\"1.5\""; }) + "/>"), Kind::preset },
        { "preset: 20 000 attributes (209 KB)", preset (repeat (20000, [] (int i) { return " p" + std::to_string (i) + "=\"1\""; }) + "/>"), Kind::preset },
        { "preset: 1 000 attributes", preset (repeat (1000, [] (int i) { return " p" + std::to_string (i) + "=\"1\""; }) + "/>"), Kind::preset },
        { "preset: 50 000 levels of nesting (150 KB)", preset (">" + repeat (50000, [] (int) { return "<a>"; })), Kind::preset },
        { "preset: one 250 KB value", preset (" aMix=\"" + std::string (250000, '9') + "\"/>"), Kind::preset },
        { "state: 36 entries (a real state)", state (">" + repeat (34, param) + "<MIDI/></TRELM>"), Kind::state },
        { "state: 60 000 root attributes (0.7 MB)", state (repeat (60000, [] (int i) { return " k" + std::to_string (i) + "=\"1\""; }) + "/>"), Kind::state },
        { "state: 100 000 root attributes (1.5 MB)", state (repeat (100000, [] (int i) { return " k" + std::to_string (i) + "=\"1\""; }) + "/>"), Kind::state },
        { "state: 0.9 MB of unknown PARAM entries", state (">" + repeat (25000, param) + "</TRELM>"), Kind::state },
        { "state: 3.9 MB of unknown PARAM entries", state (">" + repeat (100000, param) + "</TRELM>"), Kind::state },
        { "state: 35 000 MIDI entries (0.9 MB)", state ("><MIDI>" + repeat (35000, [] (int i) { return "<CC cc=\"" + std::to_string (i % 120) + "\" param=\"aMix\"/>"; }) + "</MIDI></TRELM>"), Kind::state },
        { "state: 1 000 000 MIDI entries (26 MB)", state ("><MIDI>" + repeat (1000000, [] (int) { return "<CC cc=\"7\" param=\"aMix\"/>"; }) + "</MIDI></TRELM>"), Kind::state },
        { "state: 84 MB of unknown PARAM entries", state (">" + repeat (2000000, param) + "</TRELM>"), Kind::state },
        { "state: 50 000 levels of nesting", state (">" + repeat (50000, [] (int) { return "<a>"; })), Kind::state },
        { "state: recursive entity", "<!DOCTYPE TRELM [<!ENTITY a \"&xa;\">]><TRELM presetName=\"&a;\"/>", Kind::state },
        { "state: 200 000 &amp; in one name (1 MB)", state (" presetName=\"" + times (200000, "&amp;") + "\"/>"), Kind::state },
        { "state: 100 000 &#1114111; in one name (1 MB)", state (" presetName=\"" + times (100000, "&#1114111;") + "\"/>"), Kind::state },
        { "state: 200 000 &amp; in text (1 MB)", state ("><PARAM id=\"x\">" + times (200000, "&amp;") + "</PARAM></TRELM>"), Kind::state },
        { "state: 1 MB of elements of 1 024 attributes", state (">" + repeat (95, [] (int) { return "<X" + repeat (1024, [] (int i) { return " n" + std::to_string (i) + "=\"1\""; }) + "/>"; }) + "</TRELM>"), Kind::state },
        { "state: 1 MB of elements of 32 attributes", state (">" + repeat (3050, [] (int) { return "<X" + repeat (32, [] (int i) { return " n" + std::to_string (i) + "=\"1\""; }) + "/>"; }) + "</TRELM>"), Kind::state },
        { "state: 80 000 distinct attribute names (0.9 MB)", state (">" + repeat (80, [] (int e) { return "<PARAM" + repeat (1000, [e] (int i) { return " n" + std::to_string (e * 1000 + i) + "=''"; }) + "/>"; }) + "</TRELM>"), Kind::state },
        { "preset: 51 000 &amp; in one name (256 KB)", preset (" x=\"" + times (51000, "&amp;") + "\"/>"), Kind::preset },
        { "preset: 25 000 &#1114111; in one name (256 KB)", preset (" x=\"" + times (25000, "&#1114111;") + "\"/>"), Kind::preset },
    };

    all.push_back ({ "settings: 200 000 &amp; in one value (1 MB)", settings (times (200000, "&amp;")), Kind::settings });
    // 3 300 000 × 5 bytes is 16 500 000 bytes of escapes in one attribute value.
    all.push_back ({ "settings: &amp; up to the read limit (16 MB)", settings (times (3300000, "&amp;")), Kind::settings });
    all.push_back ({ "settings: 1 MB of 20 000 values", "<PROPERTIES>" + repeat (20000, [] (int i) { return "<VALUE name=\"k" + std::to_string (i) + "\" val=\"&amp;&lt;&gt;&quot;&#1114111;\"/>"; }) + "</PROPERTIES>", Kind::settings });
    // Only the first member lacks the leading comma, so the text stays a well-formed JSON object:
    // {"0":0,"1":0,…}.
    all.push_back ({ "feed: 6 000 members (64 KB)", "{" + repeat (6000, [] (int i) { return (i > 0 ? ",\"" : "\"") + std::to_string (i) + "\":0"; }) + "}", Kind::feed });
    all.push_back ({ "feed: 10 000 \\u escapes in one note (64 KB)", "{\"notes\":[\"" + times (10000, "\\u00e9") + "\"]}", Kind::feed });
    // The same comma rule for arrays: [[],[],…] with 20 000 members.
    all.push_back ({ "feed: 20 000 empty arrays (60 KB)", "[" + repeat (20000, [] (int i) { return i > 0 ? ",[]" : "[]"; }) + "]", Kind::feed });
    return all;
}

// Calls read runs times and keeps the fastest wall-clock time in milliseconds, so a one-off stall
// does not count: runs of 12.1, 11.8 and 12.4 ms give 11.8. Callers pass runs of 1 or more.
template <typename Function>
double bestMs (Function&& read, int runs)
{
    double best = 1.0e30;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        read();
        best = std::min (best, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The last instance's destruction while the update check talks to a local server that answers this way:
// how long removing the last user holds the message thread.
double destructionMs (const trelm::test::LocalHttpServer::Response& answer)
{
    // The server lives until this function returns, so it is still answering, or not, while
    // removeUser runs; its destruction comes after the timing.
    trelm::test::LocalHttpServer server;
    server.route ("/feed", answer);
    // The update URL is stored before checkNow, so the request goes to this server's /feed route.
    orvu::settings::store (orvu::settings::keys::updateUrl, server.url ("/feed"));

    orvu::online::UpdateChecker checker { juce::RSAKey ("11,22") };
    // Paired with the removeUser timed below, which makes that call the removal of the last user.
    orvu::online::addUser();
    checker.checkNow();

    // Until the request is in, then a little into the answer.
    const auto until = juce::Time::getMillisecondCounter() + 5000;
    // Waits at most 5 s for the server to see the request. If it never arrives, the loop ends at
    // the deadline anyway and the figure is taken without a request in flight.
    while (server.count ("/feed") == 0 && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (1);
    // The extra 200 ms lets the server get into its answer, for example part way through a
    // trickling body, before the removal is timed.
    juce::Thread::sleep (200);

    // Only removeUser is timed, not the setup or the server's shutdown.
    const auto start = std::chrono::steady_clock::now();
    orvu::online::removeUser();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// One update request against a local server that answers this way.
double fetchMs (const trelm::test::LocalHttpServer::Response& answer)
{
    // A lone fetch with the checker's own timeout, its result dropped. main prints it beside the
    // wait so the two can be compared.
    trelm::test::LocalHttpServer server;
    server.route ("/feed", answer);
    const auto start = std::chrono::steady_clock::now();
    (void) orvu::online::fetch (juce::URL (server.url ("/feed")), {}, orvu::online::UpdateChecker::requestTimeoutMs);
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// The median of the times from..to (one past the last).
double medianMs (const std::vector<double>& ms, size_t from, size_t to)
{
    // Works on a copy, because nth_element reorders its range. For ten times it returns the
    // element at index 5, the upper of the two middle values, not their average.
    std::vector<double> part (ms.begin() + (std::ptrdiff_t) from, ms.begin() + (std::ptrdiff_t) to);
    std::nth_element (part.begin(), part.begin() + (std::ptrdiff_t) part.size() / 2, part.end());
    return part[part.size() / 2];
}

// Reading after many others, each with names no earlier one had (the kind of names a later
// version's entries bring): the median of the first ten, of the 191st to 200th and of the last ten
// of 400 states restored by one instance; a catalogue of 1 000 presets read in turn (all of them, the
// median of the first ten and of the last ten), with new names in each and with the same names in all.
void printReadsAfterOthers (const juce::File& home)
{
    // Names carry the state, entry and attribute numbers (s3e7n12), so no name repeats between
    // states: 80 entries × 50 attributes = 4 000 names new to each state.
    const auto stateText = [] (int s)
    {
        // 80 entries of a later version's parameters with 50 attributes each: 4 000 new names.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TRELM presetName=\"S\">"
             + repeat (80, [s] (int e) { return "<PARAM id=\"later" + std::to_string (e) + "\"" + repeat (50, [s, e] (int i)
                 { return " s" + std::to_string (s) + "e" + std::to_string (e) + "n" + std::to_string (i) + "=\"1\""; }) + "/>"; })
             + "<MIDI/></TRELM>";
    };

    {
        // One processor restores all 400 states in turn, so later reads follow every earlier
        // state's names. Each read is timed once, since repeating it would meet names it has
        // already seen.
        TrelmProcessor p;
        std::vector<double> ms;
        for (int s = 0; s < 400; ++s)
        {
            const auto blob = trelm::hostkit::stateBlobOf (stateText (s));
            ms.push_back (bestMs ([&] { p.setStateInformation (blob.getData(), (int) blob.getSize()); }, 1));
        }
        std::printf ("%-48s read %9.2f ms   191st-200th %7.2f   391st-400th %7.2f ms\n", "state: 1st-10th of 400 with 4 000 new names each",
                     medianMs (ms, 0, 10), medianMs (ms, 190, 200), medianMs (ms, 390, 400));
        std::fflush (stdout);
    }

    for (const bool shared : { false, true })
    {
        const auto folder = home.getChildFile (shared ? "shared" : "new");
        folder.createDirectory();
        juce::Array<juce::File> files;
        for (int f = 0; f < 1000; ++f)
        {
            const auto text = "<TRELMPRESET presetName=\"P" + std::to_string (f) + "\""
                            + repeat (1000, [f, shared] (int i) { return " x" + (shared ? std::string() : std::to_string (f) + "_") + std::to_string (i) + "=\"1\""; })
                            + "/>";
            // All files are written before any is read, so writing stays out of the read times.
            files.add (folder.getChildFile ("P" + juce::String (f) + ".trelm"));
            files.getLast().replaceWithData (text.data(), text.size());
        }
        std::vector<double> ms;
        for (const auto& file : files)
            ms.push_back (bestMs ([&] { (void) trelm::presets::readPresetFile (file); }, 1));
        double all = 0.0;
        for (auto m : ms)
            all += m;
        std::printf ("%-48s read %9.2f ms   1st-10th %7.2f   991st-1000th %7.2f ms\n",
                     shared ? "preset: 1 000 of 1 000 names, the same in all" : "preset: 1 000 of 1 000 names, new in each", all,
                     medianMs (ms, 0, 10), medianMs (ms, 990, 1000));
        std::fflush (stdout);
        // Each catalogue's folder is removed before the next is built, so the two runs do not
        // share files.
        folder.deleteRecursively();
    }
}

struct Destruction
{
    std::string name;
    trelm::test::LocalHttpServer::Response answer;
};

std::vector<Destruction> destructions()
{
    using Server = trelm::test::LocalHttpServer;
    Server::Response silent;
    silent.mode = Server::Mode::neverAnswer;

    Server::Response longLocation;
    longLocation.status = 302;
    // 99 × 1024 = 101 376 '&' characters after the slash in a redirect.
    longLocation.headers.add ("Location: /" + juce::String (std::string (99 * 1024, '&')));

    Server::Response manyHeaders;
    // 25 000 header lines of the form "X-<n>: 1" in one response.
    for (int i = 0; i < 25000; ++i)
        manyHeaders.headers.add ("X-" + juce::String (i) + ": 1");

    Server::Response trickle;
    trickle.mode = Server::Mode::trickle;

    return {
        { "last instance gone: server silent", silent },
        { "last instance gone: 302 with a 99 KB Location", longLocation },
        { "last instance gone: 25 000 headers", manyHeaders },
        { "last instance gone: body trickling", trickle },
    };
}
} // namespace

int main (int argc, char** argv)
{
    // Logs and settings go to a throw-away home.
    const auto home = juce::File::createTempFile ("trelm-read-bench");
    // HOME points at the throw-away folder before the JUCE initialiser and before any settings or
    // preset read, so settings and logs land there. createTempFile only names a unique path, and
    // this line makes it a directory.
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juce;
    const auto file = home.getChildFile ("x.trelm");

    // --once: one run per case (for a build whose reads take minutes).
    int runs = 3;
    // --once may appear anywhere and sets runs to 1. Every other argument is a name filter.
    std::vector<std::string> wantedNames;
    for (int i = 1; i < argc; ++i)
    {
        if (std::string (argv[i]) == "--once")
            runs = 1;
        else
            wantedNames.push_back (argv[i]);
    }
    // A case is kept when any filter is a substring of its name; with no filters every case is
    // kept. For example "state:" keeps all host-state cases, and "after others" also matches the
    // label checked before printReadsAfterOthers.
    const auto wanted = [&] (const std::string& name)
    {
        bool yes = wantedNames.empty();
        for (const auto& w : wantedNames)
            yes = yes || name.find (w) != std::string::npos;
        return yes;
    };

    for (const auto& c : cases())
    {
        if (! wanted (c.name))
            continue;

        // saveMs starts at -1 to mark kinds that have no save, so the save column is printed only
        // for states.
        double ms = 0.0, saveMs = -1.0;
        switch (c.kind)
        {
            case Kind::state:
            {
                // The state blob is built once, outside the timing.
                const auto blob = trelm::hostkit::stateBlobOf (c.text);
                // A fresh processor for each case, so no earlier case's state carries into this
                // one.
                TrelmProcessor p;
                ms = bestMs ([&] { p.setStateInformation (blob.getData(), (int) blob.getSize()); }, runs);
                juce::MemoryBlock saved;
                // Times saving right after the restore, showing what the restored state costs the
                // next save.
                saveMs = bestMs ([&] { p.getStateInformation (saved); }, runs);
                break;
            }
            case Kind::preset:
                // The case text is written to the same file each time, and only the read is timed.
                file.replaceWithData (c.text.data(), c.text.size());
                ms = bestMs ([&] { (void) trelm::presets::readPresetFile (file); }, runs);
                break;
            case Kind::settings:
            {
                const auto settingsFile = orvu::settings::options().getDefaultFile();
                settingsFile.getParentDirectory().createDirectory();
                settingsFile.replaceWithData (c.text.data(), c.text.size());
                // The settings object is released before every read, so each run is a first read
                // of the file rather than a lookup in an object already loaded.
                ms = bestMs ([&] { orvu::settings::releaseForTesting(); (void) orvu::settings::file().getValue ("x"); }, runs);
                // Released again and the file deleted, so the next settings case starts from its
                // own text.
                orvu::settings::releaseForTesting();
                settingsFile.deleteFile();
                break;
            }
            case Kind::feed:
            {
                // Converted from UTF-8 once, outside the timing, so only parseSignedJson is
                // measured.
                const auto text = juce::String::fromUTF8 (c.text.data(), (int) c.text.size());
                ms = bestMs ([&] { (void) orvu::online::parseSignedJson (text, juce::RSAKey ("11,22")); }, runs);
                break;
            }
        }
        std::printf ("%-48s read %9.2f ms", c.name.c_str(), ms);
        if (saveMs >= 0.0)
            std::printf ("   next save %7.2f ms", saveMs);
        std::printf ("\n");
        std::fflush (stdout);
    }

    if (wanted ("after others"))
        printReadsAfterOthers (home);

    for (const auto& d : destructions())
    {
        if (! wanted (d.name))
            continue;
        double worst = 0.0;
        // Keeps the worst rather than the best run, since the figure is how long the message
        // thread can be held.
        for (int i = 0; i < runs; ++i)
            worst = std::max (worst, destructionMs (d.answer));
        std::printf ("%-48s waits %8.2f ms (worst of %d)", d.name.c_str(), worst, runs);
        // Only responses in the plain answer mode also get a lone request timed; the silent and
        // trickling responses do not.
        if (d.answer.mode == trelm::test::LocalHttpServer::Mode::answer)
            std::printf ("   the request alone %8.2f ms", fetchMs (d.answer));
        std::printf ("\n");
        std::fflush (stdout);
    }

    // The throw-away home is removed after every case, including the files left by
    // printReadsAfterOthers.
    home.deleteRecursively();
    return 0;
}
