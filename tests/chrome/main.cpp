#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace
{
// Without a window manager the first JUCE window can raise a harmless X error; Xlib's
// default handler would end the test process.
int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

int main (int argc, char** argv)
{
    XInitThreads();
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
