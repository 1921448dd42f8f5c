#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/clap/ClapAbi.h"

namespace trelm::clap
{

/** The host's transport, as CLAP hands it to process(), offered to the processor as its play head.
    Written and read on the audio thread only, inside one process call. */
class ClapPlayHead : public juce::AudioPlayHead
{
public:
    /** Takes the block's transport; null means a free-running host with no position. */
    void update (const clap_event_transport_t* transport, double sampleRate) noexcept;

    juce::Optional<PositionInfo> getPosition() const override;

private:
    bool hasTransport = false;
    clap_event_transport_t transport {};
    double sampleRate = 48000.0;
};

} // namespace trelm::clap
