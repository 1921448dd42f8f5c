#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The main thread becomes JUCE's message thread, so timers, async updates and
// MessageManager locks behave as they do inside a host.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
