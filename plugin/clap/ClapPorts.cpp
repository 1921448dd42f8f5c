/*
 * Turns the processor's buses into CLAP audio ports and a short list of port configurations. build
 * reads the bus names and whether a second input bus exists, then keeps each of three fixed main
 * layouts that checkBusesLayoutSupported accepts. select and applyTo give a kept layout to the
 * processor through setBusesLayout, and getConfig, portCount and getPort describe the
 * configurations and the current one's ports. Everything reads the shared config list, current
 * index and sidechain flag, so build must run first: until then portCount is 0 and getPort refuses
 * every index.
 */
#include "plugin/clap/ClapPorts.h"

#include <cstring>

namespace trelm::clap
{
namespace
{
// Stable ids: hosts may store the chosen configuration with the project.
constexpr clap_id stereoConfig = 0, monoConfig = 1, monoToStereoConfig = 2;
// Port ids are per direction, so the main output also has id 0.
constexpr clap_id mainPortId = 0, sidechainPortId = 1;

// Any count other than 1 gives stereo; the configurations only use 1 and 2.
juce::AudioChannelSet channelSet (int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

const char* portType (int channels)
{
    return channels == 1 ? clapPortMono : clapPortStereo;
}

// strncpy leaves no terminator when the name fills the bound, so the last byte is set by hand: a
// longer name is cut to clapNameSize - 1 characters.
void copyName (const char* name, char (&out)[clapNameSize])
{
    std::strncpy (out, name, clapNameSize - 1);
    out[clapNameSize - 1] = '\0';
}
} // namespace

// Mono to Stereo with a sidechain gives inputs {mono, stereo} and outputs {stereo}.
juce::AudioProcessor::BusesLayout ClapPorts::layoutOf (const Config& c) const
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet (c.inputs));
    if (hasSidechain)
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (channelSet (c.outputs));
    return layout;
}

bool ClapPorts::build (const juce::AudioProcessor& processor)
{
    configs.clear();
    // Points at the first configuration the processor accepts.
    current = 0;
    // Only the bus at index 1 becomes the sidechain; further input buses are not described.
    hasSidechain = processor.getBusCount (true) > 1;
    const auto busName = [&processor] (bool isInput, int index) {
        const auto* bus = processor.getBus (isInput, index);
        return bus != nullptr ? bus->getName() : juce::String();
    };
    inputName = busName (true, 0);
    outputName = busName (false, 0);
    sidechainName = busName (true, 1);

    // CLAP has no disabled ports: the sidechain port is always there and the processor gets silence
    // on it while the host leaves it unconnected.
    for (const Config& c : { Config { stereoConfig, "Stereo", 2, 2 }, Config { monoConfig, "Mono", 1, 1 },
                             Config { monoToStereoConfig, "Mono to Stereo", 1, 2 } })
        if (processor.checkBusesLayoutSupported (layoutOf (c)))
            configs.push_back (c);

    return ! configs.empty();
}

// index counts kept configurations, not ids: if only Stereo and Mono to Stereo are accepted, index
// 1 gives id 2.
bool ClapPorts::getConfig (uint32_t index, clap_audio_ports_config_t& out) const noexcept
{
    if (index >= configs.size())
        return false;

    const auto& c = configs[index];
    std::memset (&out, 0, sizeof (out));
    out.id = c.id;
    copyName (c.name, out.name);
    // Must agree with portCount, which the host uses to ask for each port.
    out.input_port_count = hasSidechain ? 2 : 1;
    out.output_port_count = 1;
    out.has_main_input = true;
    out.main_input_channel_count = (uint32_t) c.inputs;
    out.main_input_port_type = portType (c.inputs);
    out.has_main_output = true;
    out.main_output_channel_count = (uint32_t) c.outputs;
    out.main_output_port_type = portType (c.outputs);
    return true;
}

// An unknown id or a layout the processor refuses leaves current as it was and returns false.
bool ClapPorts::select (juce::AudioProcessor& processor, clap_id configId)
{
    for (size_t i = 0; i < configs.size(); ++i)
    {
        if (configs[i].id == configId && processor.setBusesLayout (layoutOf (configs[i])))
        {
            current = i;
            return true;
        }
    }
    return false;
}

bool ClapPorts::applyTo (juce::AudioProcessor& processor) const
{
    return ! configs.empty() && processor.setBusesLayout (layoutOf (configs[current]));
}

uint32_t ClapPorts::portCount (bool isInput) const noexcept
{
    if (configs.empty())
        return 0;
    return isInput ? (hasSidechain ? 2u : 1u) : 1u;
}

// Passing the portCount check means configs is not empty, and index 1 is only reached for an input
// when the sidechain exists.
bool ClapPorts::getPort (uint32_t index, bool isInput, clap_audio_port_info_t& out) const noexcept
{
    if (index >= portCount (isInput))
        return false;

    const auto& c = configs[current];
    std::memset (&out, 0, sizeof (out));

    if (index == 1) // the sidechain input
    {
        out.id = sidechainPortId;
        copyName (sidechainName.toRawUTF8(), out.name);
        out.flags = 0;
        out.channel_count = 2;
        out.port_type = clapPortStereo;
        out.in_place_pair = clapInvalidId;
        return true;
    }

    const int channels = isInput ? c.inputs : c.outputs;
    out.id = mainPortId;
    copyName ((isInput ? inputName : outputName).toRawUTF8(), out.name);
    out.flags = CLAP_AUDIO_PORT_IS_MAIN;
    out.channel_count = (uint32_t) channels;
    out.port_type = portType (channels);
    // Audio goes through a private buffer, so the host may hand the same buffer in and out.
    out.in_place_pair = c.inputs == c.outputs ? mainPortId : clapInvalidId;
    return true;
}

} // namespace trelm::clap
