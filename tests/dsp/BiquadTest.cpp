/*
 * Checks the float Biquad's designs against a double-precision cookbook reference, then runs sines
 * through the filter and checks the gain they actually get at the corner or centre and one octave
 * away. Parameterised suites cover several frequency, Q, gain and sample-rate combinations, and
 * also the corners that setPass refuses: there it clears enabled and leaves the coefficients and
 * the z1/z2 state untouched. The FilterCascade tests check that disabled stages pass samples
 * through with their state kept, and that process chains high-pass, bell and low-pass in that
 * order, bit for bit.
 */
#include "core/dsp/Biquad.h"
#include "core/dsp/FilterCascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{

constexpr double pi = 3.14159265358979323846;

enum class Kind { lowPass, highPass, peaking };

// hz is the corner for pass designs and the centre for peaking designs. gainDb is only used for
// peaking. q matters to the reference for every kind, but setPass takes no Q, so pass designs must
// use M_SQRT1_2 for the two to agree.
struct Design
{
    Kind kind;
    double hz, q, gainDb, rate;
};

// These coefficients are already divided by a0, so a0 is implicitly 1 in the difference equation.
struct Coefficients
{
    double b0, b1, b2, a1, a2;
};

/** The audio-EQ cookbook in double precision, normalised by a0. */
Coefficients cookbook (const Design& d)
{
    // w is the normalised angular frequency: for example, 1000 Hz at 48000 Hz gives w ≈ 0.1309
    // rad.
    const double w = 2.0 * pi * d.hz / d.rate;
    const double alpha = std::sin (w) / (2.0 * d.q);
    const double c = std::cos (w);
    double b0, b1, b2, a0, a1, a2;
    if (d.kind == Kind::peaking)
    {
        // A is the square root of the linear gain. For +6 dB, A ≈ 1.413, and the response at the
        // centre frequency is A squared, about 2.
        const double A = std::pow (10.0, d.gainDb / 40.0);
        b0 = 1 + alpha * A, b1 = -2 * c, b2 = 1 - alpha * A;
        a0 = 1 + alpha / A, a1 = -2 * c, a2 = 1 - alpha / A;
    }
    else
    {
        // sign merges the two pass designs: low-pass gets b0 = (1 - c)/2 and b1 = 1 - c, while
        // high-pass gets b0 = (1 + c)/2 and b1 = -(1 + c).
        const double sign = d.kind == Kind::lowPass ? 1.0 : -1.0;
        b0 = (1 - sign * c) / 2, b1 = sign * (1 - sign * c), b2 = b0;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    }
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

// Builds the same design with the float Biquad API, narrowing every parameter to float.
trelm::Biquad design (const Design& d)
{
    trelm::Biquad b;
    if (d.kind == Kind::peaking)
        b.setPeaking ((float) d.hz, (float) d.q, (float) d.gainDb, (float) d.rate);
    else
        b.setPass ((float) d.hz, (float) d.rate, d.kind == Kind::lowPass);
    return b;
}

double magnitudeDb (const Coefficients& c, double hz, double rate)
{
    // z here is e^-jw, so the sums are polynomials in z^-1, matching the difference equation's
    // coefficient order.
    const std::complex<double> z = std::polar (1.0, -2.0 * pi * hz / rate);
    const auto h = (c.b0 + c.b1 * z + c.b2 * z * z) / (1.0 + c.a1 * z + c.a2 * z * z);
    return 20.0 * std::log10 (std::abs (h));
}

/** Steady-state gain of a sine through the filter, measured by running it. */
double measuredGainDb (trelm::Biquad b, double hz, double rate)
{
    // The first second of samples is thrown away so the start-up transient dies out; the second
    // second is measured. Every hz used here is a whole number, so each window holds whole cycles
    // of the sine.
    const int settle = (int) rate, length = (int) rate;
    double inEnergy = 0.0, outEnergy = 0.0;
    for (int i = 0; i < settle + length; ++i)
    {
        const float x = (float) std::sin (2.0 * pi * hz * i / rate);
        const float y = b.process (x);
        if (i >= settle)
            inEnergy += (double) x * x, outEnergy += (double) y * y;
    }
    // This is a ratio of energies (power), hence 10 log10 rather than 20.
    return 10.0 * std::log10 (outEnergy / inEnergy);
}

class BiquadDesign : public ::testing::TestWithParam<Design>
{
};

TEST_P (BiquadDesign, CoefficientsMatchTheCookbookInDouble)
{
    const Design d = GetParam();
    const auto b = design (d);
    const auto ref = cookbook (d);
    // The tolerances allow for float rounding: b1 and a1 can reach magnitude 2, so they get twice
    // the slack of the others.
    EXPECT_NEAR (b.b0, ref.b0, 2.0e-6);
    EXPECT_NEAR (b.b1, ref.b1, 4.0e-6);
    EXPECT_NEAR (b.b2, ref.b2, 2.0e-6);
    EXPECT_NEAR (b.a1, ref.a1, 4.0e-6);
    EXPECT_NEAR (b.a2, ref.a2, 2.0e-6);
    if (d.kind != Kind::peaking)
        EXPECT_TRUE (b.enabled);
}

TEST_P (BiquadDesign, RunningASineGivesTheDesignedGainAtTheKeyFrequency)
{
    const Design d = GetParam();
    // Butterworth: -3.01 dB at the corner; peaking: the full gain at the centre.
    const double expected = d.kind == Kind::peaking ? d.gainDb : -3.0103;
    EXPECT_NEAR (measuredGainDb (design (d), d.hz, d.rate), expected, 0.02);
    // One octave into the stop band a second-order Butterworth is about 12 dB down.
    if (d.kind == Kind::lowPass && d.hz * 2 < d.rate * 0.45)
        EXPECT_NEAR (magnitudeDb (cookbook (d), d.hz * 2, d.rate), measuredGainDb (design (d), d.hz * 2, d.rate), 0.02);
    if (d.kind == Kind::highPass)
        EXPECT_NEAR (magnitudeDb (cookbook (d), d.hz / 2, d.rate), measuredGainDb (design (d), d.hz / 2, d.rate), 0.02);
}

// These cover corners near both ends of the spectrum, rates from 8000 to 192000 Hz, boosts and a
// cut, and a peaking centre at 0.4 fs (3200 Hz at 8000 Hz).
INSTANTIATE_TEST_SUITE_P (Designs, BiquadDesign,
                          ::testing::Values (Design { Kind::highPass, 20, M_SQRT1_2, 0, 48000 },
                                             Design { Kind::highPass, 500, M_SQRT1_2, 0, 44100 },
                                             Design { Kind::highPass, 90, M_SQRT1_2, 0, 192000 },
                                             Design { Kind::lowPass, 12000, M_SQRT1_2, 0, 48000 },
                                             Design { Kind::lowPass, 4000, M_SQRT1_2, 0, 192000 },
                                             Design { Kind::lowPass, 8000, M_SQRT1_2, 0, 96000 },
                                             Design { Kind::peaking, 1000, 1.0, 6.0, 48000 },
                                             Design { Kind::peaking, 8000, 1.0, 6.0, 96000 },
                                             Design { Kind::peaking, 9000, 0.7, 1.5, 48000 },
                                             Design { Kind::peaking, 3200, 0.7, 1.5, 8000 },
                                             Design { Kind::peaking, 2000, 1.0, -6.0, 22050 }));

TEST (Biquad, FreshBiquadIsADisabledPassThrough)
{
    trelm::Biquad b;
    EXPECT_FALSE (b.enabled);
    for (float x : { 0.5f, -1.0f, 0.25f, 3.0f })
        EXPECT_EQ (b.process (x), x);
}

TEST (Biquad, PeakingAtZeroGainPassesSamplesUnchanged)
{
    trelm::Biquad b;
    b.setPeaking (9000.0f, 0.7f, 0.0f, 48000.0f);
    for (int i = 0; i < 1000; ++i)
    {
        const float x = std::sin (0.37f * i) * 0.8f;
        // Exact equality is required: at zero gain, every sample must come out bit for bit
        // unchanged, with no rounding from the recursion.
        ASSERT_EQ (b.process (x), x) << i;
    }
}

struct PassEdge
{
    float hz, rate;
    // enabled is the flag setPass is expected to leave after the design under test.
    bool lowPass, enabled;
};

class BiquadPassEdges : public ::testing::TestWithParam<PassEdge>
{
};

TEST_P (BiquadPassEdges, CornerOutsideTheUsableRangeDisablesWithoutTouchingAnything)
{
    const auto p = GetParam();
    trelm::Biquad b;
    // A valid 1000 Hz design is run for 100 samples first, so z1 and z2 hold non-zero state that a
    // refused design must leave untouched.
    b.setPass (1000.0f, 48000.0f, p.lowPass);
    for (int i = 0; i < 100; ++i)
        b.process (std::sin (0.1f * i));
    const trelm::Biquad before = b;

    b.setPass (p.hz, p.rate, p.lowPass);
    EXPECT_EQ (b.enabled, p.enabled);
    EXPECT_EQ (b.z1, before.z1);
    EXPECT_EQ (b.z2, before.z2);
    if (! p.enabled)
    {
        EXPECT_EQ (b.b0, before.b0);
        EXPECT_EQ (b.a1, before.a1);
        EXPECT_EQ (b.a2, before.a2);
    }
}

// The cases show the accepted range: corners at or below 0 are refused, and so are corners at or
// above 0.45 fs. For example, 21600/48000 = 0.45 is refused, but 21500 (about 0.448 fs) is
// accepted. 12000 Hz is refused at 22050 and 24000 Hz, but accepted at 44100 Hz.
INSTANTIATE_TEST_SUITE_P (Edges, BiquadPassEdges,
                          ::testing::Values (PassEdge { 0.0f, 48000.0f, false, false },
                                             PassEdge { 0.0f, 48000.0f, true, false },
                                             PassEdge { -5.0f, 48000.0f, true, false },
                                             PassEdge { 12000.0f, 22050.0f, true, false },
                                             PassEdge { 12000.0f, 24000.0f, true, false },
                                             PassEdge { 21600.0f, 48000.0f, true, false }, // exactly 0.45 fs
                                             PassEdge { 21500.0f, 48000.0f, true, true },
                                             PassEdge { 12000.0f, 44100.0f, true, true },
                                             PassEdge { 20.0f, 8000.0f, false, true }));

TEST (Biquad, ValidDesignAfterDisablingEnablesAgainWithTheStateKept)
{
    trelm::Biquad b;
    b.setPass (500.0f, 48000.0f, false);
    for (int i = 0; i < 50; ++i)
        b.process (1.0f);
    b.setPass (0.0f, 48000.0f, false);
    EXPECT_FALSE (b.enabled);
    const float z1 = b.z1, z2 = b.z2;
    // A valid design after a refused one turns the filter back on with the old state. The check
    // that z1 is non-zero makes the equality meaningful.
    b.setPass (300.0f, 48000.0f, false);
    EXPECT_TRUE (b.enabled);
    EXPECT_EQ (b.z1, z1);
    EXPECT_EQ (b.z2, z2);
    EXPECT_NE (z1, 0.0f);
}

/** A cascade with all three filters on: high-pass, a +6 dB bell, low-pass. */
trelm::FilterCascade fullCascade (float highHz, float bellHz, float lowHz, float rate)
{
    trelm::FilterCascade c;
    c.highPass.setPass (highHz, rate, false);
    c.bell.setPeaking (bellHz, 1.0f, 6.0f, rate);
    // enabled is set directly, so the cascade runs all three stages whatever setPeaking leaves the
    // flag at.
    c.bell.enabled = true;
    c.lowPass.setPass (lowHz, rate, true);
    return c;
}

TEST (FilterCascade, DisabledFiltersPassTheSampleAndKeepTheirState)
{
    auto c = fullCascade (150.0f, 2000.0f, 4000.0f, 48000.0f);
    for (int i = 0; i < 200; ++i)
        c.process (std::sin (0.2f * i));
    const trelm::FilterCascade before = c;

    // With every stage off, process must return the input and leave each stage's z state as it
    // was.
    c.highPass.enabled = c.bell.enabled = c.lowPass.enabled = false;
    for (float x : { 0.3f, -0.9f, 0.0f, 2.0f })
        EXPECT_EQ (c.process (x), x);
    EXPECT_EQ (c.highPass.z1, before.highPass.z1);
    EXPECT_EQ (c.bell.z2, before.bell.z2);
    EXPECT_EQ (c.lowPass.z1, before.lowPass.z1);
}

TEST (FilterCascade, RunsHighPassThenBellThenLowPass)
{
    // Reference: the three filters run one after the other on their own copies.
    auto c = fullCascade (90.0f, 4000.0f, 8000.0f, 96000.0f);
    // The copies are taken before any processing, so they start from the same state as the
    // cascade. The exact equality then requires process to do the same float operations in the
    // order high-pass, bell, low-pass.
    trelm::Biquad hp = c.highPass, bell = c.bell, lp = c.lowPass;
    for (int i = 0; i < 2000; ++i)
    {
        const float x = std::sin (0.05f * i) + 0.3f * std::sin (1.3f * i);
        ASSERT_EQ (c.process (x), lp.process (bell.process (hp.process (x)))) << i;
    }
}

} // namespace
