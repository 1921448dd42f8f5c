// The built .vst3 limits: heard from the audio alone, as a host hears it.
#include <gtest/gtest.h>

#include "tests/host/HostTestKit.h"
#include "tools/hostkit/Vst3Loader.h"

namespace
{
struct Levels
{
    float peakDb, rmsDb;
};

/** Renders one second of a 1 kHz sine at -6 dBFS through the plug-in with the given switches (host
    index -> normalised value) and returns the levels of its last half second. */
Levels render (const std::vector<std::pair<const char*, float>>& settings)
{
    auto p = trelm::test::loadTestVst3 (512);
    if (p == nullptr)
        return { 0.0f, 0.0f };
    for (auto [id, value] : settings)
    {
        const int index = trelm::hostkit::parameterIndexForId (id);
        EXPECT_GE (index, 0) << id;
        if (index >= 0)
            p->getParameters()[index]->setValueNotifyingHost (value);
    }
    p->prepareToPlay (48000.0, 512);

    const int channels = juce::jmax (p->getTotalNumInputChannels(), p->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    double sum = 0.0;
    int counted = 0;
    for (int block = 0; block < 94; ++block)
    {
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0
                                                                 * (block * 512 + i) / 48000.0));
        p->processBlock (buffer, midi);
        if (block < 47)
            continue;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                const float y = buffer.getSample (c, i);
                EXPECT_TRUE (std::isfinite (y));
                peak = std::max (peak, std::abs (y));
                sum += (double) y * y;
                ++counted;
            }
    }
    p->releaseResources();
    return { juce::Decibels::gainToDecibels (peak, -150.0f),
             juce::Decibels::gainToDecibels ((float) std::sqrt (sum / counted), -150.0f) };
}
} // namespace

TEST (Vst3Sound, LimitModeAtTheTopInputStepReducesBySeveralDecibels)
{
    // Step 21 drives the -6 dBFS sine by 16 dB, to +10 dBFS peak, -6 + 16 - 3 dB RMS, before limiting.
    const auto limited = render ({ { "aInput", 1.0f } });
    const float drivenRmsDb = -6.0f + 16.0f - 3.01f;
    EXPECT_GT (drivenRmsDb - limited.rmsDb, 6.0f) << "gain reduction " << drivenRmsDb - limited.rmsDb << " dB";
    EXPECT_LT (limited.peakDb, 10.0f - 6.0f);
    EXPECT_GT (limited.rmsDb, -30.0f) << "still audible";
}

TEST (Vst3Sound, TheCeilingKeepsTheOutputBelowItsLimit)
{
    const auto capped = render ({ { "aInput", 1.0f }, { "aInHigh", 1.0f }, { "aOutput", 1.0f }, { "ceiling", 1.0f } });
    // 0.9661 is -0.30 dBFS.
    EXPECT_LE (capped.peakDb, juce::Decibels::gainToDecibels (0.9661f) + 1e-4f);
    EXPECT_GT (capped.peakDb, -3.0f) << "the loud output does reach the ceiling";

    const auto open = render ({ { "aInput", 1.0f }, { "aInHigh", 1.0f }, { "aOutput", 1.0f } });
    EXPECT_GT (open.peakDb, capped.peakDb) << "without the ceiling the peak is higher";
}
