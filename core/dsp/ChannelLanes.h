#pragma once

#include "core/dsp/ChannelState.h"
#include "core/dsp/Float4.h"

#include <array>

namespace trelm
{

/** Up to four ChannelStates stepped together in SIMD lanes, bit-identical to stepping each on its own.

    Every per-sample step costs about as much as one channel's: the time goes into the feedback
    chain of each sample, not into arithmetic, so independent channel states belong in one lane set.

    Two layouts:
    - Pair, load (a, b): lanes hold (a, b, b, a); only lanes 0 and 1 matter to callers (inputs from
      Float4::mirrored, outputs from lane0()/lane1()). The mirrored lanes let computeReduction,
      sharedTargets and crossLinkedTargets evaluate a state's law on the other lane's detector.
    - Four, load ({ p, q, r, s }): four states, e.g. stage 1's two channels in lanes 0 and 1 and
      stage 2's in lanes 2 and 3, stage 2 running one sample behind stage 1 (the Series pipeline);
      pairSharedTargets gives each adjacent pair its larger reduction.

    Use per block: load() after the states were configured, any number of per-sample steps, then
    store(). Between load and store the ChannelStates themselves must not be touched. All states
    are expected to share the anti-aliasing choice (the engine sets it per oversampling factor);
    mixed choices still compute correctly, only slower. */
class ChannelLanes
{
public:
    /** Pair layout: a in lane 0, b in lane 1. With b null, lane 1 runs a throw-away copy of a and
        store() writes back a alone. */
    void load (ChannelState& a, ChannelState* b) noexcept;

    /** Lane k runs states[k]. A state given twice runs a throw-away copy in its later lanes; only
        the first lane of each state is stored back. Null entries repeat lane 0's state. */
    void load (const std::array<ChannelState*, 4>& states) noexcept;

    /** Writes the lanes' state back into the states given to load(). */
    void store() noexcept;

    /** The feedback values (each state's previous output of applyGainAndColour). */
    Float4 feedback() const noexcept { return feedback_; }
    /** The last filtered detector samples. */
    Float4 detector() const noexcept { return detector_; }
    /** The smoothed gain reductions in dB. */
    Float4 grDb() const noexcept { return grDb_; }

    /** ChannelState::filterDetector (an external key) for all lanes. */
    Float4 filterDetector (Float4 in) noexcept
    {
        detector_ = sidechain (sanitize (in));
        return detector_;
    }

    /** ChannelState::filterFeedback for all lanes. */
    Float4 filterFeedback() noexcept
    {
        detector_ = sidechain (feedback_);
        return detector_;
    }

    /** ChannelState::computeReduction, each lane with its own state's law (pair layout: a, b, b, a). */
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
        // A span that is a power of two (Limit's 8 dB) divides exactly as its reciprocal multiplies.
        const Float4 t = min (spanIsPowerOfTwo ? over * inverseSpan : over / ratioSpan, Float4 (1.0f));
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

    /** Four layout: lanes 0 and 1 both take the larger of their two reductions, lanes 2 and 3 likewise. */
    Float4 pairSharedTargets (Float4 detector, bool feedForward) const noexcept
    {
        const Float4 r = computeReduction (detector, feedForward);
        return max (r, swapAdjacent (r));
    }

    /** The linked mode's targets with lane 0 = stage 1 left, lane 1 = stage 2 right: lane 0 takes the
        larger of its own and lane 1's reduction on lane 1's previous detector sample (before this
        sample's filterDetector); lane 1 the larger of its own and lane 0's on its current one. */
    Float4 crossLinkedTargets (Float4 detector, Float4 previousDetector, bool feedForward) const noexcept
    {
        const Float4 r = computeReduction (crossLink (detector, previousDetector), feedForward);
        return max (r, swapHalves (r));
    }

    /** ChannelState::applyGainAndColour for all lanes. */
    Float4 applyGainAndColour (Float4 x, Float4 target) noexcept
    {
        return outputSide (feedbackSide (inputSide (x), target));
    }

    // The three parts of applyGainAndColour. Each has state of its own (smoothers included) that no
    // other part touches, so a loop may run each part over many samples before the next part: the
    // values are those of the scalar order. Only feedbackSide (with the detector) is on the chain
    // that feeds one sample into the next.

    /** From the input x to the drive path's v - d. */
    Float4 inputSide (Float4 x) noexcept
    {
        x = sanitize (x);

        inputGain = (inputGain - inputGainTarget) * smoothCoef + inputGainTarget;

        const Float4 u = inputGain * x;
        const Float4 l = lowBand1.process (u);
        const Float4 v = u + lowDrive * (cubicClip (l) - l);
        const Float4 d = dcIn.process (v);
        return v - d;
    }

