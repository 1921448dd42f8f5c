// MIDI learn: controller messages through the processor's blocks, applied by the Platform's timer.
#include "tests/unit/PlatformRig.h"

#include <gtest/gtest.h>

namespace
{
using trelm::test::PlatformRig;

// Counts change broadcasts from the map. Each test calls dispatchPendingMessages before reading
// the count, so the count covers every message sent up to that point.
struct Changes : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// Binds to the map of this rig's own platform. A second rig gets a separate map, which the state
// test relies on.
struct MidiRig : PlatformRig
{
    trelm::MidiLearnMap& map = platform.midiLearn();

    /** Sends the controllers in one block, then one timer tick. */
    void send (std::initializer_list<std::pair<int, int>> controllers, int channel = 1)
    {
        // Queues every controller move before one 32-sample block. The block hands the moves to
        // the processor, and the timer tick that follows applies what the block collected.
        for (const auto& [cc, value] : controllers)
            controller (cc, value, channel);
        block (32);
        // The timer is called directly rather than through the message loop, so each send is
        // exactly one tick.
        platform.timerCallback();
    }

    // Arms learning for id, then sends one move. The learning message also moves the parameter, so
    // with the default value 0 the parameter ends at the bottom of its range.
    void learn (const juce::String& id, int cc, int value = 0)
    {
        map.startLearn (id);
        send ({ { cc, value } });
    }
};

TEST (MidiLearn, LearnDriveForgetAndClear)
{
    MidiRig rig;
    rig.map.startLearn ("aMix");
    EXPECT_EQ (rig.map.learnParamId(), "aMix");

    // The value 127 is the top of the range, so aMix reads its maximum, 100.
    rig.send ({ { 20, 127 } }, 9); // any channel; the learning message also moves the parameter
    EXPECT_EQ (rig.map.learnParamId(), "");
    EXPECT_EQ (rig.map.ccForParam ("aMix"), 20);
    EXPECT_EQ (rig.plain ("aMix"), 100.0f);

    // This move arrives on the default channel 1, although learning happened on channel 9. The
    // mapping does not depend on the channel it was learned on.
    rig.send ({ { 20, 0 } });
    EXPECT_EQ (rig.plain ("aMix"), 0.0f);

    rig.map.unmapParam ("aMix");
    EXPECT_EQ (rig.map.ccForParam ("aMix"), -1);
    // The controller is no longer mapped, so aMix stays at the 0 set by the previous move.
    rig.send ({ { 20, 127 } });
    EXPECT_EQ (rig.plain ("aMix"), 0.0f);

    rig.learn ("aMix", 21);
    rig.learn ("bMix", 22);
    rig.map.clearAll();
    EXPECT_TRUE (rig.map.mappings().empty());
}

TEST (MidiLearn, ChannelModeControllersAreIgnored)
{
    MidiRig rig;
    rig.map.startLearn ("aOutput");
    // Controllers 120 to 127 are MIDI channel mode messages. None of them is learned, learning
    // stays armed, and the parameter keeps its value.
    rig.send ({ { 123, 127 }, { 120, 5 }, { 127, 64 } });
    EXPECT_EQ (rig.map.learnParamId(), "aOutput") << "still learning";
    EXPECT_TRUE (rig.map.mappings().empty());
    EXPECT_EQ (rig.plain ("aOutput"), 0.0f);

    juce::ValueTree tree ("MIDI");
    // Only 119 survives. 120 is a channel mode number, -1 is no controller, and noSuchParam names
    // no parameter.
    for (int cc : { 119, 120, -1 })
        tree.appendChild (juce::ValueTree ("CC", { { "cc", cc }, { "param", "aOutput" } }), nullptr);
    tree.appendChild (juce::ValueTree ("CC", { { "cc", 3 }, { "param", "noSuchParam" } }), nullptr);
    rig.map.fromValueTree (tree);
    ASSERT_EQ (rig.map.mappings().size(), 1u);
    EXPECT_EQ (rig.map.mappings()[0], std::make_pair (119, juce::String ("aOutput")));
}

TEST (MidiLearn, OneControllerPerParameterAndOneParameterPerController)
{
    MidiRig rig;
    rig.learn ("aOutput", 10);
    // Learning a controller that is already taken takes it away from its old parameter.
    rig.learn ("bOutput", 10); // controller 10 moves to bOutput
    EXPECT_EQ (rig.map.ccForParam ("aOutput"), -1);
    EXPECT_EQ (rig.map.ccForParam ("bOutput"), 10);

    rig.learn ("bOutput", 11); // bOutput's controller is replaced
    EXPECT_EQ (rig.map.ccForParam ("bOutput"), 11);
    ASSERT_EQ (rig.map.mappings().size(), 1u);
}

TEST (MidiLearn, ValuesLandOnLegalStepsAndOnlyTheLastOfATickApplies)
{
    MidiRig rig;
    // Traced: 64 / 127 ≈ 0.504 of the range, times 3 steps ≈ 1.51, which rounds to index 2.
    rig.learn ("aMode", 30, 64); // four choices: 64/127 lands on the nearest, "Comp 2"
    EXPECT_EQ (rig.plain ("aMode"), 2.0f);

    rig.learn ("aOutput", 31, 0);
    // All three moves land in one block and one tick, and only the last, 64, applies. Traced: -10
    // + 20 × 64 / 127 ≈ 0.079 dB, which snaps to 0.1.
    rig.send ({ { 31, 127 }, { 31, 0 }, { 31, 64 } });
    EXPECT_NEAR (rig.plain ("aOutput"), 0.1f, 1.0e-6f) << "-10 + 20 x 64 / 127 dB on its 0.1 dB grid";
}

TEST (MidiLearn, ChangeMessagesOnlyWhenSomethingChanged)
{
    MidiRig rig;
    Changes changes;
    rig.map.addChangeListener (&changes);

    // None of these alters the mapping or any learning state that a listener would need to hear
    // of, so no message is expected.
    rig.map.unmapParam ("aOutput");
    rig.map.startLearn ("noSuchParam");
    rig.map.cancelLearn();
    rig.map.dispatchPendingMessages();
    EXPECT_EQ (changes.count, 0);

    rig.learn ("aOutput", 5);
    rig.map.dispatchPendingMessages();
    EXPECT_EQ (changes.count, 1);

    // A default-constructed tree carries no mappings, so the single mapping is removed and one
    // message follows.
    rig.map.fromValueTree ({}); // no "MIDI" child: everything cleared
    rig.map.dispatchPendingMessages();
    EXPECT_EQ (changes.count, 2);
    EXPECT_TRUE (rig.map.mappings().empty());
    rig.map.removeChangeListener (&changes);
}

TEST (MidiLearn, TheMapTravelsWithTheStateButNotWithPresetsOrUndo)
{
    MidiRig rig;
    rig.learn ("aMix", 40);
    rig.learn ("stereo", 2);
    // Mappings are written in ascending controller order, so stereo (2) comes before aMix (40).
    const auto tree = rig.map.toValueTree();
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ ((int) tree.getChild (0).getProperty ("cc"), 2) << "ascending controllers";
    EXPECT_EQ (tree.getChild (0).getProperty ("param").toString(), "stereo");

    juce::MemoryBlock state;
    rig.d.proc.getStateInformation (state);
    // Loading a factory preset and undoing it leave the learned map as it was.
    rig.platform.loadFactory (4, false);
    rig.platform.undo();
    EXPECT_EQ (rig.map.ccForParam ("aMix"), 40);

    MidiRig other;
    // A second rig restores both mappings from the saved state.
    other.d.proc.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (other.map.ccForParam ("aMix"), 40);
    EXPECT_EQ (other.map.ccForParam ("stereo"), 2);
}

TEST (MidiLearn, ControllerMovesAreNotGestureCommits)
{
    MidiRig rig;
    rig.learn ("aOutput", 7, 0);
    rig.d.proc.apvts.copyState();
    // Both moves follow this single transaction, and neither starts a transaction of its own. One
    // undo therefore reverts both, back to the -10 dB that learning at value 0 set.
    rig.d.proc.undoManager.beginNewTransaction();
    rig.send ({ { 7, 100 } });
    rig.send ({ { 7, 110 } });
    rig.d.proc.apvts.copyState();
    rig.platform.undo();
    EXPECT_EQ (rig.plain ("aOutput"), -10.0f) << "both moves are one transaction";
}

} // namespace
