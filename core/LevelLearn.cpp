#include "core/LevelLearn.h"

#include "core/Parameters.h"
#include "core/dsp/DspMath.h"

#include <cmath>

namespace trelm
{

namespace
{
constexpr float targetDb[4] = { 2.0f, 4.0f, 4.0f, 6.0f };
// r / (r - 1) for the ratio at the threshold: 1.5, 2, 2 and 24.
constexpr float factor[4] = { 3.0f, 2.0f, 2.0f, 24.0f / 23.0f };

double levelDb (double g) noexcept
{
    return g > 0.0 ? std::max (20.0 * std::log10 (g), -100.0) : -100.0;
}

// Sum of squares over the first k channels and their largest magnitude. A host's NaN or infinity
// counts as silence and absurd values are clamped, as the engine itself treats them.
void squaresAndPeak (const juce::AudioBuffer<float>& buffer, int k, int numSamples, double& squares,
                     float& peak) noexcept
{
    squares = 0.0;
    peak = 0.0f;
    if (buffer.hasBeenCleared())
        return;
    k = std::min (k, buffer.getNumChannels());
    numSamples = std::min (numSamples, buffer.getNumSamples());
    for (int c = 0; c < k; ++c)
    {
        const float* x = buffer.getReadPointer (c);
        double sum = 0.0;
        float top = 0.0f;
        for (int i = 0; i < numSamples; ++i)
        {
            sum += (double) x[i] * (double) x[i];
            top = std::max (top, std::fabs (x[i]));
        }
        if (! std::isfinite (sum) || ! (top <= kMaxSampleMagnitude))
        {
            sum = 0.0;
            top = 0.0f;
            for (int i = 0; i < numSamples; ++i)
            {
                const float v = sanitizeSample (x[i]);
                sum += (double) v * (double) v;
                top = std::max (top, std::fabs (v));
            }
        }
        squares += sum;
        peak = std::max (peak, top);
    }
}
} // namespace

float LevelLearn::targetReductionDb (int mode) noexcept
{
    return targetDb[juce::jlimit (0, 3, mode)];
}

float LevelLearn::ratioFactor (int mode) noexcept
{
    return factor[juce::jlimit (0, 3, mode)];
}

void LevelLearn::start (int set)
{
    learnSet.store (juce::jlimit (0, 1, set), std::memory_order_relaxed);
    learnCorrections = 0;
    learnStartMs = clock();
    learnReset.exchange (true);
    // A new run number: whatever the audio thread is finishing of an earlier run cannot land.
    const int32_t word = learnState.load (std::memory_order_relaxed);
    const auto nextRun = (int32_t) ((uint32_t) (word & ~stateMask) + (uint32_t) runStep); // wraps, never overflows
    learnState.store (nextRun | listening, std::memory_order_release);
}

void LevelLearn::stop() noexcept
{
    const int32_t word = learnState.load (std::memory_order_relaxed);
    learnState.store (word & ~stateMask, std::memory_order_release);
}

juce::String LevelLearn::statusText() const
{
    switch (state())
    {
        case listening:
        case listened: return "LEARN: LISTENING";
        case settling:
        case measuring:
        case measured: return "LEARN: MATCHING LEVEL";
        default: return {};
    }
}

bool LevelLearn::advance (int32_t seenWord, State next) noexcept
{
    return learnState.compare_exchange_strong (seenWord, (seenWord & ~stateMask) | next, std::memory_order_acq_rel,
                                               std::memory_order_acquire);
}

//==============================================================================
void LevelLearn::measure (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, bool pre,
                          double sampleRate, const std::array<LimiterEngine::Meter, 2>& meters) noexcept
{
    // The post measurement works with the word its block's pre measurement saw, so a block never
    // mixes two states and a reset requested between the two halves waits for the next block.
    if (pre)
        blockWord = learnState.load (std::memory_order_acquire);
    const int32_t word = blockWord;
    const int st = word & stateMask;
    if (st != listening && st != settling && st != measuring)
        return;

    // Sums belong to one run: a block of a new run starts them from zero even when an old run's
    // block took the reset that the restart asked for.
    const int32_t run = word & ~stateMask;
    if (pre && (learnReset.exchange (false, std::memory_order_acq_rel) || run != summedRun))
    {
        summedRun = run;
        learnInSquares = learnOutSquares = learnPeakDbSum = learnGrSum = 0.0;
        learnSamples = 0;
        learnBlocks = 0;
    }

    if (st == settling)
    {
        if (pre)
            return;
        learnSamples += numSamples;
        if ((double) learnSamples >= 1.0 * sampleRate)
        {
            learnSamples = 0;
            advance (word, measuring);
        }
        return;
    }

    double squares = 0.0;
    float peak = 0.0f;
    squaresAndPeak (buffer, numChannels, numSamples, squares, peak);
    const double s = squares / (double) std::max (numChannels, 1);

    if (pre)
    {
        learnInSquares += s;
        learnPeakDbSum += levelDb ((double) peak);
        return;
    }

    learnOutSquares += s;
    learnBlocks += 1;
    learnSamples += numSamples;
    const float gr = meters[(size_t) (learnSet.load (std::memory_order_relaxed) & 1)].grDb.load (std::memory_order_relaxed);
    learnGrSum += std::isfinite (gr) ? (double) gr : 0.0;

    const double seconds = st == listening ? 2.0 : 1.5;
    if ((double) learnSamples >= seconds * sampleRate)
        advance (word, st == listening ? listened : measured);
}

//==============================================================================
void LevelLearn::step()
{
    const int32_t word = learnState.load (std::memory_order_acquire);
    const int st = word & stateMask;
    if (st == idle)
        return;

    if (clock() - learnStartMs > giveUpMs)
    {
        stop();
        return;
    }

    const SetReading reading = readSet ? readSet (learnSet.load (std::memory_order_relaxed)) : SetReading {};
    if (st == listened)
        finishListening (word, reading);
    else if (st == measured)
        finishMeasuring (word, reading);
}

void LevelLearn::finishListening (int32_t word, const SetReading& reading)
{
    // Silence (or no audio at all): nothing is changed and LEARN ends here.
    if (learnBlocks == 0 || learnInSquares <= 0.0)
    {
        advance (word, idle);
        return;
    }

    const double avgPeak = learnPeakDbSum / learnBlocks;
    const int mode = reading.mode;
    const float high = reading.inputGainHigh ? 12.0f : 0.0f;
    // Single precision, rounded to nearest with halves to even; each Input step is 2 dB, 13 is 0 dB.
    const float x = ((targetReductionDb (mode) * ratioFactor (mode) - 14.0f) - (float) avgPeak - high) * 0.5f;
    const int stepCount = (int) std::nearbyint (juce::jlimit (-100.0f, 100.0f, x));

    if (setParameter)
        setParameter (setParamId (learnSet.load (std::memory_order_relaxed), "Input"),
                      (float) juce::jlimit (1, 21, stepCount + 13));
    learnReset.exchange (true);
    advance (word, settling);
}

void LevelLearn::finishMeasuring (int32_t word, const SetReading& reading)
{
    if (learnBlocks == 0)
    {
        advance (word, idle);
        return;
    }

    const int set = learnSet.load (std::memory_order_relaxed);
    const int mode = reading.mode;
    const double f = targetReductionDb (mode);
    const double avgGr = learnGrSum / learnBlocks;

    if (std::fabs (avgGr - f) > 1.5)
    {
        const int c = learnCorrections++;
        if (c < 2)
        {
            const double t = std::nearbyint (juce::jlimit (-100.0, 100.0, (f - avgGr) * ratioFactor (mode) * 0.5));
            if (t != 0.0)
            {
                const int currentIn = reading.input;
                const int l = juce::jlimit (1, 21, currentIn + (int) t);
                if (l != currentIn)
                {
                    if (setParameter)
                        setParameter (setParamId (set, "Input"), (float) l);
                    learnReset.exchange (true);
                    advance (word, settling);
                    return;
                }
            }
        }
    }

    // Close enough, out of corrections, or no correction changes the step: match the output level.
    const double n = (double) std::max<int64_t> (learnSamples, 1);
    const double inDb = levelDb (std::sqrt (learnInSquares / n));
    const double outDb = levelDb (std::sqrt (learnOutSquares / n));
    const float output = juce::jlimit (-10.0f, 10.0f, (float) (inDb - outDb) + reading.output);
    if (setParameter)
        setParameter (setParamId (set, "Output"), output);
    advance (word, idle);
}

} // namespace trelm
