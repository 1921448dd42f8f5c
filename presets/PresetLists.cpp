#include "presets/PresetLists.h"

#include "presets/FactoryPresets.h"
#include "services/Settings.h"

namespace trelm::presets
{
namespace
{
    constexpr int maxRecent = 10;

    void saveSettings()
    {
        auto& settings = orvu::settings::file();
        const juce::ScopedLock sl (settings.getLock());
        settings.saveIfNeeded();
    }
} // namespace

juce::String presetKey (bool isUser, const juce::String& name)
{
    return (isUser ? "U:" : "F:") + name;
}

juce::StringArray readSettingsList (const juce::String& settingsKey)
{
    juce::StringArray lines;
    lines.addLines (orvu::settings::file().getValue (settingsKey));

    juce::StringArray entries;

    for (const auto& line : lines)
        if (line.trim().isNotEmpty())
            entries.add (line); // not trimmed: " U:A" is a different entry from "U:A"

    return entries;
}

void writeSettingsList (const juce::String& settingsKey, const juce::StringArray& entries)
{
    orvu::settings::file().setValue (settingsKey, entries.joinIntoString ("\n"));
    saveSettings();
}

void replaceInList (const juce::String& settingsKey, const juce::String& oldEntry, const juce::String& newEntry)
{
    // A rename whose new name sanitises to the old one must not drop the entry as a "duplicate".
    if (oldEntry == newEntry)
        return;

    auto entries = readSettingsList (settingsKey);
    const auto index = entries.indexOf (oldEntry);

    if (index < 0)
        return;

    if (newEntry.isNotEmpty() && ! entries.contains (newEntry))
        entries.set (index, newEntry);
    else
        entries.remove (index);

    writeSettingsList (settingsKey, entries);
}

juce::StringArray favourites()
{
    return readSettingsList (orvu::settings::keys::favourites);
}

void setFavourites (const juce::StringArray& presetKeys)
{
    juce::StringArray unique;

    for (const auto& key : presetKeys)
        if (key.isNotEmpty())
            unique.addIfNotAlreadyThere (key);

    writeSettingsList (orvu::settings::keys::favourites, unique);
}

juce::StringArray recentPresets()
{
    return readSettingsList (orvu::settings::keys::recentPresets);
}

void addRecent (bool isUser, const juce::String& name)
{
    const auto key = presetKey (isUser, name);
    auto entries = recentPresets();
    entries.removeString (key);
    entries.insert (0, key);

    while (entries.size() > maxRecent)
        entries.remove (entries.size() - 1);

    writeSettingsList (orvu::settings::keys::recentPresets, entries);
}

juce::StringArray hiddenPresets()
{
    return readSettingsList (orvu::settings::keys::hiddenPresets);
}

void setHidden (const juce::String& factoryName, bool hide)
{
    // "Default" is the init preset and must always stay reachable.
    if (factoryName == "Default" || indexOfFactoryPreset (factoryName) < 0)
        return;

    auto entries = hiddenPresets();

    if (hide)
        entries.addIfNotAlreadyThere (factoryName);
    else
        entries.removeString (factoryName);

    writeSettingsList (orvu::settings::keys::hiddenPresets, entries);
}

bool showHidden()
{
    return orvu::settings::file().getBoolValue (orvu::settings::keys::showHiddenPresets, false);
}

void setShowHidden (bool show)
{
    orvu::settings::file().setValue (orvu::settings::keys::showHiddenPresets, show);
    saveSettings();
}
} // namespace trelm::presets
