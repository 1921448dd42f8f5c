// A NaN or an out-of-range value in a parameter never reaches the audio: every reading falls back to
// the default or the range's end, the timer repairs the parameter, and an engine whose state went
// non-finite clears itself instead of staying poisoned.
#include "tests/unit/ProcessorDriver.h"
#include "tools/hostkit/MessagePump.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>


using trelm::test::ProcessorDriver;

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

::testing::AssertionResult sameSet (const trelm::SetSettings& a, const trelm::SetSettings& b)
{
    // Compares every field of a set. On failure, only input, output and mode of both sides are
    // printed.
    if (a.inHigh == b.inHigh && a.input == b.input && a.output == b.output && a.thd == b.thd && a.mode == b.mode
        && a.attack == b.attack && a.release == b.release && a.scHpf == b.scHpf && a.syncedReleaseMs == b.syncedReleaseMs
        && a.scBell == b.scBell && a.scLpf == b.scLpf)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "input " << a.input << "/" << b.input << " output " << a.output << "/"
                                         << b.output << " mode " << a.mode << "/" << b.mode;
}

::testing::AssertionResult sameRecord (const trelm::EngineSettings& a, const trelm::EngineSettings& b)
{
    // On failure, sameSet is called again so the returned failure can carry the set's name.
    if (! sameSet (a.setA, b.setA))
        return sameSet (a.setA, b.setA) << " (set 1)";
    if (! sameSet (a.setB, b.setB))
        return sameSet (a.setB, b.setB) << " (set 2)";
    if (a.link == b.link && a.midSide == b.midSide && a.series == b.series && a.delta == b.delta
        && a.ceiling == b.ceiling && a.scExt == b.scExt && a.scListen == b.scListen && a.tolerance == b.tolerance
        && a.mixA == b.mixA && a.mixB == b.mixB && a.os == b.os && a.osOffline == b.osOffline)
        return ::testing::AssertionSuccess();
    // The message prints only mixA and os, whatever field differed.
    return ::testing::AssertionFailure() << "global fields differ: mixA " << a.mixA << " os " << a.os;
}

// Collects the IDs of ranged parameters only. Parameters of any other kind are skipped.
juce::StringArray allIds (TrelmProcessor& p)
{
    juce::StringArray ids;
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
            ids.add (r->paramID);
    return ids;
}

//==============================================================================
TEST (NonFinite, ANonFiniteReadingIsTheDefault)
{
    TrelmProcessor p;
    const auto defaults = p.buildEngineSettings (120.0);
    for (const auto& id : allIds (p))
        for (const float bad : { nan, inf, -inf })
        {
            SCOPED_TRACE (id + " = " + juce::String (bad));
            // Writes straight into the raw atomic value, bypassing the parameter object. The value
            // is restored before the next write, so only one bad value is present at a time.
            auto& raw = *p.apvts.getRawParameterValue (id);
            const float before = raw.load();
            raw = bad;
            EXPECT_TRUE (sameRecord (p.buildEngineSettings (120.0), defaults));
            raw = before;
        }


    // A host tempo that is not a number reads as 120 BPM: "1/4" is 500 ms.
    *p.apvts.getRawParameterValue ("relSync") = 4.0f;
    // A NaN tempo is read as 120 BPM. A quarter note at 120 BPM is 60000 / 120 = 500 ms.
    EXPECT_EQ (p.buildSetSettings (1, (double) nan).syncedReleaseMs, 500.0f);
}

