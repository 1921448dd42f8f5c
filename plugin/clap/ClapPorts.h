#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/clap/ClapExtensions.h"

#include <vector>

namespace trelm::clap
{

/** The audio ports the plug-in shows a CLAP host, and the main-bus layouts it may choose between.

    The processor's main input and output become the main ports; its second input bus becomes a
    stereo sidechain port. Ports carry the processor's bus names. A host picks stereo, mono, or mono in with stereo out through the
    audio-ports-config extension; only layouts the processor accepts are offered. [main-thread]
*/
class ClapPorts
{
public:
    /** Reads the processor's buses and keeps the configurations it supports. False when none is. */
    bool build (const juce::AudioProcessor& processor);

    uint32_t configCount() const noexcept { return (uint32_t) configs.size(); }
    bool getConfig (uint32_t index, clap_audio_ports_config_t& out) const noexcept;

    /** Makes a configuration current and gives its layout to the processor (plug-in deactivated). */
    bool select (juce::AudioProcessor& processor, clap_id configId);

    /** Gives the current layout to the processor again, e.g. before it is prepared. */
    bool applyTo (juce::AudioProcessor& processor) const;

    uint32_t portCount (bool isInput) const noexcept;
    bool getPort (uint32_t index, bool isInput, clap_audio_port_info_t& out) const noexcept;

    int mainInputChannels() const noexcept { return configs.empty() ? 0 : configs[current].inputs; }
    int mainOutputChannels() const noexcept { return configs.empty() ? 0 : configs[current].outputs; }
    int sidechainChannels() const noexcept { return hasSidechain ? 2 : 0; }

private:
    struct Config
    {
        clap_id id;
        const char* name;
        int inputs;
        int outputs;
    };

    juce::AudioProcessor::BusesLayout layoutOf (const Config& c) const;

    std::vector<Config> configs;
    size_t current = 0;
    bool hasSidechain = false;
    juce::String inputName, outputName, sidechainName; // the processor's bus names
};

} // namespace trelm::clap
