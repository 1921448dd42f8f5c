/*
 * Runs the framework's half-band polyphase IIR oversampling in block form, with the two channels
 * carried in lanes 0 and 1 of Float4 values and lanes 2 and 3 held at zero. prepare() designs each
 * stage's up and down allpass paths from the framework's filter design and sizes the stage buffers
 * and the spare buffer. It then derives the Thiran delay from a reference framework oversampler's
 * latency and resets. processUp walks the stages from first to last, each writing its own buffer
 * at twice its input rate; processDown walks them back, each reading its own buffer and writing
 * the one before it, and ends in the host channels and the fractional delay. In a mono block the
 * first stage and the delay still run both lanes, but the second lane's state is put back
 * afterwards, either by SecondLaneKeeper or by copies saved by hand.
 */
#include "core/StereoOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace trelm
{

namespace
{
// Lane 0 set, the others clear: picks the first channel's state out of a mono block.
Float4 firstLaneMask() noexcept
{
    // Only lane 0 passes 0 < 0.5, so the mask is all ones there and zero in lanes 1 to 3. select
    // (mask, a, b) then takes lane 0 from a and the other lanes from b.
    return Float4 (0.0f, 1.0f, 1.0f, 1.0f) < Float4 (0.5f);
}
} // namespace

/** Puts the second lane of a filter state back as it was when the keeper was made, then applies the
    framework's snap again (it snaps every channel's state after each block, processed or not). */
class StereoOversampler::SecondLaneKeeper
{
public:
    explicit SecondLaneKeeper (std::vector<Float4>& s, Float4* d = nullptr) noexcept : state (s), delay (d)
    {
        // Only the first min(stages, 32) entries are saved and restored; count records how many.
        count = std::min (state.size(), std::size (saved));
        std::copy_n (state.begin(), count, saved);
        if (delay != nullptr)
            savedDelay = *delay;
    }
    // This runs when the mono block's scope ends, after runUp or runDown has already snapped all
    // lanes. Lane 0 keeps the new state, the other lanes get their saved values back, and the snap
    // is applied once more, as the framework snaps an unprocessed channel.
    ~SecondLaneKeeper()
    {
        const Float4 keepFirst = firstLaneMask();
        for (size_t n = 0; n < count; ++n)
            state[n] = select (keepFirst, state[n], saved[n]);
        snapToZero (state);
        if (delay != nullptr)
            *delay = select (keepFirst, *delay, savedDelay);
    }

private:
    std::vector<Float4>& state;
    Float4* delay;
    Float4 saved[32];
    Float4 savedDelay;
    size_t count = 0;
};

void StereoOversampler::designPath (Path& path, float transitionWidth, float stopbandDb)
{
    // The framework's stage: every direct-path allpass, then the delayed path's after its leading delay.
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth,
                                                                                                      stopbandDb);
    // The result is one coefficient list: the direct-path alphas first, then the delayed-path
    // alphas from index 1 on, because entry 0 of the delayed path is its leading delay.
    std::vector<float> alphas;
    for (int i = 0; i < structure.directPath.size(); ++i)
        alphas.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        alphas.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    const int numStages = (int) alphas.size();
    // The split point rounds up: with 5 alphas, 3 are direct and 2 delayed. upStep and downStep
    // use directStages as the boundary between the two paths.
    path.directStages = numStages - numStages / 2;
    path.coefficients.assign (alphas.begin(), alphas.end());
    path.state.assign ((size_t) numStages, Float4());
}

