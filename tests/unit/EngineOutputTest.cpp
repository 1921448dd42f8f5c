// The engine's output may only move by rounding when its arithmetic is made cheaper: across stereo
// modes, oversampling, heavy and light settings and the sidechain and ceiling options, it stays
// within -100 dBFS RMS and 1e-4 per sample of the channel stage as first released, kept here as a
// fixed copy of that per-sample code.
#include "tests/unit/ProcessorDriver.h"
#include "tests/unit/ReferenceEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

//==============================================================================
// The released per-sample arithmetic, unchanged (coefficients come from trelm::ChannelState).
namespace released
{
// Passes any value whose magnitude is within kMaxSampleMagnitude. Larger finite values are clamped
// to that magnitude with their sign kept. Infinities and NaN return zero, because a NaN fails both
// comparisons and falls through to the end.
float sanitize (float x)
{
    const float a = std::fabs (x);
    if (a <= trelm::kMaxSampleMagnitude)
        return x;
    if (a <= 3.4028235e38f)
        return std::copysign (trelm::kMaxSampleMagnitude, x);
    return 0.0f;
}

// Cubic soft clip: u - u³/3 inside (-1, 1) and a flat ±2/3 outside. ±2/3 is the polynomial's own
// value at ±1, where its slope 1 - u² is zero, so the curve stays continuous and smooth at the
// knees.
float cubicClip (float u)
{
    if (u <= -1.0f)
        return -2.0f / 3.0f;
    if (u >= 1.0f)
        return 2.0f / 3.0f;
    return u - u * u * u / 3.0f;
}

// Mean of cubicClip over the interval between u0 and u1, taken in either order. The part clamped
// to [-1, 1] uses the closed-form integral of u - u³/3 divided by its width, and any part beyond
// ±1 adds ±2/3 per unit of length. Example: lo = -2 and hi = 0 give a = -1, b = 0, insideMean ≈
// -0.4167, lowLength 1 and total ≈ -1.0833, so the mean is about -0.5417.
float cubicClipMean (float u0, float u1)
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
    const float span = hi - lo;
    // A zero span only gets here with both ends equal and at or beyond ±1, where the curve is
    // flat, so the point value stands in for the division by zero.
    return span > 0.0f ? total / span : cubicClip (lo);
}

// Approximate decibel level of x. The float's exponent field gives the integer part of the base-2
// logarithm, and a cubic in the mantissa, forced into [1, 2), gives the fraction; the sum is then
// scaled to decibels. The tiny offset keeps a zero input finite. Example: x = 1 gives e = 0, m = 1
// and about 0.00006 dB.
float fastLevelDb (float x)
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

