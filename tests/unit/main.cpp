#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace trelm::test
{
int settingsPeerMain (int argc, char** argv); // SettingsTest.cpp
}

// The main thread becomes JUCE's message thread, so timers, async updates and
// MessageManager locks behave as they do inside a host. With "--settings-peer" the program is the
// second process of the settings tests instead.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc > 1 && juce::String (argv[1]) == "--settings-peer")
        return trelm::test::settingsPeerMain (argc, argv);

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