TEST (NonFinite, AnOutOfRangeReadingIsTheNearestEnd)
{
    struct Case
    {
        const char* id;
        float raw;
        std::function<bool (const trelm::EngineSettings&)> holds;
    };
    // Each raw value is far outside its range, and the check expects the nearer end. For example,
    // aInput at 99 reads 21 and bInput at -5 reads 1.
    const Case cases[] = {
        { "aInput", 99.0f, [] (const auto& e) { return e.setA.input == 21; } },
        { "bInput", -5.0f, [] (const auto& e) { return e.setB.input == 1; } },
        { "aOutput", 1.0e9f, [] (const auto& e) { return e.setA.output == 10.0f; } },
        { "aMode", 2.0e9f, [] (const auto& e) { return e.setA.mode == 3; } },
        { "aAttack", -3.0e9f, [] (const auto& e) { return e.setA.attack == 1; } },
        { "aMix", -50.0f, [] (const auto& e) { return e.mixA == 0.0f && e.mixB == 0.0f; } },
        { "os", 17.0f, [] (const auto& e) { return e.os == 2; } },
        { "stereo", 9.0f, [] (const auto& e) { return e.series && e.link; } },
        { "relSync", 1.0e6f, [] (const auto& e) { return e.setA.syncedReleaseMs == 2000.0f; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // A fresh processor per case keeps one case's bad value out of the next.
        TrelmProcessor p;
        *p.apvts.getRawParameterValue (c.id) = c.raw;
        EXPECT_TRUE (c.holds (p.buildEngineSettings (120.0)));
    }
}

//==============================================================================
struct ParameterWatcher : juce::AudioProcessorListener
{
    // Records each parameter that is reported with a finite value. The repair shows up here as
    // such a notification.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (std::isfinite (value))
            repaired.insert (index);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::set<int> repaired;
};

TEST (NonFinite, TheTimerRepairsEveryParameterAndTellsTheHost)
{
    TrelmProcessor p;
    const auto& params = p.getParameters();
    std::set<int> nonFinite; // the framework rounds some kinds itself; the rest keep the NaN
    for (int i = 0; i < params.size(); ++i)
    {
        // Assigns NaN, +inf and -inf in turn by index. Values the framework already rounded to
        // something finite are not counted, and at least 10 must stay bad for the test to mean
        // anything.
        params[i]->setValueNotifyingHost (i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf));
        if (! std::isfinite (params[i]->getValue()))
            nonFinite.insert (i);
    }
    ASSERT_GE (nonFinite.size(), 10u);

    ParameterWatcher watcher;
    p.addListener (&watcher);
    const auto allGood = [&] {
        for (auto* param : params)
            if (! std::isfinite (param->getValue()))
                return false;
        return true;
    };
    // One 33 ms tick, with room for a busy machine.
    trelm::hostkit::pumpUntil (allGood, 2000);
    p.removeListener (&watcher);

    for (int i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (i);
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (r, nullptr);
        // NaN goes back to the default; an infinite value ends inside the range (the framework clamps
        // most kinds itself).
        if (i % 3 == 0 && nonFinite.count (i) > 0)
        {
            EXPECT_FLOAT_EQ (r->getValue(), r->getDefaultValue());
        }
        // Every parameter must end with a normalised value in [0, 1] and a finite plain value
        // inside its range, whether or not it had gone bad.
        EXPECT_GE (r->getValue(), 0.0f);
        EXPECT_LE (r->getValue(), 1.0f);
        const float raw = p.apvts.getRawParameterValue (r->paramID)->load();
        EXPECT_TRUE (std::isfinite (raw));
        EXPECT_GE (raw, r->getNormalisableRange().start);
        EXPECT_LE (raw, r->getNormalisableRange().end);
        if (nonFinite.count (i) > 0)
        {
            // Exactly one finite notification reached the listener for each repaired parameter.
            EXPECT_EQ (watcher.repaired.count (i), 1u) << "the host hears of the repair";
        }
    }
}

TEST (NonFinite, TheTimerRepairsAPlainValueGoneBadInEveryParameter)
{
    // The plain values alone go bad (the parameter objects keep their good values), in every
    // parameter, the ones the processor reads and the ones it only carries ("meterSrc").
    TrelmProcessor p;
    const auto ids = allIds (p);
    ASSERT_TRUE (ids.contains ("meterSrc"));
    // Cycled by index, so each kind of bad plain value appears across the parameter list.
    const float bad[] = { nan, inf, -1.0e9f };

    for (int i = 0; i < ids.size(); ++i)
        *p.apvts.getRawParameterValue (ids[i]) = bad[i % 3];

    // A plain value is good when it is finite and lies within the parameter's normalisable range.
    const auto plainGood = [&] (const juce::String& id) {
        auto* r = p.apvts.getParameter (id);
        const float raw = p.apvts.getRawParameterValue (id)->load();
        return std::isfinite (raw) && raw >= r->getNormalisableRange().start && raw <= r->getNormalisableRange().end;
    };
    const auto allGood = [&] {
        for (const auto& id : ids)
            if (! plainGood (id))
                return false;
        return true;
    };
    // One 33 ms tick, with room for a busy machine.
    trelm::hostkit::pumpUntil (allGood, 2000);

    for (const auto& id : ids)
    {
        SCOPED_TRACE (id);
        EXPECT_TRUE (plainGood (id));
        auto* r = p.apvts.getParameter (id);
        // The repaired plain value equals the parameter object's own value converted to plain. The
        // object's good value is restored, not some other value.
        EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue (id)->load(), r->convertFrom0to1 (r->getValue()))
            << "back to the parameter's own value";
    }
}

