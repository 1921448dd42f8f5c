#pragma once

#include "services/SettingsStore.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

/** The per-user settings file shared by every instance in the process (and, on disk, by both
    plug-in formats and any other process running them).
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

/** The process's settings: the file's values in memory, read from disk when the store is first
    used (a small file on the caller's thread, a large one on the store's own thread, which a caller
    waits for at most 10 ms) and again, on the store's own thread, when another process has changed
    the file. After that, reads and changes never touch the disk on the caller's thread: a change
    applies at once in memory and is recorded as what the user did; the store's writer merges the
    recorded changes into the file as it is at the moment of writing, under a lock between writers.
    A write that cannot happen now (the lock held elsewhere, a full disk) is tried again later and
    never dropped; when the store is released it writes what is left, or keeps it in a file of
    changes beside the settings file that the next write of any process merges first.
    The store itself lives as long as the library: the file's copy in memory behind it comes and
    goes with the plug-in objects, and a call in flight keeps the copy it uses.
    Values: booleans "1"/"0", lists joined by a line feed, times as decimal ms since 1970.
    Thread-safe.
*/
class Store
{
public:
    /** The value, or the default when the key is absent. */
    juce::String getValue (juce::StringRef key, const juce::String& defaultValue = {}) const;
    /** True when the value's leading integer is not 0; the default when the key is absent. */
    bool getBoolValue (juce::StringRef key, bool defaultValue) const;
    bool containsKey (juce::StringRef key) const;

    void setValue (const juce::String& key, const juce::var& value);
    void removeValue (const juce::String& key);
    /** Any recorded change, e.g. one entry added to a list. */
    void change (Change c);

    /** Asks for the write of anything unwritten, without waiting; true when nothing is unwritten. */
    bool saveIfNeeded();

    /** Waits until the file has been read and every change made so far is on disk, a try to write it
        failed, or the time is up; true when it is on disk. */
    bool flush (int timeoutMs);

    juce::File getFile() const;

    Store (const Store&) = delete;
    Store& operator= (const Store&) = delete;
    ~Store();

    class Replica; // one file in memory and its writer

private:
    Store();
    std::shared_ptr<Replica> replica() const;
    friend Store& file();
};

/** The process's store; reads the file on first use; never fails. Only a regular file is read. */
Store& file();

/** Writes one value to the store; the store writes the file on its own thread. */
void store (const juce::StringRef key, const juce::var& value);

/** Waits at most timeoutMs until every change made so far is in the file; true when it is. */
bool flush (int timeoutMs);

/** The folder that holds the settings file; creates the store if needed. */
juce::File folder();

/** The settings folder computed from options() alone, without touching the store.
    The "Presets" and "logs" folders lie in it.
*/
juce::File defaultFolder();

/** What the framework's shutdown does when the last plug-in object goes: hands the file's copy in
    memory back (its writer writes what is unwritten, waited for at most 60 ms), so that the next
    use reads the file from disk again, e.g. after a test has pointed HOME elsewhere. For tests, by
    default it also waits until the writer has ended.
*/
void releaseForTesting (bool waitForWriter = true);

/** Test-only: called on the writer's thread, under the lock, right before a write replaces the file. */
extern std::function<void (const juce::File&)> beforeReplaceForTesting;
} // namespace orvu::settings
