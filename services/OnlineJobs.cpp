#include "services/OnlineJobs.h"

#include "services/Log.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace orvu::online
{
namespace
{
    class Job final : public juce::Thread
    {
    public:
        explicit Job (std::function<void()> w)
            : juce::Thread (juce::String (JucePlugin_Name) + " online"), work (std::move (w))
        {
        }

        // The base's destructor waits for the thread without a time-out: a job is never killed.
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

    for (auto& job : j.slots)
    {
        if (job == nullptr)
            continue;

        // A running fetch sees the flag and cancels its request; the framework's stopThread would
        // kill a thread still inside curl after the wait, which takes the host down with it.
        job->signalThreadShouldExit();

        if (job->waitForThreadToExit (stopWaitMs))
        {
            job.reset();
        }
        else
        {
            // Cannot happen while fetch keeps its deadline; a leaked thread is still better than a killed one.
            orvu::log::write ("Online job did not end within " + juce::String (stopWaitMs) + " ms; left running");
            job.release();
        }
    }
}

juce::String userAgent()
{
    return juce::String (JucePlugin_Name) + "/" + JucePlugin_VersionString
         + " (" + juce::SystemStats::getOperatingSystemName() + ")";
}

namespace
{
    // Cancels a request from beside it: when the deadline passes or the job thread is asked to stop.
    // The framework's curl loop only gives up on a connection slower than 100 bytes/s, and its reads
    // wait for the whole count asked, so the request itself cannot watch a clock.
    class Watchdog
    {
    public:
        using Clock = std::chrono::steady_clock;

        Watchdog (juce::WebInputStream& s, Clock::time_point end)
            : stream (s), deadline (end), owner (juce::Thread::getCurrentThread()),
              thread ([this] { watch(); })
        {
        }

        ~Watchdog()
        {
            {
                const std::lock_guard<std::mutex> sl (lock);
                done = true;
            }
            wake.notify_all();
            thread.join();
        }

        bool fired() const { return cancelled.load(); }

    private:
        void watch()
        {
            std::unique_lock<std::mutex> sl (lock);

            while (! done)
            {
                const auto now = Clock::now();
                const bool stopAsked = owner != nullptr && owner->threadShouldExit();

                if (stopAsked || now >= deadline)
                {
                    cancelled = true;
                    stream.cancel(); // takes the stream's own lock; the request loop then ends
                    return;
                }

                // Short steps: the stop flag has no way to wake this wait.
                wake.wait_until (sl, std::min (deadline, now + std::chrono::milliseconds (20)));
            }
        }

        juce::WebInputStream& stream;
        const Clock::time_point deadline;
        juce::Thread* const owner;
        std::mutex lock;
        std::condition_variable wake;
        bool done = false;
        std::atomic<bool> cancelled { false };
        std::thread thread; // last: starts once everything above exists
    };
} // namespace

namespace
{
    // The scheme of an address as RFC 3986 spells it ("http" in "http://..."), lower-cased; empty
    // when the text does not begin with one.
    juce::String schemeOf (const juce::String& address)
    {
        const auto colon = address.indexOfChar (':');

        if (colon <= 0 || ! juce::CharacterFunctions::isLetter (address[0]))
            return {};

        const auto scheme = address.substring (0, colon);
        return scheme.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ? scheme.toLowerCase()
                                                                                                      : juce::String();
    }

    // Where a redirect's Location leads, read against the address that answered with it.
    juce::String resolveLocation (const juce::String& base, const juce::String& location)
    {
        if (schemeOf (location).isNotEmpty())
            return location;

        if (location.startsWith ("//"))
            return schemeOf (base) + ":" + location;

        const auto authority = base.indexOf ("://") + 3;
        const auto pathStart = base.indexOfAnyOf ("/?#", authority);
        const auto origin = pathStart < 0 ? base : base.substring (0, pathStart);

        if (location.startsWithChar ('/'))
            return origin + location;

        const auto path = base.substring (origin.length()).upToFirstOccurrenceOf ("?", false, false)
                                                          .upToFirstOccurrenceOf ("#", false, false);

        if (location.startsWithChar ('?'))
            return origin + path + location;

        return origin + path.upToLastOccurrenceOf ("/", true, false) + (path.isEmpty() ? "/" : "") + location;
    }

    bool isWebAddress (const juce::String& address)
    {
        const auto scheme = schemeOf (address);
        return (scheme == "http" || scheme == "https") && address.substring (scheme.length()).startsWith ("://");
    }

    struct Answer
    {
        int status = 0;
        juce::String location; // set for a redirect only
        juce::String body;
    };

    // One request without following redirects. No answer is a failure (a redirect without a
    // Location is one).
    std::optional<Answer> request (const juce::URL& target, const juce::String& body, int timeoutMs,
                                   Watchdog::Clock::time_point deadline)
    {
        const bool post = body.isNotEmpty();
        juce::WebInputStream stream (post ? target.withPOSTData (body) : target, post);
        auto headers = "User-Agent: " + userAgent();

        if (post)
            headers << "\r\nContent-Type: application/json";

        // Redirects are followed by fetch itself, which checks each address first: the framework's
        // curl would follow any scheme it knows.
        stream.withExtraHeaders (headers)
              .withConnectionTimeout (timeoutMs)
              .withNumRedirectsToFollow (0);

        const Watchdog watchdog (stream, deadline);

        if (! stream.connect (nullptr) || stream.isError())
            return {};

        Answer answer;
        answer.status = stream.getStatusCode();

        if (answer.status >= 300 && answer.status < 400)
        {
            answer.location = stream.getResponseHeaders()["Location"].trim();
            return answer.location.isEmpty() ? std::optional<Answer>() : answer;
        }

        if (answer.status != 0 && answer.status != 200)
            return {};

        juce::MemoryBlock data;
        char piece[1024];

        for (;;)
        {
            const auto got = stream.read (piece, (int) sizeof (piece));

            if (got <= 0)
                break;

            if (data.getSize() + (size_t) got > (size_t) fetchMaxBodyBytes)
                return {};

            data.append (piece, (size_t) got);
        }

        // A cut-off or broken transfer is a failure, not a shorter body.
        if (watchdog.fired() || stream.isError())
            return {};

        answer.body = juce::String::createStringFromData (data.getData(), (int) data.getSize());
        return answer;
    }
} // namespace

juce::String fetch (const juce::URL& url, const juce::String& body, int timeoutMs)
{
    const auto budget = timeoutMs > 0 ? juce::jmin (timeoutMs, fetchDeadlineCapMs) : fetchDeadlineCapMs;
    const auto deadline = Watchdog::Clock::now() + std::chrono::milliseconds (budget);

    auto target = url;
    auto postBody = body;

    for (int hop = 0; hop <= fetchMaxRedirects; ++hop)
    {
        // Only the web: curl would as well read local files, devices and FIFOs (file://) or pass the
        // process's standard input to any port (telnet://).
        if (! isWebAddress (target.toString (false)))
        {
            orvu::log::write ("Request refused: not an http or https address");
            return {};
        }

        const auto answer = request (target, postBody, timeoutMs, deadline);

        if (! answer.has_value())
            return {};

        if (answer->location.isEmpty())
            return answer->body;

        // As browsers do: 301, 302 and 303 turn a POST into a GET; 307 and 308 repeat it.
        if (answer->status != 307 && answer->status != 308)
            postBody = {};

        target = juce::URL (resolveLocation (target.toString (false), answer->location));
    }

    return {}; // too many redirects
}
} // namespace orvu::online
