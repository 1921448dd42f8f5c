/*
 * Tests SoftClipper, a cubic curve scaled by drive and shifted by bias, normalised to pass through
 * zero with unit slope. It runs either directly or in anti-aliased form, where each output is the
 * mean of the curve between the previous and the current input, taken as a difference of
 * antiderivatives divided by the step. A Simpson's-rule mean and a double-precision
 * ReferenceClipper serve as slow references, and parametrised suites repeat the checks over
 * several drive and bias pairs. Tests build the clipper with makeClipper, prime the input history
 * with follow, then call process in sample order, because each anti-aliased output depends on the
 * input before it.
 */
#include "core/dsp/SoftClipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

constexpr double pi = 3.14159265358979323846;

struct Curve
{
    float drive, bias;
};

trelm::SoftClipper makeClipper (Curve c, bool antiAliased)
{
    trelm::SoftClipper s;
    s.setup (c.drive, c.bias);
    s.antiAliased = antiAliased;
    return s;
}

/** Mean of the deviation over [a, b] by Simpson's rule in double: the slow reference of the
    anti-aliased step. */
double meanDeviation (const trelm::SoftClipper& s, double a, double b)
{
    // n must be even for Simpson's rule. With weights 1, 4, 2, …, 4, 1, the sum times h/3 is the
    // integral of clip, the curve's deviation from x. Dividing by b - a turns that into a mean, so
    // a and b must differ.
    const int n = 2000;
    const double h = (b - a) / n;
    double sum = 0.0;
    for (int i = 0; i <= n; ++i)
    {
        const double w = (i == 0 || i == n) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
        sum += w * s.clip ((float) (a + i * h));
    }
    return sum * h / 3.0 / (b - a);
}

class SoftClipperCurve : public ::testing::TestWithParam<Curve>
{
};

TEST_P (SoftClipperCurve, PassesThroughZeroWithUnitSlope)
{
    const auto s = makeClipper (GetParam(), false);
    EXPECT_NEAR (s.shape (0.0f), 0.0f, 1.0e-7);
    const float h = 1.0e-3f;
    // A central difference over ±1e-3 must give slope 1 for every drive and bias: the
    // normalisation cancels both at the origin.
    EXPECT_NEAR ((s.shape (h) - s.shape (-h)) / (2.0f * h), 1.0, 2.0e-3);
}

TEST_P (SoftClipperCurve, IntegralIsTheAntiderivativeOfTheDeviation)
{
    const auto s = makeClipper (GetParam(), true);
    for (double x : { -3.0, -1.2, -0.4, 0.3, 0.9, 2.5, 8.0 })
    {
        SCOPED_TRACE (x);
        // The mean over [0, x] times x is the area, which must equal integral(x) - integral(0).
        // The tolerance scales with the area for far points such as 8.
        const double area = meanDeviation (s, 0.0, x) * x;
        EXPECT_NEAR (s.integral ((float) x) - s.integral (0.0f), area, 2.0e-4 * std::max (1.0, std::fabs (area)));
    }
}

TEST_P (SoftClipperCurve, AntiAliasedStepIsTheMeanOfTheCurveOverTheStep)
{
    auto s = makeClipper (GetParam(), true);
    s.follow (0.0f);
    const float path[] = { 0.2f, 0.9f, 1.7f, -0.6f, -2.4f, -2.3f, 0.01f };
    float previous = 0.0f;
    for (float x : path)
    {
        SCOPED_TRACE (x);
        // An anti-aliased step returns the mean deviation over the step plus the new input. From
        // 0.2 to 0.9 the expected value is the mean of clip over [0.2, 0.9] plus 0.9.
        const double expected = meanDeviation (s, previous, x) + x;
        EXPECT_NEAR (s.process (x), expected, 2.0e-4);
        previous = x;
    }
}

INSTANTIATE_TEST_SUITE_P (Curves, SoftClipperCurve,
                          ::testing::Values (Curve { 1.0f, 0.0f }, Curve { 0.1f, 0.12f }, Curve { 2.5f, -0.3f }));

/** The anti-aliased clipper in double precision, antiderivative form: the slow reference. */
struct ReferenceClipper
{
    double drive, bias, norm, clipBias, previous = 0.0, previousIntegral;

