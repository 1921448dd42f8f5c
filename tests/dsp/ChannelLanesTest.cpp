/*
 * Checks that the four-lane ChannelLanes path gives results bit for bit equal to scalar
 * ChannelState processing. Each test copies configured scalar states and loads the copies into a
 * ChannelLanes with load(). It then runs the scalar reference and the lane methods side by side on
 * the same deterministic signals, calls store() to write the lane state back, and compares outputs
 * and final states. The cases cover sample rates, anti-aliasing, external keys, mono, bad samples
 * and the three link modes. They also cover series pipelines in which lanes carry a second stage
 * one sample behind the first, and single lane kernels against their scalar counterparts.
 */
#include "core/dsp/ChannelLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

// Compares by bit pattern, so +0 and -0 count as different and two NaNs with equal bits count as
// equal, which a plain float comparison would not. memcpy reads the bits without breaking aliasing
// rules.
uint32_t bitsOf (float f)
{
    uint32_t u;
    std::memcpy (&u, &f, sizeof u);
    return u;
}

// Streams both values as floats on failure, because the failing message otherwise shows only the
// raw integers.
#define EXPECT_SAME_FLOAT(a, b) EXPECT_EQ (bitsOf (a), bitsOf (b)) << (a) << " vs " << (b)

/** Small deterministic generator so every run walks the same settings and signals. */
struct Lcg
{
    uint32_t s;
    // The unsigned arithmetic wraps modulo 2^32, so the sequence depends only on the seed.
    uint32_t next() { return s = s * 1664525u + 1013904223u; }
    // Keeps the upper 24 bits and reduces them mod n, giving 0 to n-1. n must be positive.
    int upTo (int n) { return (int) ((next() >> 8) % (uint32_t) n); }
    // A 24-bit integer divided by 2^24 lies in [0, 1); for example 16777215 / 16777216 is just
    // below 1.
    float unit() { return (float) (next() >> 8) / 16777216.0f; }
};

// Draws every field from r in a fixed order, so reordering these lines changes every later setting
// and signal drawn from the same generator. Input, attack and release start at 1: 1 to 21, 1 to 11
// and 1 to 21.
trelm::SetSettings randomSettings (Lcg& r)
{
    trelm::SetSettings s;
    s.inHigh = r.upTo (3) == 0;
    s.input = 1 + r.upTo (21);
    s.output = -12.0f + 24.0f * r.unit();
    s.thd = r.upTo (4) == 0;
    s.mode = r.upTo (4);
    s.attack = 1 + r.upTo (11);
    s.release = 1 + r.upTo (21);
    s.scHpf = r.upTo (8);
    s.syncedReleaseMs = r.upTo (4) == 0 ? 500.0f : 0.0f;
    s.scBell = r.upTo (5);
    s.scLpf = r.upTo (4);
    s.thresholdOffset = r.upTo (2) == 0 ? 0.15f : -0.15f;
    s.attackTrim = 0.97f + 0.06f * r.unit();
    s.releaseTrim = 0.96f + 0.08f * r.unit();
    s.colourTrim = 0.95f + 0.1f * r.unit();
    return s;
}

/** Programme-like test signal: two sines under a slow level sweep, noise, and rare bad samples. */
float signal (Lcg& r, int i, int channel, bool badSamples)
{
    // The level sweeps between 0.05 and 2.05. Adding channel to the phase puts the two channels at
    // different points of the sweep.
    const float level = 0.05f + 2.0f * (0.5f + 0.5f * std::sin (0.0007f * i + channel));
    float x = level * (0.7f * std::sin (0.031f * i * (1 + channel)) + 0.3f * std::sin (0.45f * i)) + 0.05f * (r.unit() - 0.5f);
    // Roughly one sample in 3000 is replaced by a NaN, an infinity or a huge finite value.
    if (badSamples && r.upTo (3000) == 0)
    {
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e30f, -3.0e8f };
        x = bad[r.upTo (5)];
    }
    return x;
}

// none keeps each channel's own target, shared gives both the larger target, and cross raises each
// target by the other channel's reduction.
enum class Link { none, shared, cross };

struct Scenario
{
    const char* name;
    float rate;
    bool oversampled, external, mono, bad;
    Link link;
};

void PrintTo (const Scenario& s, std::ostream* os) { *os << s.name; }

class ChannelLanesMatchScalar : public ::testing::TestWithParam<Scenario>
{
};

