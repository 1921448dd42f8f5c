/*
 * Checks the scalar DSP helpers against tables of exact values and against slow double-precision
 * references: the cubic clip and its antiderivative, the soft ceiling, the fast dB and exponential
 * approximations, gain-to-dB conversion and sample sanitising. Table tests loop over CurvePoint
 * pairs under SCOPED_TRACE, so a failure names its input. Sweep tests keep the worst error over a
 * dense grid and check it once at the end.
 */
#include "core/dsp/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// An input paired with the value the function must give for it. expected is a double so the
// reference is not rounded to float before the comparison.
struct CurvePoint
{
    float in;
    double expected;
};

TEST (CubicClip, FollowsTheCubicInsideAndHoldsTwoThirdsOutside)
{
    // Inside |x| < 1 the curve is x - x³/3, so 0.5 gives 0.5 - 0.125/3 ≈ 0.4583. From ±1 outward
    // it holds ±2/3, which is also what x - x³/3 gives at 1, so the two pieces join without a
    // step.
    const CurvePoint table[] = {
        { 0.0f, 0.0 },           { 0.5f, 0.5 - 0.125 / 3.0 }, { -0.5f, -(0.5 - 0.125 / 3.0) },
        { 0.999f, 0.999 - 0.999 * 0.999 * 0.999 / 3.0 },       { 1.0f, 2.0 / 3.0 },
        { 1.5f, 2.0 / 3.0 },     { 1.0e6f, 2.0 / 3.0 },      { -1.0f, -2.0 / 3.0 },
        { -40.0f, -2.0 / 3.0 },
    };
    for (const auto& p : table)
    {
        SCOPED_TRACE (p.in);
        EXPECT_NEAR (trelm::cubicClip (p.in), p.expected, 1.0e-6);
    }
}

TEST (CubicClip, IntegralIsTheAntiderivativeOfTheCurve)
{
    // Trapezoidal integration of the curve from 0 in double, compared with the closed form.
    double area = 0.0;
    const double h = 1.0e-4;
    // 30000 steps of 1e-4 integrate out to 3, well past the knee at 1. Every 2500 steps, that is
    // every 0.25, the running area is compared with the closed form at both signs.
    for (int i = 1; i <= 30000; ++i)
    {
        const double u0 = (i - 1) * h, u1 = i * h;
        area += 0.5 * h * (trelm::cubicClip ((float) u0) + trelm::cubicClip ((float) u1));
        if (i % 2500 == 0)
        {
            SCOPED_TRACE (u1);
            EXPECT_NEAR (trelm::cubicClipIntegral ((float) u1), area, 2.0e-5);
            EXPECT_NEAR (trelm::cubicClipIntegral ((float) -u1), area, 2.0e-5); // even function
        }
    }
    // The antiderivative of x - x³/3 is x²/2 - x⁴/12, which at 1 is 1/2 - 1/12 = 5/12.
    EXPECT_NEAR (trelm::cubicClipIntegral (1.0f), 5.0 / 12.0, 1.0e-6); // the pieces meet at 5/12
}

TEST (SoftCeiling, TableOfValues)
{
    // Inputs up to 0.72457 come back unchanged; that is 0.75 × 0.9661, the knee used below. Large
    // inputs of either sign settle exactly on ±0.9661.
    const CurvePoint table[] = {
        { 0.0f, 0.0 },      { 0.7f, 0.7 },       { -0.7f, -0.7 },      { 0.72457f, 0.72457 },
        { 10.0f, 0.9661 },  { -10.0f, -0.9661 }, { 1.0e30f, 0.9661 },
    };
    for (const auto& p : table)
    {
        SCOPED_TRACE (p.in);
        EXPECT_NEAR (trelm::softCeiling (p.in), p.expected, 1.0e-6);
    }
    EXPECT_EQ (trelm::softCeiling (10.0f), 0.9661f);
    EXPECT_EQ (trelm::softCeiling (-10.0f), -0.9661f);
}

TEST (SoftCeiling, NeverExceedsTheCeilingAndStaysMonotonicAndSmooth)
{
    float previous = 0.0f;
    for (int i = 1; i <= 200000; ++i)
    {
        const float x = i * 0.0001f; // up to 20
        const float y = trelm::softCeiling (x);
        ASSERT_LE (std::fabs (y), 0.9661f) << x;
        ASSERT_GE (y, previous) << x;
        ASSERT_EQ (trelm::softCeiling (-x), -y) << x;
        previous = y;
    }
    // Equal slope at the knee: the step across it changes the curve like the straight line does.
    const double knee = 0.75 * 0.9661;
    const double h = 1.0e-3;
    const double slopeAbove = (trelm::softCeiling ((float) (knee + h)) - trelm::softCeiling ((float) knee)) / h;
    EXPECT_NEAR (slopeAbove, 1.0, 0.01);
}

