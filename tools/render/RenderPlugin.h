#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

namespace trelm::render
{

struct RenderResult
{
    int latencySamples = 0;
    double seconds = 0.0; // wall time spent inside the plug-in's process calls
};

/** One loaded plug-in, whatever its format. */
class RenderPlugin
{
public:
    virtual ~RenderPlugin() = default;
    virtual juce::String description() const = 0;
    /** Sets a parameter by its id from typed text, as the plug-in parses it. */
    virtual bool setParameter (const juce::String& id, const juce::String& text, juce::String& error) = 0;
    virtual juce::String parameterText (const juce::String& id) const = 0;
    /** Processes the stereo buffer in place, block by block, and removes the reported latency. */
    virtual RenderResult render (juce::AudioBuffer<float>& audio, int blockSize, bool offline) = 0;
};

/** Opens a .vst3 bundle or a .clap file by its extension. */
std::unique_ptr<RenderPlugin> openPlugin (const juce::File& file, double sampleRate, int blockSize,
                                          juce::String& error);

/** Runs process over the buffer in blocks, feeding silence after its end to flush the latency,
    then shifts the result back by the latency. Shared by both formats. */
template <typename ProcessFn>
RenderResult renderInBlocks (juce::AudioBuffer<float>& audio, int blockSize, int latency, ProcessFn&& process)
{
    const int total = audio.getNumSamples();
    juce::AudioBuffer<float> out (2, total + latency);
    juce::AudioBuffer<float> block (2, blockSize);
    RenderResult r;
    r.latencySamples = latency;

    for (int pos = 0; pos < total + latency; pos += blockSize)
    {
        const int n = juce::jmin (blockSize, total + latency - pos);
        block.clear();
        for (int c = 0; c < 2; ++c)
            if (pos < total)
                block.copyFrom (c, 0, audio, c, pos, juce::jmin (n, total - pos));

        const auto t0 = juce::Time::getHighResolutionTicks();
        process (block, n);
        r.seconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - t0);

        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, pos, block, c, 0, n);
    }
    for (int c = 0; c < 2; ++c)
        audio.copyFrom (c, 0, out, c, latency, total);
    return r;
}

} // namespace trelm::render
