/*
 * Adapts the free preset functions of this folder to the core's PresetLibrary interface.
 * StoreLibrary holds no state: each override forwards its arguments unchanged to the same-named
 * function in trelm::presets and returns that function's result. library() hands out one
 * process-wide instance.
 */
#include "presets/Library.h"

#include "presets/FactoryPresets.h"
#include "presets/PresetFile.h"
#include "presets/PresetLists.h"
#include "presets/PresetStore.h"

namespace trelm::presets
{
namespace
{
// Kept in an unnamed namespace so only library() can create it; other code sees just the
// PresetLibrary interface.
struct StoreLibrary final : PresetLibrary
{
    // Each call is qualified with presets:: because inside the struct the unqualified name would
    // find the member itself and recurse forever.
    const std::vector<FactoryPreset>& factoryPresets() const override { return presets::factoryPresets(); }
    int indexOfFactoryPreset (const juce::String& name) const override { return presets::indexOfFactoryPreset (name); }
    juce::NamedValueSet factoryValues (const FactoryPreset& row) const override { return presets::factoryValues (row); }

    void addRecent (bool isUser, const juce::String& name) const override { presets::addRecent (isUser, name); }
    juce::StringArray hiddenPresets() const override { return presets::hiddenPresets(); }
    bool showHidden() const override { return presets::showHidden(); }

    std::optional<Preset> readPresetFile (const juce::File& file) const override { return presets::readPresetFile (file); }
    bool writePresetFile (const juce::File& file, const Preset& preset) const override { return presets::writePresetFile (file, preset); }
    juce::File userPresetFile (const juce::String& name) const override { return presets::userPresetFile (name); }
    bool isUserPresetFile (const juce::File& file) const override { return presets::isUserPresetFile (file); }
    juce::Array<juce::File> listUserPresetFiles() const override { return presets::listUserPresetFiles(); }
    SaveOutcome saveUserPreset (const Preset& preset, bool overwrite) const override { return presets::saveUserPreset (preset, overwrite); }
    SaveOutcome renameUserPreset (const juce::String& oldName, const juce::String& newName) const override
    {
        return presets::renameUserPreset (oldName, newName);
    }
    bool deleteUserPreset (const juce::String& name) const override { return presets::deleteUserPreset (name); }
    bool writePresetInfo (const juce::String& name, const PresetInfo& info) const override { return presets::writePresetInfo (name, info); }

    juce::NamedValueSet currentValues (juce::AudioProcessorValueTreeState& tree) const override { return presets::currentValues (tree); }
    int countDifferences (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values) const override
    {
        return presets::countDifferences (tree, values);
    }
    int applyPresetValues (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values,
                           const ValueWriter& write) const override
    {
        return presets::applyPresetValues (tree, values, write);
    }
};
} // namespace

const PresetLibrary& library()
{
    // Created on the first call with once-only initialisation and kept until exit. Being
    // stateless, the one instance can serve every caller.
    static const StoreLibrary instance;
    return instance;
}
} // namespace trelm::presets
