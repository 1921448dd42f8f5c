// trelm_window_bench: the plug-in window of the built VST3 and the built CLAP on the display, with a
// live signal playing at the pace of real audio, at several window widths. For each it prints the CPU
// time of the thread that paints (the host's UI thread under VST3, the plug-in's own message thread
// under CLAP) per second of wall time, read from /proc, and the area the window was redrawn by per
// 16 ms tick, from the X server's damage reports on the plug-in's window. The last rows per format
// play silence, so the needle comes to rest, with the window open and then closed (what the thread
// costs without the window: the host's loop and the plug-in's other timers); under VST3 a last row
// has an empty window of the host's own alone, the host's share of an open window on that thread.
//
// A VST3 row "hidden" has the window opened, then hidden by the host (its window unmapped, as
// Ardour does when its plug-in window is closed): it should cost the thread what "closed" does.
//
// With --costs, it prints instead what the first window of a process costs, each in a process of its
// own: the time from asking for the VST3's editor until its picture is on the window, and the growth
// of the process (resident memory) with the window open (5 s, at rest), 2 s after it closed and 2 s
// after the instance was deleted, at 100 % and 200 %; a "host" row has an empty window of the host's
// own, its share of those figures. Then the hidden-window rows. --base names another build's
// VST3 (bench/run.sh --compare builds main's) measured side by side, alternating, before this one.
//
// With --viewers, it runs trelm-viewer programs instead (the panel scaled by a transform, the way the
// editor applies its size), each build at each scale in a process of its own, alternating: the CPU
// time of the viewer's message thread, the area redrawn per 16 ms tick and the CPU time per million
// pixels redrawn, against the same build's 100 % row.
//
// With --busy-heap, it opens and closes the VST3's first window in a process whose heap is large
// and full of holes, as a long-running host's is (512 MB in 16 KB blocks, 1 in 16 or half of them
// freed, one arena for all threads), while another thread of the host allocates steadily: the UI thread's CPU time while the
// window opens and while it closes (and a second after), and the longest single allocation of the
// other thread meanwhile. Whatever the plug-in does to the host's whole heap shows there.
//
//   trelm_window_bench [--seconds 4] [--widths 960,1050,1300,1920] [--formats vst3,clap]
//   trelm_window_bench --costs [--base other.vst3] [--rounds 3]
//   trelm_window_bench --viewers base=path/trelm-viewer,now=path/trelm-viewer [--scales 1,1.5,2] [--seconds 5]
//   trelm_window_bench --busy-heap [--base other.vst3] [--rounds 3]
#include "tools/hostkit/ClapHost.h"
#include "tools/hostkit/HostWindow.h"
#include "tools/hostkit/MessagePump.h"
#include "tools/hostkit/Vst3Loader.h"
#include "tools/render/TestSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include "bench/BenchHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }

constexpr double rate = 48000.0;
constexpr int block = 256;

//==============================================================================
/** CPU seconds (user + system) a thread has used so far, of this process or of another one; -1 when
    unreadable. */
