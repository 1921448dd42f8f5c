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

/** The whole request (connection, headers and body, every redirect) is cut off after this, whatever
    time-out a caller asks for. */
inline constexpr int fetchDeadlineCapMs = 4500;

/** How long stopping the jobs (the last instance going) waits for the job threads, at most. A stopped
    request ends within a few tens of milliseconds: it never waits for a name lookup (see fetch). */
inline constexpr int stopWaitMs = 100;

/** Bounds of an answer's headers, checked as they arrive: lines (each answer's own), bytes of all
    lines together, and the length of a redirect's Location. Past any of them the request fails. */
inline constexpr int fetchMaxHeaderLines = 100;
inline constexpr int fetchMaxHeaderBytes = 32 * 1024;
inline constexpr int fetchMaxLocationBytes = 4096;

/** Largest response body fetch() accepts; a longer one is a failure, never a truncated text. */
inline constexpr int fetchMaxBodyBytes = 256 * 1024;

/** Redirects fetch() follows at most (the framework's own default). */
inline constexpr int fetchMaxRedirects = 5;

/** One count per live TrelmProcessor. Any thread. */
void addUser();

/** Releases one count; the last one stops every job (stopAllJobs). */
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

/** Asks every job to stop and deletes those that end within stopWaitMs; one still ending stays in its
    slot (busy) until it ends or endAllJobs. */
void stopAllJobs();

/** Asks every job to stop and waits for all of them: before the library unloads (the CLAP entry's
    deinit; the slots' static destructor does the same). A request in progress ends within a few tens
    of milliseconds, whatever the network's name lookup does. */
void endAllJobs();

/** "TRELM LIMITER/1.0.1 (<operating system>)". */
juce::String userAgent();

/** One blocking HTTP request: a POST of the body (as JSON) when it is not empty, else a GET.
    Returns the response body, or an empty text on any failure: an address that is not an absolute
    http or https one, no connection, a status other than 200, a body larger than fetchMaxBodyBytes,
    headers beyond their bounds (above), a transfer error, or the deadline passing. Up to
    fetchMaxRedirects redirects are followed, each only to an http or https address and never from
    https to another scheme; 301, 302 and 303 turn a POST into a GET.
    The deadline covers the whole request: timeoutMs, at most fetchDeadlineCapMs (which is also used
    when timeoutMs is not above 0). On a job thread the
    request also ends early when the thread is asked to stop. Ending never waits for a name lookup in
    progress: the lookup finishes on a thread of the HTTP library's own, which stays loaded for it.
    Never call it on the message or audio thread.
*/
juce::String fetch (const juce::URL& url, const juce::String& body, int timeoutMs);

/** Where a redirect's Location leads from the address that answered with it (relative forms resolved
    against it); empty when it leads from https to another scheme. */
juce::String redirectTarget (const juce::String& from, const juce::String& location);
} // namespace orvu::online
