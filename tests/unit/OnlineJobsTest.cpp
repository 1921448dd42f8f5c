/*
 * Tests the single-slot job runner on updateSlot, and how destroying TrelmProcessor instances
 * affects a job that is still running. startJob takes the slot only when it is idle, and
 * isJobRunning reports whether a job is running. userCount rises by one for each processor
 * created. Timing waits use waitFor polling rather than fixed sleeps, with one exception. Because
 * updateSlot is shared state, the first test waits for the slot to clear before it starts work.
 */
#include "core/TrelmProcessor.h"
#include "services/OnlineJobs.h"
#include "tests/unit/LocalHttpServer.h"
#include "tests/unit/TempHome.h"

#include <gtest/gtest.h>

namespace
{
using namespace orvu::online;

// Polls done every 5 ms until it holds or timeoutMs passes on the millisecond counter. It returns
// false on timeout, so callers can ASSERT on it instead of hanging.
bool waitFor (const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

TEST (JobSlotTest, BusySlotDropsNewWorkUncalled)
{
    // An earlier job may still hold the slot, and a start while busy would be refused, so wait for
    // it to clear first.
    ASSERT_TRUE (waitFor ([] { return ! isJobRunning (updateSlot); }));

    juce::WaitableEvent release;
    std::atomic<int> firstRuns { 0 }, droppedRuns { 0 }, laterRuns { 0 };

    // The first job counts itself and then blocks on release for up to 10 s, which keeps the slot
    // busy while the second start is tried.
    ASSERT_TRUE (startJob (updateSlot, [&] { ++firstRuns; release.wait (10000); }));
    ASSERT_TRUE (waitFor ([&] { return firstRuns == 1; }));

    // The refused lambda is discarded, not queued: droppedRuns is still 0 after the slot frees and
    // later work has run.
    EXPECT_FALSE (startJob (updateSlot, [&] { ++droppedRuns; }));
    EXPECT_TRUE (isJobRunning (updateSlot));

    release.signal();
    ASSERT_TRUE (waitFor ([] { return ! isJobRunning (updateSlot); }));

    EXPECT_TRUE (startJob (updateSlot, [&] { ++laterRuns; }));
    ASSERT_TRUE (waitFor ([&] { return laterRuns == 1; }));
    ASSERT_TRUE (waitFor ([] { return ! isJobRunning (updateSlot); }));
    EXPECT_EQ (droppedRuns, 0);
    EXPECT_EQ (firstRuns, 1);
}

// Two instances: deleting one leaves a running request alone; deleting the last one ends it well
// inside the shutdown wait, and the job's work returns normally rather than being killed.
TEST (JobSlotTest, LastProcessorStopsTheRunningRequest)
{
    trelm::test::TempHome home;
    trelm::test::LocalHttpServer server;
    trelm::test::LocalHttpServer::Response silent;
    silent.mode = trelm::test::LocalHttpServer::Mode::neverAnswer;
    server.route ("/silent", silent);

    const auto usersBefore = userCount();
    auto first = std::make_unique<TrelmProcessor>();
    auto second = std::make_unique<TrelmProcessor>();
    EXPECT_EQ (userCount(), usersBefore + 2);

    std::atomic<bool> returned { false };
    ASSERT_TRUE (startJob (updateSlot, [&]
    {
        // The route never answers, so fetch would wait its full 5000 ms; returned becomes true
        // only once fetch comes back.
        fetch (juce::URL (server.url ("/silent")), {}, 5000);
        returned = true;
    }));
    // Waiting until the server has seen the request guarantees it is in flight before any
    // processor is destroyed.
    ASSERT_TRUE (waitFor ([&] { return server.count ("/silent") == 1; }));

    first.reset();
    // This 200 ms gives a wrongly triggered stop time to show before the checks.
    juce::Thread::sleep (200);
    EXPECT_TRUE (isJobRunning (updateSlot));
    EXPECT_FALSE (returned);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    second.reset();
    const auto ms = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_EQ (userCount(), usersBefore);
    EXPECT_FALSE (isJobRunning (updateSlot));
    EXPECT_TRUE (returned);
    // 2000 ms is well under fetch's 5000 ms timeout, so the request ended because the last
    // processor went away, not because it timed out.
    EXPECT_LT (ms, 2000.0);
}
} // namespace
