/*
 * Maps MIDI control-change controllers to processor parameters, held by parameter index, and
 * shares that map between the audio thread and the message thread through atomics alone.
 * startLearn arms learnTarget. The next controller message seen by handleMidi claims it and moves
 * the parameter off any earlier controller, and every message on an assigned controller stores its
 * scaled value and raises that controller's pending flag. applyPending, on the message thread,
 * consumes those flags, sets the parameters and sends the change message for a learned assignment,
 * which handleMidi only flags. toValueTree and fromValueTree save and restore the assignments by
 * parameter id.
 */
#include "core/MidiLearnMap.h"

#include "core/ApproximatelyEqual.h"

namespace trelm
{

// Every controller starts unassigned (-1) with no captured value; learnTarget and mappingChanged
// take their starting values from their initialisers.
MidiLearnMap::MidiLearnMap (juce::AudioProcessor& p) : processor (p)
{
    for (int c = 0; c < numControllers; ++c)
    {
        ccToParam[(size_t) c].store (-1);
        pendingValue[(size_t) c].store (0.0f);
        pending[(size_t) c].store (false);
    }
}

int MidiLearnMap::numParameters() const noexcept
{
    return processor.getParameters().size();
}

juce::String MidiLearnMap::paramIdForIndex (int index) const
{
    // The unsigned cast turns a negative index, such as the -1 of an unassigned slot or an idle
    // learnTarget, into a huge one, so a single comparison rejects both ends of the range.
    if ((unsigned) index >= (unsigned) numParameters())
        return {};
    // A parameter not derived from AudioProcessorParameterWithID has no id and gives an empty
    // string, which mappings() then leaves out.
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
        return withId->getParameterID();
    return {};
}

int MidiLearnMap::paramIndexForId (const juce::String& id) const
{
    // An empty id matches nothing, even a parameter whose own id is empty.
    if (id.isEmpty())
        return -1;
    const auto& params = processor.getParameters();
    // Linear scan, so with duplicate ids the lowest index wins.
    for (int i = 0; i < params.size(); ++i)
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]))
            if (withId->getParameterID() == id)
                return i;
    return -1;
}

void MidiLearnMap::startLearn (const juce::String& paramId)
{
    const int index = paramIndexForId (paramId);
    if (index < 0)
        return;
    // Replaces any parameter already being learned; the audio thread takes it at the next
    // controller message.
    learnTarget.store (index);
    sendChangeMessage();
}

void MidiLearnMap::cancelLearn()
{
    // exchange clears and tests in one step, so a learn the audio thread completed in the meantime
    // is not broadcast as a cancellation, and nothing is sent when no learn was active.
    if (learnTarget.exchange (-1) >= 0)
        sendChangeMessage();
}

juce::String MidiLearnMap::learnParamId() const
{
    return paramIdForIndex (learnTarget.load());
}

int MidiLearnMap::ccForParam (const juce::String& paramId) const
{
    const int index = paramIndexForId (paramId);
    if (index < 0)
        return -1;
    // The ascending scan returns the lowest controller; learning and fromValueTree call unassign,
    // so normally there is only one.
    for (int c = 0; c < numControllers; ++c)
        if (ccToParam[(size_t) c].load() == index)
            return c;
    return -1;
}

void MidiLearnMap::unmapParam (const juce::String& paramId)
{
    const int c = ccForParam (paramId);
    if (c < 0)
        return;
    ccToParam[(size_t) c].store (-1);
    sendChangeMessage();
}

void MidiLearnMap::clearAll()
{
    for (auto& slot : ccToParam)
        slot.store (-1);
    learnTarget.store (-1);
    sendChangeMessage();
}

std::vector<std::pair<int, juce::String>> MidiLearnMap::mappings() const
{
    std::vector<std::pair<int, juce::String>> result;
    for (int c = 0; c < numControllers; ++c)
    {
        // An unassigned slot (-1), or an index beyond the current parameter list, yields an empty
        // id and is skipped.
        const auto id = paramIdForIndex (ccToParam[(size_t) c].load());
        if (id.isNotEmpty())
            result.emplace_back (c, id);
    }
    return result;
}

void MidiLearnMap::unassign (int paramIndex) noexcept
{
    // Compare-and-swap: a slot the other thread has just reassigned is left alone.
    for (auto& slot : ccToParam)
    {
        // compare_exchange_strong overwrites expected when it fails, so expected is reset for each
        // slot.
        int expected = paramIndex;
        slot.compare_exchange_strong (expected, -1);
    }
}

