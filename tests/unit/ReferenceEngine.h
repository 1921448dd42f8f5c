/*
 * A scalar model of the limiter engine: each oversampled sample passes through up to two stages
 * per channel in plain loops, so its output can be compared with the real engine. prepare builds
 * 2x and 4x half-band IIR oversamplers, records their rounded latencies and selects the active
 * factor. configure takes new settings and either reloads the stages or, if the factor changed,
 * reselects it, which resets filter state. process encodes mid/side if asked, upsamples, runs the
 * stages with optional key and linking, downsamples, then delays the result up to the overall
 * latency. It then decodes mid/side, applies the soft ceiling and fills the meters. prepare must
 * run before configure or process.
 */
#pragma once

#include "core/LimiterEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <memory>

namespace trelm::test
{

/** The engine's algorithm written out plainly, one stage and one channel at a time with a scalar
    channel stage (Stage: trelm::StageState or a stand-in of the same shape) and the framework's own
    oversampler. */
template <typename Stage>
class ReferenceEngine
{
public:
    void prepare (double rate, int block, const trelm::EngineSettings& s, bool isOffline)
    {
        sampleRate = rate;
        offline = isOffline;
        using Oversampling = juce::dsp::Oversampling<float>;
        for (int i = 0; i < 2; ++i)
        {
            // Index 0 is 2x with one stage and index 1 is 4x with two. Integer latency is
            // requested, so lround only turns an already whole value into an int.
            oversamplers[i] = std::make_unique<Oversampling> (2, (size_t) i + 1, Oversampling::filterHalfBandPolyphaseIIR,
                                                              false, true);
            oversamplers[i]->initProcessing ((size_t) block);
            // latencies[0] stays 0 for 1x.
            latencies[i + 1] = (int) std::lround (oversamplers[i]->getLatencyInSamples());
        }
        // The ring holds 64 samples, so compensation delays must stay below 64.
        delay.setSize (2, 64);
        delay.clear();
        keyCopy.setSize (2, block);
        settings = s;
        current = -1;
        // The offline factor is used only when rendering offline and when it is higher than os.
        // This is the same choice as the max in configure.
        select (offline && s.osOffline > s.os ? s.osOffline : s.os);
    }

    void configure (const trelm::EngineSettings& s, bool isOffline)
    {
        settings = s;
        offline = isOffline;
        // If the factor is unchanged, only the stage settings are reloaded, keeping envelopes and
        // filters running. Otherwise select resets them.
        const int effective = offline ? std::max (s.os, s.osOffline) : s.os;
        if (effective == current)
            load();
        else
            select (effective);
    }

