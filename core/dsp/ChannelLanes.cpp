#include "core/dsp/ChannelLanes.h"

namespace trelm
{

namespace
{
Float4 lanes (float a, float b) noexcept { return Float4::mirrored (a, b); }
Float4 maskLanes (bool a, bool b) noexcept
{
    const Float4 on = Float4 (0.0f) <= Float4 (0.0f);
    const Float4 off;
    return select (lanes (a ? 1.0f : 0.0f, b ? 1.0f : 0.0f) > off, on, off);
}

float lane (const Float4& v, int i) noexcept
{
    float f[4];
    v.store (f);
    return f[i];
}
} // namespace

//==============================================================================
void ChannelLanes::load (ChannelState& a, ChannelState* b) noexcept
{
    stateA = &a;
    stateB = b;
    const ChannelState& B = b != nullptr ? *b : a;

    smoothCoef = lanes (a.smoothCoef, B.smoothCoef);
    attackCoef = lanes (a.attackCoef, B.attackCoef);
    releaseCoef = lanes (a.releaseCoef, B.releaseCoef);
    ratioLow = lanes (a.ratioLow, B.ratioLow);
    ratioRange = lanes (a.ratioHigh - a.ratioLow, B.ratioHigh - B.ratioLow);
    ratioSpan = lanes (a.ratioSpan, B.ratioSpan);
    halfKnee = lanes (a.kneeDb / 2.0f, B.kneeDb / 2.0f);
    twoKnee = lanes (2.0f * a.kneeDb, 2.0f * B.kneeDb);
    thresholdDb = lanes (a.thresholdDb, B.thresholdDb);
    thdMode = maskLanes (a.settings.thd, B.settings.thd);
    colourTrim = lanes (a.colourTrim, B.colourTrim);
    lowDrive = lanes (a.lowDrive, B.lowDrive);
    inputGainTarget = lanes (a.inputGainTarget, B.inputGainTarget);
    outputGainTarget = lanes (a.outputGainTarget, B.outputGainTarget);
    thdTarget = lanes (a.thdTarget, B.thdTarget);
    inputGain = lanes (a.inputGain, B.inputGain);
    outputGain = lanes (a.outputGain, B.outputGain);
    thdAmount = lanes (a.thdAmount, B.thdAmount);
    grDb_ = lanes (a.grDb, B.grDb);
    feedback_ = lanes (a.feedback, B.feedback);
    detector_ = lanes (a.detector, B.detector);

    auto loadPole = [] (OnePoleLanes& p, const OnePole& x, const OnePole& y) {
        p.coef = lanes (x.coef, y.coef);
        p.state = lanes (x.state, y.state);
    };
    loadPole (lowBand1, a.lowBand1, B.lowBand1);
    loadPole (lowBand2, a.lowBand2, B.lowBand2);
    loadPole (dcIn, a.dcIn, B.dcIn);
    loadPole (dcOut, a.dcOut, B.dcOut);

    auto loadBiquad = [] (BiquadLanes& q, const Biquad& x, const Biquad& y) {
        q.b0 = lanes (x.b0, y.b0);
        q.b1 = lanes (x.b1, y.b1);
        q.b2 = lanes (x.b2, y.b2);
        q.a1 = lanes (x.a1, y.a1);
        q.a2 = lanes (x.a2, y.a2);
        q.z1 = lanes (x.z1, y.z1);
        q.z2 = lanes (x.z2, y.z2);
        q.on = maskLanes (x.enabled, y.enabled);
        q.onBits = q.on.bits();
    };
    loadBiquad (scHighPass, a.sidechain.highPass, B.sidechain.highPass);
    loadBiquad (scBell, a.sidechain.bell, B.sidechain.bell);
    loadBiquad (scLowPass, a.sidechain.lowPass, B.sidechain.lowPass);
    loadBiquad (air, a.air, B.air);

    // Clipper lanes hold (p0, p1, q1, q0): the colour pair is (density a, density b, THD b, THD a).
    auto loadClipper = [] (ClipperLanes& c, const SoftClipper& p0, const SoftClipper& p1, const SoftClipper& q1,
                           const SoftClipper& q0) {
        c.drive = Float4 (p0.drive, p1.drive, q1.drive, q0.drive);
        c.bias = Float4 (p0.bias, p1.bias, q1.bias, q0.bias);
        c.norm = Float4 (p0.norm, p1.norm, q1.norm, q0.norm);
        c.clipBias = Float4 (p0.clipBias, p1.clipBias, q1.clipBias, q0.clipBias);
        c.previousInput = Float4 (p0.previousInput, p1.previousInput, q1.previousInput, q0.previousInput);
        c.allAntiAliased = p0.antiAliased && p1.antiAliased && q1.antiAliased && q0.antiAliased;
        const Float4 on = Float4 (0.0f) <= Float4 (0.0f);
        c.antiAliased = select (Float4 (p0.antiAliased ? 1.0f : 0.0f, p1.antiAliased ? 1.0f : 0.0f,
                                        q1.antiAliased ? 1.0f : 0.0f, q0.antiAliased ? 1.0f : 0.0f)
                                    > Float4 (0.0f),
                                on, Float4 (0.0f));
    };
    loadClipper (colourClippers, a.densityClipper, B.densityClipper, B.thdClipper, a.thdClipper);
    loadClipper (outputClipper, a.outputClipper, B.outputClipper, B.outputClipper, a.outputClipper);
}

void ChannelLanes::store() noexcept
{
    auto storeLane = [this] (ChannelState& s, int i, int thdLane) {
        s.inputGain = lane (inputGain, i);
        s.outputGain = lane (outputGain, i);
        s.thdAmount = lane (thdAmount, i);
        s.grDb = lane (grDb_, i);
        s.feedback = lane (feedback_, i);
        s.detector = lane (detector_, i);
        s.lowBand1.state = lane (lowBand1.state, i);
        s.lowBand2.state = lane (lowBand2.state, i);
        s.dcIn.state = lane (dcIn.state, i);
        s.dcOut.state = lane (dcOut.state, i);
        auto biquad = [i] (Biquad& q, const BiquadLanes& l) {
            q.z1 = lane (l.z1, i);
            q.z2 = lane (l.z2, i);
        };
        biquad (s.sidechain.highPass, scHighPass);
        biquad (s.sidechain.bell, scBell);
        biquad (s.sidechain.lowPass, scLowPass);
        biquad (s.air, air);
        auto clipper = [] (SoftClipper& c, const ClipperLanes& l, int k) {
            c.previousInput = lane (l.previousInput, k);
        };
        clipper (s.densityClipper, colourClippers, i);
        clipper (s.thdClipper, colourClippers, thdLane);
        clipper (s.outputClipper, outputClipper, i);
    };
    if (stateA != nullptr)
        storeLane (*stateA, 0, 3);
    if (stateB != nullptr)
        storeLane (*stateB, 1, 2);
}

} // namespace trelm
