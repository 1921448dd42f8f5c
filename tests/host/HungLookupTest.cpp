// A name lookup that never answers (a laptop on a network whose resolver stays silent) while the
// host unloads the plug-in or exits. The lookup is a stand-in for the C library's getaddrinfo,
// exported by this program so that the plug-in's HTTP library calls it: for one made-up domain it
// blocks until the test lets it go. Each case runs in a child process of its own (this program with
// a filter and TRELM_HUNG_LOOKUP naming the case), so that an unload or an exit that waits for the
// lookup shows as a child that never ends, not as a test run that hangs. (Run by hand with a case name
// ending in "-idle", "clap-unload-idle" say, a child does the same with the update check off and
// prints the unload's own time, to compare with.)
#include "tests/host/HostTestKit.h"
#include "tools/hostkit/ClapHost.h"
#include "tools/hostkit/MessagePump.h"
#include "tools/hostkit/Vst3Loader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr const char* hungDomain = ".hung-lookup.test";

// Never destroyed: a lookup may still wait on them while the process exits (and destroying a
// condition variable waits for its waiters).
std::mutex& lookupLock = *new std::mutex;
std::condition_variable& lookupWake = *new std::condition_variable;
bool lookupsReleased = false;
std::atomic<int> lookupsHeld { 0 }, lookupsReturned { 0 };

bool isHungName (const char* node)
{
    const auto n = node != nullptr ? std::strlen (node) : 0, d = std::strlen (hungDomain);
    return n > d && std::strcmp (node + n - d, hungDomain) == 0;
}

void releaseLookups()
{
    const std::lock_guard<std::mutex> sl (lookupLock);
    lookupsReleased = true;
    lookupWake.notify_all();
}
} // namespace

extern "C" int getaddrinfo (const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res)
{
    if (isHungName (node))
    {
        ++lookupsHeld;
        std::unique_lock<std::mutex> sl (lookupLock);
        lookupWake.wait (sl, [] { return lookupsReleased; });
        ++lookupsReturned;
        return EAI_AGAIN;
    }
    using Lookup = int (*) (const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const auto real = reinterpret_cast<Lookup> (dlsym (RTLD_NEXT, "getaddrinfo"));
    return real (node, service, hints, res);
}

namespace
{
const auto pluginId = std::string ("com.orvudsp.trelm");

// The built deliverables, or others named by TRELM_TEST_CLAP and TRELM_TEST_VST3 (another build's).
std::string deliverable (const char* variable, const char* built)
{
    const char* other = std::getenv (variable);
    return other != nullptr && *other != 0 ? other : built;
}

using trelm::test::threadsNamed;

// Whether a file whose path contains this text is mapped into the process.
bool isMapped (const std::string& pathPart)
{
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
        if (line.find (pathPart) != std::string::npos)
            return true;
    return false;
}

// A home whose settings send the update check to the made-up domain (or, for the unload's time
// without any check to compare with, turn it off).
juce::File hungHome (bool checking)
{
    const auto home = juce::File::createTempFile ("home");
    const auto settings = home.getChildFile (".config/Orvu DSP/TRELM LIMITER/settings.xml");
    settings.getParentDirectory().createDirectory();
    settings.replaceWithText ("<PROPERTIES><VALUE name=\"updateUrl\" val=\"http://feed" + juce::String (hungDomain)
                              + "/updates/trelm.json\"/>" + (checking ? "" : "<VALUE name=\"checkForUpdates\" val=\"0\"/>")
                              + "</PROPERTIES>");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    return home;
}

bool checking = true; // the case's name does not end in "-idle"

// Fills the home's own font folder with many names of one system font, so that reading the
// system's fonts takes seconds rather than milliseconds.
void fillFontFolder (const juce::File& home, int count)
{
    const auto font = juce::File ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE (font.existsAsFile());
    const auto folder = home.getChildFile (".fonts");
    ASSERT_TRUE (folder.createDirectory());
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (font.createSymbolicLink (folder.getChildFile ("Face" + juce::String (i) + ".ttf"), false));
}

// The names of the process's threads, sorted.
std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream comm (task.path() / "comm");
        if (std::string line; std::getline (comm, line))
            names.push_back (line);
    }
    std::sort (names.begin(), names.end());
    return names;
}

