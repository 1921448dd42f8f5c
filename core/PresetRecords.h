#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** The records that pass between the Platform and the preset library: plain data, no behaviour.
    The library (presets/) fills and reads them; the core knows them so that it needs nothing above it.
*/
namespace trelm::presets
{

/** The descriptive part of a preset. */
struct PresetInfo
{
    juce::String category { "User" };
    juce::StringArray tags;       // lower case, unique, first-seen order
    juce::String description;     // one line
};

/** A value of a preset file under a name that is no parameter of this version (a later version's,
    another tool's): read and written again, never applied. */
struct OtherValue
{
    juce::String name;
    double value = 0.0;
    int position = 0;             // how many entries of the preset's values came before it
};

/** One preset as stored in a ".trelm" file. */
struct Preset
{
    juce::String name;
    PresetInfo info;
    juce::NamedValueSet values;   // parameter id -> plain value (double)
    /** Kept apart from values: a set's names go into the framework's process-wide name pool, which
        only grows and makes every later read slower, and these may be new in every file. */
    std::vector<OtherValue> otherValues;
};

/** Outcome of saving or renaming a user preset; callers compare the numbers. */
enum class SaveResult
{
    saved = 0,
    exists = 1,      // a file of that name exists and overwriting was not asked for
    badName = 2,     // nothing left of the name after sanitising
    writeFailed = 3, // the folder or the file could not be written (a rename: or the old file read)
    nameTooLong = 4  // the sanitised name is longer than a file system takes
};

struct SaveOutcome
{
    SaveResult result;
    juce::String savedName;  // the sanitised name, when saved
};

/** One row of the built-in table; the row's index is its host program number. */
struct FactoryPreset
{
    juce::String category;
    juce::String name;
    std::vector<std::pair<juce::String, float>> values;  // preset parameter id -> plain value, host order
    juce::String description;
    juce::StringArray tags;
};

} // namespace trelm::presets
