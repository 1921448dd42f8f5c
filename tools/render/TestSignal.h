#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace trelm::render
{

/** A programme stand-in that makes a limiter work: two tones under a slow swell plus some noise,
    stereo, scaled to the given peak. Deterministic, so renders and benchmarks compare. */
inline juce::AudioBuffer<float> testSignal (double rate, double seconds, double peakDb)
{
    const int n = (int) (rate * seconds);
    juce::AudioBuffer<float> b (2, n);
    juce::Random rng (1234);
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double env = 0.6 + 0.4 * std::sin (twoPi * 0.5 * t);
        const double tone = 0.6 * std::sin (twoPi * 110.0 * t) + 0.25 * std::sin (twoPi * 1320.0 * t);
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, (float) (env * tone * 0.85 + 0.15 * (rng.nextFloat() * 2.0f - 1.0f)));
    }
    b.applyGain (juce::Decibels::decibelsToGain ((float) peakDb) / juce::jmax (1e-9f, b.getMagnitude (0, n)));
    return b;
}

} // namespace trelm::render
