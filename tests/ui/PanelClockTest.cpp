// The editor on a window wakes the process for one clock while its needle moves: the panel's tick
// rides the window's own refresh (which must run anyway to paint) instead of a timer of its own, and
// the top bar's upkeep rides that tick. Counted from /proc: a thread's voluntary context switches are
// its wakeups; the framework's timer thread wakes two or three times for each timer firing.
#include "tests/ui/EditorTestKit.h"
#include "tests/ui/ThreadWakeups.h"
#include "editor/WindowShown.h"
#include "tools/hostkit/HostWindow.h"

#include <optional>

namespace
{
using trelm::test::timerThreadWakeups;

/** Whether the framework's desktop watches the pointer for global mouse listeners: a clock that
    asks the display where the pointer is every 100 ms, every 20 ms once it has moved. (The clock is
    the desktop's private base; the cast that may name a private base reaches it.) */
bool desktopWatchesPointer()
{
    return ((const juce::Timer&) juce::Desktop::getInstance()).isTimerRunning();
}

/** Whether the tooltip window's own clock looks for a tip to show. */
bool tipClockRuns (juce::TooltipWindow& tips)
{
    return ((const juce::Timer&) tips).isTimerRunning();
}

struct PanelClock : trelm::test::EditorTest
{
    void setMeter (float grDb, float inDb)
    {
        for (auto& m : processor.engine.meters)
        {
            m.grDb = grDb;
            m.inDb = inDb;
            m.outDb = inDb;
        }
    }
};

TEST_F (PanelClock, WhileTheNeedleMovesTheWindowsRefreshAloneWakesTheTimerThread)
{
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    auto& panel = editor->getPanel();
    panel.audioFlowingSource = [] { return true; }; // the meters as set here, with no blocks
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);

    // At rest first: what the timer thread does without the refresh (tooltips, parameter trees).
    setMeter (0.0f, -120.0f);
    ASSERT_TRUE (trelm::hostkit::pumpUntil ([&] { return panel.isResting(); }, 10000)) << "the needle never rested";
    // The window's refresh stops a few seconds after its last paint, once the paint's buffer is let
    // go; the panel's looks and the tooltips go on.
    const auto refreshStopped = [] {
        const auto start = timerThreadWakeups();
        trelm::hostkit::pumpFor (500);
        return timerThreadWakeups() - start < 60;
    };
    ASSERT_TRUE (trelm::hostkit::pumpUntil (refreshStopped, 15000)) << "the timer thread kept waking";
    auto before = timerThreadWakeups();
    ASSERT_GE (before, 0);
    trelm::hostkit::pumpFor (1000);
    const long atRest = timerThreadWakeups() - before;

    // A loud signal: the needle swings and trembles, so every tick repaints. The window's refreshes
    // are counted on the window's own clock (a listener of it adds no timer).
    int refreshes = 0;
    std::optional<juce::VBlankAttachment> counter (std::in_place, editor.get(), [&refreshes] { ++refreshes; });
    setMeter (-6.0f, -3.0f);
    ASSERT_TRUE (trelm::hostkit::pumpUntil ([&] { return ! panel.isResting(); }, 2000));
    trelm::hostkit::pumpFor (300);
    const float angle = panel.getNeedleAngle();
    before = timerThreadWakeups();
    const int refreshesBefore = refreshes;
    trelm::hostkit::pumpFor (1000);
    const long moving = timerThreadWakeups() - before;
    const int refreshed = refreshes - refreshesBefore;

    EXPECT_FALSE (panel.isResting());
    EXPECT_NE (panel.getNeedleAngle(), angle) << "the needle moved";
    ASSERT_GT (refreshed, 20) << "the window refreshed while it painted";
    // One clock: under three wakeups per refresh. A second timer beside it (a 16 ms tick) adds two
    // or three for each of its firings, over one more per refresh.
    EXPECT_LT ((double) (moving - atRest) / refreshed, 3.3)
        << moving << " wakeups moving, " << atRest << " at rest, " << refreshed << " refreshes";
    EXPECT_TRUE (panel.ridesRefresh());

    // Back at rest the panel lets go of the window's refresh and looks for changes on its own.
    counter.reset();
    setMeter (0.0f, -120.0f);
    ASSERT_TRUE (trelm::hostkit::pumpUntil ([&] { return panel.isResting(); }, 10000));
    EXPECT_FALSE (panel.ridesRefresh());
    EXPECT_EQ (panel.tickIntervalMs(), 100);
    editor->removeFromDesktop();
}

// The editor's upkeep (the top bar following the processor) goes on from the panel's tick, whether
// the panel moves or rests.
TEST_F (PanelClock, TheEditorsUpkeepGoesOnWhileThePanelMovesAndRests)
{
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);
    const int ticks = editor->getTicks();
    EXPECT_TRUE (trelm::hostkit::pumpUntil ([&] { return editor->getTicks() >= ticks + 3; }, 3000))
        << "no upkeep";
    ASSERT_TRUE (trelm::hostkit::pumpUntil ([&] { return editor->getPanel().isResting(); }, 10000));
    const int restingTicks = editor->getTicks();
    EXPECT_TRUE (trelm::hostkit::pumpUntil ([&] { return editor->getTicks() >= restingTicks + 2; }, 3000))
        << "no upkeep at rest";
    editor->removeFromDesktop();
}

/** Counts the ticks of a window's refresh clock, stepping no more often than the panel does, so that
    it asks the clock for no tick of its own. */
