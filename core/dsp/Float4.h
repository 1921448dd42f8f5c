#pragma once

#include <cstdint>
#include <cstring>

#ifndef TRELM_FLOAT4_SSE2 // may be set to 0 to test the portable lanes
 #if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
  #define TRELM_FLOAT4_SSE2 1
 #else
  #define TRELM_FLOAT4_SSE2 0
 #endif
#endif

#if TRELM_FLOAT4_SSE2
 #include <emmintrin.h>
#else
 #include <cmath>
#endif

namespace trelm
{

/** Four float lanes (SSE2 where available, plain arrays elsewhere). Every operation is the lane-wise
    IEEE single-precision operation, so a lane computes bit for bit what the scalar code computes
    with the same operations in the same order. Comparisons return masks (all bits set or clear). */
struct Float4
{
#if TRELM_FLOAT4_SSE2
    __m128 v;

    Float4() noexcept : v (_mm_setzero_ps()) {}
    Float4 (__m128 x) noexcept : v (x) {}
    Float4 (float x) noexcept : v (_mm_set1_ps (x)) {}
    Float4 (float a, float b, float c, float d) noexcept : v (_mm_setr_ps (a, b, c, d)) {}
    /** (a, b, b, a): two channel values in ChannelLanes' layout. */
    static Float4 mirrored (float a, float b) noexcept { return _mm_setr_ps (a, b, b, a); }

    float lane0() const noexcept { return _mm_cvtss_f32 (v); }
    float lane1() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
    void store (float* p) const noexcept { _mm_storeu_ps (p, v); }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept { return _mm_add_ps (a.v, b.v); }
    friend Float4 operator- (Float4 a, Float4 b) noexcept { return _mm_sub_ps (a.v, b.v); }
    friend Float4 operator* (Float4 a, Float4 b) noexcept { return _mm_mul_ps (a.v, b.v); }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept { return _mm_div_ps (a.v, b.v); }
    friend Float4 operator- (Float4 a) noexcept { return _mm_xor_ps (a.v, _mm_set1_ps (-0.0f)); }

    friend Float4 operator== (Float4 a, Float4 b) noexcept { return _mm_cmpeq_ps (a.v, b.v); }
    friend Float4 operator< (Float4 a, Float4 b) noexcept { return _mm_cmplt_ps (a.v, b.v); }
    friend Float4 operator<= (Float4 a, Float4 b) noexcept { return _mm_cmple_ps (a.v, b.v); }
    friend Float4 operator> (Float4 a, Float4 b) noexcept { return _mm_cmpgt_ps (a.v, b.v); }
    friend Float4 operator>= (Float4 a, Float4 b) noexcept { return _mm_cmpge_ps (a.v, b.v); }
    friend Float4 operator& (Float4 a, Float4 b) noexcept { return _mm_and_ps (a.v, b.v); }
    friend Float4 operator| (Float4 a, Float4 b) noexcept { return _mm_or_ps (a.v, b.v); }

    /** mask ? a : b, lane by lane. */
    friend Float4 select (Float4 mask, Float4 a, Float4 b) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v));
    }
    /** b < a ? b : a, like std::min (a, b). */
    friend Float4 min (Float4 a, Float4 b) noexcept { return _mm_min_ps (b.v, a.v); }
    /** a < b ? b : a, like std::max (a, b). */
    friend Float4 max (Float4 a, Float4 b) noexcept { return _mm_max_ps (b.v, a.v); }
    friend Float4 abs (Float4 a) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v); }
    /** Lanes (2, 3, 0, 1). */
    friend Float4 swapHalves (Float4 a) noexcept { return _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (1, 0, 3, 2)); }
    /** Lanes (a0, a1, b0, b1). */
    friend Float4 lowHalves (Float4 a, Float4 b) noexcept { return _mm_movelh_ps (a.v, b.v); }
    /** Lanes (a0, a1, a1, a0): the layout ChannelLanes keeps its two channels in. */
    friend Float4 mirrorPair (Float4 a) noexcept { return _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (0, 1, 1, 0)); }
    /** Lanes (a0, a1, b1, b0). */
    friend Float4 joinMirrored (Float4 a, Float4 b) noexcept { return _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (0, 1, 1, 0)); }
    /** Lanes (a3, a2, a1, a0). */
    friend Float4 reverse (Float4 a) noexcept { return _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (0, 1, 2, 3)); }
    /** Lanes (a1, a0, a3, a2). */
    friend Float4 swapAdjacent (Float4 a) noexcept { return _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (2, 3, 0, 1)); }
    /** Lanes (now0, now1, previous1, now0). */
    friend Float4 crossLink (Float4 now, Float4 previous) noexcept
    {
        const __m128 t = _mm_shuffle_ps (previous.v, now.v, _MM_SHUFFLE (0, 0, 1, 1)); // p1 p1 n0 n0
        return _mm_shuffle_ps (now.v, t, _MM_SHUFFLE (2, 0, 1, 0));
    }
    /** The sign bits of the four lanes as bits 0 to 3 (for masks: which lanes are set). */
    int bits() const noexcept { return _mm_movemask_ps (v); }

    /** Exponent and mantissa split of fastLevelDb, lane-wise: returns m in [1, 2), sets e. */
    friend Float4 splitExponent (Float4 x, Float4& e) noexcept
    {
        const __m128i bits = _mm_castps_si128 (x.v);
        const __m128i ex = _mm_sub_epi32 (_mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xff)),
                                          _mm_set1_epi32 (127));
        e = _mm_cvtepi32_ps (ex);
        return _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)),
                                               _mm_set1_epi32 (0x3f800000)));
    }
    /** floor(x) for |x| < 2^22 as t, and 2^t built from the exponent bits (valid for -126 <= t <= 127). */
    friend Float4 floorAndPow2 (Float4 x, Float4& pow2) noexcept
    {
        // Adding and removing 1.5 * 2^23 rounds to an integer; one less where that rounded up.
        const __m128 magic = _mm_set1_ps (12582912.0f);
        const __m128 rounded = _mm_sub_ps (_mm_add_ps (x.v, magic), magic);
        const __m128 t = _mm_sub_ps (rounded, _mm_and_ps (_mm_cmpgt_ps (rounded, x.v), _mm_set1_ps (1.0f)));
        pow2 = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (_mm_cvtps_epi32 (t), _mm_set1_epi32 (127)), 23));
        return t;
    }
