#include "services/OnlineJobs.h"

#include "services/Log.h"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace orvu::online
{
namespace
{
    class Job final : public juce::Thread
    {
    public:
        // Linux shows a thread's first 15 bytes of name.
        explicit Job (std::function<void()> w)
            : juce::Thread ("TRELM online"), work (std::move (w))
        {
        }

        // Waits for the thread without a time-out: a job is never killed, and never outlives the
        // library (the slots are emptied at the latest when it unloads).
        ~Job() override { stopThread (-1); }

        void run() override { work(); }

    private:
        std::function<void()> work;
    };

    // Slots before the lock, so that at library unload the slots go first. The last processor has
    // emptied them by then.
    struct Jobs
    {
        std::mutex lock;
        std::array<std::unique_ptr<Job>, (size_t) numJobSlots> slots;
    };

    Jobs& jobs()
    {
        static Jobs j;
        return j;
    }

    std::atomic<int> users { 0 };

    bool validSlot (int slot) { return slot >= 0 && slot < numJobSlots; }
} // namespace

void addUser()
{
    ++users;
}

void removeUser()
{
    if (--users == 0)
        stopAllJobs();
}

int userCount()
{
    return users.load();
}

bool startJob (int slot, std::function<void()> work)
{
    jassert (work != nullptr);

    if (! validSlot (slot) || work == nullptr)
        return false;

    auto& j = jobs();
    const std::lock_guard<std::mutex> sl (j.lock);
    auto& current = j.slots[(size_t) slot];

    if (current != nullptr && current->isThreadRunning())
        return false; // the work is dropped uncalled

    if (current != nullptr)
        current->stopThread (100); // finished already; this only reaps it

    auto job = std::make_unique<Job> (std::move (work));
    current = std::move (job);
    current->startThread();
    return true;
}

bool isJobRunning (int slot)
{
    if (! validSlot (slot))
        return false;

    auto& j = jobs();
    const std::lock_guard<std::mutex> sl (j.lock);
    const auto& current = j.slots[(size_t) slot];
    return current != nullptr && current->isThreadRunning();
}

void stopAllJobs()
{
    auto& j = jobs();
    const std::lock_guard<std::mutex> sl (j.lock);

    // A running fetch sees the flag within a few tens of milliseconds and ends its request; the
    // framework's stopThread would kill a thread still inside curl after its wait, and the host with it.
    for (auto& job : j.slots)
        if (job != nullptr)
            job->signalThreadShouldExit();

    // The caller (the last instance going, on the message thread) waits a moment at most. A job
    // still ending after that (its work busy elsewhere than the request) stays in its slot, asked to
    // stop: endAllJobs waits for it before the library goes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (stopWaitMs);
    for (auto& job : j.slots)
    {
        if (job == nullptr)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (until - std::chrono::steady_clock::now()).count();
        if (job->waitForThreadToExit ((int) std::max<long long> (0, left)))
            job.reset();
    }
}

void endAllJobs()
{
    auto& j = jobs();
    const std::lock_guard<std::mutex> sl (j.lock);

    for (auto& job : j.slots)
        if (job != nullptr)
            job->signalThreadShouldExit();

    for (auto& job : j.slots)
        job.reset(); // waits for the thread
}

juce::String userAgent()
{
    return juce::String (JucePlugin_Name) + "/" + JucePlugin_VersionString
         + " (" + juce::SystemStats::getOperatingSystemName() + ")";
}

} // namespace orvu::online
