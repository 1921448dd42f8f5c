#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <utility>
#include <vector>

namespace trelm
{

/** Which MIDI control-change controller drives which parameter, learning a new assignment from the
    next controller message, and the controller values captured on the audio thread until the message
    thread applies them.

    Controllers 120 to 127 (channel-mode messages) are never assigned; the MIDI channel plays no part.
    A parameter has at most one controller. Parameters are held by their index in the processor's
    parameter list. handleMidi is the only audio-thread call: it takes no lock and allocates nothing.
    Everything else runs on the message thread. Change messages are asynchronous.
*/
class MidiLearnMap : public juce::ChangeBroadcaster
{
public:
    static constexpr int numControllers = 128;
    static constexpr int firstModeController = 120;

    explicit MidiLearnMap (juce::AudioProcessor& processor);

    /** The id of that processor parameter; empty for an index out of range. Any thread. */
    juce::String paramIdForIndex (int index) const;
    /** The index of the first processor parameter with that id, -1 when none. Any thread. */
    int paramIndexForId (const juce::String& id) const;

    /** Waits for the next controller to drive this parameter; an unknown id does nothing. */
    void startLearn (const juce::String& paramId);
    void cancelLearn();
    /** The parameter being learned, empty when not learning. */
    juce::String learnParamId() const;

    /** The lowest controller assigned to the parameter, -1 when none. */
    int ccForParam (const juce::String& paramId) const;
    /** Removes the parameter's lowest controller; nothing (and no change message) when it has none. */
    void unmapParam (const juce::String& paramId);
    /** Every assignment removed and learning cancelled. */
    void clearAll();
    /** (controller, parameter id) pairs in ascending controller order. */
    std::vector<std::pair<int, juce::String>> mappings() const;

    /** Audio thread: completes learning and captures controller values. No lock, no allocation.
        True when it left work for applyPending (a value or a new assignment). */
    bool handleMidi (const juce::MidiBuffer& midi) noexcept;

    /** Applies the captured values, each in its own gesture with host notification. Returns how many
        parameters changed. */
    int applyPending();

    /** "MIDI" with one "CC" child (properties "cc", "param") per assignment. */
    juce::ValueTree toValueTree() const;
    /** Replaces the whole map; an invalid tree clears it. Children naming no parameter, or a
        controller outside 0 to 119, are skipped. */
    void fromValueTree (const juce::ValueTree& tree);

private:
    int numParameters() const noexcept;
    void unassign (int paramIndex) noexcept;

    juce::AudioProcessor& processor;
    std::array<std::atomic<int>, numControllers> ccToParam;
    std::array<std::atomic<float>, numControllers> pendingValue;
    std::array<std::atomic<bool>, numControllers> pending;
    std::atomic<int> learnTarget { -1 };
    std::atomic<bool> mappingChanged { false };

    JUCE_DECLARE_NON_COPYABLE (MidiLearnMap)
};

} // namespace trelm
