#include "core/LimiterEngine.h"

#include <algorithm>
#include <cmath>

#if defined(__GNUC__)
 #define TRELM_FLATTEN __attribute__ ((flatten))
#else
 #define TRELM_FLATTEN
#endif

// The wide build of the lane loops: the same source, flattened into one function compiled for
// AVX-512 with 128-bit vectors (AVX-512VL). Its gain is the 32 vector registers: the loops' state no
// longer spills to the stack on the feedback chain (AVX2 alone, with 16, gains nothing). Only that
// function carries the target and everything it calls is inlined into it, so no such instruction
// reaches code a baseline CPU runs. Multiplies and adds are never fused (-ffp-contract=off), so
// both builds give the same output bit for bit.
// TRELM_NO_WIDE_LOOPS leaves it out, to time the baseline build through the plug-in.
#if defined(__GNUC__) && defined(__x86_64__) && ! defined(TRELM_NO_WIDE_LOOPS)
 #define TRELM_WIDE_LOOPS 1
 #define TRELM_WIDE __attribute__ ((target ("avx512f,avx512vl"), flatten))
#else
 #define TRELM_WIDE_LOOPS 0
#endif

namespace trelm
{

namespace
{
// Analog tolerance: channel 0 (left or mid) and channel 1 (right or side) differ slightly.
struct ToleranceTrims
{
    float thresholdOffset, attackTrim, releaseTrim, colourTrim;
};
constexpr ToleranceTrims toleranceTrims[2] = { { 0.15f, 0.97f, 1.04f, 1.05f }, { -0.15f, 1.03f, 0.96f, 0.95f } };

void applyTrims (SetSettings& s, const ToleranceTrims& t) noexcept
{
    s.thresholdOffset = t.thresholdOffset;
    s.attackTrim = t.attackTrim;
    s.releaseTrim = t.releaseTrim;
    s.colourTrim = t.colourTrim;
}

// Replaces NaN, infinities and absurd values before they reach any recursive filter (the
// oversampler's included) and returns the peak magnitude of what is left.
float sanitizeAndPeak (float* x, int numSamples) noexcept
{
    float peak = 0.0f;
    bool unusual = false;
    for (int i = 0; i < numSamples; ++i)
    {
        const float a = std::fabs (x[i]);
        unusual |= ! (a <= kMaxSampleMagnitude);
        peak = std::max (peak, a);
    }
    if (! unusual)
        return peak;

    peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        x[i] = sanitizeSample (x[i]);
        peak = std::max (peak, std::fabs (x[i]));
    }
    return peak;
}

// Peak magnitude of a finished output channel. Should a state have gone non-finite, its samples are
// silenced and poisoned is set, so the caller can clear the states that produced them.
float outputPeak (float* x, int numSamples, bool& poisoned) noexcept
{
    float peak = 0.0f;
    bool unusual = false;
    for (int i = 0; i < numSamples; ++i)
    {
        const float a = std::fabs (x[i]);
        unusual |= ! (a <= 3.4028235e38f);
        peak = std::max (peak, a);
    }
    if (! unusual)
        return peak;

    poisoned = true;
    peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        if (! std::isfinite (x[i]))
            x[i] = 0.0f;
        peak = std::max (peak, std::fabs (x[i]));
    }
    return peak;
}
} // namespace

LimiterEngine::LimiterEngine()
{
    buildOversamplers();
}

void LimiterEngine::buildOversamplers()
{
    // Two-channel polyphase IIR half-band filters, maximum quality off, integer latency.
    for (size_t i = 0; i < oversamplers.size(); ++i)
    {
        oversamplers[i].prepare ((int) i + 1, maxBlockSize);
        latencyByIndex[i + 1] = (int) std::lround (oversamplers[i].getLatencyInSamples());
    }
    latencyByIndex[0] = 0;
}