#else
    float v[4];

    Float4() noexcept : v { 0, 0, 0, 0 } {}
    Float4 (float x) noexcept : v { x, x, x, x } {}
    Float4 (float a, float b, float c, float d) noexcept : v { a, b, c, d } {}
    static Float4 mirrored (float a, float b) noexcept { return { a, b, b, a }; }

    float lane0() const noexcept { return v[0]; }
    float lane1() const noexcept { return v[1]; }
    void store (float* p) const noexcept { std::memcpy (p, v, sizeof v); }

    template <typename Op>
    static Float4 map (Float4 a, Float4 b, Op op) noexcept
    {
        Float4 r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = op (a.v[i], b.v[i]);
        return r;
    }
    static float maskOf (bool b) noexcept
    {
        const uint32_t m = b ? 0xffffffffu : 0u;
        float f;
        std::memcpy (&f, &m, sizeof f);
        return f;
    }
    static uint32_t bitsOf (float f) noexcept
    {
        uint32_t u;
        std::memcpy (&u, &f, sizeof u);
        return u;
    }
    static float floatOf (uint32_t u) noexcept
    {
        float f;
        std::memcpy (&f, &u, sizeof f);
        return f;
    }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x + y; }); }
    friend Float4 operator- (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x - y; }); }
    friend Float4 operator* (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x * y; }); }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x / y; }); }
    friend Float4 operator- (Float4 a) noexcept { return map (a, a, [] (float x, float) { return -x; }); }
    friend Float4 operator== (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return maskOf (x == y); }); }
    friend Float4 operator< (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return maskOf (x < y); }); }
    friend Float4 operator<= (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return maskOf (x <= y); }); }
    friend Float4 operator> (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return maskOf (x > y); }); }
    friend Float4 operator>= (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return maskOf (x >= y); }); }
    friend Float4 operator& (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return floatOf (bitsOf (x) & bitsOf (y)); }); }
    friend Float4 operator| (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return floatOf (bitsOf (x) | bitsOf (y)); }); }
    friend Float4 select (Float4 mask, Float4 a, Float4 b) noexcept
    {
        Float4 r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = bitsOf (mask.v[i]) != 0 ? a.v[i] : b.v[i];
        return r;
    }
    friend Float4 min (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return y < x ? y : x; }); }
    friend Float4 max (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x < y ? y : x; }); }
    friend Float4 abs (Float4 a) noexcept { return map (a, a, [] (float x, float) { return std::fabs (x); }); }
    friend Float4 swapHalves (Float4 a) noexcept { return { a.v[2], a.v[3], a.v[0], a.v[1] }; }
    friend Float4 lowHalves (Float4 a, Float4 b) noexcept { return { a.v[0], a.v[1], b.v[0], b.v[1] }; }
    friend Float4 mirrorPair (Float4 a) noexcept { return { a.v[0], a.v[1], a.v[1], a.v[0] }; }
    friend Float4 joinMirrored (Float4 a, Float4 b) noexcept { return { a.v[0], a.v[1], b.v[1], b.v[0] }; }
    friend Float4 reverse (Float4 a) noexcept { return { a.v[3], a.v[2], a.v[1], a.v[0] }; }
    friend Float4 swapAdjacent (Float4 a) noexcept { return { a.v[1], a.v[0], a.v[3], a.v[2] }; }
    friend Float4 crossLink (Float4 now, Float4 previous) noexcept { return { now.v[0], now.v[1], previous.v[1], now.v[0] }; }
    int bits() const noexcept
    {
        int b = 0;
        for (int i = 0; i < 4; ++i)
            b |= (int) (bitsOf (v[i]) >> 31) << i;
        return b;
    }
    friend Float4 splitExponent (Float4 x, Float4& e) noexcept
    {
        Float4 m;
        for (int i = 0; i < 4; ++i)
        {
            const uint32_t bits = bitsOf (x.v[i]);
            e.v[i] = static_cast<float> (static_cast<int32_t> ((bits >> 23) & 0xffu) - 127);
            m.v[i] = floatOf ((bits & 0x007fffffu) | 0x3f800000u);
        }
        return m;
    }
    friend Float4 floorAndPow2 (Float4 x, Float4& pow2) noexcept
    {
        Float4 t;
        for (int i = 0; i < 4; ++i)
        {
            if (! (x.v[i] >= -127.0f && x.v[i] < 128.0f))
            {
                t.v[i] = pow2.v[i] = 0.0f; // outside the valid range; callers mask these lanes
                continue;
            }
            int32_t n = static_cast<int32_t> (x.v[i]);
            if (static_cast<float> (n) > x.v[i])
                --n;
            t.v[i] = static_cast<float> (n);
            pow2.v[i] = floatOf (static_cast<uint32_t> (n + 127) << 23);
        }
        return t;
    }
#endif
};

} // namespace trelm
