#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace trelm
{

/** The soft ceiling's limit, about -0.3 dBFS. */
constexpr float kCeiling = 0.9661f;

/** Largest magnitude the channel stages accept. Far above any real signal, low enough that no
    intermediate value of a stage can overflow (the clipper antiderivatives square their input). */
constexpr float kMaxSampleMagnitude = 1.0e5f;

/** Makes a host sample safe for the recursive filters: NaN and infinities become 0, finite values
    are clamped to +-kMaxSampleMagnitude. Identity for every ordinary sample. */
inline float sanitizeSample (float x) noexcept
{
    const float a = std::fabs (x);
    if (a <= kMaxSampleMagnitude)
        return x;
    if (a <= 3.4028235e38f)
        return std::copysign (kMaxSampleMagnitude, x);
    return 0.0f; // NaN or infinite
}

/** u - u^3/3 inside (-1, 1), +-2/3 outside: the saturating curve used by every colour stage. */
inline float cubicClip (float u) noexcept
{
    if (u <= -1.0f)
        return -2.0f / 3.0f;
    if (u >= 1.0f)
        return 2.0f / 3.0f;
    return u - u * u * u / 3.0f;
}

/** Antiderivative of cubicClip: u^2/2 - u^4/12 inside (-1, 1), (2/3)|u| - 1/4 outside. */
inline float cubicClipIntegral (float u) noexcept
{
    if (std::fabs (u) < 1.0f)
        return u * u / 2.0f - u * u * u * u / 12.0f;
    return 2.0f / 3.0f * std::fabs (u) - 0.25f;
}

/** Mean of cubicClip over the interval between u0 and u1. Inside the knee it is the closed form
    s/2 - s (a^2 + b^2)/12 (s = a + b); across a knee edge the pieces below -1, inside and above 1 are
    summed by length. No difference of nearly equal antiderivative values is ever formed: in float
    the plain (C(u1) - C(u0)) / (u1 - u0) loses most of its digits for small steps. */
inline float cubicClipMean (float u0, float u1) noexcept
{
    const float lo = std::min (u0, u1), hi = std::max (u0, u1);
    const float a = std::min (std::max (lo, -1.0f), 1.0f);
    const float b = std::min (std::max (hi, -1.0f), 1.0f);
    const float s = a + b;
    const float insideMean = s * 0.5f - s * (a * a + b * b) * (1.0f / 12.0f);
    if (lo > -1.0f && hi < 1.0f)
        return insideMean;
    const float lowLength = std::max (std::min (hi, -1.0f) - lo, 0.0f);
    const float highLength = std::max (hi - std::max (lo, 1.0f), 0.0f);
    const float total = (b - a) * insideMean + (highLength - lowLength) * (2.0f / 3.0f);
    const float span = hi - lo; // tested itself: a denormal span flushes to zero
    return span > 0.0f ? total / span : cubicClip (lo);
}

/** Output ceiling: passes samples up to 0.75 of the ceiling unchanged, bends the rest towards
    kCeiling with a tanh knee of equal slope. Never exceeds kCeiling in magnitude. */
inline float softCeiling (float x) noexcept
{
    const float a = std::fabs (x) / kCeiling;
    if (a <= 0.75f)
        return x;
    const float sign = x < 0.0f ? -1.0f : 1.0f;
    return sign * kCeiling * (0.75f + 0.25f * std::tanh (4.0f * (a - 0.75f)));
}

/** Approximate 20 log10(|x|) for the gain computer (about -180 dB at silence). Cheap: a cubic
    on the mantissa plus the exponent, no library call. */
inline float fastLevelDb (float x) noexcept
{
    const float v = std::fabs (x) + 0.000000001f;
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    const float e = static_cast<float> (static_cast<int32_t> ((bits >> 23) & 0xffu) - 127);
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy (&m, &bits, sizeof m);
    const float log2 = ((0.15824871f * m - 1.051875f) * m + 3.0478833f) * m + e - 2.1542463f;
    return log2 * 20.0f * 0.30103f;
}

/** Approximate 2^o for o below 128; 0 below -126. Cubic on the fraction, exponent built directly. */
inline float fastExp2 (float o) noexcept
{
    if (o < -126.0f)
        return 0.0f;
    int32_t t = static_cast<int32_t> (o); // truncation, corrected to floor below
    if (static_cast<float> (t) > o)
        --t;
    const float f = o - static_cast<float> (t);
    const uint32_t bits = static_cast<uint32_t> (t + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return (((0.07944154f * f + 0.22741236f) * f + 0.6931472f) * f + 1.0f) * scale;
}

/** Meter conversion: 20 log10(x) above 0.00001, else -100. */
inline float gainToDb (float x) noexcept
{
    return x > 0.00001f ? 20.0f * std::log10 (x) : -100.0f;
}

} // namespace trelm
