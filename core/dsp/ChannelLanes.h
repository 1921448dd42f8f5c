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

    /** ChannelState::filterDetector (an external key) for both lanes. */
    Float4 filterDetector (Float4 in) noexcept
    {
        detector_ = sidechain (sanitize (in));
        return detector_;
    }

    /** ChannelState::filterFeedback for both lanes. */
    Float4 filterFeedback() noexcept
    {
        detector_ = sidechain (feedback_);
        return detector_;
    }

    /** ChannelState::computeReduction, lane k using the parameters of state (0, 1, 1, 0)[k]. */
    Float4 computeReduction (Float4 x, bool feedForward) const noexcept
    {
        // The scalar code's branches become lane selects; work no lane needs is skipped.
        Float4 over = fastLevelDb (x) - thresholdDb;
        const Float4 none = (over <= -halfKnee) | thdMode;
        const int noneBits = none.bits();
        if (noneBits == 0xf)
            return Float4 (0.0f);
        const Float4 inKnee = over < halfKnee;
        if (inKnee.bits() != 0)
        {
            const Float4 k = over + halfKnee;
            over = select (inKnee, k * k / twoKnee, over);
        }
        const Float4 t = min (over / ratioSpan, Float4 (1.0f));
        const Float4 ratio = ratioLow + ratioRange * t * t * (Float4 (3.0f) - Float4 (2.0f) * t);
        const Float4 r = feedForward ? over * (Float4 (1.0f) - Float4 (1.0f) / ratio) : over * (ratio - Float4 (1.0f));
        return noneBits != 0 ? select (none, Float4 (0.0f), r) : r;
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

        // fastExp2 (-0) is exactly 1: skip it while nothing is reduced.
        const Float4 gain = (grDb_ == Float4 (0.0f)).bits() == 0xf ? Float4 (1.0f) : fastExp2 (-grDb_ * Float4 (0.1660964f));
        const Float4 r = gain * (v - d);

        const Float4 amount = min (grDb_ * Float4 (0.055555556f), Float4 (1.0f)) * Float4 (0.25f) * colourTrim;
        const Float4 densityOn = amount > Float4 (0.0001f);
        const Float4 twoAmountPlusOne = Float4 (2.0f) * amount + Float4 (1.0f);
        const Float4 twoR = Float4 (2.0f) * r;
        const Float4 thdOnNow = thdAmount > Float4 (0.0001f);

        // Density and THD clippers share one pass: lanes (density 0, density 1, THD 1, THD 0).
        const Float4 colourIn = joinMirrored (select (densityOn, twoR * twoAmountPlusOne, twoR), Float4 (0.57f) * r);
        const Float4 colourOn = joinMirrored (densityOn, thdOnNow);
        Float4 y = r;
        if (colourOn.bits() == 0)
        {
            colourClippers.previousInput = colourIn; // all four only follow
        }
        else
        {
            const Float4 colourOut = colourClippers.process (colourIn, colourOn);
            const Float4 dense = colourOut * amount * Float4 (0.5f) / twoAmountPlusOne + (Float4 (1.0f) - amount) * r;
            y = select (densityOn, dense, r);
            const Float4 saturated = y + thdAmount * colourTrim * (reverse (colourOut) / Float4 (0.57f) - r);
            y = select (thdOnNow, saturated, y);
        }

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
        int onBits = 0; // on.bits(), so uniform cases need no selects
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
            if (onBits == 0)
                return x;
            if (onBits == 0xf)
                return process (x);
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
            const Float4 small = abs (x - previousInput) < Float4 (0.0001f);
            const int smallBits = small.bits();
            Float4 deviation;
            if (smallBits != 0xf)
                deviation = norm * (cubicClipMean (drive * previousInput + bias, drive * x + bias) - clipBias) - mid;
            if (smallBits != 0)
                deviation = smallBits == 0xf ? shape (mid) - mid : select (small, shape (mid) - mid, deviation);
            if (allAntiAliased)
            {
                previousInput = x;
                return deviation + x;
            }
            previousInput = select (select (active, antiAliased, allLanes()), x, previousInput);
            return select (antiAliased, deviation + x, shape (x));
        }
    };

    Float4 sidechain (Float4 x) noexcept
    {
        x = scHighPass.processIfOn (x);
        x = scBell.processIfOn (x);
        return scLowPass.processIfOn (x);
    }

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

//==============================================================================
inline Float4 ChannelLanes::sanitize (Float4 x) noexcept
{
    const Float4 a = abs (x);
    const Float4 limit (kMaxSampleMagnitude);
    const Float4 clamped = select (x < Float4 (0.0f), -limit, limit);
    return select (a <= limit, x, select (a <= Float4 (3.4028235e38f), clamped, Float4 (0.0f)));
}

inline Float4 ChannelLanes::cubicClip (Float4 u) noexcept
{
    const Float4 inside = u - u * u * u / Float4 (3.0f);
    const Float4 edge (2.0f / 3.0f);
    return select (u <= Float4 (-1.0f), -edge, select (u >= Float4 (1.0f), edge, inside));
}

inline Float4 ChannelLanes::cubicClipMean (Float4 u0, Float4 u1) noexcept
{
    const Float4 one (1.0f), minusOne (-1.0f), zero (0.0f);
    const Float4 lo = min (u0, u1), hi = max (u0, u1);
    const Float4 a = min (max (lo, minusOne), one);
    const Float4 b = min (max (hi, minusOne), one);
    const Float4 s = a + b;
    const Float4 insideMean = s * Float4 (0.5f) - s * (a * a + b * b) * Float4 (1.0f / 12.0f);
    const Float4 inside = (lo > minusOne) & (hi < one);
    const int insideBits = inside.bits();
    if (insideBits == 0xf)
        return insideMean;
    const Float4 lowLength = max (min (hi, minusOne) - lo, zero);
    const Float4 highLength = max (hi - max (lo, one), zero);
    const Float4 total = (b - a) * insideMean + (highLength - lowLength) * Float4 (2.0f / 3.0f);
    const Float4 span = hi - lo;
    const Float4 general = select (span > zero, total / span, cubicClip (lo));
    return insideBits != 0 ? select (inside, insideMean, general) : general;
}

inline Float4 ChannelLanes::fastLevelDb (Float4 x) noexcept
{
    const Float4 v = abs (x) + Float4 (0.000000001f);
    Float4 e;
    const Float4 m = splitExponent (v, e);
    const Float4 log2 = ((Float4 (0.15824871f) * m - Float4 (1.051875f)) * m + Float4 (3.0478833f)) * m + e
                        - Float4 (2.1542463f);
    return log2 * Float4 (20.0f) * Float4 (0.30103f);
}

inline Float4 ChannelLanes::fastExp2 (Float4 o) noexcept
{
    Float4 scale;
    const Float4 f = o - floorAndPow2 (o, scale);
    const Float4 r = (((Float4 (0.07944154f) * f + Float4 (0.22741236f)) * f + Float4 (0.6931472f)) * f + Float4 (1.0f))
                     * scale;
    return select (o < Float4 (-126.0f), Float4 (0.0f), r);
}

} // namespace trelm