void LimiterEngine::prepare (double newSampleRate, int blockSize, const EngineSettings& newSettings, bool isOffline)
{
    // A rate of 0 or worse would turn every filter design into NaN.
    sampleRate = (newSampleRate > 0.0 && std::isfinite (newSampleRate)) ? newSampleRate : 48000.0;
    maxBlockSize = std::max (blockSize, 1);
    offline = isOffline;

    buildOversamplers();

    delayLine.setSize (2, delayLength);
    delayLine.clear();
    delayWritePos = 0;
    sidechainCopy.setSize (2, maxBlockSize);
    sidechainCopy.clear();

    settings = newSettings;
    currentOs = -1;
    const int os = juce::jlimit (0, 2, settings.os);
    const int osOffline = juce::jlimit (0, 2, settings.osOffline);
    setOversampling (offline && osOffline > os ? osOffline : os);

    for (auto& m : meters)
    {
        m.grDb.store (0.0f, std::memory_order_relaxed);
        m.inDb.store (-100.0f, std::memory_order_relaxed);
        m.outDb.store (-100.0f, std::memory_order_relaxed);
    }
    prepared = true;
}

void LimiterEngine::configure (const EngineSettings& newSettings, bool isOffline) noexcept
{
    settings = newSettings;
    offline = isOffline;

    const int os = juce::jlimit (0, 2, settings.os);
    const int effective = offline ? std::max (os, juce::jlimit (0, 2, settings.osOffline)) : os;
    if (effective == currentOs)
    {
        // "Offline Render 4x" alone can change the latency the host must be told.
        updateLatency();
        loadSettings();
    }
    else
    {
        setOversampling (effective);
    }
}

void LimiterEngine::setOversampling (int index) noexcept
{
    index = juce::jlimit (0, 2, index);
    if (index == currentOs)
        return;

    currentOs = index;
    updateLatency();
    restartStates();
    loadSettings();
}

void LimiterEngine::updateLatency() noexcept
{
    const int os = juce::jlimit (0, 2, settings.os);
    const int top = std::max (os, juce::jlimit (0, 2, settings.osOffline));
    latency = std::max (latencyFor (os), latencyFor (top));

    const int delay = juce::jlimit (0, delayLength - 1, latency - latencyFor (currentOs));
    if (delay != compensationDelay)
    {
        compensationDelay = delay;
        clearDelayLine();
    }
}

void LimiterEngine::clearDelayLine() noexcept
{
    if (delayLine.getNumSamples() > 0)
        delayLine.clear();
    delayWritePos = 0;
}

int LimiterEngine::latencyFor (int index) const noexcept
{
    return index <= 0 ? 0 : latencyByIndex[(size_t) std::min (index, 2)];
}

void LimiterEngine::loadSettings() noexcept
{
    const SetSettings& second = (settings.link && ! settings.series) ? settings.setA : settings.setB;
    for (size_t c = 0; c < 2; ++c)
    {
        SetSettings a = settings.setA;
        SetSettings b = second;
        if (settings.tolerance)
        {
            applyTrims (a, toleranceTrims[c]);
            applyTrims (b, toleranceTrims[c]);
        }
        stages[0].channels[c].configure (a);
        stages[1].channels[c].configure (b);
    }
}