void StereoOversampler::prepare (int numStages, int maxBlockSize)
{
    // Clamping the stage count to at least 1 means getFactor, getChannel and stages.back() always
    // have a stage to use.
    numStages = juce::jlimit (1, maxStages, numStages);
    maxBlockSize = std::max (1, maxBlockSize);
    stages.clear();
    stages.resize ((size_t) numStages);

    // rate is each stage's output rate relative to the host, so stage 0's buffer holds 2 x
    // maxBlockSize samples and stage 1's holds 4 x maxBlockSize.
    int rate = 1;
    for (int n = 0; n < numStages; ++n)
    {
        // The framework's stage settings without the maximum-quality option.
        const float twUp = 0.12f * (n == 0 ? 0.5f : 1.0f);
        // The first stage is designed with half the transition width, and each later stage loosens
        // its stopband by 8 dB: with two stages the up paths are designed at -70 and -62 dB.
        const float twDown = 0.15f * (n == 0 ? 0.5f : 1.0f);
        auto& stage = stages[(size_t) n];
        designPath (stage.up, twUp, -70.0f + 8.0f * (float) n);
        designPath (stage.down, twDown, -60.0f + 8.0f * (float) n);
        rate *= 2;
        stage.buffer.setSize (2, maxBlockSize * rate);
    }
    // One channel at twice the block size takes the discarded second lane of a mono block: the
    // first stage's upsampled output is 2 x numSamples long, while the down path and the delay
    // write numSamples.
    spare.setSize (1, maxBlockSize * 2);

    // The integer-latency delay, worked out as the framework does from its uncompensated latency.
    juce::dsp::Oversampling<float> reference (2, (size_t) numStages,
                                              juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
    // A throwaway framework oversampler with the same stage count supplies the uncompensated
    // latency; building it allocates, which prepare allows.
    const float uncompensated = reference.getLatencyInSamples();
    // fraction is the delay that brings the latency up to the next whole number, lifted by one
    // when it is below 0.618. An uncompensated 3.4 gives 0.6, which becomes 1.6, for a latency of
    // 5. An uncompensated 3.0 gives 0, so no Thiran stage runs.
    float fraction = 1.0f - (uncompensated - std::floor (uncompensated));
    if (fraction == 1.0f)
        fraction = 0.0f;
    else if (fraction < 0.618f)
        fraction += 1.0f;
    latency = uncompensated + fraction;

    useThiran = fraction > 0.0f;
    const float delay = juce::jlimit (0.0f, 8.0f, fraction);
    thiranDelay = (int) std::floor (delay);
    float delayFrac = delay - (float) thiranDelay;
    // Borrowing a whole sample keeps the allpass fraction at 0.618 or more. For 1.6, thiranDelay 1
    // with delayFrac 0.6 becomes 0 with 1.6, so alpha = (1 - 1.6) / 2.6 ≈ -0.231.
    if (delayFrac < 0.618f && thiranDelay >= 1)
    {
        delayFrac++;
        thiranDelay--;
    }
    thiranAlpha = (1 - delayFrac) / (1 + delayFrac);
    jassert (thiranDelay <= 1 && delayFrac != 0.0f);

    // The new stages start from cleared state, so a second prepare carries no old filter memory.
    reset();
}

// Zeroes every path state, each downDelay, the stage buffers and the Thiran history. Sizes stay as
// prepare left them, so nothing allocates.
void StereoOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        std::fill (stage.up.state.begin(), stage.up.state.end(), Float4());
        std::fill (stage.down.state.begin(), stage.down.state.end(), Float4());
        stage.downDelay = Float4();
        stage.buffer.clear();
    }
    thiranPrevious[0] = thiranPrevious[1] = thiranOut = Float4();
}

float* StereoOversampler::getChannel (int channel) noexcept
{
    // channel & 1 maps any index to 0 or 1. The last stage's buffer holds the fully upsampled
    // signal, getFactor() x numSamples long. prepare must have run first, so that stages is not
    // empty.
    return stages.back().buffer.getWritePointer (channel & 1);
}

// The two comparison masks are all ones only where a value lies outside ±1e-8. A NaN fails both
// comparisons, so the and-ing zeroes small values and NaNs and keeps every other value bit for
// bit.
void StereoOversampler::snapToZero (std::vector<Float4>& state) noexcept
{
    // The framework's snap after each block: anything within 1e-8 of zero (or NaN) becomes 0.
    for (auto& s : state)
        s = s & ((s < Float4 (-1.0e-8f)) | (s > Float4 (1.0e-8f)));
}

void StereoOversampler::runUp (Path& path, const float* in0, const float* in1, float* out0, float* out1,
                               int numSamples) noexcept
{
    // Each input sample writes two outputs, at 2i and 2i + 1. The snap runs once per block, after
    // the loop, as the framework does.
    for (int i = 0; i < numSamples; ++i)
    {
        Float4 even, odd;
        upStep (path, Float4 (in0[i], in1[i], 0.0f, 0.0f), even, odd);
        store (even, out0, out1, 2 * i);
        store (odd, out0, out1, 2 * i + 1);
    }
    snapToZero (path.state);
}

void StereoOversampler::runDown (Stage& stage, const float* in0, const float* in1, float* out0, float* out1,
                                 int numSamples) noexcept
{
    // numSamples counts output samples; each one consumes the input pair at 2i and 2i + 1.
    for (int i = 0; i < numSamples; ++i)
        store (downStep (stage, Float4 (in0[2 * i], in1[2 * i], 0.0f, 0.0f), Float4 (in0[2 * i + 1], in1[2 * i + 1], 0.0f, 0.0f)),
               out0, out1, i);
    snapToZero (stage.down.state);
}

