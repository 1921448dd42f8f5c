#pragma once

namespace trelm
{

/** Second-order section in transposed direct form II. Coefficients are normalised by a0.
    A fresh biquad is a disabled pass-through. */
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;
    bool enabled = false;

    /** Cookbook peaking equaliser. Leaves enabled and the state alone. */
    void setPeaking (float centreHz, float q, float gainDb, float sampleRate) noexcept;

    /** Butterworth (Q = 1/sqrt 2) low- or high-pass. A corner at or below 0 Hz, or at or above
        0.45 of the rate, disables the filter and leaves its coefficients as they were; otherwise
        enables it. The state is never touched. */
    void setPass (float cornerHz, float sampleRate, bool lowPass) noexcept;

    /** One sample, whatever the enabled flag says. */
    float process (float x) noexcept
    {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { z1 = z2 = 0.0f; }
};

} // namespace trelm