//==============================================================================
void LimiterEngine::process (juce::AudioBuffer<float>& main, int numChannels,
                             const juce::AudioBuffer<float>* sidechain) noexcept
{
    const int numSamples = main.getNumSamples();
    if (! prepared || numSamples <= 0 || main.getNumChannels() <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    const int n = juce::jlimit (1, std::min (2, main.getNumChannels()), numChannels);
    const bool useKey = settings.scExt && sidechain != nullptr && sidechain->getNumChannels() >= 1
                        && sidechain->getNumSamples() >= numSamples;

    BlockPeaks peaks;
    float* const* channels = main.getArrayOfWritePointers();

    // Blocks beyond the prepared size run in prepared-size pieces: every state streams across them.
    for (int start = 0; start < numSamples; start += maxBlockSize)
        processChunk (channels, n, start, std::min (maxBlockSize, numSamples - start), useKey ? sidechain : nullptr,
                      peaks);

    const bool seriesMode = settings.series;
    for (int s = 0; s < 2; ++s)
    {
        const float in = seriesMode ? std::max (peaks.in[0], peaks.in[1]) : peaks.in[s];
        const float out = seriesMode ? std::max (peaks.out[0], peaks.out[1]) : peaks.out[s];
        meters[(size_t) s].grDb.store (peaks.stageRan[s] ? peaks.gr[s] : 0.0f, std::memory_order_relaxed);
        meters[(size_t) s].inDb.store (gainToDb (in), std::memory_order_relaxed);
        meters[(size_t) s].outDb.store (gainToDb (out), std::memory_order_relaxed);
    }
}

void LimiterEngine::processChunk (float* const* channels, int n, int start, int numSamples,
                                  const juce::AudioBuffer<float>* sidechain, BlockPeaks& peaks) noexcept
{
    const bool stereo = n == 2;
    float* ch0 = channels[0] + start;
    float* ch1 = stereo ? channels[1] + start : nullptr;

    peaks.in[0] = std::max (peaks.in[0], sanitizeAndPeak (ch0, numSamples));
    if (stereo)
        peaks.in[1] = std::max (peaks.in[1], sanitizeAndPeak (ch1, numSamples));

    const bool midSide = settings.midSide && stereo;
    if (midSide)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float l = ch0[i], r = ch1[i];
            ch0[i] = (l + r) * 0.5f;
            ch1[i] = (l - r) * 0.5f;
        }
    }

    // The key is copied: with a mono input its first channel may be the buffer's second output channel.
    if (sidechain != nullptr)
    {
        const int keyChannels = sidechain->getNumChannels();
        sidechainCopy.copyFrom (0, 0, sidechain->getReadPointer (0, start), numSamples);
        sidechainCopy.copyFrom (1, 0, sidechain->getReadPointer (std::min (1, keyChannels - 1), start), numSamples);
    }

    const Routing routing = routingFor (stereo);
    if (currentOs > 0)
    {
        auto& oversampler = oversamplers[(size_t) currentOs - 1];
        const int factor = oversampler.getFactor();
        if (stereo)
        {
            // The loops run the oversampler piece by piece themselves, on data still in the cache,
            // instead of passes of its own over the whole block.
            runStages (routing, sidechain != nullptr, ch0, ch1, numSamples * factor, factor, &oversampler, peaks);
            oversampler.endStereoBlock();
        }
        else
        {
            float* const section[2] = { ch0, ch0 };
            oversampler.processUp (section, n, numSamples);
            runStages (routing, sidechain != nullptr, oversampler.getChannel (0), nullptr, numSamples * factor, factor,
                       nullptr, peaks);
            oversampler.processDown (section, n, numSamples);
        }
    }
    else
    {
        runStages (routing, sidechain != nullptr, ch0, ch1, numSamples, 1, nullptr, peaks);
    }

    applyCompensationDelay (channels, n, start, numSamples);

    if (midSide)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float m = ch0[i], s = ch1[i];
            ch0[i] = m + s;
            ch1[i] = m - s;
        }
    }

    if (settings.ceiling)
        for (int c = 0; c < n; ++c)
            for (float* x = channels[c] + start, *end = x + numSamples; x != end; ++x)
                *x = softCeiling (*x);

    bool poisoned = false;
    peaks.out[0] = std::max (peaks.out[0], outputPeak (ch0, numSamples, poisoned));
    if (stereo)
        peaks.out[1] = std::max (peaks.out[1], outputPeak (ch1, numSamples, poisoned));
    if (poisoned)
    {
        // A recursive state that went non-finite would stay so for good: start the states afresh.
        clearStates();
        peaks.gr[0] = peaks.gr[1] = 0.0f;
    }
}

void LimiterEngine::restartStates() noexcept
{
    if (currentOs > 0)
        oversamplers[(size_t) currentOs - 1].reset();
    clearDelayLine();
    const auto rate = (float) (sampleRate * (double) (1 << juce::jmax (0, currentOs)));
    for (auto& stage : stages)
        stage.prepareRate (rate, currentOs > 0);
}

void LimiterEngine::clearStates() noexcept
{
    restartStates();
    // The next configure snaps the smoothed gains to its targets instead of gliding from these.
    for (auto& stage : stages)
        for (auto& channel : stage.channels)
            channel.initialised = false;
}

LimiterEngine::Routing LimiterEngine::routingFor (bool stereo) const noexcept
{
    const bool linked = settings.link && stereo;
    if (settings.series)
        return stereo ? (linked ? Routing::seriesShared : Routing::series) : Routing::seriesMono;
    if (! stereo)
        return Routing::single;
    return linked ? Routing::pairLinked : Routing::pair;
}

