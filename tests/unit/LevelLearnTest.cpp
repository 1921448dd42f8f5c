// Level LEARN through the processor: the audio is driven block by block, the timer's step is called
// directly and the clock is the test's own.
#include "tests/unit/ProcessorDriver.h"
#include "tools/hostkit/MessagePump.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>


using trelm::LevelLearn;
using trelm::test::ProcessorDriver;

namespace
{
constexpr int blockSize = 512;
constexpr double rate = 48000.0;

/** A processor with LEARN's clock in the test's hand and a steady 1 kHz sine whose every block holds
    one sample at exactly the chosen peak (48 samples a period: sample 12 is the crest). */
class Learn : public ::testing::Test
{
protected:
    Learn()
    {
        d.proc.learn.clock = [this] { return nowMs; };
    }

    void setPeak (float p) { peak = p; }

    /** One host block: the sine (or silence at peak 0) through processBlock. */
    void block()
    {
        juce::AudioBuffer<float> io (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            const double phase = 2.0 * juce::MathConstants<double>::pi * (double) ((position + i) % 48) / 48.0;
            const float x = peak * (float) std::sin (phase);
            io.setSample (0, i, x);
            io.setSample (1, i, x);
        }
        if (spike > 0.0f)
            for (int c = 0; c < 2; ++c)
                io.setSample (c, 100, spike);
        position += blockSize;
        for (int c = 0; c < 2; ++c)
            inEnergy += (double) io.getRMSLevel (c, 0, blockSize) * io.getRMSLevel (c, 0, blockSize);
        juce::MidiBuffer midi;
        d.proc.processBlock (io, midi);
        for (int c = 0; c < 2; ++c)
            outEnergy += (double) io.getRMSLevel (c, 0, blockSize) * io.getRMSLevel (c, 0, blockSize);
        nowMs += 1000.0 * blockSize / rate;
    }

    /** Blocks until LEARN is in the state (the step is not run); returns how many it took. */
    int blocksUntil (int state, int limit = 2000)
    {
        for (int n = 1; n <= limit; ++n)
        {
            block();
            if (d.proc.learn.state() == state)
                return n;
        }
        return -1;
    }

    /** Plays audio with the timer's step every 33 ms until LEARN is idle; returns the blocks played. */
    int runToEnd (int limit = 3000)
    {
        double nextTick = nowMs;
        for (int n = 1; n <= limit; ++n)
        {
            block();
            if (nowMs >= nextTick)
            {
                d.proc.learn.step();
                nextTick += 33.0;
            }
            if (d.proc.learn.state() == LevelLearn::idle)
                return n;
        }
        return -1;
    }

    float value (const juce::String& id) { return d.proc.apvts.getRawParameterValue (id)->load(); }

    std::map<juce::String, float> allValues()
    {
        std::map<juce::String, float> m;
        for (auto* p : d.proc.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p))
                m[r->paramID] = value (r->paramID);
        return m;
    }

    ProcessorDriver d { {}, rate, blockSize };
    double nowMs = 1000.0;
    float peak = 0.1f;
    float spike = 0.0f; // one sample of this height in every block, when above 0
    int64_t position = 0;
    double inEnergy = 0.0, outEnergy = 0.0; // mean squares summed over the blocks played
};

//==============================================================================
struct ListenCase
{
    const char* name;
    int mode;
    bool inputGainHigh;
    float peak;
    int expectedInput;
};

void PrintTo (const ListenCase& c, std::ostream* os) { *os << c.name; }

class LearnListening : public Learn, public ::testing::WithParamInterface<ListenCase>
{
};

TEST_P (LearnListening, ChoosesTheInputStepFromTheAveragePeak)
{
    const auto& c = GetParam();
    d.set ("aMode", (float) c.mode);
    d.set ("aInHigh", c.inputGainHigh ? 1.0f : 0.0f);
    setPeak (c.peak);

    d.proc.startLearn();
    EXPECT_EQ (d.proc.getLearnStatusText(), "LEARN: LISTENING");
    // 2 s of 512-sample blocks: 96000 samples are reached in the 188th.
    EXPECT_EQ (blocksUntil (LevelLearn::listened), 188);
    EXPECT_EQ (value ("aInput"), 13.0f) << "nothing changes before the step";

    d.proc.learn.step();
    EXPECT_EQ (value ("aInput"), (float) c.expectedInput);
    EXPECT_EQ (d.proc.learn.state(), LevelLearn::settling);
    EXPECT_EQ (d.proc.getLearnStatusText(), "LEARN: MATCHING LEVEL");
    EXPECT_EQ (value ("aOutput"), 0.0f);
    EXPECT_EQ (value ("bInput"), 13.0f);
}

