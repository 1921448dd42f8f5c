#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace trelm::test
{
/** How long a race test runs: a few seconds in the suite, longer when TRELM_SOAK_SECONDS says so
    (bench/run.sh runs them for a minute). */
inline double soakSeconds (double suiteSeconds)
{
    if (const char* text = std::getenv ("TRELM_SOAK_SECONDS"))
        if (const double s = std::atof (text); s > 0.0)
            return s;
    return suiteSeconds;
}

/** Ends the whole test program with a failure when the test is still running after the given time:
    a deadlocked test can neither finish nor be joined. */
class DeadlockWatch
{
public:
    DeadlockWatch (double seconds, std::string what)
        : thread ([this, seconds, what = std::move (what)] {
              std::unique_lock<std::mutex> l (mutex);
              if (! done.wait_for (l, std::chrono::duration<double> (seconds), [this] { return finished; }))
              {
                  std::fprintf (stderr, "DEADLOCK: %s still running after %.0f s\n", what.c_str(), seconds);
                  std::fflush (stderr);
                  std::_Exit (3);
              }
          })
    {
    }

    ~DeadlockWatch()
    {
        {
            const std::lock_guard<std::mutex> l (mutex);
            finished = true;
        }
        done.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};
} // namespace trelm::test