    void process (juce::AudioBuffer<float>& main, int n, const juce::AudioBuffer<float>* sidechain)
    {
        const int N = main.getNumSamples();
        // The channel count is clamped to 1 or 2. Mid/side and linking need exactly 2.
        n = juce::jlimit (1, 2, n);
        const bool stereo = n == 2;
        const bool midSide = settings.midSide && stereo;
        float inPeak[2] {}, outPeak[2] {}, gr[2] {};
        bool ran[2] {};
        for (int c = 0; c < n; ++c)
            inPeak[c] = main.getMagnitude (c, 0, N);

        if (midSide)
            for (int i = 0; i < N; ++i)
            {
                const float l = main.getSample (0, i), r = main.getSample (1, i);
                // M = (L+R)/2 and S = (L-R)/2. Decoding as M+S and M-S restores L and R. For
                // example, L = 1 and R = 0.5 give M = 0.75 and S = 0.25, which decode back to 1
                // and 0.5.
                main.setSample (0, i, (l + r) * 0.5f);
                main.setSample (1, i, (l - r) * 0.5f);
            }

        // The external key is used only when it is enabled, present and at least N samples long.
        // Otherwise each stage detects from its own feedback.
        const bool ext = settings.scExt && sidechain != nullptr && sidechain->getNumChannels() >= 1
                         && sidechain->getNumSamples() >= N;
        if (ext)
        {
            keyCopy.copyFrom (0, 0, *sidechain, 0, 0, N);
            // A mono key feeds both channels.
            keyCopy.copyFrom (1, 0, *sidechain, std::min (1, sidechain->getNumChannels() - 1), 0, N);
        }

        juce::dsp::AudioBlock<float> block (main.getArrayOfWritePointers(), (size_t) n, (size_t) N);
        juce::dsp::AudioBlock<float> work = block;
        if (current > 0)
            work = oversamplers[current - 1]->processSamplesUp (block);
        // F is 1, 2 or 4 oversampled samples per input sample.
        const int F = 1 << current;

        for (int i = 0; i < N * F; ++i)
        {
            float x[2] = { work.getSample (0, i), stereo ? work.getSample (1, i) : 0.0f };
            const float dry[2] = { x[0], x[1] };
            float listen[2] {};
            for (int s = 1; s <= 2; ++s)
            {
                if (! settings.series && ! stereo && s == 2)
                    continue;
                auto& stage = stages[s - 1].channels;
                const auto at = [] (int c) { return (size_t) c; };
                // In parallel, stage 1 works on channel 0 and stage 2 on channel 1. In series,
                // both stages run over every channel, one after the other.
                int first = s - 1, last = s - 1;
                if (settings.series)
                {
                    first = 0;
                    last = n - 1;
                }
                float target[2] {};
                for (int c = first; c <= last; ++c)
                {
                    if (ext)
                        stage[at (c)].filterDetector (keyCopy.getSample (c, std::min (i / F, N - 1)));
                    else
                        stage[at (c)].filterFeedback();
                    target[c] = stage[at (c)].computeReduction (stage[at (c)].detector, ext);
                    if (s == 1 || ! settings.series)
                        listen[c] = stage[at (c)].detector;
                }
                // In series, linking gives both channels the larger target. In parallel, each
                // stage's target is raised to the other stage's current reduction on the other
                // channel.
                if (settings.link && stereo)
                {
                    if (settings.series)
                        target[0] = target[1] = std::max (target[0], target[1]);
                    else if (s == 2)
                        target[1] = std::max (target[1], stages[0].channels[0].computeReduction (stages[0].channels[0].detector, ext));
                    else
                        target[0] = std::max (target[0], stages[1].channels[1].computeReduction (stages[1].channels[1].detector, ext));
                }
                const float mix = s == 1 ? settings.mixA : settings.mixB;
                for (int c = first; c <= last; ++c)
                {
                    const float y = stage[at (c)].applyGainAndColour (x[c], target[c]);
                    // mix 0 keeps the stage's input and mix 1 takes its full output, with a linear
                    // blend in between.
                    x[c] = x[c] + (y - x[c]) * mix;
                    // The meter keeps the deepest reduction over the channels and all oversampled
                    // samples of the block.
                    gr[s - 1] = std::max (gr[s - 1], stage[at (c)].grDb);
                }
                ran[s - 1] = true;
            }
            for (int c = 0; c < n; ++c)
                work.setSample (c, i, settings.scListen ? listen[c] : (settings.delta ? dry[c] - x[c] : x[c]));
        }

        if (current > 0)
            oversamplers[current - 1]->processSamplesDown (block);

        // This pads the active factor's latency up to the overall latency. With latencies of 0, 3
        // and 5 and an overall latency of 5, 2x adds 2 samples and 1x adds 5.
        const int d = latency - (current > 0 ? latencies[current] : 0);
        if (d > 0)
        {
            for (int c = 0; c < n; ++c)
            {
                int p = writePos;
                for (int i = 0; i < N; ++i)
                {
                    const float v = main.getSample (c, i);
                    // Adding 64 before the modulo keeps the read index non-negative when p < d.
                    main.setSample (c, i, delay.getSample (c, (p - d + 64) % 64));
                    delay.setSample (c, p, v);
                    p = (p + 1) % 64;
                }
            }
            // writePos advances once, after all channels, because each channel starts from the
            // same position.
            writePos = (writePos + N) % 64;
        }

        if (midSide)
            for (int i = 0; i < N; ++i)
            {
                const float m = main.getSample (0, i), s = main.getSample (1, i);
                main.setSample (0, i, m + s);
                main.setSample (1, i, m - s);
            }
        if (settings.ceiling)
            for (int c = 0; c < n; ++c)
                for (int i = 0; i < N; ++i)
                    main.setSample (c, i, trelm::softCeiling (main.getSample (c, i)));
        for (int c = 0; c < n; ++c)
            outPeak[c] = main.getMagnitude (c, 0, N);

        for (int s = 0; s < 2; ++s)
        {
            grDb[s] = ran[s] ? gr[s] : 0.0f;
            // In series, both stages' meters show the louder channel.
            inDb[s] = trelm::gainToDb (settings.series ? std::max (inPeak[0], inPeak[1]) : inPeak[s]);
            outDb[s] = trelm::gainToDb (settings.series ? std::max (outPeak[0], outPeak[1]) : outPeak[s]);
        }
    }

    float grDb[2] {}, inDb[2] {}, outDb[2] {};

private:
    void select (int index)
    {
        current = index;
        if (index > 0)
            oversamplers[index - 1]->reset();
        // The overall latency is the larger of the live and offline factors' latencies. It
        // therefore stays the same when offline rendering switches to the higher factor.
        latency = std::max (latencies[settings.os], latencies[std::max (settings.os, settings.osOffline)]);
        delay.clear();
        writePos = 0;
        for (auto& stage : stages)
            stage.prepareRate ((float) (sampleRate * (1 << index)), index > 0);
        load();
    }

    void load()
    {
        // In linked parallel mode, both stages use set A. Otherwise stage 2 uses set B.
        const auto& second = settings.link && ! settings.series ? settings.setA : settings.setB;
        // These per-channel offsets and trims are mirrored between the two channels. They apply
        // only when tolerance is on; otherwise the sets pass through unchanged.
        const float trims[2][4] = { { 0.15f, 0.97f, 1.04f, 1.05f }, { -0.15f, 1.03f, 0.96f, 0.95f } };
        for (int c = 0; c < 2; ++c)
        {
            trelm::SetSettings sets[2] = { settings.setA, second };
            for (auto& s : sets)
                if (settings.tolerance)
                {
                    s.thresholdOffset = trims[c][0];
                    s.attackTrim = trims[c][1];
                    s.releaseTrim = trims[c][2];
                    s.colourTrim = trims[c][3];
                }
            stages[0].channels[(size_t) c].configure (sets[0]);
            stages[1].channels[(size_t) c].configure (sets[1]);
        }
    }

    trelm::EngineSettings settings;
    double sampleRate = 48000.0;
    bool offline = false;
    // current = -1 means no factor has been selected, so the select call in prepare always
    // reconfigures.
    int current = -1, latency = 0, writePos = 0;
    int latencies[3] {};
    std::unique_ptr<juce::dsp::Oversampling<float>> oversamplers[2];
    Stage stages[2];
    juce::AudioBuffer<float> delay, keyCopy;
};

} // namespace trelm::test