double threadCpuSeconds (long tid, long pid = 0)
{
    std::ifstream in ("/proc/" + (pid == 0 ? std::string ("self") : std::to_string (pid)) + "/task/" + std::to_string (tid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind (')'); // the name may hold blanks
    if (close == std::string::npos)
        return -1.0;
    std::istringstream fields (text.substr (close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
            utime = std::stoull (field);
        if (i == 15)
            stime = std::stoull (field);
    }
    return (double) (utime + stime) / (double) sysconf (_SC_CLK_TCK);
}

/** The thread of this process whose name starts with prefix; 0 when there is none. */
long findThread (const std::string& prefix)
{
    for (const auto& entry : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        // /proc files report a size of 0, which the framework's file reading takes for empty.
        std::ifstream comm (entry.getChildFile ("comm").getFullPathName().toStdString());
        std::string name;
        if (std::getline (comm, name) && name.rfind (prefix, 0) == 0)
            return entry.getFileName().getLargeIntValue();
    }
    return 0;
}

//==============================================================================
/** Sums the areas the X server reports as drawn into one window (the damage extension, looked up
    at run time in libXdamage.so.1), on a display connection and a thread of its own so that reading
    the reports costs the measured thread nothing. */
class DamageMeter
{
public:
    explicit DamageMeter (unsigned long window)
    {
        library = dlopen ("libXdamage.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        using Query = int (*) (Display*, int*, int*);
        using Create = unsigned long (*) (Display*, unsigned long, int);
        auto* query = reinterpret_cast<Query> (dlsym (library, "XDamageQueryExtension"));
        auto* create = reinterpret_cast<Create> (dlsym (library, "XDamageCreate"));
        destroy = reinterpret_cast<Destroy> (dlsym (library, "XDamageDestroy"));
        display = XOpenDisplay (nullptr);
        int errorBase = 0;
        if (display == nullptr || query == nullptr || create == nullptr || destroy == nullptr
            || ! query (display, &eventBase, &errorBase))
            return;
        damage = create (display, window, 0 /* raw rectangles: one report per drawing */);
        XSync (display, False);
        thread = std::thread ([this] { run(); });
    }

    ~DamageMeter()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        if (damage != 0)
            destroy (display, damage);
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool works() const noexcept { return damage != 0; }
    /** Starts counting from zero. */
    void reset() { pixels = 0; }
    double drawnPixels() const { return (double) pixels.load(); }

private:
    // The event as the damage extension's client library lays it out.
    struct NotifyEvent
    {
        int type;
        unsigned long serial;
        Bool sendEvent;
        Display* display;
        Drawable drawable;
        unsigned long damage;
        int level;
        Bool more;
        Time timestamp;
        XRectangle area;
        XRectangle geometry;
    };
    using Destroy = void (*) (Display*, unsigned long);

    void run()
    {
        pollfd fd { ConnectionNumber (display), POLLIN, 0 };
        while (! stop)
        {
            while (XPending (display) > 0)
            {
                XEvent e;
                XNextEvent (display, &e);
                if (e.type == eventBase)
                {
                    const auto& d = reinterpret_cast<const NotifyEvent&> (e);
                    pixels += (long long) d.area.width * (long long) d.area.height;
                }
            }
            poll (&fd, 1, 20);
        }
    }

    void* library = nullptr;
    Display* display = nullptr;
    Destroy destroy = nullptr;
    int eventBase = 0;
    unsigned long damage = 0;
    std::atomic<bool> stop { false };
    std::atomic<long long> pixels { 0 };
    std::thread thread;
};

using trelm::bench::runHostLoop;

/** The host's audio thread at this bench's rate and block size. */
struct Player : trelm::bench::Player
{
    Player (Process p, bool silent) : trelm::bench::Player (std::move (p), silent, rate, block) {}
};

struct Measurement
{
    double cpuShare = -1.0;     // of one core
    double pixelsPerTick = -1.0; // -1 when the damage extension is missing
};

/** Lets the window run for settleSeconds, then measures the painting thread and the damage for
    seconds. idle runs the host's side for the given milliseconds. */
Measurement measure (long paintThread, unsigned long window, double settleSeconds, double seconds,
                     const std::function<void (int)>& idle)
{
    idle ((int) (settleSeconds * 1000.0));
    std::optional<DamageMeter> damage;
    if (window != 0)
        damage.emplace (window);
    idle (200);
    if (damage)
        damage->reset();
    const double cpu0 = threadCpuSeconds (paintThread);
    const auto t0 = std::chrono::steady_clock::now();
    idle ((int) (seconds * 1000.0));
    const double cpu1 = threadCpuSeconds (paintThread);
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    Measurement m;
    m.cpuShare = (cpu1 - cpu0) / wall;
    if (damage && damage->works())
        m.pixelsPerTick = damage->drawnPixels() / (wall / 0.016);
    return m;
}

/** A row of the table; width 0 is the window closed, -1 the host's own empty window, -2 the window
    hidden by the host. */
void printRow (const char* format, int width, bool silent, const Measurement& m)
{
    const auto size = width == 0 ? juce::String ("closed") : width == -1 ? juce::String ("host")
                    : width == -2 ? juce::String ("hidden") : juce::String (width);
    const auto scale = width <= 0 ? juce::String() : juce::String (juce::roundToInt (100.0 * width / 960.0)) + " %";
    std::printf ("%-6s %6s %8s %-8s %14.2f %%", format, size.toRawUTF8(), scale.toRawUTF8(), silent ? "rest" : "live",
                 100.0 * m.cpuShare);
    if (m.pixelsPerTick >= 0.0)
        std::printf (" %14.0f\n", m.pixelsPerTick);
    else
        std::printf (" %14s\n", "n/a");
    std::fflush (stdout);
}

int heightFor (int width) { return juce::roundToInt ((double) width / 2.4); }

//==============================================================================
/** An empty window of the host's own. */
struct EmptyWindow : juce::Component
{
    explicit EmptyWindow (int width)
    {
        setOpaque (true);
        setSize (width, heightFor (width));
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

/** An empty window of the host's own, in the same loop: what the host's side of a VST3 window costs
    that thread (under VST3 the host's window code and the plug-in share it). Hidden, it is unmapped
    behind the host's back, as the plug-in's is in the hidden rows. */
bool runHostWindow (int width, double seconds, bool hidden)
{
    EmptyWindow window (width);
    runHostLoop (300);
    auto host = trelm::hostkit::HostWindow::attach ((unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle());
    if (hidden)
        host->setMapped (false);
    const auto idle = [] (int ms) { runHostLoop (ms); };
    printRow (hidden ? "host" : "vst3", hidden ? -2 : -1, true, measure (getpid(), 0, 1.5, seconds, idle));
    if (hidden)
        host->setMapped (true);
    window.removeFromDesktop();
    return true;
}

/** The VST3 through the framework's hosting: the editor is a desktop window of this process, and the
    plug-in's message loop runs on this (the host's UI) thread. */
bool runVst3 (int width, bool silent, double seconds, bool open, bool hidden = false,
              const juce::String& path = TRELM_VST3_PATH, const char* label = "vst3")
{
    juce::String error;
    auto plugin = trelm::hostkit::loadVst3 (juce::File (path), rate, block, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "vst3: %s\n", error.toRawUTF8());
        return false;
    }
    plugin->prepareToPlay (rate, block);
    const auto idle = [] (int ms) { runHostLoop (ms); };
    juce::MidiBuffer midi;
    if (! open)
    {
        Measurement m;
        {
            Player player ([&] (juce::AudioBuffer<float>& io) { plugin->processBlock (io, midi); }, silent);
            m = measure (getpid(), 0, 1.5, seconds, idle);
        }
        printRow (label, 0, silent, m);
        plugin->releaseResources();
        return true;
    }
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);
    editor->setSize (width, heightFor (width));

    idle (300);
    std::unique_ptr<trelm::hostkit::HostWindow> host;
    if (auto* peer = editor->getPeer())
        host = trelm::hostkit::HostWindow::attach ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
    if (host == nullptr || host->innermost() == 0)
    {
        std::fprintf (stderr, "vst3: the window did not open\n");
        return false;
    }

    if (hidden)
    {
        idle (1000); // painted once, as a window the user saw
        host->setMapped (false);
    }
    Measurement m;
    {
        Player player ([&] (juce::AudioBuffer<float>& io) { plugin->processBlock (io, midi); }, silent);
        m = measure (getpid(), hidden ? 0 : host->innermost(), 1.5, seconds, idle);
    }
    printRow (label, hidden ? -2 : width, silent, m);
    if (hidden)
        host->setMapped (true);
    host.reset();
    idle (300);
    editor.reset();
    idle (100);
    plugin->releaseResources();
    return true;
}

/** The CLAP through the tests' host: the editor is embedded into a window of the host's, and the
    plug-in paints on its own message thread. */
bool runClap (int width, bool silent, double seconds, bool open)
{
    trelm::hostkit::ClapHost host;
    if (! host.load (TRELM_CLAP_PATH) || ! host.createPlugin() || ! host.activate (rate, block))
    {
        std::fprintf (stderr, "clap: %s\n", host.lastError().c_str());
        return false;
    }
    const auto idle = [&host] (int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < end)
        {
            host.runMainThreadCallback();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    };
    std::vector<float> out (2 * block);
    const auto process = [&] (juce::AudioBuffer<float>& io) {
        float* outs[] = { out.data(), out.data() + block };
        host.process (io.getArrayOfReadPointers(), 2, outs, 2, block);
    };
    if (! open)
    {
        Measurement m;
        {
            Player player (process, silent);
            m = measure (findThread ("TRELM messages"), 0, 1.5, seconds, idle);
        }
        printRow ("clap", 0, silent, m);
        host.deactivate();
        return true;
    }
    const auto* p = host.plugin();
    const auto* gui = host.gui();
    uint32_t w = (uint32_t) width, h = (uint32_t) heightFor (width);
    trelm::hostkit::HostWindow parent ((int) w, (int) h);
    clap_window_t window { "x11", { nullptr } };
    window.x11 = parent.id();
    if (gui == nullptr || ! gui->create (p, "x11", false) || ! gui->adjust_size (p, &w, &h)
        || ! gui->set_parent (p, &window) || ! gui->set_size (p, w, h) || ! gui->show (p))
    {
        std::fprintf (stderr, "clap: the window did not open at %u x %u\n", w, h);
        return false;
    }
    parent.resize ((int) w, (int) h);

    idle (300);
    const long paintThread = findThread ("TRELM messages");
    if (paintThread == 0 || parent.innermost() == 0)
    {
        std::fprintf (stderr, "clap: no message thread (%ld) or no window\n", paintThread);
        return false;
    }

    Measurement m;
    {
        Player player (process, silent);
        m = measure (paintThread, parent.innermost(), 1.5, seconds, idle);
    }
    printRow ("clap", width, silent, m);
    gui->destroy (p);
    host.deactivate();
    return true;
}
//==============================================================================
// What the first window of a process costs.

/** The process's resident memory in KiB: all of it (VmRSS) and its anonymous part (RssAnon: what
    the process allocated, without the pages of files it maps, its code and embedded pictures among
    them, which the system may drop at will); -1 when unreadable. */
struct Resident
{
    long all = -1, anon = -1;
};

Resident residentKb()
{
    std::ifstream in ("/proc/self/status");
    std::string line;
    Resident r;
    while (std::getline (in, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            r.all = std::stol (line.substr (6));
        else if (line.rfind ("RssAnon:", 0) == 0)
            r.anon = std::stol (line.substr (8));
    return r;
}

/** Sets the UI size the plug-in's state remembers, so that its first window opens at it. The host
    keeps the plug-in's own state as a text of the framework's binary form, which the plug-in's
    wrapper may follow with data of its own: that tail is kept. */
bool setStoredUiSize (juce::AudioPluginInstance& plugin, double scale)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    auto outer = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return false;
    juce::MemoryBlock blob;
    blob.fromBase64Encoding (component->getAllSubText());
    auto inner = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    if (inner == nullptr || blob.getSize() < 8)
        return false;
    const auto length = (size_t) static_cast<const uint32_t*> (blob.getData())[1];
    const size_t head = 8 + length + 1;
    if (head > blob.getSize())
        return false;
    inner->setAttribute ("uiSize", scale);
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*inner, changed);
    changed.append (static_cast<const char*> (blob.getData()) + head, blob.getSize() - head);
    component->deleteAllTextElements();
    component->addTextElement (changed.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*outer, state);
    plugin.setStateInformation (state.getData(), (int) state.getSize());
    return true;
}

/** Whether a patch of a window shows a picture (several colours), not an unpainted fill. */
bool patchPainted (Display* display, unsigned long window, int x, int y)
{
    XImage* image = XGetImage (display, window, x, y, 16, 16, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    std::vector<unsigned long> colours;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            colours.push_back (XGetPixel (image, i, j));
    XDestroyImage (image);
    std::sort (colours.begin(), colours.end());
    return std::unique (colours.begin(), colours.end()) - colours.begin() > 3;
}

/** Milliseconds from t0 until the window `windowToProbe` gives (0 while there is none yet) shows a
    picture at (x, y), the host's loop turning meanwhile; nothing when it shows none within 20 s. */
std::optional<double> msUntilPainted (std::chrono::steady_clock::time_point t0, const std::function<unsigned long()>& windowToProbe,
                                      int x, int y)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return std::nullopt;
    bool painted = false;
    while (! painted && std::chrono::steady_clock::now() - t0 < std::chrono::seconds (20))
    {
        runHostLoop (2);
        if (const auto window = windowToProbe(); window != 0)
            painted = patchPainted (display, window, x, y);
    }
    XCloseDisplay (display);
    if (! painted)
        return std::nullopt;
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
}

/** The line the parent reads: the time, the memory before, open, closed and deleted, the width. */
void printFirstOpen (double openMs, Resident before, Resident open, Resident closed, Resident deleted, int width)
{
    std::printf ("first-open %.1f %ld %ld %ld %ld %d %ld %ld %ld %ld\n", openMs, before.all, open.all, closed.all, deleted.all,
                 width, before.anon, open.anon, closed.anon, deleted.anon);
}

/** Puts the plug-in's editor on the desktop and gives the milliseconds from t0 until its window
    shows a picture at (x, y); nothing when it shows none within 20 s. */
std::optional<double> showUntilPainted (juce::AudioProcessorEditor& editor, std::chrono::steady_clock::time_point t0, int x, int y)
{
    editor.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor.setVisible (true);
    return msUntilPainted (t0, [&editor] {
        auto* peer = editor.getPeer();
        auto host = peer != nullptr ? trelm::hostkit::HostWindow::attach ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle())
                                    : nullptr;
        return host != nullptr ? host->innermost() : 0ul;
    }, x, y);
}

/** In a process of its own: loads the VST3, opens its first window at the scale and prints the
    time until it shows its picture and the resident memory along the way, in KiB. */
int firstOpen (const juce::String& path, double scale)
{
    const int px = juce::roundToInt (60.0 * scale), py = juce::roundToInt (150.0 * scale);
    if (path == "host")
    {
        // The host's own window of the same size, painted with a few colours: its share of the
        // figures (its window, the X server's work), timed to its picture as the plug-in's is.
        struct PaintedWindow final : EmptyWindow
        {
            using EmptyWindow::EmptyWindow;
            void paint (juce::Graphics& g) override
            {
                for (int x = 0; x < getWidth(); ++x)
                {
                    g.setColour (juce::Colour::greyLevel ((float) (x % 8) / 8.0f));
                    g.fillRect (x, 0, 1, getHeight());
                }
            }
        };
        runHostLoop (500);
        const auto before = residentKb();
        const auto t0 = std::chrono::steady_clock::now();
        auto window = std::make_unique<PaintedWindow> (juce::roundToInt (960.0 * scale));
        const auto openMs = msUntilPainted (t0, [&window] {
            auto* peer = window->getPeer();
            return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0ul;
        }, px, py);
        if (! openMs)
            return 1;
        runHostLoop (5000);
        const auto open = residentKb();
        const int width = window->getWidth();
        window.reset();
        runHostLoop (2000);
        const auto closed = residentKb();
        printFirstOpen (*openMs, before, open, closed, closed, width);
        return 0;
    }
    juce::String error;
    auto plugin = trelm::hostkit::loadVst3 (juce::File (path), rate, block, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }
    plugin->prepareToPlay (rate, block);
    if (scale != 1.0 && ! setStoredUiSize (*plugin, scale))
    {
        std::fprintf (stderr, "the UI size could not be stored\n");
        return 1;
    }
    const auto idle = [] (int ms) { runHostLoop (ms); };
    idle (500);

    const auto before = residentKb();
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    if (editor == nullptr)
        return 1;
    const auto openMs = showUntilPainted (*editor, t0, px, py);
    if (! openMs)
        return 1;
    const int width = editor->getWidth();
    idle (5000); // at rest: the needle settled, the window's paint buffers let go
    const auto open = residentKb();
    editor.reset();
    idle (2000);
    const auto closed = residentKb();
    plugin->releaseResources();
    plugin.reset();
    idle (2000);
    const auto deleted = residentKb();
    printFirstOpen (*openMs, before, open, closed, deleted, width);
    return 0;
}

// A window opened and closed in a host with a large heap full of holes.

double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

/** In a process of its own: a heap of `megabytes` in 16 KB blocks with one in `freeEvery` freed,
    another thread allocating 8 KB every 200 us, and the VST3's window opened and closed. Prints the UI
    thread's CPU ms while opening and while closing, and the other thread's longest allocation. */
int busyHeapOpen (const juce::String& path, int megabytes, int freeEvery)
{
    std::vector<void*> blocks ((size_t) megabytes * 64);
    for (auto& b : blocks)
        std::memset (b = std::malloc (16 * 1024), 1, 16 * 1024);
    for (size_t i = 0; i < blocks.size(); i += (size_t) freeEvery)
        std::free (std::exchange (blocks[i], nullptr));

    std::atomic<bool> done { false };
    std::atomic<double> longestMs { 0.0 };
    std::thread other ([&] {
        while (! done)
        {
            const auto t0 = std::chrono::steady_clock::now();
            // Above the size a thread's own cache serves without the arena's lock; kept from the
            // optimiser, which would drop an allocation that nothing reads.
            void* volatile p = std::malloc (8192);
            std::memset (p, 0, 8192);
            std::free (p);
            const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
            if (ms > longestMs)
                longestMs = ms;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    juce::String error;
    auto plugin = trelm::hostkit::loadVst3 (juce::File (path), rate, block, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        done = true;
        other.join();
        return 1;
    }
    plugin->prepareToPlay (rate, block);
    runHostLoop (500);
    longestMs = 0.0;

    const auto cpu0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    if (editor == nullptr)
    {
        done = true;
        other.join();
        return 1;
    }
    const auto openMs = showUntilPainted (*editor, t0, 60, 150);
    const auto openCpu = threadCpuMs() - cpu0;
    runHostLoop (1000);

    const auto cpu1 = threadCpuMs();
    editor.reset();
    runHostLoop (1000);
    const auto closeCpu = threadCpuMs() - cpu1;

    done = true;
    other.join();
    plugin->releaseResources();
    plugin.reset();
    for (auto* b : blocks)
        std::free (b);
    std::printf ("busy-heap %.1f %.1f %.1f %.1f\n", openMs.value_or (-1.0), openCpu, closeCpu, longestMs.load());
    return 0;
}

bool runBusyHeap (const juce::String& self, const juce::String& base, int rounds)
{
    std::vector<std::pair<const char*, juce::String>> builds;
    if (base.isNotEmpty())
        builds.push_back ({ "base", base });
    builds.push_back ({ "now", TRELM_VST3_PATH });

    // One arena, as the threads of a host with many of them end up sharing: the other thread's
    // allocations meet whatever holds the heap's lock.
    setenv ("MALLOC_ARENA_MAX", "1", 1);
    std::printf ("first window in a host with a 512 MB heap full of holes (VST3, 100 %%, median of %d; ms)\n", rounds);
    std::printf ("%-10s %-5s %10s %14s %14s %22s\n", "freed", "build", "open", "UI CPU open", "UI CPU close",
                 "longest other malloc");
    bool ok = true;
    for (const int freeEvery : { 16, 2 })
    {
        std::map<std::string, std::vector<std::array<double, 4>>> runs;
        for (int round = 0; round < rounds; ++round)
            for (const auto& [label, path] : builds)
            {
                juce::ChildProcess child;
                if (! child.start (juce::StringArray { self, "--busy-heap-open", path, "512", juce::String (freeEvery) }))
                {
                    ok = false;
                    continue;
                }
                const auto out = child.readAllProcessOutput();
                const auto f = juce::StringArray::fromTokens (out.fromFirstOccurrenceOf ("busy-heap ", false, false), " ", {});
                if (f.size() < 4)
                {
                    std::fprintf (stderr, "busy heap run failed: %s\n", out.toRawUTF8());
                    ok = false;
                    continue;
                }
                runs[label].push_back ({ f[0].getDoubleValue(), f[1].getDoubleValue(), f[2].getDoubleValue(), f[3].getDoubleValue() });
            }
        for (const auto& [label, path] : builds)
        {
            auto& r = runs[label];
            if (r.empty())
                continue;
            const auto median = [&r] (size_t i) {
                std::vector<double> v;
                for (const auto& x : r)
                    v.push_back (x[i]);
                std::sort (v.begin(), v.end());
                return v[v.size() / 2];
            };
            std::printf ("%-10s %-5s %10.0f %14.0f %14.0f %22.1f\n", freeEvery == 2 ? "half" : "1 in 16", label, median (0),
                         median (1), median (2), median (3));
        }
    }
    return ok;
}

struct OpenCost
{
    double ms = 0.0;
    double openMb = 0.0, closedMb = 0.0, deletedMb = 0.0;
    double anonOpenMb = 0.0, anonClosedMb = 0.0, anonDeletedMb = 0.0;
    int width = 0;
};

/** One first open in a child process of this program. */
std::optional<OpenCost> measureFirstOpen (const juce::String& self, const juce::String& path, double scale)
{
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { self, "--first-open", path, juce::String (scale) }))
        return std::nullopt;
    const auto out = child.readAllProcessOutput();
    const auto line = juce::StringArray::fromLines (out).joinIntoString (" ").fromFirstOccurrenceOf ("first-open ", false, false);
    const auto f = juce::StringArray::fromTokens (line, " ", {});
    if (f.size() < 10)
    {
        std::fprintf (stderr, "first open failed: %s\n", out.toRawUTF8());
        return std::nullopt;
    }
    const auto mb = [&f] (int at, int base) { return (f[at].getDoubleValue() - f[base].getDoubleValue()) / 1024.0; };
    return OpenCost { f[0].getDoubleValue(), mb (2, 1), mb (3, 1), mb (4, 1), mb (7, 6), mb (8, 6), mb (9, 6), f[5].getIntValue() };
}

bool runCosts (const juce::String& self, const juce::String& base, int rounds, double seconds)
{
    struct Build
    {
        const char* label;
        juce::String path;
    };
    std::vector<Build> builds;
    if (base.isNotEmpty())
        builds.push_back ({ "base", base });
    builds.push_back ({ "now", TRELM_VST3_PATH });
    builds.push_back ({ "host", "host" });

    std::printf ("first window of a process (VST3, best of %d; resident memory added, MB, all / allocated: without\n"
                 "the pages of mapped files, the plug-in's code and embedded pictures among them)\n", rounds);
    std::printf ("%-6s %-5s %6s %10s %10s %14s %14s %14s\n", "scale", "build", "width", "open ms", "median ms", "open 5 s",
                 "2 s closed", "2 s deleted");
    bool ok = true;
    for (const double scale : { 1.0, 2.0 })
    {
        std::map<std::string, std::vector<OpenCost>> runs;
        for (int round = 0; round < rounds; ++round)
            for (const auto& b : builds) // alternating, so that the machine's load meets both alike
                if (const auto cost = measureFirstOpen (self, b.path, scale))
                    runs[b.label].push_back (*cost);
                else
                    ok = false;
        for (const auto& b : builds)
        {
            auto& r = runs[b.label];
            if (r.empty())
                continue;
            std::sort (r.begin(), r.end(), [] (const OpenCost& x, const OpenCost& y) { return x.ms < y.ms; });
            const auto median = [&] (auto field) {
                std::vector<double> v;
                for (const auto& c : r)
                    v.push_back (c.*field);
                std::sort (v.begin(), v.end());
                return v[v.size() / 2];
            };
            std::printf ("%4.0f %% %-5s %6d %10.0f %10.0f %7.1f /%5.1f %7.1f /%5.1f %7.1f /%5.1f\n", 100.0 * scale, b.label,
                         r.front().width, r.front().ms, median (&OpenCost::ms), median (&OpenCost::openMb),
                         median (&OpenCost::anonOpenMb), median (&OpenCost::closedMb), median (&OpenCost::anonClosedMb),
                         median (&OpenCost::deletedMb), median (&OpenCost::anonDeletedMb));
        }
    }
    std::fflush (stdout);

    std::printf ("\nthe host's UI thread with the VST3 window hidden by the host, against no window\n");
    std::printf ("%-6s %6s %8s %-8s %16s %14s\n", "build", "window", "scale", "signal", "paint thread", "px per tick");
    builds.pop_back(); // the host's own window has no hidden row
    for (const bool silent : { false, true })
        for (const auto& b : builds)
        {
            ok = runVst3 (960, silent, seconds, false, false, b.path, b.label) && ok;
            ok = runVst3 (960, silent, seconds, true, true, b.path, b.label) && ok;
        }
    ok = runHostWindow (960, seconds, true) && ok;
    return ok;
}
//==============================================================================
// The panel under a transform, in the viewer.

/** A top-level window of the display with this name; 0 when there is none. */
unsigned long findWindowNamed (Display* display, ::Window under, const char* name)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, under, &root, &parent, &children, &count) == 0)
        return 0;
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XTextProperty title {}; // the framework names its windows in UTF-8, which XFetchName skips
        if (XGetWMName (display, children[i], &title) != 0 && title.value != nullptr)
        {
            if (std::string (reinterpret_cast<const char*> (title.value), title.nitems) == name)
                found = children[i];
            XFree (title.value);
        }
        if (found == 0)
            found = findWindowNamed (display, children[i], name);
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

struct ViewerRow
{
    double cpu = 0.0, pixelsPerTick = 0.0;
};

/** One viewer at one scale in a process of its own: its message thread and its window's damage. */
std::optional<ViewerRow> measureViewer (const juce::String& viewer, double scale, double seconds)
{
    std::fflush (stdout);
    const auto pid = fork();
    if (pid == 0)
    {
        const auto s = juce::String (scale).toStdString();
        const auto path = viewer.toStdString();
        if (std::freopen ("/dev/null", "w", stdout) == nullptr)
            _exit (127);
        execl (path.c_str(), path.c_str(), "--scale", s.c_str(), (char*) nullptr);
        _exit (127);
    }
    if (pid < 0)
        return std::nullopt;
    Display* display = XOpenDisplay (nullptr);
    unsigned long window = 0;
    for (int i = 0; i < 100 && window == 0 && display != nullptr; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        window = findWindowNamed (display, DefaultRootWindow (display), "TRELM LIMITER panel");
    }
    std::optional<ViewerRow> row;
    if (window == 0)
        std::fprintf (stderr, "%s: no window at %g\n", viewer.toRawUTF8(), scale);
    if (window != 0)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1500)); // opened, pictures decoded
        DamageMeter damage (window);
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        damage.reset();
        const double cpu0 = threadCpuSeconds (pid, pid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::milliseconds ((int) (seconds * 1000.0)));
        const double cpu1 = threadCpuSeconds (pid, pid);
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        if (cpu0 >= 0.0 && cpu1 >= 0.0)
            row = ViewerRow { (cpu1 - cpu0) / wall, damage.works() ? damage.drawnPixels() / (wall / 0.016) : -1.0 };
    }
    if (display != nullptr)
        XCloseDisplay (display);
    kill (pid, SIGTERM);
    int status = 0;
    waitpid (pid, &status, 0);
    return row;
}

