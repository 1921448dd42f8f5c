// The fade handshake between the Platform (message thread) and the processor's audio blocks,
// simulated block by block on the fake clock.
#include "tests/unit/PlatformRig.h"

#include <gtest/gtest.h>

namespace
{
using trelm::test::PlatformRig;

// Counts the exact zeros in a row starting at `from`, stopping at the first nonzero sample or the
// end. For example, {0, 0, 1, 0} from 0 gives 2, and any `from` at or past the end gives 0.
int zerosFrom (const std::vector<float>& samples, size_t from)
{
    int n = 0;
    for (size_t i = from; i < samples.size() && samples[i] == 0.0f; ++i)
        ++n;
    return n;
}

// Appends channel 0 of the block only; the fade checks below look at that one channel.
void append (std::vector<float>& to, const juce::AudioBuffer<float>& block)
{
    for (int i = 0; i < block.getNumSamples(); ++i)
        to.push_back (block.getSample (0, i));
}

TEST (PlatformFade, PresetLoadFadesOutAppliesHoldsAndFadesIn)
{
    PlatformRig rig;
    // Four blocks first, so the platform sees audio running and the engine reports a latency
    // before any load is asked for.
    for (int i = 0; i < 4; ++i)
        rig.block();
    const int latency = rig.d.proc.engine.getLatency();
    ASSERT_GT (latency, 0);

    ASSERT_TRUE (rig.platform.loadFactory (1, false));
    EXPECT_TRUE (rig.platform.isFading());
    EXPECT_TRUE (rig.platform.isTimerRunning());
    EXPECT_EQ (rig.platform.getTimerInterval(), 2) << "the watchdog looks every 2 ms";
    // A load while audio runs is queued; parameters keep their old values until the fade-out has
    // been acknowledged.
    EXPECT_EQ (rig.plain ("aInput"), 13.0f) << "nothing changes before the fade-out";
    EXPECT_EQ (rig.platform.currentName(), "Default");

    // The fade-out: silent from sample 241 on, acknowledged at the end of the block.
    const auto out = rig.block();
    EXPECT_NE (out.getSample (0, 10), 0.0f);
    EXPECT_EQ (out.getMagnitude (0, 240, 240), 0.0f);
    EXPECT_EQ (rig.platform.switchFader().acknowledged.load(), 1);
    EXPECT_EQ (rig.plain ("aInput"), 13.0f);

    // The watchdog sees the acknowledgement: the queued change runs and the fade is released.
    rig.platform.timerCallback();
    EXPECT_FALSE (rig.platform.isFading());
    EXPECT_EQ (rig.platform.switchFader().released.load(), 1);
    EXPECT_EQ (rig.plain ("aInput"), 19.0f);
    EXPECT_EQ (rig.platform.currentName(), "Drum Bus Crush");
    EXPECT_EQ (rig.platform.currentProgram(), 1);
    EXPECT_FALSE (rig.platform.isTimerRunning()) << "the shared tick takes over again";
    EXPECT_TRUE (rig.platform.isTicking());

    // Silence for 60 ms plus the latency, then the fade-in.
    std::vector<float> after;
    for (int i = 0; i < 12; ++i)
        append (after, rig.block());
    // Twelve 480-sample blocks give 5760 samples. At 48 kHz (4096 samples are 85.3 ms) the 60 ms
    // hold is 2880 zero samples, plus the engine latency, before sound returns.
    EXPECT_EQ (zerosFrom (after, 0), 2880 + latency);
    EXPECT_NE (after.back(), 0.0f);
}

TEST (PlatformFade, TwoLoadsInQuickSuccessionShareOneFadeAndRunInOrder)
{
    PlatformRig rig;
    rig.block();
    rig.platform.loadFactory (1, false);
    trelm::test::fakeNowMs += 1.0;
    // A second load only 1 ms after the first joins the fade that is already running instead of
    // asking for a new one.
    rig.platform.loadFactory (2, false);
    EXPECT_EQ (rig.platform.switchFader().requested.load(), 1);

    rig.block();
    rig.platform.timerCallback();
    EXPECT_EQ (rig.platform.currentName(), "Drum Bus Glue");
    EXPECT_EQ (rig.d.proc.undoManager.getUndoDescription(), "Preset: Drum Bus Glue");
    rig.platform.undo(); // the audio still flows: this one fades again
    EXPECT_TRUE (rig.platform.isFading());
    rig.block();
    rig.platform.timerCallback();
    // Undo lands on the first load's preset rather than Default. That shows both loads ran in
    // order as separate undo steps, and only the later one was undone.
    EXPECT_EQ (rig.platform.currentName(), "Drum Bus Crush");
}

TEST (PlatformFade, WatchdogWaitsForTheAcknowledgementThenTimesOut)
{
    PlatformRig rig;
    // One 4096-sample block is 85.3 ms. Audio counts as active for 4 x 85.3 = 341 ms, and the
    // timeout is max(3 x 85.3 + 5, 200) = 261 ms.
    rig.block (4096); // 85.3 ms blocks: audio counts as active for 341 ms, the timeout is 261 ms
    rig.platform.loadFactory (1, false);
    ASSERT_TRUE (rig.platform.isFading());

    // 250 ms is still below the 261 ms timeout, so the fade must keep waiting.
    trelm::test::fakeNowMs += 250.0;
    rig.platform.timerCallback();
    EXPECT_TRUE (rig.platform.isFading()) << "still inside max(3 x block + 5, 200) ms";

    // 250 + 15 = 265 ms is past 261 ms, so the watchdog applies the change without an
    // acknowledgement.
    trelm::test::fakeNowMs += 15.0;
    rig.platform.timerCallback();
    EXPECT_FALSE (rig.platform.isFading());
    EXPECT_EQ (rig.plain ("aInput"), 19.0f);
}

TEST (PlatformFade, WhenAudioStopsThePendingChangeRunsAtTheNextTick)
{
    PlatformRig rig;
    rig.block();
    rig.platform.loadFactory (1, false);
    // With 480-sample (10 ms) blocks the limit is max(4 x 10, 100) = 100 ms, and 101 ms goes past
    // it.
    trelm::test::fakeNowMs += 101.0; // no block for longer than max(4 x 10 ms, 100 ms)
    rig.platform.timerCallback();
    EXPECT_FALSE (rig.platform.isFading());
    EXPECT_EQ (rig.plain ("aInput"), 19.0f);
}

TEST (PlatformFade, ABlockedMessageThreadMeetsAFaderThatGaveUp)
{
    PlatformRig rig;
    rig.block();
    rig.platform.loadFactory (1, false);

    // 300 ms of blocks without a timer tick: the fader gives up once more than 12000 samples were
    // silent, and fades back in on its own after the hold.
    std::vector<float> out;
    // Thirty blocks are 14400 samples (300 ms) with no tick. The fader gives up after more than
    // 12000 silent samples (250 ms), counted from sample 241 of the first block.
    for (int i = 0; i < 30; ++i)
        append (out, rig.block());
    EXPECT_EQ (rig.platform.switchFader().givenUp.load(), 1);
    EXPECT_GT (zerosFrom (out, 241), 12000);
    for (int i = 0; i < 10; ++i)
        append (out, rig.block());
    EXPECT_NE (out.back(), 0.0f);
    // No timer tick has run yet, so the queued load has not been applied even though sound came
    // back.
    EXPECT_EQ (rig.plain ("aInput"), 13.0f);

    // The change then runs without another fade.
    rig.platform.timerCallback();
    EXPECT_EQ (rig.plain ("aInput"), 19.0f);
    std::vector<float> later;
    for (int i = 0; i < 4; ++i)
        append (later, rig.block());
    // No leading zeros after the change: the fader gave up, so the change is applied straight away
    // and no second fade is requested.
    EXPECT_EQ (zerosFrom (later, 0), 0);
    EXPECT_EQ (rig.platform.switchFader().requested.load(), 1);
}

// One way a change should skip the fade: offline rendering, the plug-in's own bypass, a
// host-bypassed block, or no blocks at all.
struct AtOnceCase
{
    const char* name;
    bool offline, pluginBypass, hostBypass, stopped;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo (const AtOnceCase& c, std::ostream* os) { *os << c.name; }

class PlatformNoFade : public ::testing::TestWithParam<AtOnceCase>
{
};

TEST_P (PlatformNoFade, ChangesApplyAtOnce)
{
    const auto c = GetParam();
    PlatformRig rig;
    rig.d.proc.setNonRealtime (c.offline);
    if (c.pluginBypass)
        rig.d.set ("bypass", 1.0f);
    // The `stopped` case sends no block at all, so the platform never sees audio as running.
    if (! c.stopped)
        rig.block (480, c.hostBypass);

    rig.platform.loadFactory (1, false);
    EXPECT_FALSE (rig.platform.isFading());
    EXPECT_EQ (rig.plain ("aInput"), 19.0f);
    EXPECT_EQ (rig.platform.switchFader().requested.load(), 0);

    // A slot switch in each of these states must also apply at once; slot 0 then shows the row 1
    // preset again.
    rig.platform.selectSlot (1);
    rig.platform.loadFactory (2, false);
    rig.platform.selectSlot (0);
    EXPECT_FALSE (rig.platform.isFading());
    EXPECT_EQ (rig.platform.currentName(), "Drum Bus Crush");
}

// The last argument names each instance after its case, for example
// `Paths/PlatformNoFade.ChangesApplyAtOnce/offline`.
INSTANTIATE_TEST_SUITE_P (Paths, PlatformNoFade,
                          ::testing::Values (AtOnceCase { "offline", true, false, false, false },
                                             AtOnceCase { "pluginBypass", false, true, false, false },
                                             AtOnceCase { "hostBypass", false, false, true, false },
                                             AtOnceCase { "hostStopped", false, false, false, true }),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (PlatformFade, AHostBypassedBlockAcknowledgesAPendingFadeAtOnce)
{
    PlatformRig rig;
    rig.block();
    rig.platform.loadFactory (1, false);
    ASSERT_TRUE (rig.platform.isFading());
    // A host-bypassed block acknowledges the pending fade straight away instead of fading out over
    // its samples.
    rig.block (480, true);
    EXPECT_EQ (rig.platform.switchFader().acknowledged.load(), 1);
    rig.platform.timerCallback();
    EXPECT_FALSE (rig.platform.isFading());
    EXPECT_EQ (rig.plain ("aInput"), 19.0f);
}

TEST (PlatformFade, APresetEqualToTheCurrentValuesChangesOnlyTheIdentity)
{
    PlatformRig rig;
    // No block has run yet, so this load applies at once and the saved file holds row 1's values.
    rig.platform.loadFactory (1, false); // stopped: at once
    const auto file = rig.home.path().getChildFile ("elsewhere/Same.trelm");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (rig.platform.saveToFile (file));

    rig.block();
    // The file's values equal the current ones, so no fade is needed; only the name and kind
    // change.
    ASSERT_TRUE (rig.platform.loadPresetFile (file));
    EXPECT_FALSE (rig.platform.isFading());
    EXPECT_EQ (rig.platform.currentName(), "Same");
    EXPECT_EQ (rig.platform.currentKind(), trelm::PresetKind::file);
}

TEST (PlatformFade, AStateRestoreDropsAPendingLoadAndEndsTheFade)
{
    PlatformRig rig;
    juce::MemoryBlock state;
    // Captured before any block or load, so this is the Default state.
    rig.platform.getState (state);

    rig.block();
    rig.platform.loadFactory (1, false);
    ASSERT_TRUE (rig.platform.isFading());
    rig.platform.setState (state.getData(), (int) state.getSize());
    EXPECT_FALSE (rig.platform.isFading());
    // The restore releases the fader itself; it does not wait for the audio side to acknowledge.
    EXPECT_EQ (rig.platform.switchFader().released.load(), 1);
    rig.block();
    rig.platform.timerCallback();
    EXPECT_EQ (rig.plain ("aInput"), 13.0f) << "the dropped load never runs";
    EXPECT_EQ (rig.platform.currentName(), "Default");
}

} // namespace
