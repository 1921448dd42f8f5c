/*
 * Builds the browser's preset catalogue: factory rows from the built-in table, then every user
 * preset file that parses. Each entry carries values captured against the parameter tree. Each
 * entry then becomes a browser item with a one-line summary and a mode tag, both read from those
 * values by id. A default is used when an id is missing. Nothing is cached: each collectPresets
 * call reads the settings lists and the folder again.
 */
#include "editor/PresetCatalogue.h"

#include "presets/FactoryPresets.h"
#include "presets/PresetFile.h"
#include "presets/PresetLists.h"
#include "presets/PresetStore.h"

namespace trelm::ui
{
namespace
{
// These tables are indexed by clamped parameter values, so each must keep the order of the choices
// it names: stereo and mode take 0..3, the high-pass 0..7.
const char* const stereoLabels[] = { "LINK", "L/R", "M/S", "SERIES" };
const char* const highPassLabels[] = { "OUT", "20", "30", "50", "90", "150", "300", "500" };
const char* const modeLabels[] = { "GENTLE", "COMP 1", "COMP 2", "LIMIT" };

// Halves go to the even neighbour, as the framework rounds.
int nearest (float value)
{
    return juce::roundToInt (value);
}

// The whole list is scanned, so a name listed twice gets its last position; -1 means the name is
// not in Quick Start.
int quickStartPosition (const juce::String& name)
{
    int position = -1;
    const auto& list = presets::quickStartPresets();

    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].presetName == name)
            position = (int) i;

    return position;
}
} // namespace

float PresetEntry::value (const juce::Identifier& id, float defaultValue) const
{
    // The value is converted through double, so a stored int, double or bool reads as a number.
    if (const auto* v = values.getVarPointer (id))
        return (float) static_cast<double> (*v);

    return defaultValue;
}

std::vector<PresetEntry> collectPresets (juce::AudioProcessorValueTreeState& tree)
{
    std::vector<PresetEntry> entries;
    const auto hidden = presets::hiddenPresets();
    const auto showHidden = presets::showHidden();
    const auto& table = presets::factoryPresets();

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        PresetEntry entry;
        entry.kind = 0;
        entry.index = (int) i;
        entry.name = row.name;
        entry.category = row.category;
        entry.description = row.description;
        entry.tags = row.tags;
        entry.hidden = hidden.contains (row.name);

        // Hidden is decided before values are captured, so a skipped row costs no capture. The
        // flag stays set on rows listed while hidden presets are shown.
        if (entry.hidden && ! showHidden)
            continue;

        entry.quickStart = quickStartPosition (row.name);
        entry.values = presets::capturePresetValues (tree, presets::factoryValues (row));
        entries.push_back (std::move (entry));
    }

    const auto files = presets::listUserPresetFiles();

    for (int i = 0; i < files.size(); ++i)
    {
        const auto preset = presets::readPresetFile (files.getReference (i));

        // An unreadable file is skipped without notice but still uses up its index i, so user
        // indices can have gaps.
        if (! preset.has_value())
            continue;

        PresetEntry entry;
        entry.kind = 1;
        entry.index = i;
        entry.name = userPresetName (files.getReference (i));  // the file decides the name, not the text inside
        entry.category = preset->info.category;
        entry.description = preset->info.description;
        entry.tags = preset->info.tags;
        entry.values = presets::capturePresetValues (tree, preset->values);
        entries.push_back (std::move (entry));
    }

    return entries;
}

juce::String userPresetName (const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

juce::String summarySeparator()
{
    return juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
}

juce::String presetSummary (const PresetEntry& entry)
{
    juce::StringArray parts { "IN " + juce::String (nearest (entry.value ("aInput", 13.0f))),
                              "ATK " + juce::String (nearest (entry.value ("aAttack", 2.0f))),
                              "REL " + juce::String (nearest (entry.value ("aRelease", 9.0f))) };

    // Rounding and clamping let any stored value pick a label: 3.6 rounds to 4, jlimit brings it
    // to 3, and that reads "SERIES".
    const auto stereo = juce::jlimit (0, 3, nearest (entry.value ("stereo", 0.0f)));
    const auto mix = entry.value ("aMix", 100.0f);
    const auto highPass = juce::jlimit (0, 7, nearest (entry.value ("aScHpf", 0.0f)));

    // Only the first of these that applies is added. With stereo 0, mix 80 and high-pass 3 the
    // result is "IN 13 · ATK 2 · REL 9 · MIX 80 %", and the high-pass is dropped.
    if (stereo != 0)
        parts.add (stereoLabels[stereo]);
    else if (mix < 99.5f)
        parts.add ("MIX " + juce::String (nearest (mix)) + " %");
    else if (highPass > 0)
        parts.add ("HPF " + juce::String (highPassLabels[highPass]));

    return parts.joinIntoString (summarySeparator());
}

juce::String presetModeTag (const PresetEntry& entry)
{
    // THD takes precedence over the mode. A missing aMode defaults to 3, which reads "LIMIT".
    if (entry.value ("aThd", 0.0f) >= 0.5f)
        return "THD";

    return modeLabels[juce::jlimit (0, 3, nearest (entry.value ("aMode", 3.0f)))];
}

orvu::PresetBrowserModel::Item makeBrowserItem (const PresetEntry& entry)
{
    orvu::PresetBrowserModel::Item item;
    item.kind = entry.kind;
    item.index = entry.index;
    item.name = entry.name;
    item.category = entry.category;
    item.description = entry.description;
    item.tags = entry.tags;
    item.hidden = entry.hidden;
    item.quickStart = entry.quickStart;
    item.summary = presetSummary (entry);
    item.chip = presetModeTag (entry);
    return item;
}

std::vector<orvu::PresetBrowserModel::Item> makeBrowserItems (const std::vector<PresetEntry>& entries)
{
    std::vector<orvu::PresetBrowserModel::Item> items;
    items.reserve (entries.size());

    for (const auto& entry : entries)
        items.push_back (makeBrowserItem (entry));

    return items;
}
} // namespace trelm::ui