// Half a second of blocks with a signal, as a host plays.
void playAWhile (juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> io (plugin.getTotalNumInputChannels() > 2 ? plugin.getTotalNumInputChannels() : 2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 47; ++block)
    {
        for (int c = 0; c < io.getNumChannels(); ++c)
            for (int i = 0; i < 512; ++i)
                io.setSample (c, i, 0.8f * std::sin (0.05f * (float) (block * 512 + i)));
        plugin.processBlock (io, midi);
        trelm::hostkit::pumpFor (10);
    }
    plugin.releaseResources();
}

bool lookupStarted()
{
    return ! checking || trelm::test::pumpUntil ([] { return lookupsHeld.load() > 0; });
}

double millisecondsOf (const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// After an unload the lookup still hangs, and no thread runs the module's code: the only thread left
// of the update check (named after the one that started it) is the HTTP library's resolver, inside
// the lookup. Then the lookup answers: that thread comes back into the HTTP library, which must still
// be loaded. The module's file is gone by then.
void checkUnloadLeftTheLookupAlone (const std::string& moduleFile, double unloadMs)
{
    std::printf ("unload-ms %.1f\n", unloadMs);
    EXPECT_EQ (lookupsReturned.load(), 0) << "the unload waited for the lookup";
    EXPECT_EQ (threadsNamed ("TRELM online"), lookupsHeld.load() - lookupsReturned.load()) << "a job thread is still running";
    EXPECT_FALSE (isMapped (moduleFile)) << "the module was not unloaded";

    releaseLookups();
    EXPECT_TRUE (trelm::test::keepTrying ([] { return lookupsReturned.load() == lookupsHeld.load(); }));
    juce::Thread::sleep (300); // the resolver thread ends inside the HTTP library
    std::printf ("lookup-returned\n");
    std::fflush (stdout);
}

// The case's scenario, in the child. An exit ends the process from inside.
void runCase (const juce::String& name)
{
    checking = ! name.endsWith ("-idle");
    const auto home = hungHome (checking);

    if (name.contains ("fonts"))
        fillFontFolder (home, 20000);

    if (name.startsWith ("clap"))
    {
        auto* host = new trelm::hostkit::ClapHost();
        ASSERT_TRUE (host->load (deliverable ("TRELM_TEST_CLAP", TRELM_CLAP_PATH))) << host->lastError();
        ASSERT_TRUE (host->createPlugin (pluginId)) << host->lastError();
        ASSERT_NE (host->gui(), nullptr);
        ASSERT_TRUE (host->gui()->create (host->plugin(), "x11", false)); // the editor starts the day's check
        ASSERT_TRUE (lookupStarted());
        host->gui()->destroy (host->plugin());

        if (name == "clap-exit")
        {
            host->destroyPlugin(); // the module stays loaded, as a host leaves it when it quits
            std::printf ("exiting\n");
            std::fflush (stdout);
            std::exit (0);
        }

        const auto ms = millisecondsOf ([&] { delete host; }); // deinit and dlclose
        checkUnloadLeftTheLookupAlone ("TRELM LIMITER.clap", ms);
    }
    else
    {
        const auto threadsBefore = threadNames();
        juce::String error;
        auto plugin = trelm::hostkit::loadVst3 (juce::File (deliverable ("TRELM_TEST_VST3", TRELM_VST3_PATH)), 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (lookupStarted());
        if (name.contains ("play"))
            playAWhile (*plugin);
        editor.reset();
        plugin.reset();

        if (name == "vst3-exit")
        {
            std::printf ("exiting\n");
            std::fflush (stdout);
            std::exit (0);
        }

        // The framework's host unloads its modules at its shutdown: the module's exit, then dlclose.
        const auto ms = millisecondsOf ([] { juce::DeletedAtShutdown::deleteAll(); });
        if (! checking)
            EXPECT_EQ (threadNames(), threadsBefore) << "a thread the module started is still there";
        checkUnloadLeftTheLookupAlone ("TRELM LIMITER.so", ms);
    }
    home.deleteRecursively();
}

double childUnloadMs = -1; // the last child's unload, when it printed one

// Runs a case in a child process; fails when the child does not end within a generous time (it
// then waits for the lookup, which never answers) or ends badly.
void runChild (const char* name)
{
    auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::vector<std::string> environment { std::string ("TRELM_HUNG_LOOKUP=") + name };
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "TRELM_HUNG_LOOKUP=", 18) != 0)
            environment.emplace_back (*e);
    std::vector<char*> envp, argv { self.data(), const_cast<char*> ("--gtest_filter=HungLookupCase.Run"), nullptr };
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    int out[2];
    ASSERT_EQ (pipe2 (out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, out[1], 2);
    pid_t child = 0;
    const int spawned = posix_spawn (&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    ::close (out[1]);
    ASSERT_EQ (spawned, 0);

    // The child's output as it comes, without blocking: it may never end.
    std::string output;
    int status = 0;
    bool ended = false;
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&start] { return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count(); };
    double exitingAt = -1, endedAt = -1;
    while (! ended && std::chrono::steady_clock::now() - start < std::chrono::seconds (30))
    {
        pollfd p { out[0], POLLIN, 0 };
        if (::poll (&p, 1, 5) > 0)
        {
            char buffer[4096];
            if (const auto n = ::read (out[0], buffer, sizeof (buffer)); n > 0)
                output.append (buffer, (size_t) n);
        }
        if (exitingAt < 0 && output.find ("exiting\n") != std::string::npos)
            exitingAt = since();
        if (::waitpid (child, &status, WNOHANG) == child)
        {
            ended = true;
            endedAt = since();
        }
    }
    if (! ended)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, &status, 0);
    }
    for (char buffer[4096];;)
    {
        const auto n = ::read (out[0], buffer, sizeof (buffer));
        if (n <= 0)
            break;
        output.append (buffer, (size_t) n);
    }
    ::close (out[0]);

    ASSERT_TRUE (ended) << "the child waited for the lookup:\n" << output;
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << output;
    if (juce::String (name).endsWith ("exit"))
    {
        EXPECT_NE (exitingAt, -1) << output;
        std::printf ("%s: exit took %.0f ms\n", name, endedAt - exitingAt);
    }
    else
    {
        EXPECT_NE (output.find ("lookup-returned"), std::string::npos) << output;
        const auto at = output.find ("unload-ms");
        childUnloadMs = at != std::string::npos ? std::atof (output.c_str() + at + 10) : -1;
        std::printf ("%s: %s\n", name, at != std::string::npos ? output.substr (at, output.find ('\n', at) - at).c_str() : "no figure");
    }
}
} // namespace

