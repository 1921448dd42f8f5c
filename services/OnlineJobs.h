#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Network work of the process: job slots that each run at most one worker thread, the count of live
    plug-in instances that decides when those threads stop, and the blocking HTTP request.
*/
namespace orvu::online
{
/** Slots of the job table. Only the update slot is used; the table has room for more. */
inline constexpr int updateSlot = 0;
inline constexpr int numJobSlots = 3;

/** The whole request (connection and body) is cut off after this, whatever time-out a caller asks
    for. Cutting a request off inside the framework's curl loop can take up to a second more, so this
    keeps a request well inside stopWaitMs and the last instance's shutdown never kills a job thread.
*/
inline constexpr int fetchDeadlineCapMs = 4500;

/** How long stopping the jobs waits for a job thread. */
inline constexpr int stopWaitMs = 6000;

/** Largest response body fetch() accepts; a longer one is a failure, never a truncated text. */
inline constexpr int fetchMaxBodyBytes = 256 * 1024;

/** Redirects fetch() follows at most (the framework's own default). */
inline constexpr int fetchMaxRedirects = 5;

/** One count per live TrelmProcessor. Any thread. */
void addUser();

/** Releases one count; the last one stops every job (waiting up to stopWaitMs for a running request). */
void removeUser();

/** The current count (for tests and diagnostics). */
int userCount();

/** Holds one count for its lifetime. */
struct ScopedUser
{
    ScopedUser() { addUser(); }
    ~ScopedUser() { removeUser(); }
    ScopedUser (const ScopedUser&) = delete;
    ScopedUser& operator= (const ScopedUser&) = delete;
};

/** Runs the work on a new thread in the slot unless the slot's thread is still running; then the work
    is dropped (never called) and false returned. Any thread; work must not be empty.
*/
bool startJob (int slot, std::function<void()> work);

/** True while the slot's thread runs its work. */
bool isJobRunning (int slot);

/** Stops and deletes every job: asks a running request to end and waits up to stopWaitMs for it. */
void stopAllJobs();

/** "TRELM LIMITER/1.0.1 (<operating system>)". */
juce::String userAgent();

/** One blocking HTTP request: a POST of the body (as JSON) when it is not empty, else a GET.
    Returns the response body, or an empty text on any failure: an address that is not an absolute
    http or https one, no connection, a status other than 200 (or none), a body larger than
    fetchMaxBodyBytes, a transfer error, or the deadline passing. Up to fetchMaxRedirects redirects
    are followed, each only to an http or https address; 301, 302 and 303 turn a POST into a GET.
    The deadline covers the whole request: timeoutMs, at most fetchDeadlineCapMs (which is also used
    when timeoutMs is not above 0). On a job thread the
    request also ends early when the thread is asked to stop. Never call it on the message or audio thread.
*/
juce::String fetch (const juce::URL& url, const juce::String& body, int timeoutMs);
} // namespace orvu::online