TEST (FastLevelDb, StaysWithinAHundredthOfADecibelOverTheWholeRange)
{
    double worst = 0.0;
    // Sweeps 1e-8 to 1e5 in steps of 1e-4 decade, about 130000 points. The reference adds the same
    // 1e-9 floor, and a negative input must read the same as its magnitude.
    for (double lg = -8.0; lg <= 5.0; lg += 1.0e-4)
    {
        const float x = (float) std::pow (10.0, lg);
        const double reference = 20.0 * std::log10 ((double) x + 1.0e-9);
        worst = std::max (worst, std::fabs (trelm::fastLevelDb (x) - reference));
        worst = std::max (worst, std::fabs (trelm::fastLevelDb (-x) - reference));
    }
    EXPECT_LT (worst, 0.01);
    // 20 × log10(1e-9) = -180.
    EXPECT_NEAR (trelm::fastLevelDb (0.0f), -180.0, 0.01); // silence reads as the 1e-9 floor
}

TEST (FastExp2, RelativeErrorBelowSevenTenThousandthsOverItsRange)
{
    double worst = 0.0;
    for (double o = -126.0; o < 127.99; o += 1.0e-3)
    {
        const float f = (float) o;
        worst = std::max (worst, std::fabs (trelm::fastExp2 (f) / std::exp2 ((double) f) - 1.0));
    }
    EXPECT_LT (worst, 7.0e-4); // about 0.006 dB
}

TEST (FastExp2, EdgeValues)
{
    // Exact equality is required here. Whole exponents give exact powers of two, -0.0 gives 1, and
    // exponents below -126 give exactly 0.
    const CurvePoint table[] = { { -200.0f, 0.0 },  { -126.5f, 0.0 }, { 0.0f, 1.0 },   { 1.0f, 2.0 },
                                 { -1.0f, 0.5 },    { 10.0f, 1024.0 }, { -0.0f, 1.0 } };
    for (const auto& p : table)
    {
        SCOPED_TRACE (p.in);
        EXPECT_EQ (trelm::fastExp2 (p.in), (float) p.expected);
    }
    // Gain reduction use: 10^(-gr/20) through the fast exponential.
    for (float gr : { 0.5f, 3.0f, 12.0f, 40.0f })
        EXPECT_NEAR (trelm::fastExp2 (-gr * 0.1660964f), std::pow (10.0, -gr / 20.0), std::pow (10.0, -gr / 20.0) * 1.0e-3);
}

TEST (GainToDb, TableOfValues)
{
    // Gains at or below 1e-5, including 0 and negative gains, read -100 dB. Just above that,
    // 1.1e-5 gives 20 × log10(1.1e-5) ≈ -99.172, so the floor is a clamp and not a step.
    const CurvePoint table[] = { { 0.0f, -100.0 },     { 1.0f, 0.0 },   { 0.00001f, -100.0 }, { 0.5f, -6.0206 },
                                 { 2.0f, 6.0206 },     { -1.0f, -100.0 }, { 0.000011f, -99.172 } };
    for (const auto& p : table)
    {
        SCOPED_TRACE (p.in);
        EXPECT_NEAR (trelm::gainToDb (p.in), p.expected, 1.0e-3);
    }
}

TEST (SanitizeSample, PassesOrdinarySamplesAndNeutralisesBadOnes)
{
    // Finite samples within ±1e5 pass unchanged, larger ones are clamped to ±1e5 with their sign
    // kept, and infinities and NaN become 0.
    const CurvePoint table[] = {
        { 0.25f, 0.25 },
        { -3.0f, -3.0 },
        { 1.0e5f, 1.0e5 },
        { 1.0e30f, 1.0e5 },
        { -1.0e30f, -1.0e5 },
        { std::numeric_limits<float>::infinity(), 0.0 },
        { -std::numeric_limits<float>::infinity(), 0.0 },
        { std::numeric_limits<float>::quiet_NaN(), 0.0 },
    };
    for (const auto& p : table)
    {
        SCOPED_TRACE (p.in);
        EXPECT_EQ (trelm::sanitizeSample (p.in), (float) p.expected);
    }
}

} // namespace
