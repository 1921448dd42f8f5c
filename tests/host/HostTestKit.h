#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "tools/hostkit/Vst3Loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace trelm::test
{
/** The built .vst3 loaded through the framework's hosting at 48 kHz; a failure to load fails the test. */
inline std::unique_ptr<juce::AudioPluginInstance> loadTestVst3 (int blockSize)
{
    juce::String error;
    auto plugin = trelm::hostkit::loadVst3 (juce::File (TRELM_VST3_PATH), 48000.0, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

/** The component state inside a hosted VST3's state: the framework host wraps it, base64, in the
    "IComponent" element of its own binary XML. Nothing when the wrapper or the element is missing. */
inline std::optional<juce::MemoryBlock> componentStateOf (const juce::MemoryBlock& hostState)
{
    const auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    const auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock inner;
    if (component == nullptr || ! inner.fromBase64Encoding (component->getAllSubText()))
        return std::nullopt;
    return inner;
}

/** The host state with its component state replaced; nothing when it holds none. */
inline std::optional<juce::MemoryBlock> withComponentState (const juce::MemoryBlock& hostState,
                                                            const juce::MemoryBlock& componentState)
{
    auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return std::nullopt;
    component->deleteAllTextElements();
    component->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*outer, out);
    return out;
}

/** The plug-in's own tree inside a host state (the wrapper's trailer after it is ignored). */
inline std::unique_ptr<juce::XmlElement> pluginXmlOf (const juce::MemoryBlock& hostState)
{
    const auto inner = componentStateOf (hostState);
    if (! inner.has_value())
        return {};
    return juce::AudioProcessor::getXmlFromBinary (inner->getData(), (int) inner->getSize());
}
} // namespace trelm::test
