/*
 * Puts the message thread to sleep in poll() on an eventfd and every file the framework's Linux
 * run loop has registered. wake() adds to the eventfd's counter. The Follower calls wake() when
 * the registered set changes, so the next wait() rebuilds its list. attach() comes before waits
 * and detach() after them, as the destructor asserts.
 */
#include "plugin/EventLoopWait.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace trelm
{

struct EventLoopWait::Follower final : juce::LinuxEventLoopInternal::Listener
{
    explicit Follower (EventLoopWait& w) : wait (w) {}
    void fdCallbacksChanged() override { wait.wake(); }
    EventLoopWait& wait;
};

EventLoopWait::EventLoopWait()
    : follower (std::make_unique<Follower> (*this)), wakeFd (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    jassert (wakeFd >= 0);
}

EventLoopWait::~EventLoopWait()
{
    jassert (! attached);
    if (wakeFd >= 0)
        ::close (wakeFd);
}

void EventLoopWait::attach()
{
    if (! attached)
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*follower);
    attached = true;
}

void EventLoopWait::detach()
{
    if (attached)
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*follower);
    attached = false;
}

void EventLoopWait::wait()
{
    watched.clear();
    // The eventfd goes first, so its revents can be read at front() after the poll.
    watched.push_back ({ wakeFd, POLLIN, 0 });
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        watched.push_back ({ fd, POLLIN, 0 });

    // A set of files read just before it changed is no risk: the change wakes this poll.
    while (::poll (watched.data(), (nfds_t) watched.size(), -1) < 0 && errno == EINTR)
    {
    }

    if (watched.front().revents != 0)
    {
        // Reading the 8-byte counter resets it to zero, so the next poll sleeps instead of
        // returning at once.
        uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read (wakeFd, &count, sizeof (count));
    }
}

void EventLoopWait::wake() noexcept
{
    const uint64_t one = 1;
    [[maybe_unused]] const auto put = ::write (wakeFd, &one, sizeof (one));
}

} // namespace trelm
