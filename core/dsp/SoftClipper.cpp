/*
 * Stores the curve and caches the constants that shape and the mean functions reuse per sample.
 */
#include "core/dsp/SoftClipper.h"

#include <algorithm>

namespace trelm
{

void SoftClipper::setup (float newDrive, float newBias) noexcept
{
    drive = std::max (newDrive, 0.001f);
    bias = newBias;
    clipBias = cubicClip (bias);
    // The slope of cubicClip at bias is 1 - bias^2, so this norm makes s'(0) = 1; e.g. drive 2,
    // bias 0.5 gives norm 1 / 1.5.
    norm = 1.0f / ((1.0f - bias * bias) * drive);
}

} // namespace trelm
