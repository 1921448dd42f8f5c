#include "core/LimiterEngine.h"

#include <algorithm>
#include <cmath>

#if defined(__GNUC__)
 #define TRELM_FLATTEN __attribute__ ((flatten))
#else
 #define TRELM_FLATTEN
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

float peakOf (const float* x, int numSamples) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        peak = std::max (peak, std::fabs (x[i]));
    return peak;
}

float lane (Float4 v, int index) noexcept
{
    return index == 0 ? v.lane0() : v.lane1();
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
    if (index > 0)
        oversamplers[(size_t) index - 1].reset();

    updateLatency();
    clearDelayLine();

    const auto rate = (float) (sampleRate * (double) (1 << index));
    for (auto& stage : stages)
        stage.prepareRate (rate, index > 0);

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
        float* const section[2] = { ch0, stereo ? ch1 : ch0 };
        oversampler.processUp (section, n, numSamples);
        runStages (routing, sidechain != nullptr, oversampler.getChannel (0), stereo ? oversampler.getChannel (1) : nullptr,
                   numSamples * oversampler.getFactor(), oversampler.getFactor(), peaks);
        oversampler.processDown (section, n, numSamples);
    }
    else
    {
        runStages (routing, sidechain != nullptr, ch0, ch1, numSamples, 1, peaks);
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

    peaks.out[0] = std::max (peaks.out[0], peakOf (ch0, numSamples));
    if (stereo)
        peaks.out[1] = std::max (peaks.out[1], peakOf (ch1, numSamples));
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

TRELM_FLATTEN void LimiterEngine::runStages (Routing routing, bool external, float* ch0, float* ch1, int numSamples, int factor,
                               BlockPeaks& peaks) noexcept
{
#define TRELM_RUN(r)                                                                   \
    case Routing::r:                                                                  \
        return external ? runStagesFor<Routing::r, true> (ch0, ch1, numSamples, factor, peaks) \
                        : runStagesFor<Routing::r, false> (ch0, ch1, numSamples, factor, peaks);
    switch (routing)
    {
        TRELM_RUN (single)
        TRELM_RUN (pair)
        TRELM_RUN (pairLinked)
        TRELM_RUN (seriesMono)
        TRELM_RUN (series)
        TRELM_RUN (seriesShared)
    }
#undef TRELM_RUN
}

// The per-sample loop. The stage channels run in SIMD lanes (ChannelLanes, bit-identical to the
// scalar channel stage): in the pair modes lane 0 is stage 1's channel state 0 and lane 1 stage 2's
// channel state 1, which never feed each other within a sample, so both advance together; in Series
// each stage's two channel states share one lane set and the stages follow each other.
template <LimiterEngine::Routing routing, bool external>
TRELM_FLATTEN void LimiterEngine::runStagesFor (float* ch0, float* ch1, int numSamples, int factor, BlockPeaks& peaks) noexcept
{
    constexpr bool inSeries = routing == Routing::seriesMono || routing == Routing::series
                              || routing == Routing::seriesShared;
    constexpr bool stereo = routing == Routing::pair || routing == Routing::pairLinked || routing == Routing::series
                            || routing == Routing::seriesShared;
    constexpr bool linked = routing == Routing::pairLinked;
    constexpr bool shared = routing == Routing::seriesShared;

    auto& first = lanes[0];
    auto& second = lanes[1];
    auto& stage1 = stages[0].channels;
    auto& stage2 = stages[1].channels;

    if constexpr (inSeries)
    {
        first.load (stage1[0], stereo ? &stage1[1] : nullptr);
        second.load (stage2[0], stereo ? &stage2[1] : nullptr);
    }
    else
    {
        first.load (stage1[0], stereo ? &stage2[1] : nullptr);
    }

    const Float4 mixFirst = inSeries ? Float4 (settings.mixA) : Float4::mirrored (settings.mixA, settings.mixB);
    const Float4 mixSecond (settings.mixB);
    const bool listen = settings.scListen;
    const bool delta = settings.delta;
    const float* key0 = sidechainCopy.getReadPointer (0);
    const float* key1 = sidechainCopy.getReadPointer (1);

    Float4 grFirst, grSecond;
    Float4 key;
    const int numHostSamples = numSamples / factor;

    for (int h = 0; h < numHostSamples; ++h)
    {
        if constexpr (external)
            key = Float4::mirrored (key0[h], key1[h]); // held for the oversampled samples of this host sample

        for (int k = 0; k < factor; ++k)
        {
            const int i = h * factor + k;
            const Float4 dry = Float4::mirrored (ch0[i], stereo ? ch1[i] : ch0[i]);

            // Stage 1 (and in the pair modes stage 2 in lane 1).
            const Float4 previousDetector = first.detector();
            const Float4 detector = first.filterDetector (external ? key : mirrorPair (first.feedback()));
            Float4 target;
            if constexpr (linked)
                target = first.crossLinkedTargets (detector, previousDetector, external);
            else if constexpr (shared)
                target = first.sharedTargets (detector, external);
            else
                target = first.computeReduction (detector, external);

            Float4 x = dry + (first.applyGainAndColour (dry, target) - dry) * mixFirst;
            grFirst = max (grFirst, first.grDb());

            if constexpr (inSeries)
            {
                x = mirrorPair (x);
                const Float4 detector2 = second.filterDetector (external ? key : mirrorPair (second.feedback()));
                const Float4 target2 = shared ? second.sharedTargets (detector2, external)
                                              : second.computeReduction (detector2, external);
                x = x + (second.applyGainAndColour (x, target2) - x) * mixSecond;
                grSecond = max (grSecond, second.grDb());
            }

            const Float4 out = listen ? detector : (delta ? dry - x : x);
            ch0[i] = out.lane0();
            if constexpr (stereo)
                ch1[i] = out.lane1();
        }
    }

    first.store();
    if constexpr (inSeries)
        second.store();

    const auto stageMax = [] (Float4 gr, bool bothLanes) {
        return bothLanes ? std::max (gr.lane0(), gr.lane1()) : gr.lane0();
    };
    if constexpr (inSeries)
    {
        peaks.gr[0] = std::max (peaks.gr[0], stageMax (grFirst, stereo));
        peaks.gr[1] = std::max (peaks.gr[1], stageMax (grSecond, stereo));
        peaks.stageRan[0] = peaks.stageRan[1] = true;
    }
    else
    {
        peaks.gr[0] = std::max (peaks.gr[0], lane (grFirst, 0));
        peaks.stageRan[0] = true;
        if constexpr (stereo)
        {
            peaks.gr[1] = std::max (peaks.gr[1], lane (grFirst, 1));
            peaks.stageRan[1] = true;
        }
    }
}

} // namespace trelm
