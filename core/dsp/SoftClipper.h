#pragma once

#include "core/dsp/DspMath.h"

#include <cmath>

namespace trelm
{

/** Cubic soft clipper s(x) = norm (cubicClip(drive x + bias) - cubicClip(bias)), slope 1 and value 0
    at x = 0, with first-order antiderivative anti-aliasing when antiAliased is on: each output is
    the mean of the curve over the step from the previous input. */
struct SoftClipper
{
    float drive = 1.0f;
    float bias = 0.0f;
    float norm = 1.0f;
    float clipBias = 0.0f;
    float previousInput = 0.0f;
    bool antiAliased = true;

    /** Sets the curve (drive is kept at 0.001 or more). Leaves the history and antiAliased alone. */
    void setup (float newDrive, float newBias) noexcept;

    /** The shaped curve s(x). */
    float shape (float x) const noexcept { return norm * (cubicClip (drive * x + bias) - clipBias); }

    /** The curve's deviation from the identity, s(x) - x. */
    float clip (float x) const noexcept { return shape (x) - x; }

    /** Antiderivative of clip() at x. */
    float integral (float x) const noexcept
    {
        return norm * (cubicClipIntegral (drive * x + bias) / drive - x * clipBias) - x * x / 2.0f;
    }

    /** Mean deviation over the step from x0 to x1, that is (integral(x1) - integral(x0)) / (x1 - x0),
        computed without subtracting the two antiderivatives (which in float adds noise of up to
        -70 dBFS for small steps, worst with the low-drive output curve). */
    float meanDeviation (float x0, float x1) const noexcept
    {
        const float mid = (x0 + x1) / 2.0f;
        return norm * (cubicClipMean (drive * x0 + bias, drive * x1 + bias) - clipBias) - mid;
    }

    /** One shaped sample. Anti-aliased: the mean deviation over the step from the previous input,
        or the deviation at the midpoint when the step is below 1e-4. */
    float process (float x) noexcept
    {
        if (! antiAliased)
            return shape (x);
        float d;
        if (std::fabs (x - previousInput) < 0.0001f)
            d = clip ((previousInput + x) / 2.0f);
        else
            d = meanDeviation (previousInput, x);
        previousInput = x;
        return d + x;
    }

    /** Keeps the history current while the clipper is bypassed, so switching it in causes no jump. */
    void follow (float v) noexcept { previousInput = v; }
};

} // namespace trelm
