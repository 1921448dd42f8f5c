/*
 * Turns a .vst3 bundle into a hosted instance or a description through JUCE's VST3 scanner, and
 * maps the plug-in's string parameter ids to the numeric order a host sees. describeVst3 and
 * loadVst3 each scan the bundle afresh and use only the first class found. parameterIndexForId
 * needs only the header-only id tables.
 */
#include "tools/hostkit/Vst3Loader.h"

#include "core/Parameters.h" // header-only id tables; nothing of the plug-in is linked

namespace trelm::hostkit
{

juce::PluginDescription describeVst3 (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    return types.isEmpty() ? juce::PluginDescription() : *types.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no such plug-in: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST3 class found in " + bundle.getFullPathName();
        return nullptr;
    }
    // On failure JUCE returns null here and writes its reason into error, so the caller gets the
    // same null-plus-message contract as the two early returns above.
    return format.createInstanceFromDescription (*types.getFirst(), sampleRate, blockSize, error);
}

// Host order is set 0's parameters, then set 1's, then the globals. With N set parameters, set 1's
// suffix at index 2 maps to N + 2, and the first global id maps to 2N.
int parameterIndexForId (const juce::String& id)
{
    for (int set = 0; set < 2; ++set)
        for (int i = 0; i < trelm::numSetParameters; ++i)
            if (id == trelm::setParamId (set, trelm::setParamSuffixes[i]))
                return set * trelm::numSetParameters + i;

    for (int i = 0; i < (int) std::size (trelm::globalParamIds); ++i)
        if (id == trelm::globalParamIds[i])
            return 2 * trelm::numSetParameters + i;
    return -1;
}

} // namespace trelm::hostkit
