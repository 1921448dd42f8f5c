#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The system-information text a user copies for support. Message thread. */
namespace orvu::diagnostics
{
/** "CLAP" for an undefined wrapper type (the CLAP deliverable), "VST3", "VST", "AU", "AUv3", "AAX",
    "Standalone", "Unity", "LV2"; empty for anything else.
*/
juce::String wrapperTypeName (const juce::AudioProcessor& processor);

/** Six lines: product/version/build/format/build date, host, OS, CPU and RAM, audio settings, bus layout.
    Reads the processor's rate, block size, latency and buses without locking.
*/
juce::StringArray report (const juce::AudioProcessor& processor, int buildNumber);

/** Two lines: "Settings: " + shortened settings folder, "Log: " + shortened current log file. */
juce::StringArray pathsText();
} // namespace orvu::diagnostics
