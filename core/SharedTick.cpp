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

    A thread of its own sleeps 33 ms at a time while some user is awake and posts one message per
    tick to the message thread, which runs the steps; with every user asleep it waits with no
    time-out. (A framework timer would cost its timer thread two or three wakeups a tick more.)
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
        if (noneAwake())
            setTicking (false);
    }

    void wake (SharedTick& user)
    {
        const juce::ScopedLock sl (token->lock);
        user.awake = true;
        setTicking (true);
    }

    bool running() const { return ticking.load(); }

    static inline std::atomic<Hub*> instance { nullptr };

private:
    bool noneAwake() const
    {
        return std::none_of (users.begin(), users.end(), [] (const SharedTick* u) { return u->awake; });
    }

    void setTicking (bool on)
    {
        {
            const std::lock_guard<std::mutex> l (threadMutex);
            if (ticking.exchange (on) == on)
                return;
            if (on && ! thread.joinable())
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
            if (! ticking.load())
            {
                wakeThread.wait (l);
                continue;
            }
            if (wakeThread.wait_for (l, std::chrono::milliseconds (SharedTick::intervalMs),
                                     [this] { return quit || ! ticking.load(); }))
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
            if (auto* user = users[i]; user->awake)
                user->awake = user->step();
        if (noneAwake())
            setTicking (false);
    }

    std::shared_ptr<Token> token = std::make_shared<Token>();
    std::vector<SharedTick*> users;

    std::mutex threadMutex;
    std::condition_variable wakeThread;
    std::thread thread;
    bool quit = false;
    std::atomic<bool> ticking { false };
    std::atomic<bool> tickInFlight { false };
};

SharedTick::SharedTick (std::function<bool()> stepToRun) : step (std::move (stepToRun))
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
    auto* hub = Hub::instance.load();
    return hub != nullptr && hub->running();
}

} // namespace trelm
