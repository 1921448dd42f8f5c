#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/LevelLearn.h"
#include "core/LimiterEngine.h"
#include "core/Platform.h"
#include "core/dsp/EngineSettings.h"

#include <array>
#include <atomic>
#include <vector>

/** The plug-in's audio processor: buses, parameters, the audio path and host latency.

    Its periodic work (the latency the audio thread posts, the repair of bad parameter values, LEARN's
    step) runs on the instance's tick (the Platform's), every 33 ms while LEARN runs, and once when
    work arrives: the audio thread leaves a new latency in an atomic and wakes the tick (a request
    that takes no lock), as does a bad value; blocks that change nothing leave the tick asleep. */
class TrelmProcessor : public juce::AudioProcessor
{
public:
    /** A processor on what it takes from above the core (the preset library, the log, the online
        count), which outlives it. */
    explicit TrelmProcessor (const trelm::ProcessorLinks& links);
    /** A processor on the plug-in's own links; defined where they are made (plugin/). */
    TrelmProcessor();
    ~TrelmProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;

    // The editor arrives with the editor work; until then hosts show no window.
    // The window (TrelmEditor); defined beside it.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    // One host program per factory preset.
    int getNumPrograms() override { return platform.numPrograms(); }
    int getCurrentProgram() override { return platform.currentProgram(); }
    void setCurrentProgram (int index) override { platform.setProgram (index); }
    const juce::String getProgramName (int index) override { return platform.programName (index); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** Settings of one parameter set from the current values. Audio-thread safe: no allocation, no lock. */
    trelm::SetSettings buildSetSettings (int set, double bpm) const noexcept;
    /** The whole engine record from the current values. Audio-thread safe. */
    trelm::EngineSettings buildEngineSettings (double bpm) const noexcept;

    juce::UndoManager undoManager { 1, 100 };
    juce::AudioProcessorValueTreeState apvts;

    //==============================================================================
    // Level LEARN (message thread).
    /** Starts learning the set the editor shows (set 1 in Link); starting again restarts. */
    void startLearn();
    /** Cancels LEARN; no parameter changes after this returns. */
    void stopLearn();
    /** "LEARN: LISTENING", "LEARN: MATCHING LEVEL", or empty while LEARN is idle. */
    juce::String getLearnStatusText() const;
    /** Sets a parameter by id to a plain value, snapped to a legal value, inside its own gesture and
        with host notification. Unknown ids and non-finite values do nothing. */
    void setParameterFromValue (const juce::String& id, float plainValue);
    /** LEARN's state and sums; the processor's timer runs its step. */
    trelm::LevelLearn learn;

    /** Which parameter set the editor shows and edits: 0 = set 1, 1 = set 2. Saved as "editSet". */
    std::atomic<int> editSet { 0 };

    /** The signal path; its meters are read by the panel and LEARN. */
    trelm::LimiterEngine engine;

private:
    /** One tick: reports a pending latency, repairs bad parameter values, runs LEARN's step. Says
        what the processor needs of the tick next. Message thread. */
    trelm::SharedTick::Need tickStep();

    //==============================================================================
    // Audio path (audio thread; no locks, no allocation).
    void processAudio (juce::AudioBuffer<float>& buffer);
    void processSection (juce::AudioBuffer<float>& section, int numChannels);
    void fixUpChannels (juce::AudioBuffer<float>& buffer);
    void pushDry (juce::AudioBuffer<float>& buffer, int numChannels, bool passThrough);
    void crossfadeToDry (juce::AudioBuffer<float>& buffer, int numChannels, int firstWritePos);
    int dryDelay() const noexcept;
    bool sidechainView (juce::AudioBuffer<float>& section, juce::AudioBuffer<float>& view);

    // Seams for the Platform (MIDI capture, block timing, fade snapshot; the click-free switch fader).
    void platformAudioBlockHook (juce::AudioBuffer<float>&, juce::MidiBuffer&, bool bypassed) noexcept;
    void platformProcessFade (juce::AudioBuffer<float>&) noexcept;
    // LEARN's measurements before (pre) and after the engine.
    void learnMeasure (const juce::AudioBuffer<float>&, int numChannels, int numSamples, bool pre) noexcept;

    //==============================================================================
    // Reading parameters. A host can put NaN into a parameter (the VST3 wrapper passes a normalised
    // NaN straight through), so every reading is checked: a non-finite value reads as the default, a
    // value out of range as the nearest end; the timer then repairs the parameter itself.
    struct PlainLimits
    {
        float minimum = 0.0f, maximum = 1.0f, fallback = 0.0f;
    };
    static float readPlain (const std::atomic<float>* p, const PlainLimits& limits) noexcept;
    float readSetParam (int set, int index) const noexcept;
    float readGlobalParam (int index) const noexcept;
    static bool isOn (float plain) noexcept { return plain > 0.5f; }
    static int nearestInt (float plain) noexcept;
    /** Message thread: puts every non-finite or out-of-range parameter back to its default or the
        nearest end of its range, notifying the host. */
    void repairParameters();

    enum SetParam { inHigh, input, output, thd, mode, attack, release, scHpf, mix, scBell, scLpf, numSetParams };
    enum GlobalParam { stereo, delta, driveLock, ceiling, scExt, scListen, relSync, os, osOffline, bypass, tolerance,
                       numGlobalParams };

    std::array<std::array<std::atomic<float>*, numSetParams>, 2> setParams {};
    std::array<std::atomic<float>*, numGlobalParams> globalParams {};
    std::array<std::array<PlainLimits, numSetParams>, 2> setLimits {};
    std::array<PlainLimits, numGlobalParams> globalLimits {};
    juce::RangedAudioParameter* bypassParam = nullptr;

    /** What the timer's repair looks at, bound once in the constructor for every parameter (the
        cached ones and the rest): the object and its plain value. */
    struct Watched
    {
        juce::RangedAudioParameter* param = nullptr;
        const std::atomic<float>* plain = nullptr;
    };
    std::vector<Watched> watched;

    double hostBpm = 120.0;
    std::atomic<int> pendingLatency { -1 };
    std::atomic<int> reportedLatency { 0 }; // what the host was last told; read on the audio thread
    std::atomic<bool> prepared { false };

    /** Wakes the tick when a parameter gets a bad value. This may be the audio thread: the wake only
        leaves a request for the tick's thread. */
    struct BadValueWatch final : juce::AudioProcessorListener
    {
        explicit BadValueWatch (TrelmProcessor& p) : processor (p) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float value) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        TrelmProcessor& processor;
    };
    BadValueWatch badValueWatch { *this };

    // Bypass crossfade gain: 0 = processed, 1 = dry (the input delayed by the latency).
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassRamp { 0.0f };
    juce::AudioBuffer<float> dryRing; // the last input samples, 2 channels, sized in prepareToPlay
    int dryWritePos = 0;
    juce::AudioBuffer<float> sidechainKeep; // the key, when the mono-input fix-up overwrites its channel

    const trelm::ProcessorLinks& links; // the preset library, the log, the online count; outlives this

    // One count on the process's online users from construction to destruction. Declared after the
    // audio members and before the Platform, so it is released after the Platform goes; the last
    // instance's release stops the update job.
    std::unique_ptr<trelm::ProcessorLinks::Hold> onlineUser { links.countOnlineUser() };

public:
    /** Presets, A/B, undo and redo, fades, host programs, the state blob and MIDI learn. Declared last:
        it is built after everything it uses and destroyed first. */
    trelm::Platform platform { *this, apvts, undoManager, links };

private:

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrelmProcessor)
};
