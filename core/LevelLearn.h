#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/Clock.h"
#include "core/LimiterEngine.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace trelm
{

/** Level LEARN: sets one parameter set's Input step from the audio that is playing, so that the set's
    mode produces its typical gain reduction, then matches the set's Output to the unprocessed level.

    The audio thread only sums (measure, before and after the engine) and advances the timed states;
    every decision and parameter change happens in step() on the message thread. learnState is the one
    word both threads move: each move is a compare-and-swap from the word its mover last saw, and every
    start carries a new run number in the word, so a cancel or a restart is never undone by the audio
    thread finishing a phase of the old run. */
class LevelLearn
{
public:
    enum State
    {
        idle = 0,
        listening = 1, // summing the unprocessed signal for 2 s
        listened = 2,  // waiting for the step to choose the Input
        settling = 3,  // 1 s for the new Input to take effect
        measuring = 4, // summing reduction and levels for 1.5 s
        measured = 5,  // waiting for the step to correct the Input or set the Output
    };

    /** What the step reads of the set being learned: mode and Input step as nearest integers, the
        "Input Gain High" switch and the Output value in dB as the user set it. */
    struct SetReading
    {
        int mode = 3;
        int input = 13;
        bool inputGainHigh = false;
        float output = 0.0f;
    };

    // Supplied by the owner; called on the message thread only.
    std::function<SetReading (int set)> readSet;
    std::function<void (const juce::String& id, float plain)> setParameter;
    /** Milliseconds of a steady clock; replaceable so tests can move time. */
    std::function<double()> clock = nowMs;

    //==============================================================================
    /** Message thread. Starts (or restarts) learning set 0 or 1. */
    void start (int set);
    /** Message thread. Cancels; the audio thread can no longer advance the cancelled run. */
    void stop() noexcept;
    /** The current state (0 idle ... 5 measured). Any thread. */
    int state() const noexcept { return learnState.load (std::memory_order_acquire) & stateMask; }
    /** "LEARN: LISTENING", "LEARN: MATCHING LEVEL" or empty when idle. */
    juce::String statusText() const;

    /** Audio thread; allocation- and lock-free. Called once before the engine (pre) and once after it,
        with the processed channel count and block length; sampleRate is the host rate. */
    void measure (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, bool pre, double sampleRate,
                  const std::array<LimiterEngine::Meter, 2>& meters) noexcept;

    /** Message thread, at the end of every processor timer tick: decides and sets parameters. */
    void step();

    //==============================================================================
    /** Target reduction f in dB and h = r / (r - 1) of a mode (0 Gentle ... 3 Limit). */
    static float targetReductionDb (int mode) noexcept;
    static float ratioFactor (int mode) noexcept;

    /** The word of state and run: state in the low bits. Read it through state(). */
    std::atomic<int32_t> learnState { 0 };
    std::atomic<bool> learnReset { false };  // zero the sums at the next measurement before the engine
    // Written by the audio thread; read by the step only in the listened and measured states.
    double learnInSquares = 0.0;   // per block: sum of squared input samples / channel count
    double learnOutSquares = 0.0;  // the same for the processed output
    double learnPeakDbSum = 0.0;   // per block: input peak in dBFS (-100 for silence)
    double learnGrSum = 0.0;       // per block: the set's gain reduction meter in dB
    int64_t learnSamples = 0;      // host samples counted in the current timed state
    int32_t learnBlocks = 0;
    // Message thread.
    double learnStartMs = 0.0;
    int32_t learnCorrections = 0;
    std::atomic<int32_t> learnSet { 0 }; // 0 = set 1, 1 = set 2

    static constexpr double giveUpMs = 20000.0;

private:
    static constexpr int32_t stateMask = 7;
    static constexpr int32_t runStep = 8;

    /** Moves from the exact word seen to another state of the same run; false when someone moved first. */
    bool advance (int32_t seenWord, State next) noexcept;
    void finishListening (int32_t word, const SetReading& reading);
    void finishMeasuring (int32_t word, const SetReading& reading);

    // Audio thread: the word the current block's pre measurement saw, and the run the sums belong to.
    int32_t blockWord = 0;
    int32_t summedRun = -1;
};

} // namespace trelm
