#pragma once

#include "tests/unit/ProcessorDriver.h"
#include "tests/unit/TempHome.h"

namespace trelm::test
{
/** The Platform's clock in these tests: moved by hand, so timeouts are exact. */
inline double fakeNowMs = 1.0e6;
inline double fakeClock() { return fakeNowMs; }

/** A processor in a fresh home, its Platform on the fake clock, driven block by block the way a host
    drives it; the Platform's timer is called by hand (the tests do not pump the message loop). */
struct PlatformRig
{
    TempHome home;
    ProcessorDriver d;
    Platform& platform = d.proc.platform;
    juce::MidiBuffer midi;

    PlatformRig()
    {
        fakeNowMs = 1.0e6;
        platform.clock = fakeClock;
        platform.stopTimer();
    }

    /** One block of a 1 kHz sine at -6 dBFS on both channels; the clock moves by the block's length. */
    juce::AudioBuffer<float> block (int n = 480, bool hostBypassed = false)
    {
        juce::AudioBuffer<float> io (d.bufferChannels(), n);
        for (int c = 0; c < io.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
                io.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0
                                                             * (double) (position + i) / d.sampleRate));
        position += n;
        if (hostBypassed)
            d.proc.processBlockBypassed (io, midi);
        else
            d.proc.processBlock (io, midi);
        midi.clear();
        fakeNowMs += n * 1000.0 / d.sampleRate;
        return io;
    }

    /** A controller message for the next block. */
    void controller (int cc, int value, int channel = 1)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, cc, value), 0);
    }

    float plain (const juce::String& id) { return plainOf (d.proc, id); }

    /** A knob drag as the panel makes it: one gesture, several values. */
    void drag (const juce::String& id, std::initializer_list<float> plainValues)
    {
        auto* p = d.proc.apvts.getParameter (id);
        p->beginChangeGesture();
        for (auto v : plainValues)
            p->setValueNotifyingHost (p->convertTo0to1 (v));
        p->endChangeGesture();
    }

    int64_t position = 0;
};
} // namespace trelm::test
