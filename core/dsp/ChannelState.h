#pragma once

#include "core/dsp/Biquad.h"
#include "core/dsp/DspMath.h"
#include "core/dsp/EngineSettings.h"
#include "core/dsp/FilterCascade.h"
#include "core/dsp/OnePole.h"
#include "core/dsp/SoftClipper.h"

#include <algorithm>

namespace trelm
{

/** One compressor channel of one stage: a feedback compressor with input drive, four saturation
    stages, an air filter and an output trim. Audio thread only; nothing here allocates.

    Lifecycle: prepareRate() at preparation and on every oversampling change (clears all state),
    then configure() with fresh settings every block (never clears state). Per sample the engine
    filters a detector sample, asks computeReduction() for a target and calls applyGainAndColour().
    For several channels at once see ChannelLanes, which gives bit-identical results. */
struct ChannelState
{
    SetSettings settings;                  // last configured
    float sampleRate = 48000.0f;           // host rate x oversampling factor
    float smoothCoef = 0.0f;               // 20 ms smoother of input, output and THD amounts
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    float ratioLow = 24.0f, ratioHigh = 40.0f, ratioSpan = 8.0f, kneeDb = 6.0f;
    float thresholdDb = -14.0f;
    float colourTrim = 1.0f;
    FilterCascade sidechain;               // high-pass, bell (enabled = bell on), low-pass
    float lowDrive = 0.15f;                // input low-band saturation: 0.3 with Input Gain High
    float inputGainTarget = 1.0f, outputGainTarget = 1.0f, thdTarget = 0.0f;
    float inputGain = 1.0f, outputGain = 1.0f, thdAmount = 0.0f;
    float grDb = 0.0f;                     // smoothed gain reduction in dB (0 or more)
    float feedback = 0.0f;                 // compressed signal of the previous sample
    float detector = 0.0f;                 // last filtered detector sample
    bool initialised = false;              // smoothed values have been set once
    OnePole lowBand1;                      // 120 Hz, on the drive input
    OnePole lowBand2;                      // 90 Hz, on the output
    OnePole dcIn, dcOut;                   // 3 Hz, removed after the drive and at the output
    Biquad air;                            // high shelf-like peak of the THD sound
    SoftClipper densityClipper, thdClipper, outputClipper;

    /** Sets the rate and clears every filter, envelope and clipper state. Follow with configure(). */
    void prepareRate (float rate) noexcept;

    /** Recomputes coefficients and targets from s; never resets state. The transcendental designs
        are skipped when their inputs are unchanged since the last call (same results). Out-of-range
        steps and choices are treated as the nearest valid one. */
    void configure (const SetSettings& s) noexcept;

    /** Turns the anti-aliasing of all three clippers on (oversampled) or off (1x). */
    void setAntiAliased (bool on) noexcept
    {
        densityClipper.antiAliased = thdClipper.antiAliased = outputClipper.antiAliased = on;
    }

    /** Runs an external key sample through the sidechain filters and keeps it as detector.
        Non-finite or absurd input is sanitised first. */
    float filterDetector (float in) noexcept
    {
        detector = sidechain.process (sanitizeSample (in));
        return detector;
    }

    /** The feedback design's detector: the previous output through the sidechain filters. */
    float filterFeedback() noexcept
    {
        detector = sidechain.process (feedback);
        return detector;
    }

    /** Target gain reduction in dB (0 or more) for a detector sample; changes nothing.
        feedForward selects the external-sidechain law over (1 - 1/ratio). */
    float computeReduction (float x, bool feedForward) const noexcept
    {
        if (settings.thd)
            return 0.0f;
        float over = fastLevelDb (x) - thresholdDb;
        if (over <= -kneeDb / 2.0f)
            return 0.0f;
        if (over < kneeDb / 2.0f)
        {
            const float k = over + kneeDb / 2.0f;
            over = k * k / (2.0f * kneeDb);
        }
        const float t = std::min (over / ratioSpan, 1.0f);
        const float ratio = ratioLow + (ratioHigh - ratioLow) * t * t * (3.0f - 2.0f * t);
        return feedForward ? over * (1.0f - 1.0f / ratio) : over * (ratio - 1.0f);
    }

    /** Advances every smoother, filter and clipper by one sample and returns the stage's output.
        Updates grDb and feedback. Non-finite or absurd input is sanitised first. */
    float applyGainAndColour (float x, float target) noexcept
    {
        x = sanitizeSample (x);

        inputGain = (inputGain - inputGainTarget) * smoothCoef + inputGainTarget;
        outputGain = (outputGain - outputGainTarget) * smoothCoef + outputGainTarget;
        thdAmount = (thdAmount - thdTarget) * smoothCoef + thdTarget;

        const float u = inputGain * x;
        const float l = lowBand1.process (u);
        const float v = u + lowDrive * (cubicClip (l) - l);
        const float d = dcIn.process (v);

        const float c = target > grDb ? attackCoef : releaseCoef;
        grDb = (grDb - target) * c + target;

        const float gain = fastExp2 (-grDb * 0.1660964f);
        const float r = gain * (v - d);

        const float amount = std::min (grDb * 0.055555556f, 1.0f) * 0.25f * colourTrim;
        float y;
        if (amount > 0.0001f)
        {
            const float w = densityClipper.process (2.0f * r * (2.0f * amount + 1.0f));
            y = w * amount * 0.5f / (2.0f * amount + 1.0f) + (1.0f - amount) * r;
        }
        else
        {
            y = r;
            densityClipper.follow (2.0f * r);
        }

        if (thdAmount > 0.0001f)
            y = y + thdAmount * colourTrim * (thdClipper.process (0.57f * r) / 0.57f - r);
        else
            thdClipper.follow (0.57f * r);

        feedback = y;

        const float o = outputClipper.process (y / 0.9f) * 0.9f;
        const float g = air.process (o);
        const float m = lowBand2.process (g);
        const float q = g + 0.1f * (cubicClip (m) - m);
        const float e = dcOut.process (q);
        return (q - e) * outputGain;
    }

private:
    // Inputs of the last designs, so configure() can skip the transcendental work when they repeat.
    struct DesignKey
    {
        float rate = -1.0f;
        int32_t mode = -1, attack = -1, release = -1;
        float syncedReleaseMs = 0.0f, attackTrim = 0.0f, releaseTrim = 0.0f;
        int32_t scHpf = -1, scBell = -1, scLpf = -1;
        bool thd = false;
        int32_t driveDb = 0x7fffffff;
        float output = 0.0f;
        bool envelopeValid = false, filtersValid = false, gainsValid = false;
    };
    DesignKey designed;
};

} // namespace trelm
