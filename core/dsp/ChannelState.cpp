/*
 * Turns a stage's settings into the coefficients and targets that ChannelState's per-sample
 * methods read. prepareRate stores the rate, sets the one-pole poles, sets up the three clippers
 * and zeroes every filter, envelope and clipper state. It also marks the envelope and filter
 * designs stale, so the next configure redesigns them. configure clamps each step into its table's
 * range, looks up the mode row and timing tables, and reruns exp or pow only when the inputs
 * recorded in designed have changed. The smoothed gains jump to their targets on the first
 * configure after prepareRate and glide after that.
 */
#include "core/dsp/ChannelState.h"

#include <cmath>

namespace trelm
{

namespace
{
constexpr float twoPi = 6.2831855f;

struct ModeRow
{
    float ratioLow, ratioHigh, ratioSpan, kneeDb;
};

// Indexed by the clamped mode 0..3. computeReduction eases the ratio from ratioLow to ratioHigh
// over ratioSpan dB of overshoot past the soft knee of kneeDb.
constexpr ModeRow modeRows[4] = { { 1.5f, 1.5f, 12.0f, 14.0f },
                                  { 2.0f, 8.0f, 14.0f, 10.0f },
                                  { 2.0f, 8.0f, 14.0f, 8.0f },
                                  { 24.0f, 40.0f, 8.0f, 6.0f } };

// The attack time in ms is base x factor x attackTrim. For example, mode 3 step 1 gives 5 x 6.994,
// about 35 ms.
constexpr float attackBaseMs[4][11] = {
    { 28, 47, 68, 100, 125, 210, 285, 350, 425, 495, 570 },
    { 28, 47, 68, 100, 125, 210, 285, 350, 425, 495, 570 },
    { 10, 16, 24, 36, 50, 75, 100, 125, 150, 175, 200 },
    { 5, 8, 12, 18, 25, 37, 50, 62, 75, 87, 100 },
};

constexpr float attackFactor[4][11] = {
    { 0.673f, 0.701f, 0.722f, 0.746f, 0.764f, 0.839f, 0.937f, 1.061f, 1.287f, 1.661f, 2.566f },
    { 2.115f, 2.238f, 2.335f, 2.46f, 2.558f, 2.967f, 3.494f, 4.144f, 5.306f, 7.132f, 11.57f },
    { 1.945f, 2.155f, 2.314f, 2.47f, 2.605f, 2.802f, 2.975f, 3.138f, 3.296f, 3.461f, 3.648f },
    { 6.994f, 9.036f, 10.572f, 12.023f, 13.227f, 14.83f, 16.219f, 17.346f, 18.567f, 19.408f, 20.44f },
};

// Twenty-one release steps per mode. A positive syncedReleaseMs replaces the table value.
constexpr float releaseMs[4][21] = {
    { 60, 125, 250, 375, 425, 545, 700, 850, 1000, 1200, 1600, 2000, 2250, 2500, 2800, 3500, 4250, 5000, 7100, 8500, 10000 },
    { 60, 125, 250, 375, 425, 545, 700, 850, 1000, 1200, 1600, 2000, 2250, 2500, 2800, 3500, 4250, 5000, 7100, 8500, 10000 },
    { 20, 50, 100, 130, 150, 200, 250, 300, 400, 500, 600, 700, 800, 900, 1000, 1250, 1500, 2000, 2500, 3000, 4000 },
    { 10, 25, 50, 65, 75, 100, 125, 150, 200, 250, 300, 350, 400, 450, 500, 625, 750, 1000, 1250, 1500, 2000 },
};

// Index 0 holds 0 Hz. For the bell, 0 leaves the filter disabled.
constexpr float highPassHz[8] = { 0, 20, 30, 50, 90, 150, 300, 500 };
constexpr float bellHz[5] = { 0, 1000, 2000, 4000, 8000 };
constexpr float lowPassHz[4] = { 0, 12000, 8000, 4000 };

// The coefficient of a one-pole at hz. For example, 3 Hz at 48000 gives exp(-0.000393), about
// 0.99961.
float poleAt (float hz, float rate) noexcept
{
    return std::exp (-twoPi * hz / rate);
}

} // namespace

void ChannelState::prepareRate (float rate) noexcept
{
    sampleRate = rate;
    // A 20 ms time constant in samples. At 48000 that is exp(-1/960), about 0.99896.
    smoothCoef = std::exp (-1.0f / (rate * 0.02f));
    lowBand1.coef = poleAt (120.0f, rate);
    lowBand2.coef = poleAt (90.0f, rate);
    dcIn.coef = poleAt (3.0f, rate);
    dcOut.coef = poleAt (3.0f, rate);

    densityClipper.setup (1.0f, 0.0f);
    thdClipper.setup (1.0f, 0.0f);
    outputClipper.setup (0.1f, 0.12f);
    densityClipper.follow (0.0f);
    thdClipper.follow (0.0f);
    outputClipper.follow (0.0f);

    lowBand1.state = lowBand2.state = dcIn.state = dcOut.state = 0.0f;
    sidechain.reset();
    air.reset();
    grDb = 0.0f;
    feedback = 0.0f;
    detector = 0.0f;
    inputGain = inputGainTarget;
    outputGain = outputGainTarget;
    thdAmount = thdTarget;
    initialised = false;

    // Coefficients depend on the rate, so both designs are redone. gainsValid stays set because
    // the gain targets do not use the rate.
    designed.envelopeValid = designed.filtersValid = false;
}

void ChannelState::configure (const SetSettings& s) noexcept
{
    settings = s;
    const int32_t g = std::clamp (s.mode, 0, 3);
    const int32_t a = std::clamp (s.attack, 1, 11) - 1;
    const int32_t r = std::clamp (s.release, 1, 21) - 1;

    // Skipping the exp calls when every input matches keeps results identical, because the same
    // inputs give the same coefficients.
    const bool envelopeSame = designed.envelopeValid && designed.rate == sampleRate && designed.mode == g
                              && designed.attack == a && designed.release == r
                              && designed.syncedReleaseMs == s.syncedReleaseMs
                              && designed.attackTrim == s.attackTrim && designed.releaseTrim == s.releaseTrim;
    if (! envelopeSame)
    {
        // The per-sample decay for a time constant of the given milliseconds at sampleRate.
        attackCoef = std::exp (-1.0f / (attackFactor[g][a] * attackBaseMs[g][a] * s.attackTrim * 0.001f * sampleRate));
        const float releaseTime = s.syncedReleaseMs > 0.0f ? s.syncedReleaseMs : releaseMs[g][r];
        releaseCoef = std::exp (-1.0f / (releaseTime * s.releaseTrim * 0.001f * sampleRate));
        designed.mode = g;
        designed.attack = a;
        designed.release = r;
        designed.syncedReleaseMs = s.syncedReleaseMs;
        designed.attackTrim = s.attackTrim;
        designed.releaseTrim = s.releaseTrim;
        designed.envelopeValid = true;
    }

    ratioLow = modeRows[g].ratioLow;
    ratioHigh = modeRows[g].ratioHigh;
    ratioSpan = modeRows[g].ratioSpan;
    kneeDb = modeRows[g].kneeDb;
    thresholdDb = s.thresholdOffset - 14.0f;
    colourTrim = s.colourTrim;

    const int32_t hp = std::clamp (s.scHpf, 0, 7);
    const int32_t bell = std::clamp (s.scBell, 0, 4);
    const int32_t lp = std::clamp (s.scLpf, 0, 3);
    const bool filtersSame = designed.filtersValid && designed.rate == sampleRate && designed.scHpf == hp
                             && designed.scBell == bell && designed.scLpf == lp && designed.thd == s.thd;
    if (! filtersSame)
    {
        sidechain.highPass.setPass (highPassHz[hp], sampleRate, false);
        const float f = bellHz[bell];
        // The bell is enabled only below 0.45 of the rate. For example, 8000 Hz needs a rate above
        // about 17778 Hz.
        sidechain.bell.enabled = f > 0.0f && f < sampleRate * 0.45f;
        if (sidechain.bell.enabled)
            sidechain.bell.setPeaking (f, 1.0f, 6.0f, sampleRate);
        sidechain.lowPass.setPass (lowPassHz[lp], sampleRate, true);
        // The air peak sits at 9000 Hz or 0.4 of the rate, whichever is lower. It has 0 dB gain
        // unless THD is on.
        air.setPeaking (std::min (sampleRate * 0.4f, 9000.0f), 0.7f, s.thd ? 1.5f : 0.0f, sampleRate);
        designed.scHpf = hp;
        designed.scBell = bell;
        designed.scLpf = lp;
        designed.thd = s.thd;
        designed.filtersValid = true;
    }
    // Recorded only after both comparisons, since each of them checks the stored rate.
    designed.rate = sampleRate;

    // Input steps outside 1..21 count as the nearest valid step, like every other step.
    const int32_t driveDb = (std::clamp (s.input, 1, 21) - 13) * 2 + (s.inHigh ? 12 : 0);
    // Step 13 is 0 dB. For example, step 21 with inHigh gives 16 + 12 = 28 dB, a gain of about
    // 25.1.
    if (! designed.gainsValid || designed.driveDb != driveDb)
    {
        inputGainTarget = std::pow (10.0f, static_cast<float> (driveDb) / 20.0f);
        designed.driveDb = driveDb;
    }
    if (! designed.gainsValid || designed.output != s.output)
    {
        outputGainTarget = std::pow (10.0f, s.output / 20.0f);
        designed.output = s.output;
    }
    designed.gainsValid = true;
    thdTarget = s.thd ? 1.0f : 0.0f;
    lowDrive = s.inHigh ? 0.3f : 0.15f;

    // After prepareRate the smoothed values start at their targets, with no ramp from stale
    // values.
    if (! initialised)
    {
        inputGain = inputGainTarget;
        outputGain = outputGainTarget;
        thdAmount = thdTarget;
        initialised = true;
    }
}

} // namespace trelm