// Gives the per-sample path the same once-per-block snap that runUp and runDown apply in block
// form, on every stage.
void StereoOversampler::endStereoBlock() noexcept
{
    for (auto& stage : stages)
    {
        snapToZero (stage.up.state);
        snapToZero (stage.down.state);
    }
}

// A mono block runs the first stage (up and down) and the integer-latency delay on the first channel
// alone, as the framework does; its later stages take both channels of the stage buffer before them.
void StereoOversampler::processUp (const float* const* channels, int numChannels, int numSamples) noexcept
{
    const bool mono = numChannels < 2;
    const float* in0 = channels[0];
    // In a mono block the second lane gets the same input, so both lanes do identical work; the
    // second lane's result is then discarded or its state restored.
    const float* in1 = mono ? channels[0] : channels[1];

    for (size_t k = 0; k < stages.size(); ++k)
    {
        auto& stage = stages[k];
        float* out0 = stage.buffer.getWritePointer (0);
        float* out1 = stage.buffer.getWritePointer (1);
        // Only stage 0 needs the keeper. Later stages read both channels of stage 0's buffer,
        // whose second channel still holds what the last stereo block or downSample left there.
        if (mono && k == 0)
        {
            SecondLaneKeeper keep (stage.up.state);
            runUp (stage.up, in0, in1, out0, spare.getWritePointer (0), numSamples);
        }
        else
        {
            runUp (stage.up, in0, in1, out0, out1, numSamples);
        }
        in0 = out0;
        in1 = out1;
        // The sample count doubles at each stage, so the next stage reads the whole output of this
        // one.
        numSamples *= 2;
    }
}

void StereoOversampler::processDown (float* const* channels, int numChannels, int numSamples) noexcept
{
    const bool mono = numChannels < 2;
    // rateSamples starts at the top rate and halves before each stage, so it counts that stage's
    // output. With 2 stages and 64 host samples, stage 1 writes 128 samples into stage 0's buffer
    // and stage 0 writes 64 into the host channels.
    int rateSamples = numSamples * getFactor();

    for (int n = (int) stages.size() - 1; n >= 0; --n)
    {
        auto& stage = stages[(size_t) n];
        rateSamples /= 2;
        const float* in0 = stage.buffer.getReadPointer (0);
        const float* in1 = stage.buffer.getReadPointer (1);
        if (n > 0)
        {
            // A stage above the first writes both channels of the previous stage's buffer, even in
            // mono, over the upsampled signal that processUp left there.
            auto& before = stages[(size_t) n - 1].buffer;
            runDown (stage, in0, in1, before.getWritePointer (0), before.getWritePointer (1), rateSamples);
        }
        else if (mono)
        {
            // The keeper also saves downDelay, the delayed path's output carried from one call to
            // the next.
            SecondLaneKeeper keep (stage.down.state, &stage.downDelay);
            runDown (stage, in0, in0, channels[0], spare.getWritePointer (0), rateSamples);
        }
        else
        {
            runDown (stage, in0, in1, channels[0], channels[1], rateSamples);
        }
    }

    if (useThiran)
    {
        if (mono)
        {
            const Float4 keepFirst = firstLaneMask();
            // The Thiran step keeps three Float4 values of its own, so the mono case restores
            // lanes 1 to 3 by hand, with no snap.
            const Float4 saved[3] = { thiranPrevious[0], thiranPrevious[1], thiranOut };
            fractionalDelay (channels[0], spare.getWritePointer (0), numSamples);
            thiranPrevious[0] = select (keepFirst, thiranPrevious[0], saved[0]);
            thiranPrevious[1] = select (keepFirst, thiranPrevious[1], saved[1]);
            thiranOut = select (keepFirst, thiranOut, saved[2]);
        }
        else
        {
            fractionalDelay (channels[0], channels[1], numSamples);
        }
    }
}

void StereoOversampler::fractionalDelay (float* ch0, float* ch1, int numSamples) noexcept
{
    // Writes the delayed signal in place over both channels.
    for (int i = 0; i < numSamples; ++i)
        store (thiranStep (Float4 (ch0[i], ch1[i], 0.0f, 0.0f)), ch0, ch1, i);
}

} // namespace trelm