    // c is the clipped cubic and C its antiderivative: u²/2 - u⁴/12 inside, 2/3·|u| - 1/4 outside.
    // The two meet at 5/12 when |u| = 1.
    static double c (double u) { return u <= -1 ? -2.0 / 3 : u >= 1 ? 2.0 / 3 : u - u * u * u / 3; }
    static double C (double u) { return std::fabs (u) < 1 ? u * u / 2 - u * u * u * u / 12 : 2.0 / 3 * std::fabs (u) - 0.25; }
    // c'(u) = 1 - u², so at x = 0 the slope of c(drive·x + bias) is (1 - bias²)·drive; norm
    // divides that out, and subtracting clipBias moves the curve through 0. previousIntegral is
    // declared last, so integral(0.0) in its initializer sees the other members already set.
    ReferenceClipper (double d, double b)
        : drive (d), bias (b), norm (1 / ((1 - b * b) * d)), clipBias (c (b)), previousIntegral (integral (0.0)) {}
    double shape (double x) const { return norm * (c (drive * x + bias) - clipBias); }
    // The antiderivative of shape(x) - x is norm times (C(drive·x + bias)/drive by the chain rule,
    // minus x·clipBias), less x²/2.
    double integral (double x) const { return norm * (C (drive * x + bias) / drive - x * clipBias) - x * x / 2; }
    double process (double x)
    {
        const double I = integral (x);
        const double mid = (previous + x) / 2;
        // Steps under 1e-4 use the deviation at the midpoint, because dividing the difference of
        // two nearly equal integrals by a tiny step loses precision. Longer steps take the
        // antiderivative difference over the step.
        const double d = std::fabs (x - previous) < 1e-4 ? shape (mid) - mid : (I - previousIntegral) / (x - previous);
        previous = x, previousIntegral = I;
        return d + x;
    }
};

struct PrecisionCase
{
    Curve curve;
    double amplitude, hz;
};

class SoftClipperPrecision : public ::testing::TestWithParam<PrecisionCase>
{
};

TEST_P (SoftClipperPrecision, AntiAliasedOutputAddsNoRoundingNoise)
{
    const auto p = GetParam();
    auto s = makeClipper (p.curve, true);
    ReferenceClipper ref (p.curve.drive, p.curve.bias);
    double error = 0.0;
    const int n = 96000;
    for (int i = 0; i < n; ++i)
    {
        // hz whole cycles per 96000 samples, so each case holds a whole number of periods and
        // starts and ends at the same phase.
        const float x = (float) (p.amplitude * std::sin (2.0 * pi * p.hz * i / n));
        const double e = s.process (x) - ref.process (x);
        error += e * e;
    }
    // Single precision rounding of the curve itself is near -140 dBFS; a difference of nearly equal
    // antiderivatives would leave -70 dBFS here.
    EXPECT_LT (20.0 * std::log10 (std::sqrt (error / n) + 1e-30), -120.0);
}

INSTANTIATE_TEST_SUITE_P (Signals, SoftClipperPrecision,
                          ::testing::Values (PrecisionCase { { 0.1f, 0.12f }, 0.003, 1000.0 },
                                             PrecisionCase { { 0.1f, 0.12f }, 0.1, 100.0 },
                                             PrecisionCase { { 0.1f, 0.12f }, 0.9, 50.0 },
                                             PrecisionCase { { 1.0f, 0.0f }, 0.5, 100.0 },
                                             PrecisionCase { { 1.0f, 0.0f }, 2.5, 60.0 },
                                             PrecisionCase { { 1.0f, 0.0f }, 0.01, 700.0 }));

