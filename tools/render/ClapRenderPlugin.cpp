/*
 * Adapts a ClapHost to RenderPlugin. Parameters are looked up by string id, parsed from text and
 * formatted back by the plug-in itself, then flushed. Rendering activates the plug-in at the rate
 * given at open time, runs renderInBlocks with the latency reported after activation, and
 * deactivates again. openClap wraps the host only after both loading and plug-in creation succeed.
 */
#include "tools/render/RenderPlugin.h"

#include "tools/hostkit/ClapHost.h"

namespace trelm::render
{
namespace
{
class ClapRenderPlugin final : public RenderPlugin
{
public:
    ClapRenderPlugin (std::unique_ptr<hostkit::ClapHost> h, double rate) : host (std::move (h)), sampleRate (rate) {}

    juce::String description() const override
    {
        const auto* d = host->descriptor (0);
        return juce::String (d->name) + " " + d->version + " by " + d->vendor + " (CLAP)";
    }

    bool setParameter (const juce::String& id, const juce::String& text, juce::String& error) override
    {
        const auto info = host->findParamById (id.toStdString());
        if (! info)
        {
            error = "no parameter with id " + id;
            return false;
        }
        // An empty result means the plug-in would not parse this text for this parameter, so
        // nothing is set.
        const auto value = host->textToValue (info->id, text.toStdString());
        if (! value)
        {
            error = "parameter " + id + " does not read \"" + text + "\"";
            return false;
        }
        host->setParam (info->id, *value);
        // setParam only hands over the value; the caller's success is whatever flushParams
        // reports.
        return host->flushParams();
    }

    juce::String parameterText (const juce::String& id) const override
    {
        const auto info = host->findParamById (id.toStdString());
        if (! info)
            return {};
        const auto value = host->paramValue (info->id);
        // Yields an empty string if either the current value or its text form is unavailable.
        const auto text = value ? host->valueToText (info->id, *value) : std::nullopt;
        return text ? juce::String (*text) : juce::String();
    }

    RenderResult render (juce::AudioBuffer<float>& audio, int blockSize, bool offline) override
    {
        host->setOffline (offline);
        // If activation fails, a default RenderResult (latency 0, 0 seconds) is returned and audio
        // is left untouched.
        if (! host->activate (sampleRate, (uint32_t) blockSize))
            return {};

        // The plug-in reads from block and writes into this separate buffer, which is then copied
        // back into block so renderInBlocks sees the output.
        juce::AudioBuffer<float> out (2, blockSize);
        auto r = renderInBlocks (audio, blockSize, (int) host->latency(), [&] (juce::AudioBuffer<float>& block, int n) {
            host->process (block.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(), 2, (uint32_t) n);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, out, c, 0, n);
        });
        host->deactivate();
        return r;
    }

private:
    std::unique_ptr<hostkit::ClapHost> host;
    double sampleRate;
};
} // namespace

// The block size argument is unused here; CLAP gets its block size at activation inside render.
std::unique_ptr<RenderPlugin> openClap (const juce::File& file, double sampleRate, int, juce::String& error)
{
    auto host = std::make_unique<hostkit::ClapHost>();
    // Short-circuit order: createPlugin runs only once the file has loaded.
    if (! host->load (file.getFullPathName().toStdString()) || ! host->createPlugin())
    {
        error = "cannot load " + file.getFullPathName() + ": " + host->lastError();
        return nullptr;
    }
    return std::make_unique<ClapRenderPlugin> (std::move (host), sampleRate);
}

} // namespace trelm::render
