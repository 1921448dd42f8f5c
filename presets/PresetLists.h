#pragma once

#include <juce_core/juce_core.h>

/** Favourites, recent and hidden preset lists, kept in the per-user settings file so every instance
    and every later run sees the same lists. A change of one entry is recorded as such in the
    settings store, which applies it to the list as the file holds it when it is written.
    Message thread; no state of their own.
*/
namespace trelm::presets
{
/** "U:" + name for a user preset, "F:" + name for a factory preset. Compared case-sensitively. */
juce::String presetKey (bool isUser, const juce::String& name);

/** The list stored under a settings key: split at LF, CRLF or CR, line breaks inside entries restored;
    empty and all-blank entries dropped, entries not trimmed.
*/
juce::StringArray readSettingsList (const juce::String& settingsKey);

/** Stores the entries joined by "\n" (an empty list as an empty text) and saves the settings file.
    Any text is an entry: a line break inside one is stored as "%0A" or "%0D", and a "%" that
    would read as "%25", "%0A" or "%0D" as "%25"; other entries are stored as they are.
*/
void writeSettingsList (const juce::String& settingsKey, const juce::StringArray& entries);

/** Replaces the first entry equal to oldEntry by newEntry at the same place; removes it instead when
    newEntry is empty or already listed. Nothing is written when oldEntry is not listed or equals newEntry.
*/
void replaceInList (const juce::String& settingsKey, const juce::String& oldEntry, const juce::String& newEntry);

/** Preset keys of the favourites. */
juce::StringArray favourites();

/** Stores the favourites in order, without empty entries and duplicates. */
void setFavourites (const juce::StringArray& presetKeys);

/** Adds the preset key at the end of the favourites (unless listed) or removes every entry equal
    to it. Recorded as that one change, so a change another instance or process made meanwhile stays. */
void setFavourite (const juce::String& presetKey, bool favourite);

/** Preset keys of recently loaded presets, newest first, at most 10. */
juce::StringArray recentPresets();

/** Moves (or inserts) the preset's key to the front of the recent list, keeping at most 10 entries. */
void addRecent (bool isUser, const juce::String& name);

/** Names (not keys) of hidden factory presets. */
juce::StringArray hiddenPresets();

/** Hides or shows a factory preset; does nothing for "Default" or a name that is no factory preset. */
void setHidden (const juce::String& factoryName, bool hide);

/** Whether the browser shows hidden factory presets anyway (false when never set). */
bool showHidden();
void setShowHidden (bool show);
} // namespace trelm::presets