// The lane outputs, targets and detectors must match the scalar run at every sample, and the
// written-back states must match at the end.
TEST_P (ChannelLanesMatchScalar, EverySampleAndTheFinalStateAreBitIdentical)
{
    const Scenario sc = GetParam();
    Lcg r { 12345u };
    // a and b are the scalar reference; they take the first and second random settings drawn from
    // r.
    trelm::ChannelState a, b;
    for (auto* s : { &a, &b })
    {
        s->prepareRate (sc.rate);
        s->configure (randomSettings (r));
        s->setAntiAliased (sc.oversampled);
    }
    // Copies taken after configuration, so the lane path starts from exactly the reference state.
    trelm::ChannelState la = a, lb = b;
    trelm::ChannelLanes lanes;

    for (int block = 0; block < 40; ++block)
    {
        // Block 0 keeps the initial settings. Later blocks give the reference and lane copies the
        // same new settings, applied between store() and the next load().
        if (block > 0)
        {
            const auto sa = randomSettings (r), sb = randomSettings (r);
            for (auto [s, t] : { std::pair { &a, &sa }, { &b, &sb }, { &la, &sa }, { &lb, &sb } })
                s->configure (*t);
        }
        // With nullptr only lane 0 holds a real channel. The lanes are reloaded each block so they
        // pick up the configure calls made on la and lb.
        lanes.load (la, sc.mono ? nullptr : &lb);
        for (int i = 0; i < 301; ++i)
        {
            const int n = block * 301 + i;
            const float x0 = signal (r, n, 0, sc.bad), x1 = signal (r, n, 1, sc.bad);
            const float k0 = signal (r, n + 77, 1, sc.bad), k1 = signal (r, n + 99, 0, sc.bad);

            // Scalar reference, written as the engine would run two channel states.
            const float previousB = b.detector;
            const float da = sc.external ? a.filterDetector (k0) : a.filterFeedback();
            // In mono the second channel is neither filtered nor processed, so b stays untouched.
            const float db = sc.mono ? 0.0f : (sc.external ? b.filterDetector (k1) : b.filterFeedback());
            float ta = a.computeReduction (da, sc.external), tb = b.computeReduction (db, sc.external);
            if (sc.link == Link::shared)
                ta = tb = std::max (ta, tb);
            else if (sc.link == Link::cross)
            {
                // Saves a's unlinked reduction before ta is raised on the next line, so tb links
                // against the unraised value.
                const float fromA = a.computeReduction (da, sc.external);
                ta = std::max (ta, b.computeReduction (previousB, sc.external));
                tb = std::max (tb, fromA);
            }
            const float ya = a.applyGainAndColour (x0, ta);
            const float yb = sc.mono ? 0.0f : b.applyGainAndColour (x1, tb);

            const trelm::Float4 previous = lanes.detector();
            // lane0 carries the first channel's key and lane1 the second's, matching k0 for a and
            // k1 for b in the scalar path.
            const trelm::Float4 det = sc.external ? lanes.filterDetector (trelm::Float4::mirrored (k0, k1)) : lanes.filterFeedback();
            const trelm::Float4 target = sc.link == Link::shared ? lanes.sharedTargets (det, sc.external)
                                         : sc.link == Link::cross ? lanes.crossLinkedTargets (det, previous, sc.external)
                                                                  : lanes.computeReduction (det, sc.external);
            const trelm::Float4 y = lanes.applyGainAndColour (trelm::Float4::mirrored (x0, x1), target);

            // Tags any failure with the global sample index, which stays continuous across blocks.
            SCOPED_TRACE (n);
            ASSERT_TRUE (std::isfinite (ya));
            EXPECT_SAME_FLOAT (det.lane0(), da);
            EXPECT_SAME_FLOAT (y.lane0(), ya);
            if (! sc.mono)
            {
                EXPECT_SAME_FLOAT (det.lane1(), db);
                EXPECT_SAME_FLOAT (target.lane1(), tb);
                EXPECT_SAME_FLOAT (y.lane1(), yb);
                ASSERT_TRUE (std::isfinite (yb));
            }
            // With mono and a link, the scalar a target would take in b's unused state. So lane
            // 0's target is compared only without a link or when both channels are real.
            if (sc.link == Link::none || ! sc.mono)
                EXPECT_SAME_FLOAT (target.lane0(), ta);
            // Stops at the first failing sample so one divergence does not produce thousands of
            // messages.
            if (HasFailure())
                return;
        }
        // Writes the lane state back into la and lb; the next block's configure and the final
        // comparison depend on it.
        lanes.store();
    }

    // Compares a selection of envelope, gain, filter and clipper states. In mono, b was never run
    // and is skipped.
    for (auto [ref, got] : { std::pair { &a, &la }, { &b, &lb } })
    {
        if (sc.mono && ref == &b)
            break;
        EXPECT_SAME_FLOAT (got->grDb, ref->grDb);
        EXPECT_SAME_FLOAT (got->inputGain, ref->inputGain);
        EXPECT_SAME_FLOAT (got->thdAmount, ref->thdAmount);
        EXPECT_SAME_FLOAT (got->dcOut.state, ref->dcOut.state);
        EXPECT_SAME_FLOAT (got->sidechain.lowPass.z2, ref->sidechain.lowPass.z2);
        EXPECT_SAME_FLOAT (got->air.z1, ref->air.z1);
        EXPECT_SAME_FLOAT (got->thdClipper.previousInput, ref->thdClipper.previousInput);
        EXPECT_SAME_FLOAT (got->densityClipper.previousInput, ref->densityClipper.previousInput);
        EXPECT_SAME_FLOAT (got->outputClipper.previousInput, ref->outputClipper.previousInput);
    }
}

