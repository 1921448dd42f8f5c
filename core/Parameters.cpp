/*
 * Builds the processor's parameter layout: two identical sets of per-set controls, with ids
 * prefixed "a" and "b" and names prefixed "1 " and "2 ", followed by one group of global switches
 * and choices. Small factory helpers give every parameter version 1 of its id. Text functions turn
 * stepped and continuous values into display text, showing a step with its gain or its time in
 * Limit mode. The order of the layout calls fixes each parameter's index in the processor's list.
 */
#include "core/Parameters.h"

#include <cstdlib>

namespace trelm
{

juce::ParameterID makeParameterId (const juce::String& id)
{
    // Every parameter uses version hint 1.
    return juce::ParameterID { id, 1 };
}

std::unique_ptr<juce::AudioParameterChoice> makeChoiceParam (const juce::String& id, const juce::String& name,
                                                              const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (makeParameterId (id), name, choices, defaultIndex);
}

std::unique_ptr<juce::AudioParameterBool> makeBoolParam (const juce::String& id, const juce::String& name,
                                                          bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (makeParameterId (id), name, defaultValue);
}

juce::String numberText (double x)
{
    return juce::String (x);
}

juce::String msText (double ms)
{
    // Times from 1000 ms up show in seconds with two decimals, so 1500 ms shows as 1.50 s; smaller
    // times show in milliseconds.
    if (ms >= 1000.0)
        return juce::String (ms / 1000.0, 2) + " s";
    return numberText (ms) + " ms";
}

juce::String signedDbText (double x)
{
    // Only positive values get an explicit '+': 3.0 shows as +3.0, 0 as 0.0 and -2.5 as -2.5.
    return (x > 0.0 ? "+" : "") + juce::String (x, 1);
}

juce::String inputStepText (int n)
{
    // Step 13 is 0 dB and each step adds 2 dB, so step 1 is -24 dB and step 21 is +16 dB.
    const int x = (n - 13) * 2;
    return juce::String (n) + " (" + (x > 0 ? "+" : "") + numberText (x) + " dB)";
}

static juce::String stepTimeText (int n, const float* table, int size)
{
    // The step is clamped to 1..size before the table is read, so out-of-range steps show the
    // first or last entry; step 0 reads entry 0.
    const int i = juce::jlimit (1, size, n) - 1;
    return juce::String (n) + " (" + msText (table[i]) + " in Limit)";
}

juce::String attackText (int n)
{
    return stepTimeText (n, limitAttackMs, (int) std::size (limitAttackMs));
}

juce::String releaseText (int n)
{
    return stepTimeText (n, limitReleaseMs, (int) std::size (limitReleaseMs));
}

namespace
{
// Typed text reads like atol: "+4 dB" is step 4, text without digits is 0 (clamped to step 1 by the range).
std::unique_ptr<juce::AudioParameterInt> stepParam (const juce::String& id, const juce::String& name, int minimum,
                                                    int maximum, int defaultValue,
                                                    std::function<juce::String (int)> text)
{
    return std::make_unique<juce::AudioParameterInt> (
        makeParameterId (id), name, minimum, maximum, defaultValue,
        juce::AudioParameterIntAttributes()
            .withStringFromValueFunction ([text] (int v, int) { return text (v); })
            .withValueFromStringFunction ([] (const juce::String& s) {
                // atol stops at the first non-digit, so "+4 dB" gives 4; the long is clamped
                // before it is narrowed to int, so a huge number cannot overflow.
                return (int) juce::jlimit (-1000000L, 1000000L, std::atol (s.toRawUTF8()));
            }));
}

std::unique_ptr<juce::AudioParameterFloat> floatParam (const juce::String& id, const juce::String& name, float start,
                                                       float end, float defaultValue, const juce::String& label,
                                                       std::function<juce::String (double)> text)
{
    return std::make_unique<juce::AudioParameterFloat> (
        makeParameterId (id), name, juce::NormalisableRange<float> (start, end, 0.1f, 1.0f), defaultValue,
        juce::AudioParameterFloatAttributes()
            .withLabel (label)
            .withStringFromValueFunction ([text] (float v, int) { return text ((double) v); }));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Set 0 gets the prefixes "a" and "1 ", and set 1 gets "b" and "2 ".
    for (int set = 0; set < 2; ++set)
    {
        const juce::String p = set == 0 ? "a" : "b";
        const juce::String n = set == 0 ? "1 " : "2 ";

        layout.add (makeBoolParam (p + "InHigh", n + "Input Gain High", false));
        // Input runs from step 1 to 21 and defaults to step 13, which is 0 dB.
        layout.add (stepParam (p + "Input", n + "Input", 1, 21, 13, inputStepText));
        layout.add (floatParam (p + "Output", n + "Output", -10.0f, 10.0f, 0.0f, "dB", signedDbText));
        layout.add (makeBoolParam (p + "Thd", n + "THD", false));
        // Default index 3 is "Limit".
        layout.add (makeChoiceParam (p + "Mode", n + "Mode", { "Gentle", "Comp 1", "Comp 2", "Limit" }, 3));
        // The displayed times come from limitAttackMs and limitReleaseMs, read through
        // stepTimeText.
        layout.add (stepParam (p + "Attack", n + "Attack", 1, 11, 2, attackText));
        layout.add (stepParam (p + "Release", n + "Release", 1, 21, 9, releaseText));
        layout.add (makeChoiceParam (p + "ScHpf", n + "SC HPF",
                                     { "Out", "20 Hz", "30 Hz", "50 Hz", "90 Hz", "150 Hz", "300 Hz", "500 Hz" }, 0));
        layout.add (floatParam (p + "Mix", n + "Mix", 0.0f, 100.0f, 100.0f, "%", numberText));
        layout.add (makeChoiceParam (p + "ScBell", n + "SC Bell", { "Off", "1 kHz", "2 kHz", "4 kHz", "8 kHz" }, 0));
        layout.add (makeChoiceParam (p + "ScLpf", n + "SC LPF", { "Off", "12 kHz", "8 kHz", "4 kHz" }, 0));
    }

    // The globals are added once, after both sets, so they follow the 22 set parameters in the
    // processor's list.
    layout.add (makeChoiceParam ("stereo", "Stereo", { "Link", "L/R", "M/S", "Series" }, 0));
    layout.add (makeBoolParam ("delta", "Delta", false));
    layout.add (makeBoolParam ("driveLock", "Drive Lock", false));
    layout.add (makeChoiceParam ("meterSrc", "Meter", { "GR", "In", "Out" }, 0));
    layout.add (makeBoolParam ("ceiling", "Ceiling", false));
    layout.add (makeBoolParam ("scExt", "External Sidechain", false));
    layout.add (makeBoolParam ("scListen", "SC Listen", false));
    layout.add (makeChoiceParam ("relSync", "Release Sync", { "Off", "1/32", "1/16", "1/8", "1/4", "1/2", "1 Bar" }, 0));
    // Default index 1 is "2x".
    layout.add (makeChoiceParam ("os", "Oversampling", { "1x", "2x", "4x" }, 1));
    // Defaults to on, unlike the other switches in this group except "tolerance".
    layout.add (makeBoolParam ("osOffline", "Offline Render 4x", true));
    layout.add (makeBoolParam ("bypass", "Bypass", false));
    layout.add (makeBoolParam ("tolerance", "Analog Tolerance", true));

    return layout;
}

} // namespace trelm