void LimiterEngine::applyCompensationDelay (float* const* channels, int n, int start, int numSamples) noexcept
{
    if (compensationDelay <= 0)
        return;

    constexpr int mask = delayLength - 1;
    for (int c = 0; c < n; ++c)
    {
        float* ring = delayLine.getWritePointer (c);
        float* x = channels[c] + start;
        int p = delayWritePos;
        for (int i = 0; i < numSamples; ++i)
        {
            const float in = x[i];
            x[i] = ring[(p - compensationDelay) & mask];
            ring[p] = in;
            p = (p + 1) & mask;
        }
    }
    delayWritePos = (delayWritePos + numSamples) & mask;
}

bool LimiterEngine::cpuRunsWideLoops() noexcept
{
#if TRELM_WIDE_LOOPS
    static const bool supported = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
    return supported;
#else
    return false;
#endif
}

void LimiterEngine::setWideLoops (bool on) noexcept
{
    wideLoops = on && cpuRunsWideLoops();
}

void LimiterEngine::runStages (Routing routing, bool external, float* ch0, float* ch1, int numSamples, int factor,
                               StereoOversampler* fused, BlockPeaks& peaks) noexcept
{
#if TRELM_WIDE_LOOPS
    if (wideLoops)
        return runStagesWide (routing, external, ch0, ch1, numSamples, factor, fused, peaks);
#endif
    runStagesBaseline (routing, external, ch0, ch1, numSamples, factor, fused, peaks);
}

TRELM_FLATTEN void LimiterEngine::runStagesBaseline (Routing routing, bool external, float* ch0, float* ch1, int numSamples,
                                                     int factor, StereoOversampler* fused, BlockPeaks& peaks) noexcept
{
    runStagesFor (routing, external, ch0, ch1, numSamples, factor, fused, peaks);
}

#if TRELM_WIDE_LOOPS
TRELM_WIDE void LimiterEngine::runStagesWide (Routing routing, bool external, float* ch0, float* ch1, int numSamples,
                                              int factor, StereoOversampler* fused, BlockPeaks& peaks) noexcept
{
    runStagesFor (routing, external, ch0, ch1, numSamples, factor, fused, peaks);
}
#endif

inline void LimiterEngine::runStagesFor (Routing routing, bool external, float* ch0, float* ch1, int numSamples, int factor,
                                         StereoOversampler* fused, BlockPeaks& peaks) noexcept
{
#define TRELM_RUN(r, run, f)                                                                          \
    case Routing::r:                                                                                 \
        return external ? run<Routing::r, true, f> (ch0, ch1, numSamples, factor, fused, peaks)      \
                        : run<Routing::r, false, f> (ch0, ch1, numSamples, factor, fused, peaks);
#define TRELM_RUN_STEREO(r, run)                                                                      \
    case Routing::r:                                                                                 \
        if (fused != nullptr)                                                                        \
            return external ? run<Routing::r, true, true> (ch0, ch1, numSamples, factor, fused, peaks) \
                            : run<Routing::r, false, true> (ch0, ch1, numSamples, factor, fused, peaks); \
        return external ? run<Routing::r, true, false> (ch0, ch1, numSamples, factor, fused, peaks)    \
                        : run<Routing::r, false, false> (ch0, ch1, numSamples, factor, fused, peaks);
    switch (routing)
    {
        TRELM_RUN (single, runStagesFor, false)
        TRELM_RUN_STEREO (pair, runStagesFor)
        TRELM_RUN_STEREO (pairLinked, runStagesFor)
        TRELM_RUN (seriesMono, runSeriesFor, false)
        TRELM_RUN_STEREO (series, runSeriesFor)
        TRELM_RUN_STEREO (seriesShared, runSeriesFor)
    }
#undef TRELM_RUN
#undef TRELM_RUN_STEREO
}

