/*
 * Wraps createParameterLayout in a minimal AudioProcessor, so tests can build the parameter tree
 * and look up parameters by ID. Every other override returns a fixed empty or default answer.
 */
#pragma once

#include "core/Parameters.h"

namespace trelm::test
{
/** The product's 34 parameters in a bare processor: no engine, no timers, no settings. */
class LayoutProcessor final : public juce::AudioProcessor
{
public:
    // The tree is built in the initialiser list with no undo manager, registering its parameters
    // with this processor.
    LayoutProcessor() : tree (*this, nullptr, "TRELM", createParameterLayout()) {}

    // getParameter's result is dereferenced unchecked, so the ID must exist in the layout.
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *tree.getParameter (id); }

    const juce::String getName() const override { return "LayoutProcessor"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Public, so tests can reach the tree directly as well as through parameter().
    juce::AudioProcessorValueTreeState tree;
};
} // namespace trelm::test
