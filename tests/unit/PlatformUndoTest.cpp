// Undo transactions and A/B slots of the Platform (host stopped, so changes run at once).
#include "tests/unit/PlatformRig.h"
#include "tools/hostkit/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using trelm::PresetKind;
using trelm::test::PlatformRig;

TEST (PlatformUndo, OneDragIsOneTransaction)
{
    PlatformRig rig;
    rig.block(); // audio flows, so a fade would be possible
    rig.drag ("aOutput", { 1.0f, 2.0f, 3.5f });
    rig.drag ("aMix", { 80.0f, 60.0f });
    EXPECT_TRUE (rig.platform.canUndo());

    rig.platform.undo();
    EXPECT_FALSE (rig.platform.isFading()) << "a knob's undo never fades";
    EXPECT_EQ (rig.plain ("aMix"), 100.0f);
    EXPECT_EQ (rig.plain ("aOutput"), 3.5f) << "the earlier drag is its own transaction";

    rig.platform.undo();
    EXPECT_EQ (rig.plain ("aOutput"), 0.0f);
    EXPECT_FALSE (rig.platform.canUndo());

    rig.platform.redo();
    EXPECT_EQ (rig.plain ("aOutput"), 3.5f);
    EXPECT_TRUE (rig.platform.canRedo());
}

TEST (PlatformUndo, PresetLoadIsOneNamedTransactionWithItsIdentity)
{
    PlatformRig rig;
    rig.drag ("aOutput", { -2.0f });
    rig.platform.loadFactory (1, false);
    EXPECT_EQ (rig.d.proc.undoManager.getUndoDescription(), "Preset: Drum Bus Crush");
    EXPECT_EQ (rig.platform.currentProgram(), 1);

    rig.platform.undo();
    EXPECT_EQ (rig.plain ("aInput"), 13.0f);
    EXPECT_EQ (rig.plain ("aOutput"), -2.0f);
    EXPECT_EQ (rig.platform.currentIdentity(), (trelm::Platform::Identity { "Default", PresetKind::factory, 0 }));
    EXPECT_EQ (rig.platform.currentProgram(), 0);
    // The parameter tree holds the restored values too, so the next save and gesture start from them.
    EXPECT_EQ ((double) rig.d.proc.apvts.state.getChildWithProperty ("id", "aInput").getProperty ("value"), 13.0);

    rig.platform.redo();
    EXPECT_EQ (rig.platform.currentName(), "Drum Bus Crush");
    EXPECT_EQ (rig.plain ("aInput"), 19.0f);
}

TEST (PlatformUndo, FadingTransactionsAreTheNamedOnes)
{
    using trelm::Platform;
    EXPECT_TRUE (Platform::isFadingTransaction ("Preset: x"));
    EXPECT_TRUE (Platform::isFadingTransaction ("A/B: A"));
    EXPECT_FALSE (Platform::isFadingTransaction (""));
    EXPECT_FALSE (Platform::isFadingTransaction ("preset: x"));
}

TEST (PlatformUndo, ControllerMovesWithoutGesturesAreCutEvery256Actions)
{
    PlatformRig rig;
    auto& um = rig.d.proc.undoManager;
    // Two controllers, so consecutive tree changes are never merged into one action.
    rig.platform.midiLearn().startLearn ("aOutput");
    rig.controller (7, 0);
    rig.block (16);
    rig.platform.midiLearn().startLearn ("bOutput");
    rig.controller (8, 0);
    rig.block (16);
    for (int i = 0; i < 300; ++i)
    {
        rig.controller (7, i % 2 == 0 ? 10 : 100);
        rig.controller (8, i % 2 == 0 ? 10 : 100);
        rig.block (16);
        rig.platform.timerCallback(); // applies the value: no commit, one action per flush
        rig.d.proc.apvts.copyState();
    }
    EXPECT_LT (um.getNumActionsInCurrentTransaction(), 256);
    int transactions = 0;
    while (um.canUndo() && transactions < 10)
    {
        um.undo();
        ++transactions;
    }
    EXPECT_GE (transactions, 2);
}

// A host plays its automation into the parameters from its audio thread, and some hosts set them
// from the message thread too (their own controls). A restored state starts without history, and
// neither kind of host change makes an undo step, whatever the parameter tree's timer and the
// Platform's ticks do meanwhile; the user's drag is still exactly one step.
TEST (PlatformUndo, HostChangesMakeNoUndoStep)
{
    PlatformRig rig;
    rig.drag ("aOutput", { 2.0f });
    juce::MemoryBlock saved;
    rig.platform.getState (saved);
    rig.platform.setState (saved.getData(), (int) saved.getSize());
    EXPECT_FALSE (rig.platform.canUndo()) << "a restore starts the history afresh";

    auto* mix = rig.d.proc.apvts.getParameter ("aMix");
    auto* output = rig.d.proc.apvts.getParameter ("aOutput");

    for (int round = 0; round < 3; ++round)
    {
        std::thread audio ([mix, round] {
            for (int i = 0; i <= 100; ++i)
                mix->setValueNotifyingHost ((float) ((i + round) % 10) / 10.0f);
        });
        audio.join();
        output->setValueNotifyingHost (0.25f * (float) (round + 1));

        rig.block();
        rig.platform.timerCallback();
        trelm::hostkit::pumpFor (300); // the tree's own timer, if it ran
        EXPECT_FALSE (rig.platform.canUndo()) << "round " << round;
    }

    const float automated = rig.plain ("aMix");
    rig.drag ("aMix", { 40.0f, 30.0f });
    EXPECT_TRUE (rig.platform.canUndo());
    rig.platform.undo();
    EXPECT_EQ (rig.plain ("aMix"), automated);
    EXPECT_FALSE (rig.platform.canUndo()) << "the drag was the only step";
}

