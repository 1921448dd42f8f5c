#pragma once

#include "presets/PresetStore.h"

#include <gtest/gtest.h>

namespace trelm::test
{
/** A preset as a file holds it: the stored name, plain values by parameter id and its info. */
inline presets::Preset makePreset (const juce::String& name, const juce::NamedValueSet& values = {},
                                   const presets::PresetInfo& info = {})
{
    presets::Preset p;
    p.name = name;
    p.info = info;
    p.values = values;
    return p;
}

/** Writes the preset to exactly this file, making its folder first. */
inline ::testing::AssertionResult writePreset (const juce::File& file, const presets::Preset& preset)
{
    if (! file.getParentDirectory().createDirectory())
        return ::testing::AssertionFailure() << "cannot make " << file.getParentDirectory().getFullPathName();
    if (! presets::writePresetFile (file, preset))
        return ::testing::AssertionFailure() << "cannot write " << file.getFullPathName();
    return ::testing::AssertionSuccess();
}

/** Writes the preset into the user folder as "<fileName>.trelm" (by default its stored name). */
inline ::testing::AssertionResult writeUserPreset (const presets::Preset& preset, const juce::String& fileName = {})
{
    const auto file = presets::userPresetFile (fileName.isEmpty() ? preset.name : fileName);
    if (file == juce::File())
        return ::testing::AssertionFailure() << "no user preset file for \"" << (fileName.isEmpty() ? preset.name : fileName) << "\"";
    return writePreset (file, preset);
}
} // namespace trelm::test
