#include "core/SharedTick.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <semaphore.h>

namespace trelm
{

/** The process's tick and its users, in the order they came.

    A thread of its own sleeps 33 ms at a time while some user has work (250 ms while users only
    watch) and posts one message per tick to the message thread, which runs the steps; with every
    user asleep it waits with no time-out. (A framework timer would cost its timer thread two or
    three wakeups a tick more.) It is started with the hub and woken through a semaphore, so a wake
    from an audio thread only stores a flag and posts.

    Instances come and go on the host's threads while the steps run on the message thread and call
    the host. The lock guards the list, the needs and which user steps now; it is never held while a
    step runs. A user's destruction waits for its own running step only, and a tick posted before
    the hub went finds no hub. */
struct SharedTick::Hub final
{
    // Outlives the hub: a tick posted to the message thread meets it after the hub is gone.
    struct Token
    {
        std::mutex lock;
        Hub* hub = nullptr;
    };

    Hub()
    {
        sem_init (&signal, 0, 0);
        token->hub = this;
        instance.store (this);
        thread = std::thread ([this] { run(); });
    }

    ~Hub()
    {
        quit.store (true);
        sem_post (&signal);
        thread.join();

        std::unique_lock<std::mutex> l (token->lock);
        stepDone.wait (l, [this] { return ! ticking; }); // a tick without users ends at once
        token->hub = nullptr;
        instance.store (nullptr);
        l.unlock();
        sem_destroy (&signal);
    }

    void add (SharedTick& user)
    {
        const std::lock_guard<std::mutex> l (token->lock);
        users.push_back (&user);
    }

    void remove (SharedTick& user)
    {
        std::unique_lock<std::mutex> l (token->lock);
        if (stepping == &user)
        {
            if (steppingThread == std::this_thread::get_id())
                stepping = nullptr; // gone from inside its own step: the tick must not touch it again
            else
                stepDone.wait (l, [this, &user] { return stepping != &user; });
        }
        users.erase (std::remove (users.begin(), users.end(), &user), users.end());
        setInterval (neededInterval());
    }

    void wake (SharedTick& user)
    {
        const std::lock_guard<std::mutex> l (token->lock);
        wakeLocked (user);
        setInterval (SharedTick::intervalMs);
    }

    void wakeSoon (SharedTick& user) noexcept
    {
        // A user at work takes the request itself at the end of its step (see tick), so work that
        // keeps arriving, a block at a time, costs the thread no wakeup. The flag is set before the
        // need is read, and the tick sets the need before it reads the flag: one of them sees the other.
        user.wakeRequested.store (true);
        if (user.need.load() == Need::work)
            return;
        if (! wakeRequests.exchange (true))
            sem_post (&signal);
    }

    int runningInterval() const { return interval.load(); }

    static inline std::atomic<Hub*> instance { nullptr };

private:
    using Need = SharedTick::Need;

    void wakeLocked (SharedTick& user)
    {
        user.need.store (Need::work);
        if (stepping == &user)
            wokenInStep = true; // what the step says it needs must not undo this
    }

    /** The interval the users need now: 0 when none is awake. */
    int neededInterval() const
    {
        int needed = 0;
        for (const auto* u : users)
            if (const auto n = u->need.load(); n == Need::work)
                return SharedTick::intervalMs;
            else if (n == Need::watch)
                needed = SharedTick::watchIntervalMs;
        return needed;
    }

    void setInterval (int ms)
    {
        if (interval.exchange (ms) != ms)
            sem_post (&signal);
    }

    void takeWakeRequests()
    {
        const std::lock_guard<std::mutex> l (token->lock);
        for (auto* u : users)
            if (u->wakeRequested.exchange (false))
                wakeLocked (*u);
        setInterval (neededInterval());
    }

    void run()
    {
        juce::Thread::setCurrentThreadName ("TRELM tick");
        using Clock = std::chrono::steady_clock;
        int waitingFor = 0;
        auto deadline = Clock::now();

        while (! quit.load())
        {
            const int ms = interval.load();
            if (ms != waitingFor)
            {
                // A change of interval (work arriving while users watch) starts a new wait at once.
                waitingFor = ms;
                deadline = Clock::now() + std::chrono::milliseconds (ms);
            }

            int result = 0;
            if (ms <= 0)
            {
                result = sem_wait (&signal);
            }
            else
            {
                const auto sinceEpoch = deadline.time_since_epoch();
                const auto seconds = std::chrono::duration_cast<std::chrono::seconds> (sinceEpoch);
                const timespec until { (time_t) seconds.count(),
                                       (long) std::chrono::duration_cast<std::chrono::nanoseconds> (sinceEpoch - seconds).count() };
                result = sem_clockwait (&signal, CLOCK_MONOTONIC, &until);
            }

            if (result == 0)
            {
                if (wakeRequests.exchange (false))
                    takeWakeRequests();
                continue;
            }
            if (errno != ETIMEDOUT || ms <= 0)
                continue; // interrupted

            deadline = Clock::now() + std::chrono::milliseconds (ms);
            if (! tickInFlight.exchange (true))
                if (! juce::MessageManager::callAsync ([t = token] { tickOnMessageThread (*t); }))
                    tickInFlight.store (false);
        }
    }

    static void tickOnMessageThread (Token& t)
    {
        std::unique_lock<std::mutex> l (t.lock);
        if (auto* hub = t.hub)
            hub->tick (l);
    }

    void tick (std::unique_lock<std::mutex>& l)
    {
        tickInFlight.store (false);
        ticking = true;
        const auto awake = users; // users may come and go while the steps run
        for (auto* user : awake)
        {
            if (std::find (users.begin(), users.end(), user) == users.end() || user->need.load() == Need::nothing)
                continue;

            stepping = user;
            steppingThread = std::this_thread::get_id();
            wokenInStep = false;
            l.unlock();
            const auto next = user->step();
            l.lock();

            if (stepping == user)
            {
                const auto need = wokenInStep ? Need::work : next;
                user->need.store (need);
                if (need != Need::work && user->wakeRequested.exchange (false))
                    user->need.store (Need::work); // woken from another thread while it stepped
                stepping = nullptr;
            }
            stepDone.notify_all();
        }
        ticking = false;
        stepDone.notify_all();
        setInterval (neededInterval());
    }

    std::shared_ptr<Token> token = std::make_shared<Token>();
    std::vector<SharedTick*> users;
    SharedTick* stepping = nullptr; // the user whose step runs now
    std::thread::id steppingThread;
    bool wokenInStep = false;
    bool ticking = false;
    std::condition_variable stepDone;

    sem_t signal {};
    std::atomic<bool> quit { false };
    std::atomic<bool> wakeRequests { false };
    std::atomic<int> interval { 0 }; // in ms; 0 while stopped
    std::atomic<bool> tickInFlight { false };
    std::thread thread; // last: it starts once everything it uses is there
};

SharedTick::SharedTick (std::function<Need()> stepToRun) : step (std::move (stepToRun))
{
    hub->add (*this);
}

SharedTick::~SharedTick()
{
    hub->remove (*this);
}

void SharedTick::wake()
{
    hub->wake (*this);
}

void SharedTick::wakeSoon() noexcept
{
    hub->wakeSoon (*this);
}

bool SharedTick::isRunning()
{
    return runningIntervalMs() > 0;
}

int SharedTick::runningIntervalMs()
{
    auto* hub = Hub::instance.load();
    return hub != nullptr ? hub->runningInterval() : 0;
}

} // namespace trelm
