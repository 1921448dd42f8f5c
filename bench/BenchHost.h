// What the window and idle benches share of a host: its UI loop, which sleeps in poll() as a
// toolkit's does, and its audio thread, which plays blocks at the pace of real audio.
#pragma once

#include "tools/render/TestSignal.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace juce
{
// JUCE's own message dispatch step (its Linux message loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace trelm::bench
{
/** The host's UI loop for a while: what is ready is dispatched, then it sleeps until one of the
    loop's files (the message queue, the display, the plug-in's own) has something, as a host's
    toolkit loop does. (The framework's own timed loop wakes every millisecond to look, which would
    count against whatever shares the thread.) */
inline void runHostLoop (int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now())
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        std::vector<pollfd> fds;
        for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            fds.push_back ({ fd, POLLIN, 0 });
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - now).count();
        poll (fds.data(), (nfds_t) fds.size(), (int) std::min<long long> (left + 1, 50));
    }
}

/** Plays a looped programme, or silence, in blocks at the pace of real audio on a thread of its own
    (the host's audio thread; tid names it, for counting it out). */
class Player
{
public:
    using Process = std::function<void (juce::AudioBuffer<float>&)>;

    Player (Process p, bool silent, double sampleRate, int blockSize)
        : process (std::move (p)), pace (sampleRate), length (blockSize), signal (trelm::render::testSignal (sampleRate, 8.0, -3.0))
    {
        if (silent)
            signal.clear();
        thread = std::thread ([this] { run(); });
        while (tid.load() == 0)
            std::this_thread::yield();
    }
    ~Player()
    {
        stop = true;
        thread.join();
    }

    std::atomic<long> tid { 0 };

private:
    void run()
    {
        tid.store ((long) syscall (SYS_gettid));
        juce::AudioBuffer<float> io (2, length);
        int pos = 0;
        auto next = std::chrono::steady_clock::now();
        while (! stop)
        {
            for (int c = 0; c < 2; ++c)
                io.copyFrom (c, 0, signal, c, pos, length);
            pos = (pos + length) % (signal.getNumSamples() - length);
            process (io);
            next += std::chrono::microseconds ((long long) (1.0e6 * length / pace));
            std::this_thread::sleep_until (next);
        }
    }

    Process process;
    double pace; // sample rate
    int length;  // block size
    juce::AudioBuffer<float> signal;
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace trelm::bench
