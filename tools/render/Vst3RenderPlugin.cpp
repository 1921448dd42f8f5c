/*
 * Adapts a JUCE-hosted VST3 instance to RenderPlugin. Parameter ids go through the plug-in's own
 * id table to a host index, so lookups work on numeric order only. render prepares the instance at
 * the rate it was loaded with, lets latency reports arrive through the message loop, and copies
 * the stereo signal into a wider buffer when the plug-in's buses need more channels. openVst3 only
 * wraps an instance that loadVst3 returned.
 */
#include "tools/render/RenderPlugin.h"

#include "tools/hostkit/Vst3Loader.h"

namespace trelm::render
{
namespace
{
class Vst3RenderPlugin final : public RenderPlugin
{
public:
    Vst3RenderPlugin (std::unique_ptr<juce::AudioPluginInstance> p) : plugin (std::move (p)) {}

    juce::String description() const override
    {
        const auto d = plugin->getPluginDescription();
        return d.name + " " + d.version + " by " + d.manufacturerName + " (VST3)";
    }

    bool setParameter (const juce::String& id, const juce::String& text, juce::String& error) override
    {
        auto* p = find (id);
        if (p == nullptr)
        {
            error = "no parameter with id " + id;
            return false;
        }
        // Returns true once the id is found, whatever normalized value the plug-in's
        // getValueForText gives for the text.
        p->setValueNotifyingHost (p->getValueForText (text));
        return true;
    }

    juce::String parameterText (const juce::String& id) const override
    {
        auto* p = find (id);
        return p != nullptr ? p->getCurrentValueAsText() : juce::String();
    }

    RenderResult render (juce::AudioBuffer<float>& audio, int blockSize, bool offline) override
    {
        plugin->setNonRealtime (offline);
        // The rate comes from the instance itself, which loadVst3 created at the caller's sample
        // rate.
        plugin->prepareToPlay (plugin->getSampleRate(), blockSize);
        // The hosted plug-in reports latency changes through the message loop.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        // At least two channels, and as many as the wider bus, so processBlock sees every channel
        // it expects. Channels beyond the first two are cleared and their output is dropped.
        const int channels = juce::jmax (2, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> io (channels, blockSize);
        juce::MidiBuffer midi;
        // The latency is read only after the dispatch loop has run, so a value changed during
        // preparation is the one compensated.
        auto r = renderInBlocks (audio, blockSize, plugin->getLatencySamples(),
                                 [&] (juce::AudioBuffer<float>& block, int n) {
                                     // The buffer shrinks to n for the final short block without
                                     // reallocating, because avoidReallocating is true.
                                     io.setSize (channels, n, false, false, true);
                                     io.clear();
                                     for (int c = 0; c < 2; ++c)
                                         io.copyFrom (c, 0, block, c, 0, n);
                                     midi.clear();
                                     plugin->processBlock (io, midi);
                                     for (int c = 0; c < 2; ++c)
                                         block.copyFrom (c, 0, io, c, 0, n);
                                 });
        plugin->releaseResources();
        return r;
    }

private:
    // An id missing from the table gives -1, and an index past the instance's parameter list gives
    // null too.
    juce::AudioProcessorParameter* find (const juce::String& id) const
    {
        const int index = trelm::hostkit::parameterIndexForId (id);
        auto params = plugin->getParameters();
        return index >= 0 && index < params.size() ? params[index] : nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

std::unique_ptr<RenderPlugin> openVst3 (const juce::File& file, double sampleRate, int blockSize, juce::String& error)
{
    auto p = trelm::hostkit::loadVst3 (file, sampleRate, blockSize, error);
    if (p == nullptr)
        return nullptr;
    return std::make_unique<Vst3RenderPlugin> (std::move (p));
}

} // namespace trelm::render
