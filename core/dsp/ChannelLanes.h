#pragma once

#include "core/dsp/ChannelState.h"
#include "core/dsp/Float4.h"

namespace trelm
{

/** Two ChannelStates stepped together in SIMD lanes, bit-identical to stepping each on its own.

    Layout: every Float4 holds (state 0, state 1, state 1, state 0); only lanes 0 and 1 matter to
    callers (make inputs with Float4::mirrored, read outputs with lane0()/lane1()). The two states
    may belong to any stages, e.g. stage 1's left and stage 2's right in the linked modes.

    Use per block: load() after the states were configured, any number of per-sample steps, then
    store(). Between load and store the ChannelStates themselves must not be touched. Both states
    are expected to share the anti-aliasing choice (the engine sets it per oversampling factor);
    mixed choices still compute correctly, only slower. */
class ChannelLanes
{
public:
    /** Takes parameters and state of a (lane 0) and b (lane 1). With b null, lane 1 runs a throw-away
        copy of a and store() writes back a alone. */
    void load (ChannelState& a, ChannelState* b) noexcept;

    /** Writes the lanes' state back into the states given to load(). */
    void store() noexcept;

    /** The feedback values (each state's previous output of applyGainAndColour). */
    Float4 feedback() const noexcept { return feedback_; }
    /** The last filtered detector samples. */
    Float4 detector() const noexcept { return detector_; }
    /** The smoothed gain reductions in dB. */
    Float4 grDb() const noexcept { return grDb_; }

    /** ChannelState::filterDetector for both lanes. */
    Float4 filterDetector (Float4 in) noexcept
    {
        Float4 x = sanitize (in);
        x = scHighPass.processIfOn (x);
        x = scBell.processIfOn (x);
        x = scLowPass.processIfOn (x);
        detector_ = x;
        return x;
    }

    /** ChannelState::computeReduction, lane k using the parameters of state (0, 1, 1, 0)[k]. */
    Float4 computeReduction (Float4 x, bool feedForward) const noexcept
    {
        Float4 over = fastLevelDb (x) - thresholdDb;
        const Float4 none = (over <= -halfKnee) | thdMode;
        const Float4 k = over + halfKnee;
        over = select (over < halfKnee, k * k / twoKnee, over);
        const Float4 t = min (over / ratioSpan, Float4 (1.0f));
        const Float4 ratio = ratioLow + ratioRange * t * t * (Float4 (3.0f) - Float4 (2.0f) * t);
        const Float4 r = feedForward ? over * (Float4 (1.0f) - Float4 (1.0f) / ratio) : over * (ratio - Float4 (1.0f));
        return select (none, Float4 (0.0f), r);
    }

    /** Both lanes' targets raised to the larger of the two (the shared reduction of the Series mode). */
    Float4 sharedTargets (Float4 detector, bool feedForward) const noexcept
    {
        const Float4 r = computeReduction (mirrorPair (detector), feedForward);
        return max (r, swapHalves (r));
    }

    /** The linked mode's targets with lane 0 = stage 1 left, lane 1 = stage 2 right: lane 0 takes the
        larger of its own and lane 1's reduction on lane 1's previous detector sample (before this
        sample's filterDetector); lane 1 the larger of its own and lane 0's on its current one. */
    Float4 crossLinkedTargets (Float4 detector, Float4 previousDetector, bool feedForward) const noexcept
    {
        const Float4 r = computeReduction (crossLink (detector, previousDetector), feedForward);
        return max (r, swapHalves (r));
    }

