#pragma once

namespace trelm
{

/** One-pole low-pass: s = (s - x) c + x; the output is the new state. */
struct OnePole
{
    float coef = 0.0f;
    float state = 0.0f;

    float process (float x) noexcept
    {
        state = (state - x) * coef + x;
        return state;
    }
};

} // namespace trelm