    /** From the drive path's v - d and the target to the feedback value y. */
    Float4 feedbackSide (Float4 vd, Float4 target) noexcept
    {
        thdAmount = (thdAmount - thdTarget) * smoothCoef + thdTarget;

        const Float4 c = select (target > grDb_, attackCoef, releaseCoef);
        grDb_ = (grDb_ - target) * c + target;

        // fastExp2 (-0) is exactly 1: skip it while nothing is reduced.
        const Float4 gain = ((grDb_ == Float4 (0.0f)).bits() & live) == live ? Float4 (1.0f)
                                                                             : fastExp2 (grDb_ * Float4 (-0.1660964f));
        const Float4 r = gain * vd;

        const Float4 amount = min (grDb_ * Float4 (0.055555556f), Float4 (1.0f)) * Float4 (0.25f) * colourTrim;
        const Float4 densityOn = amount > Float4 (0.0001f);
        const Float4 twoAmountPlusOne = Float4 (2.0f) * amount + Float4 (1.0f);
        const Float4 thdOnNow = thdAmount > Float4 (0.0001f);

        // A clipper whose amount is off only follows its input (history kept for a jump-free start).
        // r x 2 x (2 amount + 1), or r x 2: one multiply on the chain, the same bits as doubling r first.
        const Float4 densityIn = r * select (densityOn, Float4 (2.0f) * twoAmountPlusOne, Float4 (2.0f));
        Float4 y = r;
        if ((densityOn.bits() & live) == 0)
            densityClipper.previousInput = densityIn;
        else
        {
            const Float4 w = densityClipper.process (densityIn, densityOn, live);
            // amount x 0.5 is exact, so w x (amount x 0.5) is (w x amount) x 0.5 a multiply earlier.
            y = select (densityOn, w * (amount * Float4 (0.5f)) / twoAmountPlusOne + (Float4 (1.0f) - amount) * r, r);
        }
        const Float4 thdIn = Float4 (0.57f) * r;
        if ((thdOnNow.bits() & live) == 0)
            thdClipper.previousInput = thdIn;
        else
        {
            const Float4 t = thdClipper.process (thdIn, thdOnNow, live);
            y = select (thdOnNow, y + thdAmount * colourTrim * (t / Float4 (0.57f) - r), y);
        }

        feedback_ = y;
        return y;
    }

    /** From the feedback value y to the output. */
    Float4 outputSide (Float4 y) noexcept
    {
        outputGain = (outputGain - outputGainTarget) * smoothCoef + outputGainTarget;
        const Float4 o = outputClipper.process (y / Float4 (0.9f), allLanes(), live) * Float4 (0.9f);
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
    /** Lanes outside live may take the closed inside form whatever their range. */
    static Float4 cubicClipMean (Float4 u0, Float4 u1, int live = 0xf) noexcept;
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
        bool unitCurve = false; // drive 1, bias 0 in every lane: the curve is cubicClip itself

        // The unit curve takes x itself: drive x + bias would only turn -0 into +0, which changes
        // no bit of cubicClip, cubicClipMean or what process() returns.
        Float4 curveInput (Float4 x) const noexcept { return unitCurve ? x : drive * x + bias; }
        Float4 fromCurve (Float4 c) const noexcept { return unitCurve ? c : norm * (c - clipBias); }
        Float4 shape (Float4 x) const noexcept { return fromCurve (cubicClip (curveInput (x))); }

        /** SoftClipper::process in the active lanes, SoftClipper::follow in the others. Lanes outside
            live (throw-away copies) may take either branch's value. With the unit curve the scaling
            by norm 1 and the offset 0 are left out; they change no bit. */
        Float4 process (Float4 x, Float4 active, int live) noexcept
        {
            const Float4 mid = (previousInput + x) * Float4 (0.5f); // exactly the halving
            const Float4 small = abs (x - previousInput) < Float4 (0.0001f);
            const int smallBits = small.bits() & live;
            Float4 deviation;
            if (smallBits != live)
                deviation = fromCurve (cubicClipMean (curveInput (previousInput), curveInput (x), live)) - mid;
            if (smallBits != 0)
                deviation = smallBits == live ? shape (mid) - mid : select (small, shape (mid) - mid, deviation);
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

    std::array<ChannelState*, 4> states {};

    Float4 smoothCoef, attackCoef, releaseCoef;
    Float4 ratioLow, ratioRange, ratioSpan, inverseSpan, halfKnee, twoKnee, thresholdDb, thdMode;
    bool spanIsPowerOfTwo = false;
    Float4 colourTrim, lowDrive;
    Float4 inputGainTarget, outputGainTarget, thdTarget, inputGain, outputGain, thdAmount;
    Float4 grDb_, feedback_, detector_;
    OnePoleLanes lowBand1, lowBand2, dcIn, dcOut;
    BiquadLanes scHighPass, scBell, scLowPass, air;
    ClipperLanes densityClipper, thdClipper, outputClipper;
    int live = 0; // lanes whose state is stored back (none before load); the others may skip work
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

inline Float4 ChannelLanes::cubicClipMean (Float4 u0, Float4 u1, int live) noexcept
{
    const Float4 one (1.0f), minusOne (-1.0f), zero (0.0f);
    const Float4 lo = min (u0, u1), hi = max (u0, u1);
    // Inside the knee a = lo and b = hi, and a + b and a^2 + b^2 are the same bits in either order:
    // the mean needs no sorting or clamping there, which keeps those off the feedback chain.
    const Float4 sum = u0 + u1;
    const Float4 unclampedMean = sum * Float4 (0.5f) - sum * (u0 * u0 + u1 * u1) * Float4 (1.0f / 12.0f);
    const Float4 inside = (lo > minusOne) & (hi < one);
    const int insideBits = inside.bits() & live;
    if (insideBits == live)
        return unclampedMean;
    const Float4 a = min (max (lo, minusOne), one);
    const Float4 b = min (max (hi, minusOne), one);
    const Float4 s = a + b;
    const Float4 insideMean = s * Float4 (0.5f) - s * (a * a + b * b) * Float4 (1.0f / 12.0f);
    const Float4 lowLength = max (min (hi, minusOne) - lo, zero);
    const Float4 highLength = max (hi - max (lo, one), zero);
    const Float4 total = (b - a) * insideMean + (highLength - lowLength) * Float4 (2.0f / 3.0f);
    const Float4 span = hi - lo;
    const Float4 general = select (span > zero, total / span, cubicClip (lo));
    return insideBits != 0 ? select (inside, unclampedMean, general) : general;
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