// Approximate 2 to the power o. t is floor(o), written into an exponent field to build 2^t
// exactly, and a cubic in the fraction f in [0, 1) supplies 2^f, which is exactly 1 at f = 0.
// Inputs below -126 return zero, because 2^t would leave the normal float range.
float fastExp2 (float o)
{
    if (o < -126.0f)
        return 0.0f;
    int32_t t = static_cast<int32_t> (o);
    // Truncation rounds negative values toward zero, so this step turns it into a floor. For
    // example, o = -1.5 truncates to -1, which is above o, giving t = -2 and f = 0.5.
    if (static_cast<float> (t) > o)
        --t;
    const float f = o - static_cast<float> (t);
    const uint32_t bits = static_cast<uint32_t> (t + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return (((0.07944154f * f + 0.22741236f) * f + 0.6931472f) * f + 1.0f) * scale;
}

// Transposed direct form II biquad. z1 and z2 carry the state between calls, so each filter's
// history persists across samples and blocks.
float step (trelm::Biquad& q, float x)
{
    const float y = q.b0 * x + q.z1;
    q.z1 = q.b1 * x - q.a1 * y + q.z2;
    q.z2 = q.b2 * x - q.a2 * y;
    return y;
}

// Each call moves state toward x, leaving the fraction coef of the old gap. Coef 0 follows the
// input exactly, and coef 0.9 from state 1 toward x = 0 gives 0.9.
float step (trelm::OnePole& p, float x)
{
    p.state = (p.state - x) * p.coef + x;
    return p.state;
}

// Memoryless curve, used for the plain path and for the near-equal-input fallback of the
// anti-aliased path.
float shape (const trelm::SoftClipper& c, float x) { return c.norm * (cubicClip (c.drive * x + c.bias) - c.clipBias); }

// Anti-aliased path. Instead of the curve at x, it takes the curve's average over the segment from
// the previous input to x, minus that segment's linear average (p + x) / 2. It adds this residue
// to x, so the linear part of the signal passes undelayed.
float step (trelm::SoftClipper& c, float x)
{
    if (! c.antiAliased)
        return shape (c, x);
    float d;
    const float p = c.previousInput;
    // When the two inputs are within 1e-4 of each other, the averaged form would divide by a
    // near-zero span, so the curve is evaluated at the midpoint instead.
    if (std::fabs (x - p) < 0.0001f)
    {
        const float mid = (p + x) / 2.0f;
        d = shape (c, mid) - mid;
    }
    else
    {
        d = c.norm * (cubicClipMean (c.drive * p + c.bias, c.drive * x + c.bias) - c.clipBias) - (p + x) / 2.0f;
    }
    // previousInput must follow every anti-aliased call. Callers that skip the clipper set it
    // themselves, so the next segment starts from the right point.
    c.previousInput = x;
    return d + x;
}

// Runs the enabled sections in the order high-pass, bell, low-pass. A disabled section is skipped
// and its state is left as it was.
float filter (trelm::FilterCascade& f, float x)
{
    if (f.highPass.enabled)
        x = step (f.highPass, x);
    if (f.bell.enabled)
        x = step (f.bell, x);
    if (f.lowPass.enabled)
        x = step (f.lowPass, x);
    return x;
}

/** A channel state whose per-sample calls run the released code on its own fields. */
struct Channel : trelm::ChannelState
{
    // Sanitizes the input before it reaches the sidechain filters, and keeps the filtered value in
    // detector for the gain computer.
    float filterDetector (float in)
    {
        detector = filter (sidechain, sanitize (in));
        return detector;
    }

    // Runs the value stored as feedback by the latest applyGainAndColour call through the same
    // sidechain filters, so this detector sees the previous sample's colour-stage output.
    float filterFeedback()
    {
        detector = filter (sidechain, feedback);
        return detector;
    }

    // Static curve in decibels. It returns zero when settings.thd is set or the level is below the
    // knee, is quadratic across the knee, and blends the ratio from ratioLow to ratioHigh by a
    // smoothstep of over / ratioSpan. Feed-forward returns over·(1 - 1/ratio) and feedback returns
    // over·(ratio - 1); with over = 6 and ratio 4 these are 4.5 dB and 18 dB.
    float computeReduction (float x, bool feedForward) const
    {
        if (settings.thd)
            return 0.0f;
        float over = fastLevelDb (x) - thresholdDb;
        if (over <= -kneeDb / 2.0f)
            return 0.0f;
        // Inside the knee the overshoot becomes k²/(2·knee). This is 0 at the lower edge and
        // knee/2 at the upper one, so the curve meets the straight line; with a 6 dB knee, over =
        // 0 gives 0.75 dB.
        if (over < kneeDb / 2.0f)
        {
            const float k = over + kneeDb / 2.0f;
            over = k * k / (2.0f * kneeDb);
        }
        const float t = std::min (over / ratioSpan, 1.0f);
        const float ratio = ratioLow + (ratioHigh - ratioLow) * t * t * (3.0f - 2.0f * t);
        return feedForward ? over * (1.0f - 1.0f / ratio) : over * (ratio - 1.0f);
    }

    // Per-sample signal path: smooth the gains, saturate the low band, subtract dcIn's response,
    // and apply the smoothed reduction. It then adds the density and THD colour, and finally runs
    // the output clip, air, second low-band saturation and dcOut stages before the output gain.
    float applyGainAndColour (float x, float target)
    {
        x = sanitize (x);
        // The three parameters share smoothCoef, so each moves the same fraction of its remaining
        // distance on every sample.
        inputGain = (inputGain - inputGainTarget) * smoothCoef + inputGainTarget;
        outputGain = (outputGain - outputGainTarget) * smoothCoef + outputGainTarget;
        thdAmount = (thdAmount - thdTarget) * smoothCoef + thdTarget;

        const float u = inputGain * x;
        const float l = step (lowBand1, u);
        // Only the clipped residue of lowBand1's output is added, scaled by lowDrive, so the rest
        // of the signal stays linear.
        const float v = u + lowDrive * (cubicClip (l) - l);
        const float d = step (dcIn, v);

        // attackCoef is used while the target reduction is above the current one, and releaseCoef
        // while the reduction falls back.
        const float c = target > grDb ? attackCoef : releaseCoef;
        grDb = (grDb - target) * c + target;
        // fastExp2 of a negative multiple of grDb turns the reduction into a linear gain, which is
        // 1 at 0 dB and smaller for any positive grDb.
        const float r = fastExp2 (-grDb * 0.1660964f) * (v - d);

        // The colour amount grows with the reduction up to 0.25·colourTrim, reached at 18 dB. For
        // example, grDb = 9 with colourTrim 1 gives 0.125.
        const float amount = std::min (grDb * 0.055555556f, 1.0f) * 0.25f * colourTrim;
        float y;
        if (amount > 0.0001f)
        {
            const float w = step (densityClipper, 2.0f * r * (2.0f * amount + 1.0f));
            y = w * amount * 0.5f / (2.0f * amount + 1.0f) + (1.0f - amount) * r;
        }
        else
        {
            y = r;
            // With the colour bypassed, the clipper still gets 2r as its previous input, the value
            // it would see at an amount near zero, so switching back on does not start from a
            // stale segment.
            densityClipper.previousInput = 2.0f * r;
        }
        // Only the clipped residue is added, rescaled by 1/0.57 and weighted by the smoothed THD
        // amount. The bypass branch keeps the clipper's previous input current in the same way as
        // the density clipper.
        if (thdAmount > 0.0001f)
            y = y + thdAmount * colourTrim * (step (thdClipper, 0.57f * r) / 0.57f - r);
        else
            thdClipper.previousInput = 0.57f * r;
        // The feedback detector reads y as it is before the output clip and the stages after it.
        feedback = y;

        const float o = step (outputClipper, y / 0.9f) * 0.9f;
        const float g = step (air, o);
        const float m = step (lowBand2, g);
        const float q = g + 0.1f * (cubicClip (m) - m);
        const float e = step (dcOut, q);
        return (q - e) * outputGain;
    }
};

struct Stage
{
    std::array<Channel, 2> channels;

    // For each channel, the rate is set first, then the channel's current settings are applied
    // again, and anti-aliasing is switched on only when the stage runs oversampled.
    void prepareRate (float rate, bool oversampled)
    {
        for (auto& c : channels)
        {
            c.prepareRate (rate);
            c.configure (c.settings);
            c.setAntiAliased (oversampled);
        }
    }
};
} // namespace released