bool runViewers (const juce::StringArray& viewers, const juce::StringArray& scales, double seconds, int rounds)
{
    std::printf ("the panel scaled by a transform (trelm-viewer, live signal): its message thread, median of %d\n", rounds);
    std::printf ("%-6s %-8s %14s %14s %16s %10s\n", "scale", "build", "paint thread", "px per tick", "CPU ms per Mpx", "vs 100 %");
    std::map<std::string, double> perPixelAt100;
    bool ok = true;
    for (const auto& scaleText : scales)
    {
        const double scale = scaleText.getDoubleValue();
        std::map<std::string, std::vector<ViewerRow>> runs;
        for (int round = 0; round < rounds; ++round)
            for (const auto& entry : viewers) // alternating, so that the machine's load meets both alike
                if (const auto row = measureViewer (entry.fromFirstOccurrenceOf ("=", false, false), scale, seconds))
                    runs[entry.upToFirstOccurrenceOf ("=", false, false).toStdString()].push_back (*row);
                else
                    ok = false;
        for (const auto& entry : viewers)
        {
            const auto label = entry.upToFirstOccurrenceOf ("=", false, false).toStdString();
            auto& r = runs[label];
            if (r.empty())
                continue;
            std::sort (r.begin(), r.end(), [] (const ViewerRow& a, const ViewerRow& b) { return a.cpu < b.cpu; });
            const auto& m = r[r.size() / 2];
            // CPU milliseconds per second over millions of pixels redrawn per second.
            const double perPixel = m.pixelsPerTick > 0.0 ? 1000.0 * m.cpu / (m.pixelsPerTick / 0.016 / 1.0e6) : -1.0;
            if (std::abs (scale - 1.0) < 1.0e-6)
                perPixelAt100[label] = perPixel;
            const auto base = perPixelAt100.find (label);
            std::printf ("%4.0f %% %-8s %12.2f %% %14.0f %16.2f", 100.0 * scale, label.c_str(), 100.0 * m.cpu, m.pixelsPerTick, perPixel);
            if (base != perPixelAt100.end() && base->second > 0.0 && perPixel > 0.0)
                std::printf (" %9.2fx\n", perPixel / base->second);
            else
                std::printf (" %10s\n", "");
            std::fflush (stdout);
        }
    }
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    std::signal (SIGPIPE, SIG_IGN);

    // A home of its own whose settings keep the editor's update check off (and at a closed local port).
    const juce::TemporaryFile home ("home");
    const auto settings = home.getFile().getChildFile (".config/Orvu DSP/TRELM LIMITER/settings.xml");
    settings.getParentDirectory().createDirectory();
    settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                              "  <VALUE name=\"updateUrl\" val=\"http://127.0.0.1:9/feed.json\"/>\n"
                              "  <VALUE name=\"checkForUpdates\" val=\"0\"/>\n"
                              "</PROPERTIES>\n");
    setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);

    XInitThreads();
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc == 4 && juce::String (argv[1]) == "--first-open")
        return firstOpen (argv[2], juce::String (argv[3]).getDoubleValue());
    if (argc == 5 && juce::String (argv[1]) == "--busy-heap-open")
        return busyHeapOpen (argv[2], juce::String (argv[3]).getIntValue(), juce::String (argv[4]).getIntValue());

    double seconds = 4.0;
    juce::StringArray widths { "960", "1050", "1300", "1920" }, formats { "vst3", "clap" };
    bool costs = false, busyHeap = false;
    juce::String base;
    juce::StringArray viewers, scales { "1", "1.25", "1.5", "1.75", "2" };
    int rounds = 3;
    for (int i = 1; i < argc; i += 2)
    {
        const juce::String arg (argv[i]), value (i + 1 < argc ? argv[i + 1] : "");
        if (arg == "--costs" || arg == "--busy-heap")
        {
            (arg == "--costs" ? costs : busyHeap) = true;
            --i; // no value
        }
        else if (arg == "--base")
            base = value;
        else if (arg == "--viewers")
            viewers = juce::StringArray::fromTokens (value, ",", {});
        else if (arg == "--scales")
            scales = juce::StringArray::fromTokens (value, ",", {});
        else if (arg == "--rounds")
            rounds = juce::jlimit (1, 20, value.getIntValue());
        else if (arg == "--seconds")
            seconds = juce::jlimit (0.5, 60.0, value.getDoubleValue());
        else if (arg == "--widths")
            widths = juce::StringArray::fromTokens (value, ",", {});
        else if (arg == "--formats")
            formats = juce::StringArray::fromTokens (value, ",", {});
        else
        {
            std::fprintf (stderr, "usage: trelm_window_bench [--seconds s] [--widths 960,1050] [--formats vst3,clap]\n"
                                  "       trelm_window_bench --costs [--base other.vst3] [--rounds 3] [--seconds s]\n"
                                  "       trelm_window_bench --viewers label=viewer,... [--scales 1,2] [--rounds 3] [--seconds s]\n"
                                  "       trelm_window_bench --busy-heap [--base other.vst3] [--rounds 3]\n");
            return 2;
        }
    }
    if (! viewers.isEmpty())
        return runViewers (viewers, scales, seconds, rounds) ? 0 : 1;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    if (busyHeap)
        return runBusyHeap (self, base, rounds) ? 0 : 1;
    if (costs)
        return runCosts (self, base, rounds,
                         seconds)
                   ? 0
                   : 1;

    std::printf ("%-6s %6s %8s %-8s %16s %14s\n", "format", "width", "scale", "signal", "paint thread", "px per tick");
    bool ok = true;
    for (const auto& format : formats)
    {
        const auto run = [&format] (int width, bool silent, double s, bool open) {
            return format == "clap" ? runClap (width, silent, s, open) : runVst3 (width, silent, s, open);
        };
        for (const auto& width : widths)
            ok = run (width.getIntValue(), false, seconds, true) && ok;
        ok = run (widths[0].getIntValue(), true, seconds, true) && ok;
        ok = run (0, true, seconds, false) && ok; // the host's and the plug-in's own share, window closed
        if (format != "clap")
        {
            ok = runVst3 (widths[0].getIntValue(), true, seconds, true, true) && ok;
            ok = runHostWindow (widths[0].getIntValue(), seconds, false) && ok;
        }
    }
    return ok ? 0 : 1;
}