// The child's side: does nothing unless started by one of the tests below.
TEST (HungLookupCase, Run)
{
    const auto name = juce::SystemStats::getEnvironmentVariable ("TRELM_HUNG_LOOKUP", {});
    if (name.isEmpty())
        GTEST_SKIP() << "run by the HungLookup tests";
    runCase (name);
}

// The host unloads the module (CLAP: deinit and dlclose; VST3: the module's exit and dlclose) while
// the update check's name lookup hangs: the unload ends at once, leaves no thread of the module, and
// the lookup coming back later finds the HTTP library still loaded.
TEST (HungLookup, ClapUnloadDoesNotWaitForTheLookup) { runChild ("clap-unload"); }
TEST (HungLookup, Vst3UnloadDoesNotWaitForTheLookup) { runChild ("vst3-unload"); }

// The host exits with the module still loaded: its exit does not wait for the lookup either.
TEST (HungLookup, HostExitWithTheClapLoadedDoesNotWaitForTheLookup) { runChild ("clap-exit"); }
TEST (HungLookup, HostExitWithTheVst3LoadedDoesNotWaitForTheLookup) { runChild ("vst3-exit"); }

// The host plays the VST3 with its window open, then unloads it (the module's exit, then dlclose):
// the file is unmapped and every thread the module started has ended.
TEST (ModuleUnload, Vst3LeavesNeitherItsFileNorAThreadAfterPlaying) { runChild ("vst3-play-unload-idle"); }

// The first window starts reading the system's fonts on a thread of the module's own; the last
// instance going ends that reading at its next file instead of waiting for every font of a large
// collection (20 000 here: seconds of reading).
TEST (ModuleUnload, ClapUnloadStopsReadingTheSystemsFonts)
{
    runChild ("clap-fonts-unload-idle");
    EXPECT_GE (childUnloadMs, 0.0);
    EXPECT_LT (childUnloadMs, 1000.0);
}
