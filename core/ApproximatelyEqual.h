#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace trelm
{

/** True when a and b are equal within the smallest normal float (absolute) or within the float
    epsilon times the larger magnitude (relative). A non-finite value is never approximately equal to
    anything, so a NaN or infinite reading always counts as a change.

    The framework's approximatelyEqual of this version scales the relative tolerance by the larger
    signed value, so it fails for negative numbers. Any thread; no allocation. */
inline bool approximatelyEqual (float a, float b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return false;

    const float difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
        || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

} // namespace trelm