// The lambda turns each scenario name into the test name suffix.
INSTANTIATE_TEST_SUITE_P (
    Scenarios, ChannelLanesMatchScalar,
    ::testing::Values (Scenario { "OneX", 44100.0f, false, false, false, false, Link::none },
                       Scenario { "TwoXCrossLinked", 96000.0f, true, false, false, false, Link::cross },
                       Scenario { "FourXShared", 192000.0f, true, false, false, false, Link::shared },
                       Scenario { "ExternalKeyCrossLinked", 96000.0f, true, true, false, false, Link::cross },
                       Scenario { "ExternalKeyShared1x", 48000.0f, false, true, false, false, Link::shared },
                       Scenario { "Mono", 88200.0f, true, false, true, false, Link::none },
                       Scenario { "BadInput2x", 96000.0f, true, true, false, true, Link::cross },
                       Scenario { "BadInput1x", 32000.0f, false, false, false, true, Link::shared },
                       Scenario { "LowRate", 8000.0f, false, false, false, false, Link::none },
                       Scenario { "HighRate", 1536000.0f, true, false, false, false, Link::cross }),
    [] (const auto& info) { return std::string (info.param.name); });

/** Series routing: stage 1 then stage 2 on both channels, each stage's two channels sharing the
    larger reduction, with the stage mixes. Runs the scalar reference and the four-lane pipeline (stage 2
    one sample behind stage 1) and compares every output bit for bit. */
class ChannelLanesSeriesPipeline : public ::testing::TestWithParam<bool>
{
};

