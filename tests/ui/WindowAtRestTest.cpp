// A window with nothing to paint lets the framework's timer thread sleep (its per-window refresh
// tick stops), and still paints at once what is asked of it afterwards. Counted from /proc: a
// thread's voluntary context switches are its wakeups.
#include <gtest/gtest.h>

#include <algorithm>

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/ui/ThreadWakeups.h"
#include "tools/hostkit/MessagePump.h"

using namespace trelm::hostkit;

namespace
{
struct CountsPaints : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkgrey);
        ++paints;
    }
    int paints = 0;
};

using trelm::test::timerThreadWakeups;

TEST (WindowAtRest, LetsTheTimerThreadSleepAndStillPaintsWhatIsAsked)
{
    CountsPaints window;
    window.setBounds (100, 100, 200, 100);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return window.paints > 0; }));
    // A refresh that rides a timer file need not start the framework's timer thread at all: no
    // thread, no wakeups.
    const auto wakeups = [] { return std::max (0L, timerThreadWakeups()); };

    // At rest the thread only looks now and then (no timer: every 100 ms); a window refreshing at
    // the display's rate wakes it 100 times a second and more. The back buffer of the last paint
    // is let go a few seconds later.
    const auto restsForHalfASecond = [&wakeups] {
        const auto before = wakeups();
        pumpFor (500);
        return wakeups() - before < 20;
    };
    EXPECT_TRUE (pumpUntil (restsForHalfASecond, 15000)) << "the timer thread kept waking";

    // A repaint after the rest is painted.
    const auto paintsBefore = window.paints;
    window.repaint();
    EXPECT_TRUE (pumpUntil ([&] { return window.paints > paintsBefore; }));

    // So is a refresh listener added at rest called.
    EXPECT_TRUE (pumpUntil (restsForHalfASecond, 15000));
    bool refreshed = false;
    {
        const juce::VBlankAttachment attachment (&window, [&refreshed] { refreshed = true; });
        EXPECT_TRUE (pumpUntil ([&] { return refreshed; }));
    }
    window.removeFromDesktop();
}
} // namespace
