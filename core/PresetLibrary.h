#pragma once

#include "core/PresetRecords.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <vector>

namespace trelm
{

/** The preset library as the Platform uses it: the factory table, the user preset folder and its
    files, the recent and hidden lists, and the moves of plain values between the parameters and a
    preset. The core declares it and the preset library (presets/) implements it, so the core needs
    nothing above it; whoever makes a processor hands one in. Every call as its namesake in
    trelm::presets: message thread unless that says otherwise.
*/
class PresetLibrary
{
public:
    /** Sets one parameter to its preset value (normalised) as the caller wants it set; false leaves
        the rest of the preset unset. */
    using ValueWriter = std::function<bool (juce::RangedAudioParameter& parameter, float normalised)>;

    virtual ~PresetLibrary() = default;

    // The factory table.
    virtual const std::vector<presets::FactoryPreset>& factoryPresets() const = 0;
    virtual int indexOfFactoryPreset (const juce::String& name) const = 0;
    virtual juce::NamedValueSet factoryValues (const presets::FactoryPreset& row) const = 0;

    // The lists.
    virtual void addRecent (bool isUser, const juce::String& name) const = 0;
    virtual juce::StringArray hiddenPresets() const = 0;
    virtual bool showHidden() const = 0;

    // Preset files and the user preset folder.
    virtual std::optional<presets::Preset> readPresetFile (const juce::File& file) const = 0;
    virtual bool writePresetFile (const juce::File& file, const presets::Preset& preset) const = 0;
    virtual juce::File userPresetFile (const juce::String& name) const = 0;
    virtual bool isUserPresetFile (const juce::File& file) const = 0;
    virtual juce::Array<juce::File> listUserPresetFiles() const = 0;
    virtual presets::SaveOutcome saveUserPreset (const presets::Preset& preset, bool overwrite) const = 0;
    virtual presets::SaveOutcome renameUserPreset (const juce::String& oldName, const juce::String& newName) const = 0;
    virtual bool deleteUserPreset (const juce::String& name) const = 0;
    virtual bool writePresetInfo (const juce::String& name, const presets::PresetInfo& info) const = 0;

    // Plain values between the parameters and a preset.
    virtual juce::NamedValueSet currentValues (juce::AudioProcessorValueTreeState& tree) const = 0;
    virtual int countDifferences (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values) const = 0;
    virtual int applyPresetValues (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values,
                                   const ValueWriter& write) const = 0;
};

} // namespace trelm
