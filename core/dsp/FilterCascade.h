#pragma once

#include "core/dsp/Biquad.h"

namespace trelm
{

/** The sidechain filters of one channel: high-pass, bell, low-pass, in that order. Each runs only
    while its enabled flag is on (the bell's flag is the channel's "bell on" switch); a disabled
    filter passes the sample untouched and keeps its state. */
struct FilterCascade
{
    Biquad highPass, bell, lowPass;

    float process (float x) noexcept
    {
        if (highPass.enabled)
            x = highPass.process (x);
        if (bell.enabled)
            x = bell.process (x);
        if (lowPass.enabled)
            x = lowPass.process (x);
        return x;
    }

    void reset() noexcept
    {
        highPass.reset();
        bell.reset();
        lowPass.reset();
    }
};

} // namespace trelm