//==============================================================================
TEST (NonFinite, AStateWithNaNValuesThenAGoodStateRendersFiniteAudio)
{
    ProcessorDriver d;
    juce::MemoryBlock good;
    d.proc.getStateInformation (good);

    // The saved tree with "nan" and "inf" where values belong.
    auto xml = juce::AudioProcessor::getXmlFromBinary (good.getData(), (int) good.getSize());
    ASSERT_NE (xml, nullptr);
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        if (id == "aOutput" || id == "bOutput" || id == "aInput" || id == "stereo")
            param->setAttribute ("value", "nan");
        if (id == "aMix" || id == "os")
            param->setAttribute ("value", "inf");
    }
    juce::MemoryBlock broken;
    // The edited XML is packed back into the binary form that setStateInformation reads.
    juce::AudioProcessor::copyXmlToBinary (*xml, broken);

    // Two channels of 48000 samples of noise at amplitude 0.8.
    const auto in = trelm::test::noise (2, 48000, 0.8f);
    d.proc.setStateInformation (broken.getData(), (int) broken.getSize());
    const auto a = d.run (in);
    EXPECT_TRUE (trelm::test::allFinite (a));
    // A peak above 0.01 shows that audio still passes, rather than being silenced to stay finite.
    EXPECT_GT (trelm::test::peakOf (a, 0), 0.01f);

    // The good state is loaded after the broken one, and the same input must again render finite,
    // audible audio.
    d.proc.setStateInformation (good.getData(), (int) good.getSize());
    const auto b = d.run (in);
    EXPECT_TRUE (trelm::test::allFinite (b));
    EXPECT_GT (trelm::test::peakOf (b, 0), 0.01f);
}

//==============================================================================
struct PoisonCase
{
    const char* name;
    int os;
    bool series;
};

// Names each case by its name field in gtest output.
void PrintTo (const PoisonCase& c, std::ostream* os) { *os << c.name; }

class EnginePoison : public ::testing::TestWithParam<PoisonCase>
{
};

TEST_P (EnginePoison, AStateGoneNonFiniteIsClearedWithinTheBlock)
{
    const auto& c = GetParam();
    trelm::EngineSettings settings;
    settings.os = c.os;
    settings.osOffline = 0;
    settings.series = c.series;
    auto poisoned = settings;
    // Only the poisoned settings differ from the good ones, by this NaN gain.
    poisoned.setA.output = nan; // a NaN gain: every recursive state it touches turns NaN

    trelm::LimiterEngine engine, fresh;
    engine.prepare (48000.0, 512, settings, false);
    const auto in = trelm::test::noise (2, 512 * 12, 0.8f);
    // Copies block b of the noise into a new 2 × 512 buffer.
    const auto blockOf = [&] (int b) {
        juce::AudioBuffer<float> io (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            io.copyFrom (ch, 0, in, ch, b * 512, 512);
        return io;
    };

    // Blocks 0 and 1 use good settings, blocks 2 and 3 poisoned ones. Output and gain-reduction
    // meter must stay finite even during the poisoned blocks.
    for (int b = 0; b < 4; ++b)
    {
        auto io = blockOf (b);
        engine.configure (b < 2 ? settings : poisoned, false);
        engine.process (io, 2, nullptr);
        EXPECT_TRUE (trelm::test::allFinite (io)) << b;
        EXPECT_TRUE (std::isfinite (engine.meters[0].grDb.load()));
    }

    // From the first good block on the engine runs as one prepared afresh.
    fresh.prepare (48000.0, 512, settings, false);
    // The fresh engine sees block 4 as its first block. Bit-identical output from there shows that
    // the poisoned engine kept no state from the bad blocks.
    for (int b = 4; b < 12; ++b)
    {
        auto io = blockOf (b);
        auto reference = io;
        engine.configure (settings, false);
        engine.process (io, 2, nullptr);
        fresh.configure (settings, false);
        fresh.process (reference, 2, nullptr);
        ASSERT_TRUE (trelm::test::identical (io, reference)) << "block " << b;
    }
}

// Covers os 0 and 1 with the pair path, and os 2 with the series path.
INSTANTIATE_TEST_SUITE_P (Paths, EnginePoison,
                          ::testing::Values (PoisonCase { "pair_1x", 0, false }, PoisonCase { "pair_2x", 1, false },
                                             PoisonCase { "series_4x", 2, true }),
                          [] (const auto& p) { return std::string (p.param.name); });

} // namespace