INSTANTIATE_TEST_SUITE_P (
    WorkedExamples, LearnListening,
    ::testing::Values (
        // round((6 x 24/23 - 14 + 20) x 0.5) = round (6.13) = 6: Input 19.
        ListenCase { "limit_peaks20dB_input19", 3, false, 0.1f, 19 },
        // round((6 - 14 + 10) x 0.5) = 1: Input 14; with Input Gain High round(-5) = -5: Input 8.
        ListenCase { "gentle_peaks10dB_input14", 0, false, 0.31622776f, 14 },
        ListenCase { "gentle_peaks10dB_inputGainHigh_input8", 0, true, 0.31622776f, 8 },
        // Halves to even: 0.5 rounds to 0, 1.5 to 2.
        ListenCase { "gentle_stepHalf_roundsTo0", 0, false, 0.35481339f, 13 },
        ListenCase { "gentle_stepOneAndAHalf_roundsTo2", 0, false, 0.28183829f, 15 },
        // Comp: f x h = 8. round((8 - 14 + 20) x 0.5) = 7: Input 20.
        ListenCase { "comp2_peaks20dB_input20", 2, false, 0.1f, 20 },
        // Very loud: below step 1, clamped; very quiet: above 21, clamped.
        ListenCase { "limit_veryLoud_clampedTo1", 3, false, 8.0f, 1 },
        ListenCase { "limit_veryQuiet_clampedTo21", 3, false, 0.001f, 21 }),
    [] (const auto& p) { return std::string (p.param.name); });

//==============================================================================
TEST_F (Learn, SilenceWhileListeningEndsWithoutChangingAnything)
{
    setPeak (0.0f);
    const auto before = allValues();
    d.proc.startLearn();
    ASSERT_EQ (blocksUntil (LevelLearn::listened), 188);
    d.proc.learn.step();
    EXPECT_EQ (d.proc.learn.state(), LevelLearn::idle);
    EXPECT_EQ (allValues(), before) << "silence must not set the Input to 21";
    EXPECT_EQ (d.proc.getLearnStatusText(), "");
}

TEST_F (Learn, MeasuredWithoutBlocksEndsWithoutChangingAnything)
{
    const auto before = allValues();
    d.proc.startLearn();
    auto& l = d.proc.learn;
    // The measured state with nothing summed (only reachable by a broken count): the step ends LEARN.
    l.learnState.store ((l.learnState.load() & ~7) | LevelLearn::measured);
    l.learnBlocks = 0;
    l.learnGrSum = 50.0;
    l.step();
    EXPECT_EQ (l.state(), LevelLearn::idle);
    EXPECT_EQ (allValues(), before);
}

class LearnWholeRun : public Learn, public ::testing::WithParamInterface<int>
{
};

TEST_P (LearnWholeRun, MatchesTheProcessedLevelToTheUnprocessedOne)
{
    d.set ("aMode", (float) GetParam());
    setPeak (0.25f);
    d.proc.startLearn();
    ASSERT_EQ (blocksUntil (LevelLearn::listened), 188);
    d.proc.learn.step();
    ASSERT_EQ (d.proc.learn.state(), LevelLearn::settling);
    const float chosenInput = value ("aInput");
    // 1 s of settling (94 blocks), then 1.5 s of measuring (141 blocks).
    EXPECT_EQ (blocksUntil (LevelLearn::measuring), 94);
    EXPECT_EQ (blocksUntil (LevelLearn::measured), 141);

    ASSERT_GT (runToEnd(), 0);
    EXPECT_EQ (d.proc.learn.state(), LevelLearn::idle);
    EXPECT_LE (d.proc.learn.learnCorrections, 3);
    EXPECT_GE (value ("aInput"), chosenInput - 2.0f);

    // Now the processed level equals the unprocessed one, and the reduction is near the Limit target.
    inEnergy = outEnergy = 0.0;
    for (int b = 0; b < 94; ++b)
        block();
    const float gr = d.proc.engine.meters[0].grDb.load();
    EXPECT_NEAR (10.0 * std::log10 (outEnergy / inEnergy), 0.0, 0.15);
    EXPECT_NEAR (gr, LevelLearn::targetReductionDb (GetParam()), 1.5f);
}

INSTANTIATE_TEST_SUITE_P (Modes, LearnWholeRun, ::testing::Values (0, 1, 2, 3));