//==============================================================================
TEST (PlatformSlots, SelectingAnEmptySlotCopiesTheCurrentStateAndOnlyMovesTheSlot)
{
    PlatformRig rig;
    rig.platform.loadFactory (1, false);
    rig.platform.selectSlot (1);

    const auto b = rig.platform.slot (1);
    EXPECT_TRUE (b.filled);
    EXPECT_EQ (b.name, "Drum Bus Crush");
    EXPECT_EQ ((double) b.values["aInput"], 19.0);
    EXPECT_EQ (rig.platform.currentIdentity(), (trelm::Platform::Identity { "Drum Bus Crush", PresetKind::factory, 1 }));
    EXPECT_EQ (rig.d.proc.undoManager.getUndoDescription(), "A/B: B");
    EXPECT_EQ (rig.platform.copySlotLabel(), juce::String (juce::CharPointer_UTF8 ("B \xe2\x86\x92 A")));

    // Undo takes back only the slot change.
    rig.platform.undo();
    EXPECT_EQ (rig.platform.currentSlot(), 0);
    EXPECT_EQ (rig.plain ("aInput"), 19.0f);
    EXPECT_EQ (rig.platform.copySlotLabel(), juce::String (juce::CharPointer_UTF8 ("A \xe2\x86\x92 B")));
}

TEST (PlatformSlots, SwitchingBetweenFilledSlotsRestoresEachOne)
{
    PlatformRig rig;
    rig.platform.loadFactory (1, false);
    rig.platform.selectSlot (1);
    rig.platform.loadFactory (2, false);
    rig.drag ("bMix", { 50.0f });

    rig.platform.selectSlot (0);
    EXPECT_EQ (rig.platform.currentIdentity(), (trelm::Platform::Identity { "Drum Bus Crush", PresetKind::factory, 0 }));
    EXPECT_EQ (rig.d.proc.undoManager.getUndoDescription(), "A/B: A");
    EXPECT_NE (rig.plain ("bMix"), 50.0f);

    rig.platform.selectSlot (5); // means B
    EXPECT_EQ (rig.platform.currentIdentity(), (trelm::Platform::Identity { "Drum Bus Glue", PresetKind::factory, 1 }));
    EXPECT_EQ (rig.plain ("bMix"), 50.0f);

    rig.platform.selectSlot (1); // the current slot: nothing
    EXPECT_EQ (rig.d.proc.undoManager.getUndoDescription(), "A/B: B");
    rig.platform.selectSlot (-1);
    EXPECT_EQ (rig.platform.currentSlot(), 0);
}

TEST (PlatformSlots, ASwitchFadesOnlyToAFilledSlot)
{
    PlatformRig rig;
    rig.block();
    rig.platform.selectSlot (1); // empty: no parameter changes, no fade
    EXPECT_FALSE (rig.platform.isFading());
    EXPECT_EQ (rig.platform.currentSlot(), 1);
    rig.platform.selectSlot (0); // filled now
    EXPECT_TRUE (rig.platform.isFading());
}

TEST (PlatformSlots, CopyToOtherFillsBothWithoutUndo)
{
    PlatformRig rig;
    rig.platform.selectSlot (1);
    rig.drag ("aOutput", { 4.0f });
    const auto before = rig.d.proc.undoManager.getUndoDescription();

    rig.platform.copySlotToOther();
    EXPECT_EQ (rig.platform.currentSlot(), 1);
    EXPECT_EQ ((double) rig.platform.slot (0).values["aOutput"], 4.0);
    EXPECT_EQ ((double) rig.platform.slot (1).values["aOutput"], 4.0);
    EXPECT_EQ (rig.d.proc.undoManager.getUndoDescription(), before);
}

TEST (PlatformSlots, UiScaleIsClampedOrCleared)
{
    PlatformRig rig;
    const std::pair<float, float> cases[] = { { 1.5f, 1.5f }, { 0.1f, 0.75f }, { 9.0f, 2.0f }, { 0.0f, 0.0f },
                                              { -1.0f, 0.0f } };
    for (const auto& [in, out] : cases)
    {
        rig.platform.setUiScale (in);
        EXPECT_EQ (rig.platform.getUiScale(), out) << in;
    }
}

} // namespace
