/*
 * Computes the biquad's coefficients for a peaking bell and for a Butterworth low- or high-pass,
 * dividing every term by a0 so process can use them directly.
 */
#include "core/dsp/Biquad.h"

#include <cmath>

namespace trelm
{

namespace
{
constexpr float twoPi = 6.2831855f;
}

void Biquad::setPeaking (float centreHz, float q, float gainDb, float sampleRate) noexcept
{
    // At 0 dB, A is 1, so b0 comes out as 1 and b2 equals a2, which makes the section flat.
    const float A = std::pow (10.0f, gainDb / 40.0f);
    const float w = twoPi * centreHz / sampleRate;
    const float alpha = std::sin (w) / (2.0f * q);
    const float d = 1.0f + alpha / A;
    b0 = (1.0f + alpha * A) / d;
    b1 = -2.0f * std::cos (w) / d;
    b2 = (1.0f - alpha * A) / d;
    a1 = b1;
    a2 = (1.0f - alpha / A) / d;
}

void Biquad::setPass (float cornerHz, float sampleRate, bool lowPass) noexcept
{
    // At 48 kHz, a corner of 21600 Hz or more, or 0 Hz or less, disables the filter.
    enabled = cornerHz > 0.0f && cornerHz < 0.45f * sampleRate;
    if (! enabled)
        return;

    const float w = twoPi * cornerHz / sampleRate;
    const float cosW = std::cos (w);
    const float alpha = std::sin (w) / 1.4142135f;
    const float d = 1.0f + alpha;
    a1 = -2.0f * cosW / d;
    a2 = (1.0f - alpha) / d;
    if (lowPass)
    {
        b0 = (1.0f - cosW) * 0.5f / d;
        b1 = (1.0f - cosW) / d;
    }
    else
    {
        b0 = (1.0f + cosW) * 0.5f / d;
        b1 = -(1.0f + cosW) / d;
    }
    b2 = b0;
}

} // namespace trelm