TEST_F (Learn, SpikyMaterialIsCorrectedAfterMeasuring)
{
    // One loud sample a block over a quiet sine: the peaks promise far more reduction than the level
    // gives, so the measured reduction falls short and the Input is raised.
    setPeak (0.05f);
    spike = 0.9f;
    d.proc.startLearn();
    ASSERT_EQ (blocksUntil (LevelLearn::listened), 188);
    d.proc.learn.step();
    const float chosenInput = value ("aInput");
    ASSERT_GT (runToEnd(), 0);
    // Corrected at most twice; a third shortfall is only counted before the Output is matched.
    EXPECT_GE (d.proc.learn.learnCorrections, 1);
    EXPECT_LE (d.proc.learn.learnCorrections, 3);
    EXPECT_GT (value ("aInput"), chosenInput);
}

//==============================================================================
struct MeasuredCase
{
    const char* name;
    int mode;
    int input;              // the set's Input before the step
    double avgGr;           // average reduction measured
    int correctionsBefore;
    int expectedInput;      // the Input after the step
    int expectedState;
};

void PrintTo (const MeasuredCase& c, std::ostream* os) { *os << c.name; }

class LearnMeasured : public Learn, public ::testing::WithParamInterface<MeasuredCase>
{
};

TEST_P (LearnMeasured, CorrectsTheInputOrMatchesTheOutput)
{
    const auto& c = GetParam();
    d.set ("aMode", (float) c.mode);
    d.set ("aInput", (float) c.input);
    d.set ("aOutput", 1.5f);
    d.proc.startLearn();

    auto& l = d.proc.learn;
    l.learnState.store ((l.learnState.load() & ~7) | LevelLearn::measured);
    l.learnCorrections = c.correctionsBefore;
    l.learnBlocks = 100;
    l.learnGrSum = c.avgGr * 100.0;
    l.learnSamples = 72000;
    // Input RMS 0.5, output RMS 0.25: the output is 6.02 dB too quiet.
    l.learnInSquares = 0.25 * 72000.0;
    l.learnOutSquares = 0.0625 * 72000.0;
    l.learnReset = false;

    l.step();
    EXPECT_EQ (value ("aInput"), (float) c.expectedInput);
    EXPECT_EQ (l.state(), c.expectedState);
    EXPECT_EQ (l.learnCorrections, c.correctionsBefore + (std::fabs (c.avgGr - LevelLearn::targetReductionDb (c.mode)) > 1.5 ? 1 : 0));
    if (c.expectedState == LevelLearn::settling)
    {
        EXPECT_EQ (value ("aOutput"), 1.5f);
        EXPECT_TRUE (l.learnReset.load()) << "the next settling starts from zero sums";
    }
    else
    {
        EXPECT_NEAR (value ("aOutput"), 7.5f, 1e-5f); // 1.5 + 6.02, on the 0.1 dB grid
    }
}

