#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/StereoOversampler.h"
#include "core/dsp/ChannelLanes.h"
#include "core/dsp/EngineSettings.h"
#include "core/dsp/StageState.h"

#include <array>
#include <atomic>

namespace trelm
{

/** The whole signal path between the processor's input and output: stereo routing, external
    sidechain, oversampling, the two compressor stages with their mixes, sidechain and delta
    listening, the soft ceiling, a compensation delay that keeps the reported latency constant,
    and the per-set meters.

    prepare() runs on the message thread while no audio runs and may allocate; configure() and
    process() run on the audio thread and neither allocate nor lock. */
class LimiterEngine
{
public:
    /** One parameter set's readings of the last block. Written by the audio thread at the end of
        every block, read by the panel and LEARN; relaxed atomics, so a reader may mix blocks. */
    struct Meter
    {
        std::atomic<float> grDb { 0.0f };    // largest smoothed gain reduction of the set's stage, dB >= 0
        std::atomic<float> inDb { -100.0f };  // peak input of the set's channel, dBFS (-100 = silence)
        std::atomic<float> outDb { -100.0f }; // peak output of the set's channel, dBFS
    };

    LimiterEngine();

    /** Rebuilds the oversamplers and buffers for blocks of up to blockSize samples and clears every
        state. The offline flag raises the oversampling to the offline choice. */
    void prepare (double sampleRate, int blockSize, const EngineSettings& newSettings, bool isOffline);

    /** Takes the block's settings. Changes the oversampling (clearing all states) only when the
        effective choice changed; otherwise reloads the set settings and keeps every envelope. */
    void configure (const EngineSettings& newSettings, bool isOffline) noexcept;

    /** Selects oversampling index 0 (1x), 1 (2x) or 2 (4x); a change clears all states. */
    void setOversampling (int index) noexcept;

    /** Configures the four channel states from the current settings (with the tolerance trims). */
    void loadSettings() noexcept;

    /** Whether this CPU runs the wide (AVX-512VL) build of the per-sample loops. */
    static bool cpuRunsWideLoops() noexcept;

    /** Chooses the wide build of the per-sample loops (the default where the CPU has it) or the
        baseline build. Both give the same output bit for bit; tests pin each in turn. Audio thread
        or before processing; allocation-free. */
    void setWideLoops (bool on) noexcept;
    bool usesWideLoops() const noexcept { return wideLoops; }

    /** Latency in host samples that oversampling index adds (0 for 1x). */
    int latencyFor (int index) const noexcept;

    /** Processes the first numChannels (clamped to 1..2) channels of main in place. The sidechain is
        used when the settings ask for it and it covers the block. Any block length works; before
        prepare() the audio passes untouched. */
    void process (juce::AudioBuffer<float>& main, int numChannels, const juce::AudioBuffer<float>* sidechain) noexcept;

    /** Latency the host should be told, in host samples. */
    int getLatency() const noexcept { return latency; }
    /** The largest latency any oversampling choice can report: what a dry path must hold. */
    int getLargestLatency() const noexcept { return latencyByIndex[2]; }
    int getCompensationDelay() const noexcept { return compensationDelay; }
    int getCurrentOversampling() const noexcept { return currentOs; }
    bool isOffline() const noexcept { return offline; }
    bool isPrepared() const noexcept { return prepared; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    double getSampleRate() const noexcept { return sampleRate; }
    const EngineSettings& getSettings() const noexcept { return settings; }
    /** Stage 0 or 1, for tests and diagnostics. */
    const StageState& getStage (int index) const noexcept { return stages[(size_t) (index & 1)]; }

    std::array<Meter, 2> meters;

private:
    enum class Routing
    {
        single,        // one channel, stage 1 only
        pair,          // stereo, stage 1 left/mid, stage 2 right/side
        pairLinked,    // Link: as pair, both following the larger target
        seriesMono,    // one channel through stage 1, then stage 2
        series,        // both channels through stage 1, then stage 2
        seriesShared,  // as series, each stage sharing its reduction
    };

    struct BlockPeaks
    {
        float in[2] {}, out[2] {}, gr[2] {};
        bool stageRan[2] {};
    };

    void buildOversamplers();
    void updateLatency() noexcept;
    void clearDelayLine() noexcept;
    Routing routingFor (bool stereo) const noexcept;
    void processChunk (float* const* channels, int numChannels, int start, int numSamples,
                       const juce::AudioBuffer<float>* sidechain, BlockPeaks& peaks) noexcept;
    void runStages (Routing routing, bool external, float* ch0, float* ch1, int numSamples, int factor,
                    StereoOversampler* fused, BlockPeaks& peaks) noexcept;
    void runStagesBaseline (Routing routing, bool external, float* ch0, float* ch1, int numSamples, int factor,
                            StereoOversampler* fused, BlockPeaks& peaks) noexcept;
    void runStagesWide (Routing routing, bool external, float* ch0, float* ch1, int numSamples, int factor,
                        StereoOversampler* fused, BlockPeaks& peaks) noexcept;
    void runStagesFor (Routing routing, bool external, float* ch0, float* ch1, int numSamples, int factor,
                       StereoOversampler* fused, BlockPeaks& peaks) noexcept;
    template <Routing routing, bool external, bool fused>
    void runStagesFor (float* ch0, float* ch1, int numSamples, int factor, StereoOversampler* oversampler,
                       BlockPeaks& peaks) noexcept;
    template <Routing routing, bool external, bool fused>
    void runSeriesFor (float* ch0, float* ch1, int numSamples, int factor, StereoOversampler* oversampler,
                       BlockPeaks& peaks) noexcept;
    void applyCompensationDelay (float* const* channels, int numChannels, int start, int numSamples) noexcept;
    /** Resets the current oversampler and the delay line and prepares every stage for the current rate. */
    void restartStates() noexcept;
    /** Clears every filter, envelope, oversampler and delay state, keeping the settings. */
    void clearStates() noexcept;

    EngineSettings settings;
    double sampleRate = 48000.0;
    int maxBlockSize = 512;
    bool offline = false;
    bool prepared = false;
    bool wideLoops = cpuRunsWideLoops();
    int currentOs = -1;
    int latency = 0;
    int compensationDelay = 0;
    std::array<int, 3> latencyByIndex {};

    std::array<StereoOversampler, 2> oversamplers; // 2x and 4x
    std::array<StageState, 2> stages;
    ChannelLanes pairLanes;

    static constexpr int delayLength = 64;
    juce::AudioBuffer<float> delayLine;
    int delayWritePos = 0;
    juce::AudioBuffer<float> sidechainCopy;
};

} // namespace trelm