struct RefreshTicks : juce::ComponentPeer::VBlankListener
{
    explicit RefreshTicks (juce::ComponentPeer& p) : peer (p)
    {
        peer.addVBlankListener (this);
        trelm::ui::paceRefresh (peer, *this, trelm::ui::TrelmPanel::shortestTickMs);
    }
    ~RefreshTicks() override
    {
        trelm::ui::paceRefresh (peer, *this, 0);
        peer.removeVBlankListener (this);
    }
    void onVBlank() override { ++ticks; }

    juce::ComponentPeer& peer;
    int ticks = 0;
};

/** Counts the paints of the meter's face: a see-through component over it. */
struct FacePaints : juce::Component
{
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};

// On a display that refreshes faster than the needle steps (Xvfb's 100 Hz), the window's clock
// ticks only as often as the needle steps: each tick wakes the host's UI thread, and one between
// two steps does nothing. Anything else painting has the clock tick at every refresh again.
TEST_F (PanelClock, WhileOnlyTheNeedleMovesTheWindowsClockTicksNoMoreOftenThanItSteps)
{
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    auto& panel = editor->getPanel();
    panel.audioFlowingSource = [] { return true; };
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (peer->getBounds());
    ASSERT_NE (display, nullptr);
    const int refreshHz = juce::roundToInt (display->verticalFrequencyHz.value_or (0.0));
    const int refreshMs = 1000 / (refreshHz != 0 ? refreshHz : 100);
    if (refreshMs >= trelm::ui::TrelmPanel::shortestTickMs)
        GTEST_SKIP() << "the display refreshes no faster than the needle steps";

    setMeter (-6.0f, -3.0f);
    ASSERT_TRUE (trelm::hostkit::pumpUntil ([&] { return ! panel.isResting(); }, 2000));
    trelm::hostkit::pumpFor (300);
    ASSERT_TRUE (panel.ridesRefresh());

    FacePaints face;
    face.setInterceptsMouseClicks (false, false);
    panel.addAndMakeVisible (face);
    face.setBounds (panel.getVuHit()->getBounds());

    const int everyRefresh = 1000 / refreshMs, everyStep = 1000 / trelm::ui::TrelmPanel::shortestTickMs;
    struct Case
    {
        const char* what;
        bool paintsBeside; // a component repaints between the refreshes, as a drag does
        int atLeast, atMost; // ticks in one second
    };
    for (const auto& c : { Case { "the needle alone", false, 20, everyStep + 5 },
                           Case { "the needle and a drag", true, everyRefresh * 3 / 4, everyRefresh + 5 },
                           Case { "the needle alone again", false, 20, everyStep + 5 } })
    {
        SCOPED_TRACE (c.what);
        trelm::hostkit::pumpFor (100);
        const float angle = panel.getNeedleAngle();
        RefreshTicks counter (*peer);
        const int paintsBefore = face.paints;
        const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            if (c.paintsBeside)
                editor->getTopBar().repaint (0, 0, 4, 4);
            trelm::hostkit::pumpFor (2);
        }
        EXPECT_GE (counter.ticks, c.atLeast);
        EXPECT_LE (counter.ticks, c.atMost);
        // Each paint is sent at once, so the next step finds it done and paints too; a paint left in
        // the connection's buffer until the next request held every other step back.
        if (! c.paintsBeside)
            EXPECT_GE (face.paints - paintsBefore, counter.ticks * 2 / 3);
        EXPECT_NE (panel.getNeedleAngle(), angle) << "the needle moved";
    }
    panel.removeChildComponent (&face);
    editor->removeFromDesktop();
}
} // namespace

// With the pointer elsewhere (over the host's other windows) an open window looks for no tooltip and
// nothing in it has the desktop ask where the pointer is; over the window the tooltips work as ever.
TEST_F (PanelClock, OnlyAPointerOverTheWindowIsWatched)
{
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (editor->getTooltipWindow(), nullptr) << "tooltips are on by default";
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setTopLeftPosition (100, 100);
    editor->setVisible (true);
    editor->toFront (true); // tips show in the application in front only
    trelm::hostkit::pumpFor (300);
    ASSERT_NE (editor->getPeer(), nullptr);
    auto pointer = trelm::hostkit::HostWindow::attach ((unsigned long) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle());
    ASSERT_NE (pointer, nullptr);

    pointer->movePointer (1500, 900);
    trelm::hostkit::pumpFor (300);
    pointer->parkPointer();
    trelm::hostkit::pumpFor (300);
    EXPECT_FALSE (tipClockRuns (*editor->getTooltipWindow()));
    EXPECT_FALSE (desktopWatchesPointer());

    // Over a knob: the tooltip window looks again, and its tip shows.
    const auto knob = editor->getPanel().findControl ("Input")->getScreenBounds().getCentre();
    pointer->movePointer (knob.x - 3, knob.y);
    trelm::hostkit::pumpFor (100);
    pointer->movePointer (knob.x, knob.y);
    EXPECT_TRUE (trelm::hostkit::pumpUntil ([&] { return tipClockRuns (*editor->getTooltipWindow()); }, 2000));
    EXPECT_TRUE (trelm::hostkit::pumpUntil ([&] { return editor->getTooltipWindow()->isVisible(); }, 3000))
        << "no tip over the knob";

    // Away again: the tip goes, and so do both clocks.
    pointer->parkPointer();
    EXPECT_TRUE (trelm::hostkit::pumpUntil ([&] { return ! tipClockRuns (*editor->getTooltipWindow()); }, 2000));
    EXPECT_FALSE (editor->getTooltipWindow()->isVisible());
    EXPECT_FALSE (desktopWatchesPointer());
    editor->removeFromDesktop();
}
