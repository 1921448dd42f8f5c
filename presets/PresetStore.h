#pragma once

#include "presets/FactoryPresets.h"
#include "presets/PresetFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** User presets: one ".trelm" file each in the flat "Presets" folder beside the settings file, and the
    value sets that move plain parameter values between the parameters and presets.
    Message thread; no state of their own.
*/
namespace trelm::presets
{

/** "Presets" in the settings folder; not created here. */
juce::File userPresetFolder();

/** "<name>.trelm" directly inside the user preset folder. A name that is empty, made only of dots,
    or holds a path separator gives File() so that no outside file can be reached.
*/
juce::File userPresetFile (const juce::String& name);

/** A ".trelm" file (extension in any case) whose parent is the user preset folder. */
bool isUserPresetFile (const juce::File& file);

/** The ".trelm" files directly inside the folder that userPresetFile of their name gives back, in
    natural order of their names ignoring case (names equal that way in a fixed order). Nothing is
    opened. The listing is kept and brought up to date from the folder's changes as the system tells
    them, without listing it again (where it tells none: kept while the folder's own entry shows no
    change); any thread, never waiting for another.
*/
juce::Array<juce::File> listUserPresetFiles();

/** How many times this process has listed the user preset folder whole (for tests and benches). */
int userFolderListings();

/** Saves under the sanitised name, creating the folder when needed. A failed write leaves an
    existing file as it was. A name longer than a file system takes, with room for the writer's
    temporary file (236 bytes in UTF-8, 236 UTF-16 units on Windows), gives nameTooLong before
    anything is written.
*/
SaveOutcome saveUserPreset (const Preset& preset, bool overwrite);

/** Renames a user preset's file and the name inside it, and follows the rename in the favourites and
    recent lists; never replaces another preset's file (exists). When saved, savedName is the new
    (sanitised) name; any other result leaves files and lists as they were, except that a failed move
    leaves the new name inside the old file.
*/
SaveOutcome renameUserPreset (const juce::String& oldName, const juce::String& newName);

/** Moves the preset's file to the trash (or deletes it) and drops it from favourites and recent. */
bool deleteUserPreset (const juce::String& name);

/** Rewrites a user preset's category, tags and description, keeping its name and values. */
bool writePresetInfo (const juce::String& name, const PresetInfo& info);

/** Every preset parameter's current plain value, snapped, in host order. */
juce::NamedValueSet currentValues (juce::AudioProcessorValueTreeState& tree);

/** One entry per preset parameter, in host order: presetValueFor over the given set. */
juce::NamedValueSet capturePresetValues (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values);

/** The parameter's value in the set clamped into its range (not snapped); its default when the entry
    is missing, holds no number, bool or text, or is not finite.
*/
float presetValueFor (const juce::RangedAudioParameter& parameter, const juce::NamedValueSet& values);

/** Sets every preset parameter that differs by more than 1e-6 (normalised), each inside its own
    gesture with host notification, or through the writer given, in host order until it returns
    false. Returns the number changed.
*/
int applyPresetValues (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values,
                       const std::function<bool (juce::RangedAudioParameter&, float)>& write = {});

/** How many preset parameters applyPresetValues would change. */
int countDifferences (juce::AudioProcessorValueTreeState& tree, const juce::NamedValueSet& values);

/** A factory row's values as a value set, in row order. */
juce::NamedValueSet factoryValues (const FactoryPreset& row);

} // namespace trelm::presets
