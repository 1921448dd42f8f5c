#pragma once

#include "core/dsp/Float4.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace trelm
{

/** The framework's half-band polyphase IIR oversampling (juce::dsp::Oversampling with the maximum
    quality option off and integer latency on), computed with the two channels in SIMD lanes.
    Every output sample, the latency and the state handling (reset, the snap of tiny filter states
    to zero after each block, a mono block leaving the second channel's state alone) are the same
    as the framework's; only the time differs.

    prepare() allocates; reset() and the process calls allocate nothing. */
class StereoOversampler
{
public:
    /** 1 stage = 2x, 2 stages = 4x; blocks of up to maxBlockSize host samples. */
    void prepare (int numStages, int maxBlockSize);
    void reset() noexcept;

    int getFactor() const noexcept { return 1 << (int) stages.size(); }
    /** The framework's latency figure in host samples (an integer value with integer latency on). */
    float getLatencyInSamples() const noexcept { return latency; }

    /** Upsamples the first numChannels (1 or 2) channels; the result is at getChannel (c),
        numSamples x getFactor() samples long. */
    void processUp (const float* const* channels, int numChannels, int numSamples) noexcept;
    float* getChannel (int channel) noexcept;

    /** Filters getChannel's samples back down into the first numChannels channels. */
    void processDown (float* const* channels, int numChannels, int numSamples) noexcept;

private:
    struct Path
    {
        std::vector<Float4> coefficients; // the allpass coefficient, the same in every lane
        std::vector<Float4> state;
        int directStages = 0;
    };

    struct Stage
    {
        Path up, down;
        Float4 downDelay;
        juce::AudioBuffer<float> buffer; // this stage's output when going up, at twice its input rate
    };

    class SecondLaneKeeper;

    static void designPath (Path& path, float transitionWidth, float stopbandDb);
    static void runUp (Path& path, const float* in0, const float* in1, float* out0, float* out1, int numSamples) noexcept;
    static void runDown (Path& path, Float4& delay, const float* in0, const float* in1, float* out0, float* out1,
                         int numSamples) noexcept;
    static void snapToZero (std::vector<Float4>& state) noexcept;
    void fractionalDelay (float* ch0, float* ch1, int numSamples) noexcept;

    std::vector<Stage> stages;
    juce::AudioBuffer<float> spare; // where the unused lane of a mono block goes
    float latency = 0.0f;

    // The framework's integer-latency step: a first-order Thiran allpass delay after the down path.
    bool useThiran = false;
    int thiranDelay = 0; // whole samples before the fractional part
    float thiranAlpha = 0.0f;
    Float4 thiranPrevious[2]; // the last two inputs
    Float4 thiranOut;
};

} // namespace trelm
