#include "presets/PresetLists.h"

#include "presets/FactoryPresets.h"
#include "services/Settings.h"

#include <algorithm>

namespace trelm::presets
{
namespace
{
    constexpr int maxRecent = 10;

    // Entries are stored one a line, and a file name may hold a line break. A break inside an entry
    // is written as "%0A" or "%0D", and a "%" that would read as one of the three codes as "%25";
    // everything else stands as it is, so lists written before read the same.
    struct Escape
    {
        juce::juce_wchar first, second, plain;
    };
    constexpr Escape escapes[] = { { '2', '5', '%' }, { '0', 'A', '\n' }, { '0', 'D', '\r' } };

    // The escape whose code follows the "%" at p, if any.
    const Escape* escapeAfter (juce::String::CharPointerType p)
    {
        const auto first = *++p;
        const auto second = first != 0 ? *++p : 0;

        for (const auto& e : escapes)
            if (e.first == first && e.second == second)
                return &e;

        return nullptr;
    }

    juce::String storedEntry (const juce::String& entry)
    {
        juce::String text;

        for (auto p = entry.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            const auto* e = std::find_if (std::begin (escapes), std::end (escapes), [c] (const Escape& x) { return x.plain == c; });

            if (e != std::end (escapes) && (c != '%' || escapeAfter (p) != nullptr))
                text << '%' << e->first << e->second;
            else
                text += c;
        }

        return text;
    }

    juce::String entryFromLine (const juce::String& line)
    {
        if (! line.containsChar ('%'))
            return line;

        juce::String entry;

        for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
        {
            if (const auto* e = *p == '%' ? escapeAfter (p) : nullptr)
            {
                entry += e->plain;
                p += 2;
            }
            else
            {
                entry += *p;
            }
        }

        return entry;
    }

    // Recorded as what the user did, so that the store merges it into the list as it is on disk.
    void change (orvu::settings::Change c)
    {
        orvu::settings::file().change (std::move (c));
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
        if (const auto entry = entryFromLine (line); entry.trim().isNotEmpty())
            entries.add (entry); // not trimmed: " U:A" is a different entry from "U:A"

    return entries;
}

void writeSettingsList (const juce::String& settingsKey, const juce::StringArray& entries)
{
    juce::StringArray lines;

    for (const auto& entry : entries)
        lines.add (storedEntry (entry));

    orvu::settings::store (settingsKey, lines.joinIntoString ("\n"));
}

void replaceInList (const juce::String& settingsKey, const juce::String& oldEntry, const juce::String& newEntry)
{
    // A rename whose new name sanitises to the old one must not drop the entry as a "duplicate".
    if (oldEntry == newEntry)
        return;

    change (orvu::settings::Change::replaceInList (settingsKey, storedEntry (oldEntry), storedEntry (newEntry)));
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

void setFavourite (const juce::String& presetKey, bool favourite)
{
    if (presetKey.isEmpty())
        return;

    const auto line = storedEntry (presetKey);
    change (favourite ? orvu::settings::Change::addToList (orvu::settings::keys::favourites, line)
                      : orvu::settings::Change::removeFromList (orvu::settings::keys::favourites, line));
}

juce::StringArray recentPresets()
{
    return readSettingsList (orvu::settings::keys::recentPresets);
}

void addRecent (bool isUser, const juce::String& name)
{
    change (orvu::settings::Change::pushToFront (orvu::settings::keys::recentPresets, storedEntry (presetKey (isUser, name)), maxRecent));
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

    const auto line = storedEntry (factoryName);
    change (hide ? orvu::settings::Change::addToList (orvu::settings::keys::hiddenPresets, line)
                 : orvu::settings::Change::removeFromList (orvu::settings::keys::hiddenPresets, line));
}

bool showHidden()
{
    return orvu::settings::file().getBoolValue (orvu::settings::keys::showHiddenPresets, false);
}

void setShowHidden (bool show)
{
    orvu::settings::store (orvu::settings::keys::showHiddenPresets, show);
}
} // namespace trelm::presets