INSTANTIATE_TEST_SUITE_P (
    Decisions, LearnMeasured,
    ::testing::Values (
        // 1.4 dB from the target: no correction, straight to the Output.
        MeasuredCase { "limit_1_4dBShort_noCorrection", 3, 17, 4.6, 0, 17, LevelLearn::idle },
        MeasuredCase { "limit_1_4dBOver_noCorrection", 3, 17, 7.4, 0, 17, LevelLearn::idle },
        // round((6 - 2) x 24/23 x 0.5) = 2 steps up.
        MeasuredCase { "limit_tooLittle_twoStepsUp", 3, 13, 2.0, 0, 15, LevelLearn::settling },
        // round((6 - 12) x 24/23 x 0.5) = -3.
        MeasuredCase { "limit_tooMuch_threeStepsDown", 3, 13, 12.0, 1, 10, LevelLearn::settling },
        // Gentle: round((2 - 0) x 3 x 0.5) = 3.
        MeasuredCase { "gentle_none_threeStepsUp", 0, 10, 0.0, 0, 13, LevelLearn::settling },
        // Two corrections made: the Output is matched whatever the reduction.
        MeasuredCase { "limit_outOfCorrections", 3, 13, 2.0, 2, 13, LevelLearn::idle },
        // At the range limit no correction changes the step.
        MeasuredCase { "limit_atStep21", 3, 21, 0.0, 0, 21, LevelLearn::idle },
        MeasuredCase { "limit_atStep1", 3, 1, 20.0, 0, 1, LevelLearn::idle }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST_F (Learn, OutputIsClampedInTotalNotPerStep)
{
    struct Case
    {
        float before;
        double inSquares, outSquares; // per sample
        float expected;
    };
    // +6.02 dB from 7 is 13: clamped to 10. -12.04 dB from 5 is -7.04, inside the range.
    const Case cases[] = { { 7.0f, 0.25, 0.0625, 10.0f }, { 5.0f, 0.0625, 1.0, -7.0f }, { -9.0f, 0.01, 1.0, -10.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.before);
        d.set ("aOutput", c.before);
        d.proc.startLearn();
        auto& l = d.proc.learn;
        l.learnState.store ((l.learnState.load() & ~7) | LevelLearn::measured);
        l.learnBlocks = 10;
        l.learnGrSum = 60.0;
        l.learnSamples = 1000;
        l.learnInSquares = c.inSquares * 1000.0;
        l.learnOutSquares = c.outSquares * 1000.0;
        l.step();
        EXPECT_NEAR (value ("aOutput"), c.expected, 1e-5f);
    }
}

//==============================================================================
TEST_F (Learn, CancelInEveryStateChangesNoParameter)
{
    for (int target = LevelLearn::listening; target <= LevelLearn::measured; ++target)
    {
        SCOPED_TRACE (target);
        d.proc.stopLearn();
        d.set ("aInput", 13.0f);
        d.set ("aOutput", 0.0f);
        d.proc.startLearn();
        // Reach the state through the audio and the step.
        for (int guard = 0; d.proc.learn.state() != target && guard < 2000; ++guard)
        {
            block();
            if (d.proc.learn.state() == LevelLearn::listened && target > LevelLearn::listened)
                d.proc.learn.step();
        }
        ASSERT_EQ (d.proc.learn.state(), target);

        const auto before = allValues();
        d.proc.stopLearn();
        EXPECT_EQ (d.proc.getLearnStatusText(), "");
        for (int b = 0; b < 600; ++b)
        {
            block();
            d.proc.learn.step();
        }
        EXPECT_EQ (d.proc.learn.state(), LevelLearn::idle);
        EXPECT_EQ (allValues(), before);
    }
}

TEST_F (Learn, CancelWithinTwoSecondsChangesNoParameter)
{
    const auto before = allValues();
    d.proc.startLearn();
    for (int b = 0; b < 150; ++b)
    {
        block();
        d.proc.learn.step();
    }
    d.proc.stopLearn();
    for (int b = 0; b < 400; ++b)
    {
        block();
        d.proc.learn.step();
    }
    EXPECT_EQ (allValues(), before);
}

TEST_F (Learn, AudioThreadFinishingAPhaseCannotUndoACancelOrARestart)
{
    auto& l = d.proc.learn;
    juce::AudioBuffer<float> io (2, blockSize);
    io.clear();
    io.setSample (0, 12, 0.5f);
    const std::array<trelm::LimiterEngine::Meter, 2> meters {};

    // Cancelled between the block's two measurements, with the phase complete in that block.
    l.start (0);
    l.measure (io, 2, blockSize, true, rate, meters);
    l.learnSamples = 96000; // the listening phase ends in this block
    l.stop();
    l.measure (io, 2, blockSize, false, rate, meters);
    EXPECT_EQ (l.state(), LevelLearn::idle);

    // Cancelled and started again in between: the new run keeps listening from zero.
    l.start (0);
    l.measure (io, 2, blockSize, true, rate, meters);
    l.learnSamples = 96000;
    l.stop();
    l.start (0);
    l.measure (io, 2, blockSize, false, rate, meters);
    EXPECT_EQ (l.state(), LevelLearn::listening);
    l.measure (io, 2, blockSize, true, rate, meters);
    EXPECT_EQ (l.learnSamples, 0) << "the restart's reset is taken by the next block";
    EXPECT_DOUBLE_EQ (l.learnPeakDbSum, 20.0 * std::log10 (0.5));

    // A restart whose reset an old run's block took (between the request and the new run number):
    // the new run's first block still starts from zero.
    l.learnReset = true;
    l.measure (io, 2, blockSize, true, rate, meters);
    l.learnSamples = 95000;
    l.learnState.store (((l.learnState.load() & ~7) + 8) | LevelLearn::listening);
    l.measure (io, 2, blockSize, false, rate, meters);
    EXPECT_EQ (l.state(), LevelLearn::listening);
    l.measure (io, 2, blockSize, true, rate, meters);
    EXPECT_EQ (l.learnSamples, 0);
    l.measure (io, 2, blockSize, false, rate, meters);
    EXPECT_EQ (l.learnSamples, blockSize);
    EXPECT_EQ (l.state(), LevelLearn::listening);

    // A step moving to settling between the two halves: the settling second starts with the next block.
    l.learnState.store ((l.learnState.load() & ~7) | LevelLearn::measuring);
    l.measure (io, 2, blockSize, true, rate, meters);
    l.learnSamples = 100000;
    l.learnState.store ((l.learnState.load() & ~7) | LevelLearn::settling);
    l.measure (io, 2, blockSize, false, rate, meters);
    EXPECT_EQ (l.state(), LevelLearn::settling);
}

//==============================================================================
TEST_F (Learn, GivesUpAfterTwentySecondsWhateverTheState)
{
    // No audio at all (host stopped): nothing advances; the step ends LEARN after 20 s.
    d.proc.startLearn();
    nowMs += 19990.0;
    d.proc.learn.step();
    EXPECT_EQ (d.proc.learn.state(), LevelLearn::listening);
    nowMs += 20.0;
    d.proc.learn.step();
    EXPECT_EQ (d.proc.learn.state(), LevelLearn::idle);

    // In the listened state the give-up comes before any decision: the Input stays.
    const auto before = allValues();
    d.proc.startLearn();
    ASSERT_EQ (blocksUntil (LevelLearn::listened), 188);
    nowMs = d.proc.learn.learnStartMs + 20001.0;
    d.proc.learn.step();
    EXPECT_EQ (d.proc.learn.state(), LevelLearn::idle);
    EXPECT_EQ (allValues(), before);
}

//==============================================================================
struct SetCase
{
    const char* name;
    int stereo;
    int editSet;
    const char* changed; // prefix of the set LEARN must change
    const char* untouched;
};

void PrintTo (const SetCase& c, std::ostream* os) { *os << c.name; }

class LearnSet : public Learn, public ::testing::WithParamInterface<SetCase>
{
};

TEST_P (LearnSet, ChangesOnlyTheLearnedSet)
{
    const auto& c = GetParam();
    d.set ("stereo", (float) c.stereo);
    d.proc.editSet = c.editSet;
    setPeak (0.1f);
    auto before = allValues();

    d.proc.startLearn();
    ASSERT_GT (runToEnd(), 0);

    auto after = allValues();
    const juce::String changed (c.changed), untouched (c.untouched);
    EXPECT_NE (after[changed + "Input"], before[changed + "Input"]);
    EXPECT_NE (after[changed + "Output"], before[changed + "Output"]);
    after.erase (changed + "Input");
    after.erase (changed + "Output");
    before.erase (changed + "Input");
    before.erase (changed + "Output");
    EXPECT_EQ (after, before) << "only " << c.changed << "Input and " << c.changed << "Output change";
}

INSTANTIATE_TEST_SUITE_P (Modes, LearnSet,
                          ::testing::Values (SetCase { "leftRight_set2Shown", 1, 1, "b", "a" },
                                             SetCase { "leftRight_set1Shown", 1, 0, "a", "b" },
                                             SetCase { "link_set2Shown_learnsSet1", 0, 1, "a", "b" }),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST_F (Learn, TheProcessorTimerRunsTheStep)
{
    d.proc.learn.clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    d.proc.startLearn();
    ASSERT_EQ (blocksUntil (LevelLearn::listened), 188);
    trelm::hostkit::pumpUntil ([&] { return d.proc.learn.state() != LevelLearn::listened; }, 2000);
    EXPECT_EQ (d.proc.learn.state(), LevelLearn::settling);
    EXPECT_EQ (value ("aInput"), 19.0f);
}

//==============================================================================
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++values; }
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
    int values = 0, begins = 0, ends = 0;
};

TEST (LearnParameters, EachChangeIsOneGestureWithASnappedValue)
{
    TrelmProcessor p;
    auto* output = p.apvts.getParameter ("bOutput");
    GestureCounter counter;
    output->addListener (&counter);

    p.setParameterFromValue ("bOutput", 3.14159f);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (counter.values, 1);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("bOutput")->load(), 3.1f);

    p.setParameterFromValue ("bOutput", 40.0f);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("bOutput")->load(), 10.0f);

    p.setParameterFromValue ("noSuchParameter", 1.0f);
    p.setParameterFromValue ("bOutput", std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("bOutput")->load(), 10.0f);
    EXPECT_EQ (counter.begins, 2);
    output->removeListener (&counter);
}

} // namespace