TEST (SoftClipper, PlainCubicAtUnitDriveAndNoBias)
{
    auto s = makeClipper ({ 1.0f, 0.0f }, false);
    // At drive 1 and bias 0, norm is 1 and clipBias is 0, so shape is plainly x - x³/3: 0.5 maps
    // to about 0.4583, and anything from 1 upward holds at 2/3.
    EXPECT_FLOAT_EQ (s.process (0.5f), 0.5f - 0.125f / 3.0f);
    EXPECT_FLOAT_EQ (s.process (1.0f), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ (s.process (5.0f), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ (s.process (-5.0f), -2.0f / 3.0f);
    EXPECT_FLOAT_EQ (s.clip (0.5f), -0.125f / 3.0f);
}

TEST (SoftClipper, SetupKeepsTheHistoryAndClampsTheDrive)
{
    trelm::SoftClipper s;
    s.follow (0.7f);
    s.antiAliased = false;
    s.setup (0.0f, 0.0f);
    // A drive of 0 is raised to 0.001, which keeps norm's division by drive finite.
    EXPECT_FLOAT_EQ (s.drive, 0.001f);
    EXPECT_FLOAT_EQ (s.previousInput, 0.7f);
    EXPECT_FALSE (s.antiAliased);
    EXPECT_TRUE (std::isfinite (s.norm));
}

TEST (SoftClipper, EqualOrNearlyEqualInputsTakeTheMidpointBranch)
{
    for (float x : { 0.0f, 0.4f, 1.3f, -0.8f })
    {
        SCOPED_TRACE (x);
        auto s = makeClipper ({ 1.0f, 0.0f }, true);
        s.follow (x);
        EXPECT_FLOAT_EQ (s.process (x), s.shape (x)); // repeated input: s(x) itself
        const float next = x + 5.0e-5f;                 // below the 1e-4 step: no division
        const float y = s.process (next);
        EXPECT_TRUE (std::isfinite (y));
        EXPECT_FLOAT_EQ (y, s.clip ((x + next) / 2.0f) + next);
    }
}

TEST (SoftClipper, FollowingWhileBypassedAvoidsAJumpWhenSwitchedIn)
{
    // 100 follow calls move the history from 0.5 to 0.599 without producing output.
    auto s = makeClipper ({ 1.0f, 0.0f }, true);
    for (int i = 0; i < 100; ++i)
        s.follow (0.5f + 0.001f * i);
    // Switched in on a value near the followed one: the output is the curve there, not a step
    // from a stale history at 0.
    const float y = s.process (0.6f);
    // The step from 0.599 to 0.6 is wider than 1e-4, so it takes the antiderivative branch. Its
    // mean over so short a step lies close to the curve at the midpoint 0.5995.
    EXPECT_NEAR (y, s.shape (0.5995f), 2.0e-3);
}

TEST (SoftClipper, AntiAliasingLowersTheFoldedHarmonicsOfADrivenSine)
{
    // 7001 Hz at 48 kHz driven hard into the curve; every odd harmonic above Nyquist folds back to
    // a frequency that is no harmonic. Sum the energy found there.
    auto foldedEnergyDb = [] (bool antiAliased) {
        auto s = makeClipper ({ 1.0f, 0.0f }, antiAliased);
        const int n = 48000;
        const double f0 = 7001.0;
        std::vector<double> y (n);
        for (int i = 0; i < n; ++i)
            y[(size_t) i] = s.process ((float) (3.0 * std::sin (2.0 * pi * f0 * i / n)));
        double energy = 0.0;
        // Only odd harmonics 5 to 59 are summed; the third, at 21003 Hz, lies below Nyquist and
        // does not fold. For h = 5, 35005 Hz reflects about 24000 down to 12995 Hz.
        for (int h = 5; h < 60; h += 2)
        {
            double f = std::fmod (h * f0, (double) n);
            f = f > n / 2 ? n - f : f;
            double re = 0.0, im = 0.0;
            for (int i = 0; i < n; ++i)
                re += y[(size_t) i] * std::cos (2.0 * pi * f * i / n), im += y[(size_t) i] * std::sin (2.0 * pi * f * i / n);
            // 4·|X|²/n² is the squared amplitude of a sine at f. One second of samples puts every
            // whole f exactly on a bin, so no window is needed.
            energy += 4.0 * (re * re + im * im) / ((double) n * n);
        }
        return 10.0 * std::log10 (energy);
    };
    // Anti-aliasing must cut the folded energy by more than 8 dB against the plain curve.
    EXPECT_LT (foldedEnergyDb (true), foldedEnergyDb (false) - 8.0);
}

} // namespace
