#include "core/SharedTick.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace trelm
{

/** The process's timer and its users, in the order they came. Instances come and go on the host's
    threads while the tick runs on the message thread: the lock guards the list and the awake flags,
    and is held while the steps run, so a user is never removed in the middle of its step. */
struct SharedTick::Hub final : private juce::Timer
{
    Hub() { instance.store (this); }

    ~Hub() override
    {
        stopTimer();
        instance.store (nullptr);
    }

    void add (SharedTick& user)
    {
        const juce::ScopedLock sl (lock);
        users.push_back (&user);
    }

    void remove (SharedTick& user)
    {
        const juce::ScopedLock sl (lock);
        users.erase (std::remove (users.begin(), users.end(), &user), users.end());
        stopWhenAllAsleep();
    }

    void wake (SharedTick& user)
    {
        const juce::ScopedLock sl (lock);
        user.awake = true;
        if (! isTimerRunning())
            startTimer (SharedTick::intervalMs);
    }

    bool running() const { return isTimerRunning(); }

    static inline std::atomic<Hub*> instance { nullptr };

private:
    void timerCallback() override
    {
        const juce::ScopedLock sl (lock);
        // By index: a step may wake users (the lock is re-entrant), never add or remove one.
        for (size_t i = 0; i < users.size(); ++i)
            if (auto* user = users[i]; user->awake)
                user->awake = user->step();
        stopWhenAllAsleep();
    }

    void stopWhenAllAsleep()
    {
        if (std::none_of (users.begin(), users.end(), [] (const SharedTick* u) { return u->awake; }))
            stopTimer();
    }

    juce::CriticalSection lock;
    std::vector<SharedTick*> users;
};

SharedTick::SharedTick (std::function<bool()> stepToRun) : step (std::move (stepToRun))
{
    hub->add (*this);
}

SharedTick::~SharedTick()
{
    cancelPendingUpdate();
    hub->remove (*this);
}

void SharedTick::wake()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || ! mm->isThisTheMessageThread())
        triggerAsyncUpdate();
    else
        hub->wake (*this);
}

void SharedTick::handleAsyncUpdate()
{
    hub->wake (*this);
}

bool SharedTick::isRunning()
{
    auto* hub = Hub::instance.load();
    return hub != nullptr && hub->running();
}

} // namespace trelm
