#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace trelm::hostkit
{

/** Loads the first plug-in class of a .vst3 bundle through JUCE's own VST3 hosting.
    Call on the message thread. Returns null and fills error on failure. */
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error);

/** The description the VST3 scanner reports for the bundle's first class, or an empty one. */
juce::PluginDescription describeVst3 (const juce::File& bundle);

/** Host index of a parameter id of the plug-in, or -1. VST3 hosts see numeric ids only, so the
    plug-in's own id table maps its string ids to host order. */
int parameterIndexForId (const juce::String& id);

} // namespace trelm::hostkit
