/*
 * Implements the audio-thread side of the switch. Each block reads the requested and released
 * counters once, moves a level towards silence or back to full under a raised-cosine gain, and
 * reports progress by storing the request number in acknowledged, or in givenUp after a long
 * silence. takeSnapshot must come before process in the same block for the pair to be consistent;
 * process consumes the snapshot, and bypassedBlock drops it.
 */
#include "core/SwitchFader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trelm
{

bool SwitchFader::outstanding() const noexcept
{
    const auto req = requested.load();
    return req != released.load() && req != givenUp.load();
}

void SwitchFader::takeSnapshot() noexcept
{
    snapRequested = requested.load();
    snapReleased = released.load();
    snapValid = true;
}

void SwitchFader::bypassedBlock() noexcept
{
    snapValid = false;
    if (! outstanding())
    {
        level = 1.0f;
    }
    else
    {
        level = 0.0f;
        // A bypassed block outputs nothing of ours, so a pending request counts as silent at once.
        acknowledged.store (requested.load());
    }
    silentSamples = 0;
}

void SwitchFader::process (float* const* channels, int k, int n, double rate, int latency, double holdMs) noexcept
{
    const int32_t req = snapValid ? snapRequested : requested.load();
    const int32_t rel = snapValid ? snapReleased : released.load();
    snapValid = false;

    const bool out = req != rel && req != givenUp.load();
    // Full level with nothing outstanding leaves the audio untouched.
    if (! out && level >= 1.0f)
    {
        silentSamples = 0;
        return;
    }

    if (rate <= 0.0)
        rate = 44100.0;

    if (out)
        holdSamples = (int32_t) std::ceil (std::max (holdMs, 0.0) * 0.001 * rate) + std::max (latency, 0);

    if (out && level <= 0.0f)
    {
        for (int c = 0; c < k; ++c)
            std::fill (channels[c], channels[c] + n, 0.0f);
    }
    else
    {
        // At 48 kHz the fade out takes 240 samples (a step of about 0.00417) and the fade in takes
        // 480.
        const auto stepOut = (float) (1000.0 / (rate * fadeOutMs));
        const auto stepIn = (float) (1000.0 / (rate * fadeInMs));
        const float pi = 3.14159265358979323846f;

        for (int i = 0; i < n; ++i)
        {
            if (out)
                level = std::max (level - stepOut, 0.0f);
            else if (level <= 0.0f && holdSamples > 0)
                --holdSamples;
            else
                level = std::min (level + stepIn, 1.0f);

            // (1 - cos(pi x level)) / 2 maps level 0..1 to a gain of 0..1, with zero slope at both
            // ends.
            const float g = 0.5f - 0.5f * std::cos (pi * level);
            for (int c = 0; c < k; ++c)
                channels[c][i] *= g;
        }
    }

    if (! out || level > 0.0f)
    {
        silentSamples = 0;
        return;
    }

    acknowledged.store (req);
    silentSamples += n;
    // After 0.25 s of silence with no release, req is stored in givenUp. outstanding() then turns
    // false and the next block fades back in.
    if ((double) silentSamples > giveUpSeconds * rate)
    {
        givenUp.store (req);
        silentSamples = 0;
    }
}

} // namespace trelm
