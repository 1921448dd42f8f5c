// The built .clap in a host whose answers to the plug-in's requests take a lock of the host's own.
#include <gtest/gtest.h>

#include "tests/unit/Soak.h"
#include "tools/hostkit/ClapHost.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using trelm::hostkit::ClapHost;

namespace
{
const char* const clapPath = TRELM_CLAP_PATH;

// The host's lock: its answer to every request takes it, unless the asking thread holds it already
// (a request made on the host's own thread inside a call it made holding the lock).
struct HostLock
{
    std::mutex mutex;
    std::atomic<int> answered { 0 };
    static inline thread_local bool held = false;

    void answer()
    {
        if (held)
            return;
        const std::lock_guard<std::mutex> l (mutex);
        ++answered;
    }

    struct Scoped
    {
        explicit Scoped (HostLock& h) : l (h.mutex) { held = true; }
        ~Scoped() { held = false; }
        std::lock_guard<std::mutex> l;
    };
};

std::optional<ClapHost::ParamInfo> paramById (ClapHost& host, const char* id)
{
    auto p = host.findParamById (id);
    EXPECT_TRUE (p.has_value()) << id;
    return p;
}
} // namespace

// One instance plays and asks the host for restarts from the plug-in's own threads (its latency
// changes all the time) while another host thread, holding the host's lock, creates, initialises,
// activates, deactivates and destroys instances one after another. The plug-in's requests come from
// its threads, which the host's thread must never be made to wait for while they wait for its lock.
TEST (ClapLockingHost, InstancesComingAndGoingUnderTheHostsLockNeverDeadlock)
{
    const double seconds = trelm::test::soakSeconds (3.0);
    const trelm::test::DeadlockWatch watch (seconds + 60.0, "the CLAP instances of a host that locks in its answers");

    HostLock hostLock;
    ClapHost playing;
    playing.setRequestHook ([&] { hostLock.answer(); });
    ASSERT_TRUE (playing.load (clapPath)) << playing.lastError();
    ASSERT_TRUE (playing.createPlugin()) << playing.lastError();
    const auto os = paramById (playing, "os");
    const auto osOffline = paramById (playing, "osOffline");
    ASSERT_TRUE (os && osOffline);
    playing.setParam (osOffline->id, 0.0);
    ASSERT_TRUE (playing.activate (48000.0, 64));

    // A host's context for an instance outlives its destroy: a request the plug-in took up just
    // before may reach the host after it. The hosts are kept until every instance is gone.
    std::deque<std::unique_ptr<ClapHost>> done;
    std::atomic<bool> stop { false };
    std::atomic<int> lifetimes { 0 };
    std::thread hostThread ([&] {
        while (! stop.load())
        {
            auto other = std::make_unique<ClapHost>();
            other->setRequestHook ([&] { hostLock.answer(); });
            if (! other->load (clapPath))
                break;
            {
                const HostLock::Scoped l (hostLock);
                if (! other->createPlugin())
                    break;
                other->activate (48000.0, 256);
                other->deactivate();
                other->destroyPlugin();
            }
            other->unload();
            done.push_back (std::move (other));
            ++lifetimes;
            std::this_thread::sleep_for (std::chrono::milliseconds (1)); // lets the plug-in's threads in
        }
    });

    std::vector<float> left (64), right (64), outLeft (64), outRight (64);
    const float* in[] = { left.data(), right.data() };
    float* out[] = { outLeft.data(), outRight.data() };
    int restartsSeen = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    for (int n = 0; std::chrono::steady_clock::now() < end; ++n)
    {
        playing.setParam (os->id, (double) (n % 2));
        ASSERT_TRUE (playing.process (in, 2, out, 2, 64));
        if (const int asked = playing.requests().restart.load(); asked != restartsSeen)
        {
            // Restarted as a host does, so the next latency change is asked for again.
            restartsSeen = asked;
            playing.deactivate();
            ASSERT_TRUE (playing.activate (48000.0, 64));
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    stop = true;
    hostThread.join();
    playing.unload();
    done.clear();

    std::printf ("[ figures  ] %.0f s: %d requests answered under the host's lock, %d restarts, %d instances made "
                 "and destroyed meanwhile\n",
                 seconds, hostLock.answered.load(), restartsSeen, lifetimes.load());
    EXPECT_GT (restartsSeen, 3) << "the playing instance asked the host from its own threads";
    EXPECT_GT (lifetimes.load(), 3) << "instances came and went meanwhile";
}