    /** ChannelState::applyGainAndColour for both lanes. */
    Float4 applyGainAndColour (Float4 x, Float4 target) noexcept
    {
        x = sanitize (x);

        inputGain = (inputGain - inputGainTarget) * smoothCoef + inputGainTarget;
        outputGain = (outputGain - outputGainTarget) * smoothCoef + outputGainTarget;
        thdAmount = (thdAmount - thdTarget) * smoothCoef + thdTarget;

        const Float4 u = inputGain * x;
        const Float4 l = lowBand1.process (u);
        const Float4 v = u + lowDrive * (cubicClip (l) - l);
        const Float4 d = dcIn.process (v);

        const Float4 c = select (target > grDb_, attackCoef, releaseCoef);
        grDb_ = (grDb_ - target) * c + target;

        const Float4 gain = fastExp2 (-grDb_ * Float4 (0.1660964f));
        const Float4 r = gain * (v - d);

        const Float4 amount = min (grDb_ * Float4 (0.055555556f), Float4 (1.0f)) * Float4 (0.25f) * colourTrim;
        const Float4 densityOn = amount > Float4 (0.0001f);
        const Float4 twoAmountPlusOne = Float4 (2.0f) * amount + Float4 (1.0f);
        const Float4 twoR = Float4 (2.0f) * r;
        const Float4 thdOnNow = thdAmount > Float4 (0.0001f);

        // Density and THD clippers share one pass: lanes (density 0, density 1, THD 1, THD 0).
        const Float4 colourIn = joinMirrored (select (densityOn, twoR * twoAmountPlusOne, twoR), Float4 (0.57f) * r);
        const Float4 colourOut = colourClippers.process (colourIn, joinMirrored (densityOn, thdOnNow));

        const Float4 dense = colourOut * amount * Float4 (0.5f) / twoAmountPlusOne + (Float4 (1.0f) - amount) * r;
        Float4 y = select (densityOn, dense, r);
        const Float4 saturated = y + thdAmount * colourTrim * (reverse (colourOut) / Float4 (0.57f) - r);
        y = select (thdOnNow, saturated, y);

        feedback_ = y;

        const Float4 o = outputClipper.process (y / Float4 (0.9f), allLanes()) * Float4 (0.9f);
        const Float4 g = air.process (o);
        const Float4 m = lowBand2.process (g);
        const Float4 q = g + Float4 (0.1f) * (cubicClip (m) - m);
        const Float4 e = dcOut.process (q);
        return (q - e) * outputGain;
    }

    //==============================================================================
    // Lane-wise forms of the scalar kernels (same operations, same order).
    static Float4 sanitize (Float4 x) noexcept;
    static Float4 cubicClip (Float4 u) noexcept;
    static Float4 cubicClipMean (Float4 u0, Float4 u1) noexcept;
    static Float4 fastLevelDb (Float4 x) noexcept;
    static Float4 fastExp2 (Float4 o) noexcept;

private:
    static Float4 allLanes() noexcept { return Float4 (0.0f) <= Float4 (0.0f); }

    struct OnePoleLanes
    {
        Float4 coef, state;
        Float4 process (Float4 x) noexcept
        {
            state = (state - x) * coef + x;
            return state;
        }
    };

    struct BiquadLanes
    {
        Float4 b0, b1, b2, a1, a2, z1, z2, on;
        Float4 process (Float4 x) noexcept
        {
            const Float4 y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
        /** A lane whose filter is off passes x and keeps its state. */
        Float4 processIfOn (Float4 x) noexcept
        {
            const Float4 y = b0 * x + z1;
            z1 = select (on, b1 * x - a1 * y + z2, z1);
            z2 = select (on, b2 * x - a2 * y, z2);
            return select (on, y, x);
        }
    };

    struct ClipperLanes
    {
        Float4 drive, bias, norm, clipBias, previousInput, antiAliased;
        bool allAntiAliased = true;

        Float4 shape (Float4 x) const noexcept { return norm * (cubicClip (drive * x + bias) - clipBias); }

        /** SoftClipper::process in the active lanes, SoftClipper::follow in the others. */
        Float4 process (Float4 x, Float4 active) noexcept
        {
            const Float4 mid = (previousInput + x) / Float4 (2.0f);
            const Float4 overStep = norm * (cubicClipMean (drive * previousInput + bias, drive * x + bias) - clipBias) - mid;
            const Float4 deviation = select (abs (x - previousInput) < Float4 (0.0001f), shape (mid) - mid, overStep);
            if (allAntiAliased)
            {
                previousInput = x;
                return deviation + x;
            }
            previousInput = select (select (active, antiAliased, allLanes()), x, previousInput);
            return select (antiAliased, deviation + x, shape (x));
        }
    };

    ChannelState* stateA = nullptr;
    ChannelState* stateB = nullptr;

    Float4 smoothCoef, attackCoef, releaseCoef;
    Float4 ratioLow, ratioRange, ratioSpan, halfKnee, twoKnee, thresholdDb, thdMode;
    Float4 colourTrim, lowDrive;
    Float4 inputGainTarget, outputGainTarget, thdTarget, inputGain, outputGain, thdAmount;
    Float4 grDb_, feedback_, detector_;
    OnePoleLanes lowBand1, lowBand2, dcIn, dcOut;
    BiquadLanes scHighPass, scBell, scLowPass, air;
    ClipperLanes colourClippers, outputClipper;
};

} // namespace trelm