namespace
{
// The loops run their samples in pieces of up to passLength.
constexpr int passLength = 64;

// A piece holds whole host samples: with fewer oversampled samples than the factor it would hold
// none, and the piece loops would never advance.
static_assert (StereoOversampler::maxFactor <= passLength && passLength % StereoOversampler::maxFactor == 0,
               "a piece must hold at least one host sample of the largest oversampling factor");

/** One piece of count steps of lanes, in two loops: first the input side of every step, then the
    feedback chain, each step also finishing the output side of the step before. That output side no
    longer waits on the chain step beside it, so the core runs it in the time the chain leaves idle,
    and the chain's loop no longer carries the input side's work. Every value comes from the same
    operations in the same order as step by step.

    input (i) gives step i's dry input; reduce (i, target) runs the detector, sets the targets and
    returns the detector; output (i, mixed, dry, detector) takes the result of step i. */
template <typename Input, typename Reduce, typename Output>
inline void runPiece (ChannelLanes& lanes, int count, Float4 mix, Float4& gr, Input&& input, Reduce&& reduce,
                      Output&& output) noexcept
{
    Float4 dry[passLength], vd[passLength], y[passLength], detector[passLength];
    for (int i = 0; i < count; ++i)
    {
        dry[i] = input (i);
        vd[i] = lanes.inputSide (dry[i]);
    }
    const auto finish = [&] (int i) { output (i, dry[i] + (lanes.outputSide (y[i]) - dry[i]) * mix, dry[i], detector[i]); };
    for (int i = 0; i < count; ++i)
    {
        Float4 target;
        detector[i] = reduce (i, target);
        y[i] = lanes.feedbackSide (vd[i], target);
        gr = max (gr, lanes.grDb());
        if (i > 0)
            finish (i - 1);
    }
    if (count > 0)
        finish (count - 1);
}

float lane (Float4 v, int i) noexcept
{
    float f[4];
    v.store (f);
    return f[i];
}
} // namespace

// The per-sample loops. The channel states run in SIMD lanes (ChannelLanes, bit-identical to the
// scalar channel stage), so a sample costs about one channel's feedback chain whatever the routing.
//
// Pair modes: lane 0 is stage 1's channel state 0 and lane 1 stage 2's channel state 1; within a
// sample neither feeds the other, so they advance together.
//
// Fused (stereo, oversampled): ch0 and ch1 hold the host samples; each piece is upsampled into up,
// run through the lanes and filtered back down into its place by the oversampler.
template <LimiterEngine::Routing routing, bool external, bool fused>
TRELM_FLATTEN void LimiterEngine::runStagesFor (float* ch0, float* ch1, int numSamples, int factor,
                                                StereoOversampler* oversampler, BlockPeaks& peaks) noexcept
{
    constexpr bool stereo = routing != Routing::single;
    constexpr bool linked = routing == Routing::pairLinked;

    pairLanes.load (stages[0].channels[0], stereo ? &stages[1].channels[1] : nullptr);
    // The loop runs on a local copy: its address never escapes, so the stores to the output channels
    // cannot alias the lanes' state, which therefore stays in registers instead of being reloaded.
    ChannelLanes lanes = pairLanes;

    const Float4 mix = Float4::mirrored (settings.mixA, settings.mixB);
    const bool listen = settings.scListen;
    const bool delta = settings.delta;
    const float* key0 = sidechainCopy.getReadPointer (0);
    const float* key1 = sidechainCopy.getReadPointer (1);

    Float4 gr;
    const int numHostSamples = numSamples / factor;
    const int hostPerPass = passLength / factor;
    float up[2][passLength];

    for (int h0 = 0; h0 < numHostSamples; h0 += hostPerPass)
    {
        const int hosts = std::min (hostPerPass, numHostSamples - h0);
        float* x0 = ch0 + h0 * factor;
        float* x1 = stereo ? ch1 + h0 * factor : x0;
        if constexpr (fused)
        {
            for (int h = 0; h < hosts; ++h)
                oversampler->upSample (ch0[h0 + h], ch1[h0 + h], up[0] + h * factor, up[1] + h * factor);
            x0 = up[0];
            x1 = up[1];
        }

        runPiece (
            lanes, hosts * factor, mix, gr, [&] (int i) { return Float4::mirrored (x0[i], x1[i]); },
            [&] (int i, Float4& target) {
                const Float4 previousDetector = lanes.detector();
                // An external key is held for the oversampled samples of its host sample.
                const Float4 d = external ? lanes.filterDetector (Float4::mirrored (key0[h0 + i / factor], key1[h0 + i / factor]))
                                          : lanes.filterFeedback();
                if constexpr (linked)
                    target = lanes.crossLinkedTargets (d, previousDetector, external);
                else
                    target = lanes.computeReduction (d, external);
                return d;
            },
            [&] (int i, Float4 x, Float4 dry, Float4 detector) {
                const Float4 out = listen ? detector : (delta ? dry - x : x);
                x0[i] = out.lane0();
                if constexpr (stereo)
                    x1[i] = out.lane1();
            });

        if constexpr (fused)
            for (int h = 0; h < hosts; ++h)
                oversampler->downSample (h0 + h, up[0] + h * factor, up[1] + h * factor, ch0[h0 + h], ch1[h0 + h]);
    }
    pairLanes = lanes;
    pairLanes.store();

    peaks.gr[0] = std::max (peaks.gr[0], gr.lane0());
    peaks.stageRan[0] = true;
    if constexpr (stereo)
    {
        peaks.gr[1] = std::max (peaks.gr[1], gr.lane1());
        peaks.stageRan[1] = true;
    }
}

