#pragma once

#include "kit/PresetBrowserModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** The product's list behind the preset browser: every factory preset and every readable user preset,
    each with a complete value set, turned into browser rows with a settings summary and a mode chip.
    Message thread; nothing is kept between calls: each call reads the settings, the factory table
    and the user preset folder afresh.
*/
namespace trelm::ui
{
/** One preset of the catalogue. */
struct PresetEntry
{
    int kind = 0;                   // 0 factory, 1 user
    int index = 0;                  // factory: table row; user: position in the file list, unreadable files counted
    juce::String name;              // user: the file name without its extension
    juce::String category;
    juce::String description;
    juce::StringArray tags;
    bool hidden = false;            // factory: in the hidden list (listed only when hidden presets are shown)
    int quickStart = -1;            // factory: position in the Quick Start list
    juce::NamedValueSet values;     // plain value of every preset parameter, by id

    /** The value for an id as a float, or the default when the id is absent. */
    float value (const juce::Identifier& id, float defaultValue) const;
};

/** Factory entries in table order (hidden ones only when hidden presets are shown), then the user
    preset files that read as presets, in the folder's display order. */
std::vector<PresetEntry> collectPresets (juce::AudioProcessorValueTreeState& tree);

/** The user preset name a file stands for: its file name without the extension. */
juce::String userPresetName (const juce::File& file);

/** " · " */
juce::String summarySeparator();

/** "IN 13 · ATK 2 · REL 9" and at most one of the stereo mode, the mix or the sidechain high-pass,
    all of set 1. */
juce::String presetSummary (const PresetEntry& entry);

/** "THD" when set 1's THD is on, else set 1's mode: "GENTLE", "COMP 1", "COMP 2" or "LIMIT". */
juce::String presetModeTag (const PresetEntry& entry);

orvu::PresetBrowserModel::Item makeBrowserItem (const PresetEntry& entry);
std::vector<orvu::PresetBrowserModel::Item> makeBrowserItems (const std::vector<PresetEntry>& entries);
} // namespace trelm::ui
