/*
 * Packs up to four ChannelState records into the lanes of Float4 vectors so that one pass
 * processes them together, then writes their running state back. load gathers coefficients,
 * targets and filter, gain and clipper state by lane, and derives flags that must hold in every
 * lane. store copies back only the fields that processing changes, and only from the first lane
 * holding each state, so a state loaded into several lanes is written once. store relies on the
 * states and the live mask that load sets.
 */
#include "core/dsp/ChannelLanes.h"

#include <cmath>

namespace trelm
{

namespace
{
// Spills the vector to memory to read one lane; i must be 0 to 3.
float lane (const Float4& v, int i) noexcept
{
    float f[4];
    v.store (f);
    return f[i];
}

/** Gathers one field of the four lane states. */
template <typename Get>
Float4 gather (const std::array<ChannelState*, 4>& s, Get get) noexcept
{
    return Float4 (get (*s[0]), get (*s[1]), get (*s[2]), get (*s[3]));
}

// Comparing 0 <= 0 gives an all-true lane mask, and select keeps it where the lane's flag is set
// and zero elsewhere.
Float4 maskOf (bool a, bool b, bool c, bool d) noexcept
{
    const Float4 on = Float4 (0.0f) <= Float4 (0.0f);
    return select (Float4 (a ? 1.0f : 0.0f, b ? 1.0f : 0.0f, c ? 1.0f : 0.0f, d ? 1.0f : 0.0f) > Float4 (0.0f), on,
                   Float4 (0.0f));
}
} // namespace

void ChannelLanes::load (ChannelState& a, ChannelState* b) noexcept
{
    // Two states fill the lanes as a, b, b, a, with lanes 0 and 1 live; one state fills all four
    // with a, leaving only lane 0 live.
    ChannelState* second = b != nullptr ? b : &a;
    load ({ &a, second, second, &a });
}

void ChannelLanes::load (const std::array<ChannelState*, 4>& lanesStates) noexcept
{
    auto& s = states;
    s = lanesStates;
    live = 0;
    for (int k = 0; k < 4; ++k)
    {
        // An empty lane takes lane 0's state, so it computes alongside but is never written back.
        if (s[(size_t) k] == nullptr)
            s[(size_t) k] = s[0];
        // A lane is live only if no earlier lane holds the same state; for a, b, b, a this gives
        // live = 3.
        bool first = true;
        for (int j = 0; j < k; ++j)
            first = first && s[(size_t) j] != s[(size_t) k];
        if (first)
            live |= 1 << k;
    }

    smoothCoef = gather (s, [] (auto& c) { return c.smoothCoef; });
    attackCoef = gather (s, [] (auto& c) { return c.attackCoef; });
    releaseCoef = gather (s, [] (auto& c) { return c.releaseCoef; });
    ratioLow = gather (s, [] (auto& c) { return c.ratioLow; });
    ratioRange = gather (s, [] (auto& c) { return c.ratioHigh - c.ratioLow; });
    ratioSpan = gather (s, [] (auto& c) { return c.ratioSpan; });
    inverseSpan = Float4 (1.0f) / ratioSpan;
    spanIsPowerOfTwo = true;
    for (auto* c : s)
    {
        int exponent = 0;
        // frexp returns a mantissa of exactly 0.5 only for positive powers of two: a span of 4
        // gives 0.5 times 2 to the 3, a span of 3 gives 0.75, and 0 gives 0. The flag therefore
        // holds only when every lane's span qualifies.
        spanIsPowerOfTwo = spanIsPowerOfTwo && std::frexp (c->ratioSpan, &exponent) == 0.5f;
    }
    halfKnee = gather (s, [] (auto& c) { return c.kneeDb / 2.0f; });
    twoKnee = gather (s, [] (auto& c) { return 2.0f * c.kneeDb; });
    thresholdDb = gather (s, [] (auto& c) { return c.thresholdDb; });
    thdMode = maskOf (s[0]->settings.thd, s[1]->settings.thd, s[2]->settings.thd, s[3]->settings.thd);
    colourTrim = gather (s, [] (auto& c) { return c.colourTrim; });
    lowDrive = gather (s, [] (auto& c) { return c.lowDrive; });
    inputGainTarget = gather (s, [] (auto& c) { return c.inputGainTarget; });
    outputGainTarget = gather (s, [] (auto& c) { return c.outputGainTarget; });
    thdTarget = gather (s, [] (auto& c) { return c.thdTarget; });
    inputGain = gather (s, [] (auto& c) { return c.inputGain; });
    outputGain = gather (s, [] (auto& c) { return c.outputGain; });
    thdAmount = gather (s, [] (auto& c) { return c.thdAmount; });
    grDb_ = gather (s, [] (auto& c) { return c.grDb; });
    feedback_ = gather (s, [] (auto& c) { return c.feedback; });
    detector_ = gather (s, [] (auto& c) { return c.detector; });

    // Filters are reached through a member pointer or a function returning the Biquad, so one body
    // loads both top-level and nested sidechain filters.
    auto loadPole = [&s] (OnePoleLanes& p, OnePole ChannelState::*member) {
        p.coef = gather (s, [member] (auto& c) { return (c.*member).coef; });
        p.state = gather (s, [member] (auto& c) { return (c.*member).state; });
    };
    loadPole (lowBand1, &ChannelState::lowBand1);
    loadPole (lowBand2, &ChannelState::lowBand2);
    loadPole (dcIn, &ChannelState::dcIn);
    loadPole (dcOut, &ChannelState::dcOut);

    auto loadBiquad = [&s] (BiquadLanes& q, Biquad& (*get) (ChannelState&) ) {
        q.b0 = gather (s, [get] (auto& c) { return get (c).b0; });
        q.b1 = gather (s, [get] (auto& c) { return get (c).b1; });
        q.b2 = gather (s, [get] (auto& c) { return get (c).b2; });
        q.a1 = gather (s, [get] (auto& c) { return get (c).a1; });
        q.a2 = gather (s, [get] (auto& c) { return get (c).a2; });
        q.z1 = gather (s, [get] (auto& c) { return get (c).z1; });
        q.z2 = gather (s, [get] (auto& c) { return get (c).z2; });
        q.on = maskOf (get (*s[0]).enabled, get (*s[1]).enabled, get (*s[2]).enabled, get (*s[3]).enabled);
        q.onBits = q.on.bits();
    };
    loadBiquad (scHighPass, [] (ChannelState& c) -> Biquad& { return c.sidechain.highPass; });
    loadBiquad (scBell, [] (ChannelState& c) -> Biquad& { return c.sidechain.bell; });
    loadBiquad (scLowPass, [] (ChannelState& c) -> Biquad& { return c.sidechain.lowPass; });
    loadBiquad (air, [] (ChannelState& c) -> Biquad& { return c.air; });

    auto loadClipper = [&s] (ClipperLanes& l, SoftClipper ChannelState::*member) {
        l.drive = gather (s, [member] (auto& c) { return (c.*member).drive; });
        l.bias = gather (s, [member] (auto& c) { return (c.*member).bias; });
        l.norm = gather (s, [member] (auto& c) { return (c.*member).norm; });
        l.clipBias = gather (s, [member] (auto& c) { return (c.*member).clipBias; });
        l.previousInput = gather (s, [member] (auto& c) { return (c.*member).previousInput; });
        // allAntiAliased needs all four lanes anti-aliased, and unitCurve needs every lane's
        // clipper at drive 1, bias 0, norm 1 and clipBias 0.
        const auto aa = [&s, member] (int k) { return (s[(size_t) k]->*member).antiAliased; };
        l.antiAliased = maskOf (aa (0), aa (1), aa (2), aa (3));
        l.allAntiAliased = aa (0) && aa (1) && aa (2) && aa (3);
        l.unitCurve = true;
        for (auto* c : s)
        {
            const SoftClipper& clipper = c->*member;
            l.unitCurve = l.unitCurve && clipper.drive == 1.0f && clipper.bias == 0.0f && clipper.norm == 1.0f
                          && clipper.clipBias == 0.0f;
        }
    };
    loadClipper (densityClipper, &ChannelState::densityClipper);
    loadClipper (thdClipper, &ChannelState::thdClipper);
    loadClipper (outputClipper, &ChannelState::outputClipper);
}

void ChannelLanes::store() noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        // Lanes that repeat an earlier state are skipped, so each state gets the values computed
        // in its first lane.
        if ((live & (1 << i)) == 0)
            continue;
        ChannelState& s = *states[(size_t) i];
        // Coefficients, targets and enabled flags are not written back; they only flow from the
        // states into the lanes.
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
        for (auto [q, l] : { std::pair<Biquad*, const BiquadLanes*> { &s.sidechain.highPass, &scHighPass },
                             { &s.sidechain.bell, &scBell },
                             { &s.sidechain.lowPass, &scLowPass },
                             { &s.air, &air } })
        {
            q->z1 = lane (l->z1, i);
            q->z2 = lane (l->z2, i);
        }
        // Each clipper's previous input is carried back like the filter memories, so the next load
        // resumes from it.
        s.densityClipper.previousInput = lane (densityClipper.previousInput, i);
        s.thdClipper.previousInput = lane (thdClipper.previousInput, i);
        s.outputClipper.previousInput = lane (outputClipper.previousInput, i);
    }
}

} // namespace trelm
