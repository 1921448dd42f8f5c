#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The per-user settings file shared by every instance in the process (and, on disk, by both
    plug-in formats and any other process running them). Every write is saved at once on the writer's
    thread, as a change of just the keys it changes, under a lock between processes; the file is read
    again when another process has changed it. A write is checked on disk before it replaces the old
    file; a failed one is logged and stays pending in memory until the next write.
*/
namespace orvu::settings
{
/** Names of the keys the product stores. Keys are case-sensitive. */
namespace keys
{
    inline constexpr const char* favourites = "favourites";               // list of preset keys
    inline constexpr const char* recentPresets = "recentPresets";         // list of preset keys, newest first
    inline constexpr const char* hiddenPresets = "hiddenPresets";         // list of factory preset names
    inline constexpr const char* showHiddenPresets = "showHiddenPresets"; // bool, default false
    inline constexpr const char* presetKeepOpen = "presetKeepOpen";       // bool, default false
    inline constexpr const char* tooltips = "tooltips";                   // bool, default true
    inline constexpr const char* checkForUpdates = "checkForUpdates";     // bool, default true
    inline constexpr const char* lastUpdateCheck = "lastUpdateCheck";     // ms since 1970 as decimal text, default "0"
    inline constexpr const char* updateUrl = "updateUrl";                 // text, default the built-in feed address
    inline constexpr const char* criticalShownPrefix = "criticalShown_";  // + version: bool, default false
} // namespace keys

/** Options of the file, built afresh on every call. On Linux the folder is the per-user
    configuration folder (~/.config) / "Orvu DSP" / "TRELM LIMITER".
*/
juce::PropertiesFile::Options options();

/** The process's settings object, created (and read from disk) on first use and read again when the
    file has changed since; thread-safe, never fails. Only a regular file is read.
    Values: booleans "1"/"0", lists joined by a line feed, times as decimal ms since 1970.
*/
juce::PropertiesFile& file();

/** Writes one value to the settings object and saves the file at once. */
void store (const juce::StringRef key, const juce::var& value);

/** The folder that holds the settings file; creates the settings object if needed. */
juce::File folder();

/** The settings folder computed from options() alone, without touching the settings object.
    The "Presets" and "logs" folders lie in it.
*/
juce::File defaultFolder();

/** Test-only: deletes the settings object (saving what is unsaved) so that the next file()
    reads the file from disk again, e.g. after a test has pointed HOME elsewhere.
*/
void releaseForTesting();
} // namespace orvu::settings
