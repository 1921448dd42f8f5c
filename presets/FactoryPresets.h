#pragma once

#include "core/PresetRecords.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace trelm::presets
{

/** The plain values of one parameter set in a factory row. */
struct FactorySet
{
    int input;       // step 1..21
    float output;    // dB
    int mode;        // 0 Gentle, 1 Comp 1, 2 Comp 2, 3 Limit
    int attack;      // step 1..11
    int release;     // step 1..21
    int scHpf;       // choice index
    float mix;       // percent
    bool inHigh;
    bool thd;
    int scBell;      // choice index
    int scLpf;       // choice index
};

struct FactoryGlobals
{
    int stereo;      // choice index of "stereo"
    bool driveLock;
    bool ceiling;
    int relSync;     // choice index of "relSync"
};

struct QuickStartEntry
{
    juce::String use;
    juce::String summary;
    juce::String presetName;
};

/** The 56 rows: "Default" (no values: every preset parameter at its default) and the 55 designed
    presets. Built once on first use from any thread, read-only afterwards. */
const std::vector<FactoryPreset>& factoryPresets();

/** Appends the eleven (id, value) pairs of set 0 ("a" ids) or set 1 ("b" ids) in host order. */
void appendSetValues (std::vector<std::pair<juce::String, float>>& values, int setIndex, const FactorySet& set);

/** A designed row: set 2 copies set 1 unless given; tags are the tag text split at blanks, lower case. */
FactoryPreset makeFactoryPreset (const juce::String& category, const juce::String& name,
                                 const FactorySet& set1, const std::optional<FactorySet>& set2,
                                 const FactoryGlobals& globals,
                                 const juce::String& description, const juce::String& tagText);

/** "Drums", "Vocals", "Bass", "Instruments", "Bus", "Mastering", "Color" ("Init" is not one). */
const juce::StringArray& factoryCategories();

/** Index of the first row with exactly this name (case matters), or -1. */
int indexOfFactoryPreset (const juce::String& name);

/** Every tag of every row once, sorted ignoring case. */
juce::StringArray allFactoryTags();

/** The nine entries the preset browser shows first. */
const std::vector<QuickStartEntry>& quickStartPresets();

} // namespace trelm::presets
