#pragma once

#include "core/TrelmProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace trelm::test
{

/** Bus layout of a test processor: main input and output channels, sidechain channels (0 = off). */
struct BusSetup
{
    int in = 2, out = 2, sidechain = 0;
};

inline juce::AudioChannelSet channelSet (int channels)
{
    return channels == 0 ? juce::AudioChannelSet::disabled()
                         : (channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
}

/** A sine of the given peak, the same on every channel (channel c is offset in phase when spread). */
inline juce::AudioBuffer<float> sine (int channels, int numSamples, double hz, float peak, double rate = 48000.0,
                                      bool spread = false)
{
    juce::AudioBuffer<float> b (channels, numSamples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, peak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate
                                                        + (spread ? 0.7 * c : 0.0)));
    return b;
}

/** Uniform noise of the given peak, different on every channel. */
inline juce::AudioBuffer<float> noise (int channels, int numSamples, float peak, int seed = 7)
{
    juce::AudioBuffer<float> b (channels, numSamples);
    juce::Random rng (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, peak * (rng.nextFloat() * 2.0f - 1.0f));
    return b;
}

inline float peakOf (const juce::AudioBuffer<float>& b, int channel, int from = 0, int to = -1)
{
    if (to < 0)
        to = b.getNumSamples();
    return b.getMagnitude (channel, from, to - from);
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

/** Every sample of every channel of a equals b's sample delayed by the given number of samples
    (0 before it): the first difference is reported. */
inline ::testing::AssertionResult identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                                             int delay = 0)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return ::testing::AssertionFailure() << "different sizes";
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const float expected = i >= delay ? b.getSample (c, i - delay) : 0.0f;
            if (a.getSample (c, i) != expected)
                return ::testing::AssertionFailure() << "channel " << c << " sample " << i << ": " << a.getSample (c, i)
                                                     << " vs " << expected;
        }
    return ::testing::AssertionSuccess();
}

/** A parameter's value in its own units (dB, ms, ...), and setting it as a host would. */
inline float plainOf (TrelmProcessor& proc, const juce::String& id)
{
    auto* p = proc.apvts.getParameter (id);
    if (p == nullptr)
    {
        ADD_FAILURE() << "no parameter " << id;
        return 0.0f;
    }
    return p->convertFrom0to1 (p->getValue());
}

inline void setPlain (TrelmProcessor& proc, const juce::String& id, float plain)
{
    auto* p = proc.apvts.getParameter (id);
    if (p == nullptr)
    {
        ADD_FAILURE() << "no parameter " << id;
        return;
    }
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

/** A TrelmProcessor driven the way a host drives it: layout, prepare, parameters by id and plain value,
    audio in blocks through processBlock or processBlockBypassed. */
class ProcessorDriver
{
public:
    explicit ProcessorDriver (BusSetup buses = {}, double rate = 48000.0, int maxBlock = 512)
        : setup (buses)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channelSet (buses.in));
        layout.inputBuses.add (channelSet (buses.sidechain));
        layout.outputBuses.add (channelSet (buses.out));
        layoutAccepted = proc.setBusesLayout (layout);
        prepare (rate, maxBlock);
    }

    void prepare (double rate, int maxBlock)
    {
        sampleRate = rate;
        blockSize = maxBlock;
        proc.setRateAndBufferSizeDetails (rate, maxBlock);
        proc.prepareToPlay (rate, maxBlock);
    }

    /** Sets a parameter to a plain value, as a host automating it would. */
    void set (const juce::String& id, float plain) { setPlain (proc, id, plain); }

    int bufferChannels() const { return std::max (setup.in + setup.sidechain, setup.out); }

    /** Runs input (main channels) and an optional key through the processor in blocks of the given
        length (0 = the prepared size) and returns the main output channels. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>* key = nullptr,
                                  int block = 0, bool hostBypassed = false)
    {
        if (block <= 0)
            block = blockSize;
        const int total = input.getNumSamples();
        juce::AudioBuffer<float> out (setup.out, total);
        juce::AudioBuffer<float> io (bufferChannels(), block);
        juce::MidiBuffer midi;
        for (int pos = 0; pos < total; pos += block)
        {
            const int n = std::min (block, total - pos);
            io.setSize (bufferChannels(), n, false, false, true);
            io.clear();
            for (int c = 0; c < setup.in; ++c)
                io.copyFrom (c, 0, input, std::min (c, input.getNumChannels() - 1), pos, n);
            if (key != nullptr)
                for (int c = 0; c < setup.sidechain; ++c)
                    io.copyFrom (setup.in + c, 0, *key, std::min (c, key->getNumChannels() - 1), pos, n);
            if (beforeBlock)
                beforeBlock (pos);
            if (hostBypassed)
                proc.processBlockBypassed (io, midi);
            else
                proc.processBlock (io, midi);
            for (int c = 0; c < setup.out; ++c)
                out.copyFrom (c, pos, io, c, 0, n);
        }
        return out;
    }

    BusSetup setup;
    TrelmProcessor proc;
    bool layoutAccepted = false;
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::function<void (int)> beforeBlock; // called with the block's start before each block
};

} // namespace trelm::test
