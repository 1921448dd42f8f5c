#pragma once

// Parameter values the plug-in reports on the host's behalf: a program the host chose, a restore of
// the host's that stands over a change. A format wrapper gives them to the host as values to read
// again, not as edits: a host may queue an edit made on a thread other than its own and send it back
// to the plug-in later, after a restore it made meanwhile.

namespace trelm
{
namespace detail
{
inline thread_local bool reportingForHost = false;
}

/** True on this thread while the values reported are the host's own doing. */
inline bool reportingForHost() noexcept { return detail::reportingForHost; }

/** Marks the values this thread reports while it lives as the host's own doing. The reporter then
    gives the host a program or parameter notice, on which the wrapper asks it to read the values
    again. */
class ReportingForHost
{
public:
    ReportingForHost() noexcept : previous (detail::reportingForHost) { detail::reportingForHost = true; }
    ~ReportingForHost() { detail::reportingForHost = previous; }
    ReportingForHost (const ReportingForHost&) = delete;
    ReportingForHost& operator= (const ReportingForHost&) = delete;

private:
    bool previous;
};
} // namespace trelm