//==============================================================================
enum class Options { plain, filtersAndCeiling, keyAndCeiling, thdFiltersCeilingDelta };

struct OutputCase
{
    int stereoMode; // 0 Link, 1 L/R, 2 M/S, 3 Series
    // Oversampling exponent: 0, 1 and 2 mean 1x, 2x and 4x, as nameOf prints with 1 << os.
    int os;
    bool heavy;
    Options options;
    bool wide; // the lane loops' build for wider instruction sets, else the baseline build
};

// Builds names such as Link_2x_heavy_plain_wide from letters, digits and underscores only, which
// gtest requires of generated parameter names.
std::string nameOf (const OutputCase& c)
{
    const char* modes[] = { "Link", "LR", "MS", "Series" };
    const char* options[] = { "plain", "filters_ceiling", "key_ceiling", "thd_filters_ceiling_delta" };
    return std::string (modes[c.stereoMode]) + "_" + std::to_string (1 << c.os) + "x_" + (c.heavy ? "heavy_" : "light_")
           + options[(int) c.options] + (c.wide ? "_wide" : "_baseline");
}

// Lets gtest show a case by its name in failure messages.
void PrintTo (const OutputCase& c, std::ostream* os) { *os << nameOf (c); }

// Heavy cases drive both sets at input 21, with set 1 also at inHigh; light cases use 15. The
// sidechain filters come only with the filter options, the ceiling with every option but plain,
// and the external key only with keyAndCeiling. The last option adds set 2's THD, delta and an 80
// % mix for set 1.
trelm::EngineSettings settingsFor (const OutputCase& c)
{
    trelm::EngineSettings s;
    s.link = c.stereoMode == 0 || c.stereoMode == 3;
    s.midSide = c.stereoMode == 2;
    s.series = c.stereoMode == 3;
    s.os = c.os;
    s.osOffline = 0;
    s.setA.input = c.heavy ? 21 : 15;
    s.setA.inHigh = c.heavy;
    s.setB.input = c.heavy ? 21 : 15;
    s.setB.mode = 1;
    s.setA.attack = 1;
    s.setA.release = 3;
    const bool filters = c.options == Options::filtersAndCeiling || c.options == Options::thdFiltersCeilingDelta;
    if (filters)
    {
        s.setA.scHpf = 4;
        s.setA.scBell = 2;
        s.setA.scLpf = 2;
        s.setB.scHpf = 6;
        s.setB.scBell = 3;
        s.setB.scLpf = 1;
    }
    s.ceiling = c.options != Options::plain;
    s.scExt = c.options == Options::keyAndCeiling;
    if (c.options == Options::thdFiltersCeilingDelta)
    {
        s.setB.thd = true;
        s.delta = true;
        s.mixA = 0.8f;
    }
    return s;
}

