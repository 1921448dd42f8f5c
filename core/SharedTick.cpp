#include "core/SharedTick.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace trelm
{

/** The process's tick and its users, in the order they came.

    A thread of its own sleeps 33 ms at a time while some user has work (250 ms while users only
    watch) and posts one message per tick to the message thread, which runs the steps; with every
    user asleep it waits with no time-out. (A framework timer would cost its timer thread two or
    three wakeups a tick more.)
    Instances come and go on the host's threads while the steps run on the message thread: the
    token's lock guards the list and the awake flags and is held while the steps run, so a user is
    never removed in the middle of its step, and a tick posted before the hub went finds no hub. */
struct SharedTick::Hub final
{
    struct Token
    {
        juce::CriticalSection lock;
        Hub* hub = nullptr;
    };

    Hub()
    {
        token->hub = this;
        instance.store (this);
    }

    ~Hub()
    {
        {
            const std::lock_guard<std::mutex> l (threadMutex);
            quit = true;
        }
        wakeThread.notify_all();
        if (thread.joinable())
            thread.join();

        const juce::ScopedLock sl (token->lock);
        token->hub = nullptr;
        instance.store (nullptr);
    }

    void add (SharedTick& user)
    {
        const juce::ScopedLock sl (token->lock);
        users.push_back (&user);
    }

    void remove (SharedTick& user)
    {
        const juce::ScopedLock sl (token->lock);
        users.erase (std::remove (users.begin(), users.end(), &user), users.end());
        setTicking (neededInterval());
    }

    void wake (SharedTick& user)
    {
        const juce::ScopedLock sl (token->lock);
        user.need = Need::work;
        setTicking (SharedTick::intervalMs);
    }

    int runningInterval() const { return ticking.load(); }

    static inline std::atomic<Hub*> instance { nullptr };

private:
    using Need = SharedTick::Need;

    /** The interval the users need now: 0 when none is awake. */
    int neededInterval() const
    {
        int interval = 0;
        for (const auto* u : users)
            if (u->need == Need::work)
                return SharedTick::intervalMs;
            else if (u->need == Need::watch)
                interval = SharedTick::watchIntervalMs;
        return interval;
    }

    void setTicking (int intervalMs)
    {
        {
            const std::lock_guard<std::mutex> l (threadMutex);
            if (ticking.exchange (intervalMs) == intervalMs)
                return;
            if (intervalMs > 0 && ! thread.joinable())
                thread = std::thread ([this] { run(); });
        }
        wakeThread.notify_all();
    }

    void run()
    {
        juce::Thread::setCurrentThreadName ("TRELM tick");
        std::unique_lock<std::mutex> l (threadMutex);
        while (! quit)
        {
            const int interval = ticking.load();
            if (interval <= 0)
            {
                wakeThread.wait (l);
                continue;
            }
            // A change of interval (work arriving while users watch) starts a new wait at once.
            if (wakeThread.wait_for (l, std::chrono::milliseconds (interval),
                                     [this, interval] { return quit || ticking.load() != interval; }))
                continue;
            if (! tickInFlight.exchange (true))
                if (! juce::MessageManager::callAsync ([t = token] { tickOnMessageThread (*t); }))
                    tickInFlight.store (false);
        }
    }

    static void tickOnMessageThread (Token& t)
    {
        const juce::ScopedLock sl (t.lock);
        if (auto* hub = t.hub)
            hub->tick();
    }

    void tick()
    {
        tickInFlight.store (false);
        // By index: a step may wake users (the lock is re-entrant), never add or remove one.
        for (size_t i = 0; i < users.size(); ++i)
            if (auto* user = users[i]; user->need != Need::nothing)
                user->need = user->step();
        setTicking (neededInterval());
    }

    std::shared_ptr<Token> token = std::make_shared<Token>();
    std::vector<SharedTick*> users;

    std::mutex threadMutex;
    std::condition_variable wakeThread;
    std::thread thread;
    bool quit = false;
    std::atomic<int> ticking { 0 }; // the interval in ms; 0 while stopped
    std::atomic<bool> tickInFlight { false };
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
