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
    /** The most stages prepare builds, and so the largest factor getFactor gives. */
    static constexpr int maxStages = 2;
    static constexpr int maxFactor = 1 << maxStages;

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

    /** The stereo form of processUp and processDown one host sample at a time, so the engine can
        run the filters on small pieces of its block inside its own loops. Per block of stereo host
        samples: upSample for each sample in order and downSample for each sample in order (with the
        sample's index i in the block; the two sequences may interleave in any way), then
        endStereoBlock(). Bit for bit the block calls' results. */
    void upSample (float in0, float in1, float* out0, float* out1) noexcept
    {
        const Float4 x (in0, in1, 0.0f, 0.0f);
        Float4 even, odd;
        upStep (stages[0].up, x, even, odd);
        if (stages.size() == 1)
        {
            store (even, out0, out1, 0);
            store (odd, out0, out1, 1);
            return;
        }
        for (int k = 0; k < 2; ++k)
        {
            Float4 e, o;
            upStep (stages[1].up, k == 0 ? even : odd, e, o);
            store (e, out0, out1, 2 * k);
            store (o, out0, out1, 2 * k + 1);
        }
    }

    /** See upSample: takes getFactor() samples per channel, gives one host sample per channel. */
    void downSample (int i, const float* in0, const float* in1, float& out0, float& out1) noexcept
    {
        Float4 y;
        if (stages.size() == 1)
        {
            y = downStep (stages[0], Float4 (in0[0], in1[0], 0.0f, 0.0f), Float4 (in0[1], in1[1], 0.0f, 0.0f));
        }
        else
        {
            const Float4 a = downStep (stages[1], Float4 (in0[0], in1[0], 0.0f, 0.0f), Float4 (in0[1], in1[1], 0.0f, 0.0f));
            const Float4 b = downStep (stages[1], Float4 (in0[2], in1[2], 0.0f, 0.0f), Float4 (in0[3], in1[3], 0.0f, 0.0f));
            // A later mono block reads the first stage's second channel as the block form leaves it.
            float* second = stages[0].buffer.getWritePointer (1) + 2 * i;
            second[0] = a.lane1();
            second[1] = b.lane1();
            y = downStep (stages[0], Float4 (a.lane0(), a.lane1(), 0.0f, 0.0f), Float4 (b.lane0(), b.lane1(), 0.0f, 0.0f));
        }
        if (useThiran)
            y = thiranStep (Float4 (y.lane0(), y.lane1(), 0.0f, 0.0f));
        out0 = y.lane0();
        out1 = y.lane1();
    }

    /** After the last upSample and downSample of a block: the framework's snap of tiny states. */
    void endStereoBlock() noexcept;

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

    /** The allpasses from..to of a path on one sample. */
    static Float4 allpasses (Path& path, int from, int to, Float4 input) noexcept
    {
        const Float4* alpha = path.coefficients.data();
        Float4* v = path.state.data();
        for (int n = from; n < to; ++n)
        {
            const Float4 output = alpha[n] * input + v[n];
            v[n] = input - alpha[n] * output;
            input = output;
        }
        return input;
    }
    /** One input sample up: the direct path's output comes first, the delayed path's second. */
    static void upStep (Path& path, Float4 x, Float4& even, Float4& odd) noexcept
    {
        even = allpasses (path, 0, path.directStages, x);
        odd = allpasses (path, path.directStages, (int) path.coefficients.size(), x);
    }
    /** Two input samples down to one. */
    static Float4 downStep (Stage& stage, Float4 even, Float4 odd) noexcept
    {
        const Float4 direct = allpasses (stage.down, 0, stage.down.directStages, even);
        const Float4 out = (stage.downDelay + direct) * Float4 (0.5f);
        stage.downDelay = allpasses (stage.down, stage.down.directStages, (int) stage.down.coefficients.size(), odd);
        return out;
    }
    /** One sample of the integer-latency delay: y[n] = x[n - d - 1] + alpha (x[n - d] - y[n - 1]). */
    Float4 thiranStep (Float4 x) noexcept
    {
        const Float4 value1 = thiranDelay == 0 ? x : thiranPrevious[0];
        const Float4 value2 = thiranDelay == 0 ? thiranPrevious[0] : thiranPrevious[1];
        thiranOut = value2 + Float4 (thiranAlpha) * (value1 - thiranOut);
        thiranPrevious[1] = thiranPrevious[0];
        thiranPrevious[0] = x;
        return thiranOut;
    }
    static void store (Float4 v, float* out0, float* out1, int i) noexcept
    {
        out0[i] = v.lane0();
        out1[i] = v.lane1();
    }

    static void designPath (Path& path, float transitionWidth, float stopbandDb);
    static void runUp (Path& path, const float* in0, const float* in1, float* out0, float* out1, int numSamples) noexcept;
    static void runDown (Stage& stage, const float* in0, const float* in1, float* out0, float* out1,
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