class EngineOutput : public ::testing::TestWithParam<OutputCase>
{
};

// Programme-like material whose level swells through the threshold, so the gain computer walks its
// knee, and the feedback loop (which amplifies rounding) works hard in the heavy cases.
TEST_P (EngineOutput, StaysWithinRoundingOfTheReleasedSound)
{
    const auto& c = GetParam();
    // Wide cases are skipped, not failed, on CPUs that cannot run the wider loops. The ASSERT
    // below then makes sure the engine really switched.
    if (c.wide && ! trelm::LimiterEngine::cpuRunsWideLoops())
        GTEST_SKIP() << "this CPU runs the baseline build only";
    // 12 blocks of 512 give 6144 samples, 0.128 s at 48 kHz.
    constexpr int block = 512, numBlocks = 12, length = block * numBlocks;
    const auto s = settingsFor (c);
    trelm::LimiterEngine engine;
    engine.setWideLoops (c.wide);
    ASSERT_EQ (engine.usesWideLoops(), c.wide);
    trelm::test::ReferenceEngine<released::Stage> reference;
    engine.prepare (48000.0, block, s, false);
    reference.prepare (48000.0, block, s, false);

    auto input = trelm::test::noise (2, length, 0.3f, 3);
    const auto tone = trelm::test::sine (2, length, 110.0, 0.6f, 48000.0, true);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            // The swell rides between 0.2 and 1.0. |sin(i·0.0009)| repeats every π/0.0009 ≈ 3491
            // samples, so the run covers about 1.76 swells.
            const float swell = 0.2f + 0.8f * (float) std::abs (std::sin (i * 0.0009));
            input.setSample (ch, i, swell * (input.getSample (ch, i) + tone.getSample (ch, i)));
        }
    const auto key = trelm::test::noise (2, length, 0.7f, 11);

    double squares = 0.0;
    float largest = 0.0f;
    for (int b = 0; b < numBlocks; ++b)
    {
        // Each block gives the engine and the reference identical copies of the same slice; the
        // key buffer is shared between them.
        juce::AudioBuffer<float> a (2, block), r (2, block), k (2, block);
        for (int ch = 0; ch < 2; ++ch)
        {
            a.copyFrom (ch, 0, input, ch, b * block, block);
            r.copyFrom (ch, 0, input, ch, b * block, block);
            k.copyFrom (ch, 0, key, ch, b * block, block);
        }
        // Both sides are configured before every block with the same settings, so settings
        // handling runs the same way on each.
        engine.configure (s, false);
        reference.configure (s, false);
        engine.process (a, 2, &k);
        reference.process (r, 2, &k);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const float d = a.getSample (ch, i) - r.getSample (ch, i);
                squares += (double) d * d;
                largest = std::max (largest, std::abs (d));
            }
    }
    // Mean square over both channels and every sample, in decibels. The 1e-30 floor turns a zero
    // difference into -300 dB rather than -infinity, and the -100 dB limit allows an RMS
    // difference of at most 1e-5.
    const double rmsDb = 10.0 * std::log10 (squares / (2.0 * length) + 1e-30);
    std::printf ("%-40s RMS difference %7.1f dBFS, largest %.2e\n", nameOf (c).c_str(), rmsDb, (double) largest);
    EXPECT_LE (rmsDb, -100.0);
    EXPECT_LE (largest, 1e-4f);
    // Set 1 must have reduced by more than 1 dB, so no case can pass by leaving the signal
    // untouched.
    EXPECT_GT (engine.meters[0].grDb.load(), 1.0f) << "the case does reduce";
}

// 4 modes × 3 oversampling factors × 2 drive levels × 4 option sets × 2 builds give 192 cases.
std::vector<OutputCase> outputCases()
{
    std::vector<OutputCase> cases;
    for (int mode = 0; mode < 4; ++mode)
        for (int os = 0; os < 3; ++os)
            for (bool heavy : { false, true })
                for (auto options : { Options::plain, Options::filtersAndCeiling, Options::keyAndCeiling,
                                      Options::thdFiltersCeilingDelta })
                    for (bool wide : { false, true })
                        cases.push_back ({ mode, os, heavy, options, wide });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Matrix, EngineOutput, ::testing::ValuesIn (outputCases()),
                          [] (const auto& p) { return nameOf (p.param); });

} // namespace