// Each stage's two channels share the larger reduction and are then mixed with the dry signal. The
// lanes run both stages at once, with stage 2 working on the previous sample.
TEST_P (ChannelLanesSeriesPipeline, MatchesStageAfterStage)
{
    const bool external = GetParam();
    Lcg r { 4242u };
    const float mixA = 0.8f, mixB = 0.6f;
    // ref[stage][channel]: each stage's two channels get the same random settings.
    trelm::ChannelState ref[2][2];
    for (auto& stage : ref)
    {
        const auto settings = randomSettings (r);
        for (auto& c : stage)
        {
            c.prepareRate (192000.0f);
            c.configure (settings);
            c.setAntiAliased (true);
        }
    }
    // Turns THD off in stage 2 before the copy on the next line, so both paths run the same
    // settings.
    ref[1][0].settings.thd = ref[1][1].settings.thd = false;
    // fast starts as an exact copy of the configured reference states.
    trelm::ChannelState fast[2][2] = { { ref[0][0], ref[0][1] }, { ref[1][0], ref[1][1] } };

    // One sample of one stage, scalar: both channels, shared target, mixed.
    auto stageStep = [external] (trelm::ChannelState (&st)[2], float& x0, float& x1, float k0, float k1, float mix) {
        const float d0 = external ? st[0].filterDetector (k0) : st[0].filterFeedback();
        const float d1 = external ? st[1].filterDetector (k1) : st[1].filterFeedback();
        const float t = std::max (st[0].computeReduction (d0, external), st[1].computeReduction (d1, external));
        const float y0 = st[0].applyGainAndColour (x0, t), y1 = st[1].applyGainAndColour (x1, t);
        x0 = x0 + (y0 - x0) * mix;
        x1 = x1 + (y1 - x1) * mix;
    };

    const int n = 6000;
    std::vector<float> in0 (n), in1 (n), key0 (n), key1 (n), want0 (n), want1 (n), got0 (n), got1 (n);
    for (int i = 0; i < n; ++i)
    {
        in0[(size_t) i] = signal (r, i, 0, true), in1[(size_t) i] = signal (r, i, 1, false);
        key0[(size_t) i] = signal (r, i + 5, 1, false), key1[(size_t) i] = signal (r, i + 9, 0, true);
        // Only channel 0's input can hold bad samples, so it alone is sanitized before entering
        // stage 1, on both paths.
        float x0 = trelm::sanitizeSample (in0[(size_t) i]), x1 = in1[(size_t) i];
        stageStep (ref[0], x0, x1, key0[(size_t) i], key1[(size_t) i], mixA);
        stageStep (ref[1], x0, x1, key0[(size_t) i], key1[(size_t) i], mixB);
        want0[(size_t) i] = x0, want1[(size_t) i] = x1;
    }

    // Pipeline: stage 1 alone for the first sample, then four lanes, then stage 2 alone for the last.
    float s0 = trelm::sanitizeSample (in0[0]), s1 = in1[0];
    stageStep (fast[0], s0, s1, key0[0], key1[0], mixA);
    trelm::ChannelLanes lanes;
    // Lanes 0 and 1 hold stage 1's channels, lanes 2 and 3 hold stage 2's.
    lanes.load ({ &fast[0][0], &fast[0][1], &fast[1][0], &fast[1][1] });
    const trelm::Float4 mix (mixA, mixA, mixB, mixB);
    for (int i = 1; i < n; ++i)
    {
        // Lanes 0 and 1 take this sample's input; lanes 2 and 3 take stage 1's output for the
        // previous sample.
        const trelm::Float4 x (trelm::sanitizeSample (in0[(size_t) i]), in1[(size_t) i], s0, s1);
        // Stage 2 lags one sample, so its lanes get the previous sample's keys.
        const trelm::Float4 det = external ? lanes.filterDetector (trelm::Float4 (key0[(size_t) i], key1[(size_t) i],
                                                                                   key0[(size_t) i - 1], key1[(size_t) i - 1]))
                                           : lanes.filterFeedback();
        // Lanes 0 and 1 share one target and lanes 2 and 3 share another, as each stage's two
        // channels do in stageStep.
        const trelm::Float4 y = lanes.applyGainAndColour (x, lanes.pairSharedTargets (det, external));
        float out[4];
        (x + (y - x) * mix).store (out);
        s0 = out[0], s1 = out[1];
        // Lanes 2 and 3 finish stage 2 for sample i - 1.
        got0[(size_t) i - 1] = out[2], got1[(size_t) i - 1] = out[3];
    }
    // Writes the lane states back before the scalar stageStep below continues stage 2 from them.
    lanes.store();
    // The last sample's stage 2 runs scalar, using the last keys.
    stageStep (fast[1], s0, s1, key0[(size_t) n - 1], key1[(size_t) n - 1], mixB);
    got0[(size_t) n - 1] = s0, got1[(size_t) n - 1] = s1;

    for (int i = 0; i < n; ++i)
    {
        ASSERT_EQ (bitsOf (got0[(size_t) i]), bitsOf (want0[(size_t) i])) << i;
        ASSERT_EQ (bitsOf (got1[(size_t) i]), bitsOf (want1[(size_t) i])) << i;
    }
    EXPECT_SAME_FLOAT (fast[1][1].grDb, ref[1][1].grDb);
    EXPECT_SAME_FLOAT (fast[0][0].dcOut.state, ref[0][0].dcOut.state);
}

INSTANTIATE_TEST_SUITE_P (Detectors, ChannelLanesSeriesPipeline, ::testing::Bool(),
                          [] (const auto& info) { return std::string (info.param ? "ExternalKey" : "Feedback"); });

