#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/clap/ClapExtensions.h"
#include "plugin/clap/ClapParamId.h"
#include "plugin/clap/ParamEventQueue.h"

#include <vector>

namespace trelm::clap
{

/** The processor's parameters as CLAP sees them: ids, infos, plain values, texts, and the traffic of
    value changes in both directions.

    A parameter's CLAP id is a hash of its framework parameter id (see clapParamIdFor): hosts store
    automation and MIDI mappings by it, and an index would silently retarget them if a parameter were
    ever inserted, while a display name may change with its wording.
*/
class ClapParams
{
public:
    struct Entry
    {
        juce::RangedAudioParameter* param = nullptr;
        clap_id id = clapInvalidId;
        uint32_t flags = 0;
        double minValue = 0.0;
        double maxValue = 1.0;
        double defaultValue = 0.0;
    };

    /** Builds the table from the processor's parameters in host order. False when a parameter is not
        a ranged one or two ids collide. [main-thread] */
    bool build (juce::AudioProcessor& processor);

    /** The CLAP id for a framework parameter id. */
    static clap_id idFor (const juce::String& parameterId) noexcept;

    uint32_t count() const noexcept { return (uint32_t) entries.size(); }
    bool getInfo (uint32_t index, clap_param_info_t& info) const noexcept;
    bool getValue (clap_id id, double& plain) const noexcept;
    bool valueToText (clap_id id, double plain, char* out, uint32_t capacity) const;
    bool textToValue (clap_id id, const char* text, double& plain) const;

    /** Sets a parameter from a host event, without reporting it back to the host. Audio-thread safe
        as far as the framework's parameter notification is. */
    void applyHostValue (const clap_event_param_value_t& event) noexcept;

    /** Queues a change made inside the plug-in; false when it came from the host or from a silenced
        thread and so must not go back. Any thread. */
    bool queueChange (int index, float normalisedValue) noexcept;
    bool queueGesture (int index, bool begin) noexcept;

    /** Hands every queued change to the host's list. Consumer thread only (see ParamEventQueue). */
    void drainTo (const clap_output_events_t* out) noexcept;

    /** While alive, parameter changes made on the calling thread are not reported to the host
        (used while the host itself loads a state). */
    class ScopedSilence
    {
    public:
        explicit ScopedSilence (const ClapParams& owner) noexcept;
        ~ScopedSilence();
        ScopedSilence (const ScopedSilence&) = delete;
        ScopedSilence& operator= (const ScopedSilence&) = delete;

    private:
        const ClapParams* previous;
    };

private:
    const Entry* find (clap_id id) const noexcept;
    bool isSilencedHere() const noexcept;
    double plainOf (const Entry& e, double plain) const noexcept;

    std::vector<Entry> entries;                       // host order
    std::vector<std::pair<clap_id, uint32_t>> byId;   // sorted by id, for lookups
    ParamEventQueue outgoing;
};

} // namespace trelm::clap
