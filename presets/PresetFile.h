#pragma once

#include "core/PresetRecords.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace trelm::presets
{

/** Reads a ".trelm" file leniently. Gives nothing for anything that is not a preset file:
    a missing path, a folder or device, a file above limits::presetFileBytes, text with a document
    type or entity declaration, malformed XML or another root element. Text longer than its bound in
    limits is cut, and tags beyond it and values beyond their count are dropped, so that a preset read
    can always be written again. Message thread. */
std::optional<Preset> readPresetFile (const juce::File& file);

/** Writes the preset to exactly this file (no sanitising, no extension added) through a temporary
    file, so a failed write leaves any previous file as it was. A preset that would not read back as
    written (a field beyond its bound in limits, or a file above the readers' limits) is refused, and
    false returned. */
bool writePresetFile (const juce::File& file, const Preset& preset);

/** Splits tag text at "," and ";" (double quotes keep a stretch together), strips leading "#",
    lower-cases and drops empty and repeated tags. */
juce::StringArray parseTags (const juce::String& text);

/** Turns a preset name into a legal base file name; empty when the name cannot be used
    (nothing left, only dots, or a reserved device name). */
juce::String sanitisePresetName (const juce::String& name);

bool isPresetMetaKey (const juce::String& attributeName);
bool isNonPresetParam (const juce::String& parameterId);

/** "meterSrc", "bypass", "os", "osOffline", "scExt", "scListen", "delta", "tolerance". */
const juce::StringArray& nonPresetParamIds();

/** The 26 ids a preset stores, in host order: set 1's eleven, set 2's eleven, then "stereo",
    "driveLock", "ceiling", "relSync". */
const juce::StringArray& presetParamIds();

/** True for a ranged parameter whose id is not a non-preset id. */
bool isPresetParam (const juce::AudioProcessorParameter& parameter);

} // namespace trelm::presets
