// The CLAP module's message loop in a real window: display events that Xlib already took off the
// connection, which no poll announces, are still handed to the window.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/clap/MessageLoop.h"
#include "tools/hostkit/MessagePump.h"
#include "tools/hostkit/HostWindow.h"

using namespace trelm::hostkit;

namespace trelm::test
{
void* juceDisplay();
}

namespace
{
struct CountsPresses : juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    int presses = 0;
};

TEST (ClapMessageLoop, HandsOverEventsXlibHasAlreadyQueued)
{
    CountsPresses window;
    window.setBounds (100, 100, 200, 100);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing(); }));
    pumpFor (200);

    auto* display = static_cast<Display*> (trelm::test::juceDisplay());
    ASSERT_NE (display, nullptr);
    auto other = trelm::hostkit::HostWindow::attach ((unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle());

    // Another client clicks into the window; before the loop looks, a reply this thread waits for
    // (a round trip) takes the click off the connection into Xlib's queue.
    other->click (other->id(), 20, 20);
    XSync (display, False);
    ASSERT_GT (XEventsQueued (display, QueuedAlready), 0) << "the click waits in Xlib's queue";

    // Nothing else comes in: the loop alone must deliver it.
    for (int turn = 0; turn < 100 && window.presses == 0; ++turn)
        if (! trelm::clap::dispatchPendingMessages())
            juce::Thread::sleep (1);
    EXPECT_EQ (window.presses, 1);
    EXPECT_EQ (XEventsQueued (display, QueuedAlready), 0);

    other.reset();
    window.removeFromDesktop();
}
} // namespace
