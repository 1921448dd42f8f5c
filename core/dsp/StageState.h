#pragma once

#include "core/dsp/ChannelState.h"

#include <array>

namespace trelm
{

/** One stage of the engine: channel state 0 (left or mid) and 1 (right or side). */
struct StageState
{
    std::array<ChannelState, 2> channels;

    /** prepareRate on both channels, configure again with the settings each already holds, and
        anti-aliasing of the clippers on exactly when the stage runs oversampled. */
    void prepareRate (float rate, bool oversampled) noexcept
    {
        for (auto& c : channels)
        {
            c.prepareRate (rate);
            c.configure (c.settings);
            c.setAntiAliased (oversampled);
        }
    }
};

} // namespace trelm