TEST (ChannelLanes, MonoSeriesPipelineMatchesStageAfterStage)
{
    // One channel through stage 1 then stage 2, no sharing: stage 1 in lane 0, stage 2 one sample
    // behind in lane 1 (pair layout, so lanes 2 and 3 are throw-away copies).
    Lcg r { 99u };
    trelm::ChannelState ref[2];
    for (auto& c : ref)
    {
        c.prepareRate (88200.0f);
        c.configure (randomSettings (r));
        c.setAntiAliased (true);
    }
    trelm::ChannelState fast[2] = { ref[0], ref[1] };
    // One channel on its own feedback detector with no linking.
    auto step = [] (trelm::ChannelState& c, float x) { return c.applyGainAndColour (x, c.computeReduction (c.filterFeedback(), false)); };

    const int n = 5000;
    std::vector<float> in (n), want (n), got (n);
    for (int i = 0; i < n; ++i)
    {
        in[(size_t) i] = signal (r, i, 0, false);
        want[(size_t) i] = step (ref[1], step (ref[0], in[(size_t) i]));
    }
    float stage1 = step (fast[0], in[0]);
    trelm::ChannelLanes lanes;
    // Lane 0 gets stage 1 and lane 1 gets stage 2.
    lanes.load (fast[0], &fast[1]);
    for (int i = 1; i < n; ++i)
    {
        // Lane 0 takes the new input; lane 1 takes stage 1's output from the previous sample.
        const auto y = lanes.applyGainAndColour (trelm::Float4::mirrored (in[(size_t) i], stage1),
                                                 lanes.computeReduction (lanes.filterFeedback(), false));
        stage1 = y.lane0();
        got[(size_t) i - 1] = y.lane1();
    }
    lanes.store();
    // Finishes stage 2 for the last sample from the stored state.
    got[(size_t) n - 1] = step (fast[1], stage1);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (bitsOf (got[(size_t) i]), bitsOf (want[(size_t) i])) << i;
}

// One lane anti-aliased and one not must each still match its own scalar state.
TEST (ChannelLanes, MixedAntiAliasingStillMatchesEachState)
{
    Lcg r { 777u };
    trelm::ChannelState a, b;
    a.prepareRate (96000.0f);
    b.prepareRate (96000.0f);
    a.configure (randomSettings (r));
    b.configure (randomSettings (r));
    a.setAntiAliased (true);
    b.setAntiAliased (false);
    trelm::ChannelState la = a, lb = b;
    trelm::ChannelLanes lanes;
    lanes.load (la, &lb);
    for (int i = 0; i < 5000; ++i)
    {
        const float x0 = signal (r, i, 0, false), x1 = signal (r, i, 1, false);
        const float ya = a.applyGainAndColour (x0, a.computeReduction (a.filterFeedback(), false));
        const float yb = b.applyGainAndColour (x1, b.computeReduction (b.filterFeedback(), false));
        const auto det = lanes.filterFeedback();
        const auto y = lanes.applyGainAndColour (trelm::Float4::mirrored (x0, x1), lanes.computeReduction (det, false));
        ASSERT_EQ (bitsOf (y.lane0()), bitsOf (ya)) << i;
        ASSERT_EQ (bitsOf (y.lane1()), bitsOf (yb)) << i;
    }
}

TEST (ChannelLanes, LaneKernelsMatchTheScalarKernels)
{
    Lcg r { 99u };
    for (int i = 0; i < 200000; ++i)
    {
        // Magnitudes range from 10^-9 to 10^7 so tiny, normal and huge inputs are all covered.
        const float scale = std::pow (10.0f, -9.0f + 16.0f * r.unit());
        const float x = (r.unit() - 0.5f) * scale;
        // Exponents from -140 to 20.
        const float o = -140.0f + 160.0f * r.unit();
        const trelm::Float4 vx (x), vo (o);
        ASSERT_EQ (bitsOf (trelm::ChannelLanes::fastLevelDb (vx).lane0()), bitsOf (trelm::fastLevelDb (x))) << x;
        ASSERT_EQ (bitsOf (trelm::ChannelLanes::cubicClip (vx).lane0()), bitsOf (trelm::cubicClip (x))) << x;
        // y differs from x by a fraction of scale ranging from 10^-6 to 1, so near-equal and
        // far-apart pairs are both tested.
        const float y = x + (r.unit() - 0.5f) * scale * std::pow (10.0f, -6.0f * r.unit());
        ASSERT_EQ (bitsOf (trelm::ChannelLanes::cubicClipMean (vx, trelm::Float4 (y)).lane0()), bitsOf (trelm::cubicClipMean (x, y)))
            << x << " " << y;
        ASSERT_EQ (bitsOf (trelm::ChannelLanes::sanitize (vx).lane0()), bitsOf (trelm::sanitizeSample (x))) << x;
        if (o < 127.0f)
            ASSERT_EQ (bitsOf (trelm::ChannelLanes::fastExp2 (vo).lane0()), bitsOf (trelm::fastExp2 (o))) << o;
    }
}

} // namespace