bool MidiLearnMap::handleMidi (const juce::MidiBuffer& midi) noexcept
{
    bool left = false;
    for (const auto meta : midi)
    {
        // Only messages of at least three bytes with status 0xBn count; masking away the channel
        // nibble accepts every channel.
        if (meta.numBytes < 3 || (meta.data[0] & 0xf0) != 0xb0)
            continue;

        const int c = meta.data[1] & 0x7f;
        // For example, controller 123 is a channel-mode message and is neither learned nor
        // applied.
        if (c >= firstModeController)
            continue;

        if (learnTarget.load (std::memory_order_relaxed) >= 0)
        {
            // The relaxed load is only a cheap check; the exchange claims the target, so a
            // concurrent cancelLearn or startLearn cannot be lost or applied twice.
            const int p = learnTarget.exchange (-1);
            if (p >= 0)
            {
                unassign (p);
                // Stored after unassign so the parameter's old controller is freed first;
                // handleMidi never broadcasts, so mappingChanged defers the message to
                // applyPending.
                ccToParam[(size_t) c].store (p);
                mappingChanged.store (true);
                left = true;
            }
        }

        // A controller learned just above also passes this test, so the message that taught it
        // also moves the parameter.
        if (ccToParam[(size_t) c].load (std::memory_order_relaxed) >= 0)
        {
            // For example, data byte 64 gives 64 / 127 ≈ 0.504. The value is stored before the
            // release store of pending, and a later message on the same controller overwrites it.
            pendingValue[(size_t) c].store ((float) (meta.data[2] & 0x7f) / 127.0f, std::memory_order_relaxed);
            pending[(size_t) c].store (true, std::memory_order_release);
            left = true;
        }
    }
    return left;
}

int MidiLearnMap::applyPending()
{
    const auto& params = processor.getParameters();
    int changed = 0;

    for (int c = 0; c < numControllers; ++c)
    {
        // exchange consumes the flag; acquire pairs with handleMidi's release, so the value read
        // below is at least as new as the flag.
        if (! pending[(size_t) c].exchange (false, std::memory_order_acquire))
            continue;

        const int p = ccToParam[(size_t) c].load();
        // The controller may have been unmapped since the value was captured (-1), or the index
        // may lie beyond the list; both fail this unsigned test.
        if ((unsigned) p >= (unsigned) params.size())
            continue;

        auto* parameter = params[p];
        float v = juce::jlimit (0.0f, 1.0f, pendingValue[(size_t) c].load (std::memory_order_relaxed));
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            v = ranged->convertTo0to1 (ranged->convertFrom0to1 (v)); // the nearest legal value

        // An unchanged value is skipped, so repeated messages on a stepped parameter do not open
        // gestures or notify the host.
        if (approximatelyEqual (v, parameter->getValue()))
            continue;

        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (v);
        parameter->endChangeGesture();
        ++changed;
    }

    // The deferred broadcast for assignments learned in handleMidi.
    if (mappingChanged.exchange (false))
        sendChangeMessage();
    return changed;
}

juce::ValueTree MidiLearnMap::toValueTree() const
{
    juce::ValueTree tree ("MIDI");
    for (const auto& [c, id] : mappings())
    {
        juce::ValueTree child ("CC");
        child.setProperty ("cc", c, nullptr);
        child.setProperty ("param", id, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

void MidiLearnMap::fromValueTree (const juce::ValueTree& tree)
{
    for (auto& slot : ccToParam)
        slot.store (-1);
    learnTarget.store (-1);

    if (tree.isValid())
    {
        for (const auto& child : tree)
        {
            // Read as a number first: a damaged state may hold any text, and an integer parse of a long
            // digit string would overflow.
            const double number = child.getProperty ("cc", 0);
            const int p = paramIndexForId (child.getProperty ("param").toString());
            // The negated range test also rejects NaN, because every comparison with NaN is false;
            // 119.7 passes and truncates to controller 119.
            if (! (number >= 0.0 && number < (double) firstModeController) || p < 0)
                continue;
            const int c = (int) number;
            // A later child naming the same parameter takes it from the earlier controller, and a
            // later child for the same controller overwrites it.
            unassign (p);
            ccToParam[(size_t) c].store (p);
        }
    }
    // Broadcasts even when the tree was invalid or empty, because the map was cleared above.
    sendChangeMessage();
}

} // namespace trelm