// Series: stage 2 takes stage 1's output of the same sample, so the two are pipelined: stage 2 runs
// passLength samples behind stage 1, in one lane set (stereo: four lanes, stage 1 in 0 and 1, stage
// 2 in 2 and 3; mono: stage 1 in lane 0, stage 2 in lane 1). Each piece of stage 2 then takes stage
// 1's output of earlier pieces, so within a piece only the feedback chains link one step to the
// next. The block's first passLength samples of stage 1 and last of stage 2 run alone (two lanes).
// Fused: as in runStagesFor, with stage 2's output filtered back down once a host sample is done.
template <LimiterEngine::Routing routing, bool external, bool fused>
TRELM_FLATTEN void LimiterEngine::runSeriesFor (float* ch0, float* ch1, int numSamples, int factor,
                                                StereoOversampler* oversampler, BlockPeaks& peaks) noexcept
{
    constexpr bool stereo = routing != Routing::seriesMono;
    constexpr bool shared = routing == Routing::seriesShared;
    constexpr int n = stereo ? 2 : 1;
    constexpr int lag = passLength;
    constexpr int ringMask = 2 * lag - 1;

    auto& stage1 = stages[0].channels;
    auto& stage2 = stages[1].channels;
    const bool listen = settings.scListen;
    const bool delta = settings.delta;
    const float* key0 = sidechainCopy.getReadPointer (0);
    const float* key1 = stereo ? sidechainCopy.getReadPointer (1) : key0;
    float* const out[2] = { ch0, stereo ? ch1 : ch0 };

    // Stage 1's output of a sample, its dry input and its detector, kept until stage 2 has run it.
    float stage1Out[2][2 * lag], stage1Dry[2][2 * lag], stage1Detector[2][2 * lag];
    // The oversampled input of stage 1's piece, and stage 2's finished samples (fused).
    float up[2][passLength], done[2][passLength];

    // Stage 1's input for a piece starting at sample a; in (c, j) reads channel c at sample a + j.
    const auto stage1Input = [&] (int a, int count) {
        if constexpr (fused)
            for (int h = 0; h < count / factor; ++h)
                oversampler->upSample (ch0[a / factor + h], ch1[a / factor + h], up[0] + h * factor, up[1] + h * factor);
    };
    const auto in = [&] (int c, int a, int j) {
        if constexpr (fused)
            return up[c][j];
        else
            return out[c][a + j];
    };
    const auto keep = [&] (int i, Float4 mixed, Float4 dry, Float4 detector) {
        for (int c = 0; c < n; ++c)
        {
            stage1Out[c][i & ringMask] = lane (mixed, c);
            stage1Dry[c][i & ringMask] = lane (dry, c);
            stage1Detector[c][i & ringMask] = lane (detector, c);
        }
    };
    // Stage 2's output of sample i, the j-th of its piece: channel c in lane first + c of x.
    const auto emit = [&] (int i, int j, Float4 x, int first) {
        for (int c = 0; c < n; ++c)
        {
            const float xc = lane (x, first + c);
            const float value = listen ? stage1Detector[c][i & ringMask]
                                       : (delta ? stage1Dry[c][i & ringMask] - xc : xc);
            if constexpr (fused)
                done[c][j] = value;
            else
                out[c][i] = value;
        }
        if constexpr (fused)
            if (i % factor == factor - 1)
                oversampler->downSample (i / factor, done[0] + j - (factor - 1), done[1] + j - (factor - 1),
                                         ch0[i / factor], ch1[i / factor]);
    };
    const auto pairKey = [&] (int i) { return Float4::mirrored (key0[i / factor], key1[i / factor]); };
    const auto pairTarget = [] (ChannelLanes& l, Float4 d) {
        return shared ? l.sharedTargets (d, external) : l.computeReduction (d, external);
    };

    float gr1 = 0.0f, gr2 = 0.0f;
    const auto takeGr = [&] (Float4 gr, float& g, int first) {
        for (int c = 0; c < n; ++c)
            g = std::max (g, lane (gr, first + c));
    };

    // Stage 1 alone on the first samples.
    {
        pairLanes.load (stage1[0], stereo ? &stage1[1] : nullptr);
        ChannelLanes lanes = pairLanes; // a local copy, as in runStagesFor
        const int count = std::min (lag, numSamples);
        Float4 gr;
        stage1Input (0, count);
        runPiece (
            lanes, count, Float4 (settings.mixA), gr, [&] (int j) { return Float4::mirrored (in (0, 0, j), in (n - 1, 0, j)); },
            [&] (int j, Float4& target) {
                const Float4 d = external ? lanes.filterDetector (pairKey (j)) : lanes.filterFeedback();
                target = pairTarget (lanes, d);
                return d;
            },
            keep);
        pairLanes = lanes;
        pairLanes.store();
        takeGr (gr, gr1, 0);
    }

    // Both stages: stage 1 on samples a + j, stage 2 on a + j - lag.
    if (numSamples > lag)
    {
        if constexpr (stereo)
            pairLanes.load ({ &stage1[0], &stage1[1], &stage2[0], &stage2[1] });
        else
            pairLanes.load (stage1[0], &stage2[0]);
        ChannelLanes lanes = pairLanes;
        const Float4 mix = stereo ? Float4 (settings.mixA, settings.mixA, settings.mixB, settings.mixB)
                                  : Float4::mirrored (settings.mixA, settings.mixB);
        Float4 gr;
        for (int a = lag; a < numSamples; a += lag)
        {
            const int count = std::min (lag, numSamples - a);
            stage1Input (a, count);
            const int b = a - lag;
            runPiece (
                lanes, count, mix, gr,
                [&] (int j) {
                    const int i = (b + j) & ringMask;
                    return stereo ? Float4 (in (0, a, j), in (1, a, j), stage1Out[0][i], stage1Out[1][i])
                                  : Float4::mirrored (in (0, a, j), stage1Out[0][i]);
                },
                [&] (int j, Float4& target) {
                    const int i1 = (a + j) / factor, i2 = (b + j) / factor;
                    const Float4 d = ! external ? lanes.filterFeedback()
                                     : lanes.filterDetector (stereo ? Float4 (key0[i1], key1[i1], key0[i2], key1[i2])
                                                                    : Float4::mirrored (key0[i1], key0[i2]));
                    target = shared ? lanes.pairSharedTargets (d, external) : lanes.computeReduction (d, external);
                    return d;
                },
                [&] (int j, Float4 mixed, Float4 dry, Float4 detector) {
                    emit (b + j, j, mixed, n);
                    keep (a + j, mixed, dry, detector);
                });
        }
        pairLanes = lanes;
        pairLanes.store();
        takeGr (gr, gr1, 0);
        takeGr (gr, gr2, n);
    }

    // Stage 2 alone on the last samples.
    {
        pairLanes.load (stage2[0], stereo ? &stage2[1] : nullptr);
        ChannelLanes lanes = pairLanes;
        const int a = std::max (0, numSamples - lag);
        Float4 gr;
        runPiece (
            lanes, numSamples - a, Float4 (settings.mixB), gr,
            [&] (int j) {
                const int i = (a + j) & ringMask;
                return Float4::mirrored (stage1Out[0][i], stage1Out[n - 1][i]);
            },
            [&] (int j, Float4& target) {
                const Float4 d = external ? lanes.filterDetector (pairKey (a + j)) : lanes.filterFeedback();
                target = pairTarget (lanes, d);
                return d;
            },
            [&] (int j, Float4 mixed, Float4, Float4) { emit (a + j, j, mixed, 0); });
        pairLanes = lanes;
        pairLanes.store();
        takeGr (gr, gr2, 0);
    }

    peaks.gr[0] = std::max (peaks.gr[0], gr1);
    peaks.gr[1] = std::max (peaks.gr[1], gr2);
    peaks.stageRan[0] = peaks.stageRan[1] = true;
}

} // namespace trelm
