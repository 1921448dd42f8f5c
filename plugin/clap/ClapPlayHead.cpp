/*
 * Presents the host's CLAP transport to the processor as the framework's PositionInfo. update
 * copies one block's transport and sample rate, and getPosition reads that copy, so it reflects
 * the most recent update, including a transport event in mid-block.
 */
#include "plugin/clap/ClapPlayHead.h"

#include <cmath>

namespace trelm::clap
{

void ClapPlayHead::update (const clap_event_transport_t* t, double rate) noexcept
{
    // The struct is copied, so the host's pointer need not outlive the call.
    hasTransport = t != nullptr;
    if (hasTransport)
        transport = *t;
    sampleRate = rate;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> ClapPlayHead::getPosition() const
{
    // Without a transport the processor gets an empty optional rather than a zeroed position.
    if (! hasTransport)
        return {};

    const auto& t = transport;
    // CLAP stores beats and seconds as fixed-point integers; dividing by the factor gives the
    // double value.
    const auto beats = [] (clap_beattime b) { return (double) b / (double) clapBeatTimeFactor; };
    const auto seconds = [] (clap_sectime s) { return (double) s / (double) clapSecTimeFactor; };

    PositionInfo info;
    if ((t.flags & CLAP_TRANSPORT_HAS_TEMPO) != 0)
        info.setBpm (t.tempo);
    if ((t.flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0)
        info.setTimeSignature (TimeSignature { t.tsig_num, t.tsig_denom });
    if ((t.flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
    {
        info.setPpqPosition (beats (t.song_pos_beats));
        info.setPpqPositionOfLastBarStart (beats (t.bar_start));
        info.setBarCount (t.bar_number);
        info.setLoopPoints (LoopPoints { beats (t.loop_start_beats), beats (t.loop_end_beats) });
    }
    if ((t.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
    {
        info.setTimeInSeconds (seconds (t.song_pos_seconds));
        // Samples derive from seconds: 1.5 s at 48000 Hz gives 72000.
        info.setTimeInSamples ((int64_t) std::llround (seconds (t.song_pos_seconds) * sampleRate));
    }
    // Playing, recording and looping are set whatever the other flags, false when absent.
    info.setIsPlaying ((t.flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
    info.setIsRecording ((t.flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
    info.setIsLooping ((t.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);
    return info;
}

} // namespace trelm::clap
