#include "tools/hostkit/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <csignal>

namespace
{
// Without a window manager the first JUCE window can raise a harmless X error; Xlib's
// default handler would end the test process.
int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

int main (int argc, char** argv)
{
    // As hosts do: a write to a pipe or socket whose reader has gone (the framework's message queue
    // while a plug-in's runtime shuts down, an opener's closed output) must not end the process.
    std::signal (SIGPIPE, SIG_IGN);
    XInitThreads();
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

#if defined(__SANITIZE_ADDRESS__)
    // One-shot timers of the framework a test left pending delete themselves when they fire: let
    // them, so the leak checker sees the process as a host would leave it.
    trelm::hostkit::pumpFor (1000);
#endif
    return result;
}
