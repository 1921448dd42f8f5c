#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace trelm
{

/** Number of host parameters; their creation order is the host index and never changes. */
inline constexpr int numParameters = 34;
inline constexpr int numSetParameters = 11;

/** Per-set id suffixes in host order; set 1 ids start with "a", set 2 ids with "b". */
inline constexpr const char* setParamSuffixes[numSetParameters] = {
    "InHigh", "Input", "Output", "Thd", "Mode", "Attack", "Release", "ScHpf", "Mix", "ScBell", "ScLpf"
};

/** Global parameter ids in host order (host indices 22 to 33). */
inline constexpr const char* globalParamIds[12] = {
    "stereo", "delta", "driveLock", "meterSrc", "ceiling", "scExt",
    "scListen", "relSync", "os", "osOffline", "bypass", "tolerance"
};

/** "a" + suffix for set 0, "b" + suffix for set 1. Inline, so host-side tools share it without
    linking the plug-in. */
inline juce::String setParamId (int set, const char* suffix)
{
    return juce::String (set == 0 ? "a" : "b") + suffix;
}

/** The 34 parameters in host order. Pure: may be called more than once. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

juce::ParameterID makeParameterId (const juce::String& id);
std::unique_ptr<juce::AudioParameterChoice> makeChoiceParam (const juce::String& id, const juce::String& name,
                                                              const juce::StringArray& choices, int defaultIndex);
std::unique_ptr<juce::AudioParameterBool> makeBoolParam (const juce::String& id, const juce::String& name,
                                                          bool defaultValue);

// Value texts of the parameters.
juce::String numberText (double x);      // up to six significant digits, no trailing zeros
juce::String msText (double ms);         // "200 ms", "1.00 s"
juce::String signedDbText (double x);    // "+2.5", "0.0", "-3.0"
juce::String inputStepText (int n);      // "14 (+2 dB)"
juce::String attackText (int n);         // "2 (8 ms in Limit)"
juce::String releaseText (int n);        // "18 (1.00 s in Limit)"

/** Limit-mode attack and release times in ms, entry n - 1 for step n. */
inline constexpr float limitAttackMs[11] = { 5, 8, 12, 18, 25, 37, 50, 62, 75, 87, 100 };
inline constexpr float limitReleaseMs[21] = { 10, 25, 50, 65, 75, 100, 125, 150, 200, 250, 300,
                                              350, 400, 450, 500, 625, 750, 1000, 1250, 1500, 2000 };

} // namespace trelm
