/*
 * Builds the plain-text system report a user copies for support. wrapperTypeName turns the
 * processor's wrapper type into a format label. report combines that label with the product
 * macros, the build date, host, OS, CPU and memory queries and the processor's current audio
 * settings and buses into six lines. pathsText gives two lines with the settings folder and log
 * file paths, passed through the log service's shortening.
 */
#include "services/Diagnostics.h"

#include "services/Log.h"
#include "services/Settings.h"

#include "TrelmBuildDate.h" // generated at every build

namespace orvu::diagnostics
{
namespace
{
    // Channel count of the first bus on the chosen side, or 0 when there is no such bus, so a
    // processor without inputs reports "0 in".
    int channelsOf (const juce::AudioProcessor& processor, bool isInput)
    {
        const auto* bus = processor.getBus (isInput, 0);
        return bus != nullptr ? bus->getNumberOfChannels() : 0;
    }
} // namespace

juce::String wrapperTypeName (const juce::AudioProcessor& processor)
{
    switch (processor.wrapperType)
    {
        // The CLAP deliverable leaves the wrapper type undefined; the editor relies on this name too.
        case juce::AudioProcessor::wrapperType_Undefined:  return "CLAP";
        case juce::AudioProcessor::wrapperType_VST:        return "VST";
        case juce::AudioProcessor::wrapperType_VST3:       return "VST3";
        case juce::AudioProcessor::wrapperType_AudioUnit:  return "AU";
        case juce::AudioProcessor::wrapperType_AudioUnitv3: return "AUv3";
        case juce::AudioProcessor::wrapperType_AAX:        return "AAX";
        case juce::AudioProcessor::wrapperType_Standalone: return "Standalone";
        case juce::AudioProcessor::wrapperType_Unity:      return "Unity";
        case juce::AudioProcessor::wrapperType_LV2:        return "LV2";
        // A wrapper type not listed here gives an empty name, which leaves the format slot in the
        // report's first line empty.
        default:                                           return {};
    }
}

juce::StringArray report (const juce::AudioProcessor& processor, int buildNumber)
{
    juce::StringArray lines;

    lines.add (juce::String (JucePlugin_Name) + " " + JucePlugin_VersionString
               + " (build " + juce::String (buildNumber) + ", " + wrapperTypeName (processor)
               + ", 64-bit, built " + TRELM_BUILD_DATE + ")");

    lines.add ("Host: " + juce::String (juce::PluginHostType().getHostDescription()));
    lines.add ("OS: " + juce::SystemStats::getOperatingSystemName() + " 64-bit");

    auto cpu = "CPU: " + juce::SystemStats::getCpuModel().trim()
             + ", " + juce::String (juce::SystemStats::getNumPhysicalCpus()) + " cores / "
             + juce::String (juce::SystemStats::getNumCpus()) + " threads";

    if (juce::SystemStats::hasAVX2())
        cpu << ", AVX2";

    // Memory is shown in GB with one decimal, for example 16384 MB / 1024.0 gives "16.0".
    cpu << "; RAM " << juce::String (juce::SystemStats::getMemorySizeInMegabytes() / 1024.0, 1) << " GB";
    lines.add (cpu);

    // A rate of 0 or less means the processor is not prepared. The text then reads "not playing"
    // and the millisecond figure below is skipped, so nothing is divided by zero.
    const auto rate = processor.getSampleRate();
    const auto latency = processor.getLatencySamples();
    auto audio = juce::String ("Audio: ") + (rate > 0 ? juce::String (rate) + " Hz" : juce::String ("not playing"))
               + ", buffer " + juce::String (processor.getBlockSize())
               + ", latency " + juce::String (latency) + " samples";

    // For example, 512 samples at 48000 Hz gives 512 * 1000 / 48000 = 10.67 ms.
    if (rate > 0)
        audio << " (" << juce::String (latency * 1000.0 / rate, 2) << " ms)";

    if (processor.isNonRealtime())
        audio << ", offline render";

    lines.add (audio);

    // The sidechain is taken to be the second input bus. It reads "on" only when that bus exists
    // and is enabled, so a layout with a single input bus reports "off".
    const auto* sidechain = processor.getBusCount (true) > 1 ? processor.getBus (true, 1) : nullptr;
    lines.add ("Layout: " + juce::String (channelsOf (processor, true)) + " in / "
               + juce::String (channelsOf (processor, false)) + " out, sidechain "
               + (sidechain != nullptr && sidechain->isEnabled() ? "on" : "off"));

    return lines;
}

juce::StringArray pathsText()
{
    return { "Settings: " + orvu::log::shortenPath (orvu::settings::folder().getFullPathName()),
             "Log: " + orvu::log::shortenPath (orvu::log::file().getFullPathName()) };
}
} // namespace orvu::diagnostics
