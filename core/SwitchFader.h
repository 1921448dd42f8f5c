#pragma once

#include <atomic>
#include <cstdint>

namespace trelm
{

/** The audio side of a click-free switch: fades the output out when the message thread asks,
    acknowledges once silent, holds silence after the release (60 ms plus the latency) and fades back in.

    The message thread increments requested and stores released; the audio thread writes everything
    else. The counters only grow (and may wrap) and are compared for equality. No lock, no allocation.
*/
struct SwitchFader
{
    std::atomic<int32_t> requested { 0 };
    std::atomic<int32_t> released { 0 };
    std::atomic<int32_t> acknowledged { 0 };
    std::atomic<int32_t> givenUp { 0 };

    // Audio thread only.
    float level = 1.0f;             // 0 = silent, 1 = full
    int64_t silentSamples = 0;      // samples at level 0 while a request is outstanding
    int32_t holdSamples = 0;        // silence still to hold before fading in
    int32_t snapRequested = 0;
    int32_t snapReleased = 0;
    bool snapValid = false;

    static constexpr double fadeOutMs = 5.0;
    static constexpr double fadeInMs = 10.0;
    static constexpr double giveUpSeconds = 0.25;

    /** True when requested differs from both released and givenUp. Any thread. */
    bool outstanding() const noexcept;

    /** Start of a processed block: one consistent (requested, released) pair for the whole block. */
    void takeSnapshot() noexcept;

    /** Start of a block the host bypassed: no fade runs, a pending request is acknowledged at once. */
    void bypassedBlock() noexcept;

    /** Fades the k channels over n samples. A rate of 0 or less counts as 44100 Hz. */
    void process (float* const* channels, int k, int n, double sampleRate, int latency, double holdMs) noexcept;
};

} // namespace trelm
