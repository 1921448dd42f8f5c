// The processor's audio path: bypass crossfade and host bypass against the delayed input, latency
// reporting, blocks before preparation and beyond the prepared size, channel fix-up, bad input and
// unusual sample rates.
#include "tests/unit/ProcessorDriver.h"
#include "tools/hostkit/MessagePump.h"

#include <gtest/gtest.h>

#include <limits>


using trelm::test::BusSetup;
using trelm::test::ProcessorDriver;

namespace
{

/** Runs the message loop (and with it the processor's timer) until done() or the time is up. */
template <typename Done>
bool pumpMessagesUntil (Done done, int milliseconds = 3000)
{
    // The bool from pumpUntil is passed back so callers can wrap the wait in EXPECT_TRUE and fail
    // on a timeout.
    return trelm::hostkit::pumpUntil (done, milliseconds);
}

void pumpMessages (int milliseconds)
{
    // Pumps for a fixed time with no stop condition, for checks that the timer reports nothing
    // new.
    trelm::hostkit::pumpFor (milliseconds);
}

float delayedInput (const juce::AudioBuffer<float>& in, int channel, int i, int latency)
{
    // The input as a pure delay of latency samples would give it: 0 for the first latency samples,
    // then in[i - latency]. With latency 3, i = 2 gives 0 and i = 5 gives in[2].
    return i >= latency ? in.getSample (channel, i - latency) : 0.0f;
}

double rmsDb (const juce::AudioBuffer<float>& b, int from, int to)
{
    // Accumulates in double so the squares of tens of thousands of samples keep their precision.
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            sum += (double) b.getSample (c, i) * b.getSample (c, i);
    // This is the mean power over all channels and samples in [from, to), in dB. The 1e-30 keeps
    // log10 finite on silence at about -300 dB. A constant 1.0 gives 0 dB, and a full-scale sine
    // gives 0.5, about -3.01 dB.
    return 10.0 * std::log10 (sum / (b.getNumChannels() * (to - from)) + 1e-30);
}

//==============================================================================
TEST (ProcessorAudio, BlocksBeforePrepareTravelUntouched)
{
    // This processor was never prepared. Both processBlock and processBlockBypassed must leave the
    // buffer bit for bit as given.
    TrelmProcessor p;
    const auto in = trelm::test::noise (2, 512, 0.8f);
    auto io = in;
    juce::MidiBuffer midi;
    p.processBlock (io, midi);
    EXPECT_TRUE (trelm::test::identical (io, in));
    p.processBlockBypassed (io, midi);
    EXPECT_TRUE (trelm::test::identical (io, in));
}

TEST (ProcessorAudio, MidiIsConsumedAndNeverPassedOn)
{
    // The test sends a controller event on the normal path and a note event on the bypassed path.
    // Each path must leave the MidiBuffer empty.
    ProcessorDriver d;
    juce::AudioBuffer<float> io (2, 256);
    io.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    d.proc.processBlock (io, midi);
    EXPECT_TRUE (midi.isEmpty());
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
    d.proc.processBlockBypassed (io, midi);
    EXPECT_TRUE (midi.isEmpty());
}

//==============================================================================
struct BypassCase
{
    const char* name;
    // This is the oversampling index. The expectations in the test tie 0, 1 and 2 to latencies of
    // 0, 3 and 5 samples.
    int os;
    // Whenever this is on, the test expects a reported latency of 5, whatever os is.
    bool osOffline;
    int block; // host block length; the processor is prepared for 512
};

// gtest prints parameters through PrintTo in failure messages, and printing the name keeps them
// short.
void PrintTo (const BypassCase& c, std::ostream* os) { *os << c.name; }

class Bypass : public ::testing::TestWithParam<BypassCase>
{
protected:
    void SetUp() override
    {
        // All three drivers get the same settings before prepare, so their outputs differ only in
        // how bypass is handled.
        const auto& c = GetParam();
        for (auto* d : { &plain, &switched, &hostBypassed })
        {
            d->set ("os", (float) c.os);
            d->set ("osOffline", c.osOffline ? 1.0f : 0.0f);
            d->set ("aInput", 18);
            d->prepare (48000.0, 512);
        }
    }

    ProcessorDriver plain, switched, hostBypassed;
    // One second of noise at 48 kHz. It is long enough for bypass to switch on, switch off and
    // finish the second ramp.
    const juce::AudioBuffer<float> in = trelm::test::noise (2, 48000, 0.7f);
    // Samples inside a ramp are checked only for lying between the two signals, not for exact
    // values.
    const int ramp = 960; // 20 ms at 48 kHz
};

TEST_P (Bypass, CrossfadesToTheInputDelayedByExactlyTheReportedLatency)
{
    const auto& c = GetParam();
    const int latency = switched.proc.getLatencySamples();
    // With offline 4x on, the expected latency is always the 4x figure of 5. Otherwise os 0, 1 and
    // 2 give 0, 3 and 5.
    EXPECT_EQ (latency, c.osOffline ? 5 : (c.os == 0 ? 0 : (c.os == 1 ? 3 : 5)));

    // Rounds up to the next block start, because the parameter flips only between blocks. For
    // block 2048, 4800 becomes 6144 and 26000 becomes 26624. For block 1200, 26000 becomes 26400.
    // For block 100, both values stay as they are.
    const auto blockBoundary = [&] (int sample) { return (sample + c.block - 1) / c.block * c.block; };
    const int on = blockBoundary (4800), off = blockBoundary (26000);
    // The checks after the ramp need room in the input. In the largest case, 26624 + 960 = 27584,
    // which is under 48000.
    ASSERT_LT (off + ramp, in.getNumSamples());
    // beforeBlock runs with each block's start before that block is processed. Because on and off
    // are block starts, each flip lands exactly on them.
    switched.beforeBlock = [&] (int pos) {
        if (pos == on)
            switched.set ("bypass", 1);
        if (pos == off)
            switched.set ("bypass", 0);
    };
    // This instance is never bypassed and serves as the reference engine output.
    const auto a = plain.run (in, nullptr, c.block);
    const auto b = switched.run (in, nullptr, c.block);

    ASSERT_TRUE (trelm::test::allFinite (b));
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        for (int i = 0; i < on; ++i)
            ASSERT_EQ (b.getSample (ch, i), a.getSample (ch, i)) << i;
        for (int i = on + ramp; i < off; ++i)
            ASSERT_EQ (b.getSample (ch, i), delayedInput (in, ch, i, latency)) << i;
        for (int i = off + ramp; i < in.getNumSamples(); ++i)
            ASSERT_EQ (b.getSample (ch, i), a.getSample (ch, i)) << "the engine ran on while bypassed: " << i;
        // Inside the ramps the output lies between the two signals.
        for (int i = on; i < on + ramp; ++i)
        {
            // The 1e-6 margin on both bounds allows for rounding in the crossfade arithmetic.
            const float lo = std::min (a.getSample (ch, i), delayedInput (in, ch, i, latency));
            const float hi = std::max (a.getSample (ch, i), delayedInput (in, ch, i, latency));
            ASSERT_GE (b.getSample (ch, i), lo - 1e-6f) << i;
            ASSERT_LE (b.getSample (ch, i), hi + 1e-6f) << i;
        }
    }
}

TEST_P (Bypass, HostBypassPassesTheInputDelayedByTheSameLatency)
{
    const auto& c = GetParam();
    const int latency = hostBypassed.proc.getLatencySamples();
    // processBlockBypassed must give the same delay as the plugin's own bypass, so both paths land
    // on the same timeline.
    EXPECT_TRUE (trelm::test::identical (hostBypassed.run (in, nullptr, c.block, true), in, latency));
}

// The cases cover latencies of 0, 3 and 5 samples. They also cover blocks of 100 and 1200, which
// do not divide 512, and blocks of 2048, which exceed the prepared size.
INSTANTIATE_TEST_SUITE_P (Latencies, Bypass,
                          ::testing::Values (BypassCase { "oneX_noOffline_latency0", 0, false, 512 },
                                             BypassCase { "twoX_offline4x", 1, true, 512 },
                                             BypassCase { "twoX_noOffline_oddBlocks", 1, false, 100 },
                                             BypassCase { "fourX_blocksBeyondPrepared", 2, true, 2048 },
                                             BypassCase { "oneX_offline4x_hugeBlocks", 0, true, 1200 }),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (ProcessorAudio, PluginBypassOnFromTheStartIsTheDelayedInput)
{
    ProcessorDriver d;
    // Bypass is set before prepare, so no ramp is expected. From the first sample the output is
    // the input delayed by the 5 samples the default settings report.
    d.set ("bypass", 1);
    d.prepare (48000.0, 512);
    const auto in = trelm::test::noise (2, 4096, 0.9f);
    EXPECT_TRUE (trelm::test::identical (d.run (in), in, 5));
}

//==============================================================================
struct LatencyCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Only notifications flagged latencyChanged are counted, so other change notifications
        // cannot inflate the count.
        if (details.latencyChanged)
            ++changes;
    }
    int changes = 0;
};

TEST (ProcessorAudio, LatencyChangesReachTheHostFromTheTimer)
{
    ProcessorDriver d;
    d.set ("os", 1);
    d.set ("osOffline", 0);
    d.prepare (48000.0, 512);
    // os 1 with offline 4x off reports 3 samples.
    ASSERT_EQ (d.proc.getLatencySamples(), 3);

    LatencyCounter counter;
    d.proc.addListener (&counter);
    const auto block = trelm::test::noise (2, 512, 0.5f);

    // Switching "Offline Render 4x" on alone raises the latency to the 4x figure.
    d.set ("osOffline", 1);
    d.run (block);
    // The engine takes the 4x latency at once on the audio thread. It still runs 2x live and pads
    // the 2x latency of 3 with a 2-sample compensation delay up to 5.
    EXPECT_EQ (d.proc.engine.getLatency(), 5);
    EXPECT_EQ (d.proc.engine.getCompensationDelay(), 2);
    // The host-facing value stays at 3 until the message thread's timer runs.
    EXPECT_EQ (d.proc.getLatencySamples(), 3) << "the audio thread never tells the host itself";
    EXPECT_TRUE (pumpMessagesUntil ([&] { return d.proc.getLatencySamples() == 5; }));
    // A single notification, for the one change from 3 to 5.
    EXPECT_EQ (counter.changes, 1);

    // With it on, the oversampling choice no longer changes what the host is told.
    for (float os : { 0.0f, 2.0f, 1.0f })
    {
        d.set ("os", os);
        d.run (block);
        // 80 ms gives the timer time to report. No report is expected, because the latency stays
        // at 5 for every os while offline 4x is on.
        pumpMessages (80);
        EXPECT_EQ (d.proc.getLatencySamples(), 5);
    }
    EXPECT_EQ (counter.changes, 1);

    // Off again at 1x: no latency at all.
    d.set ("os", 0);
    d.set ("osOffline", 0);
    d.run (block);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return d.proc.getLatencySamples() == 0; }));
    // The drop to 0 is the second and last latency notification.
    EXPECT_EQ (counter.changes, 2);
    d.proc.removeListener (&counter);

    // The bypassed path follows the new latency at once.
    const auto in = trelm::test::noise (2, 2048, 0.5f, 3);
    // Block 0 means the prepared size. With latency 0, host bypass must give back the input with
    // no delay.
    EXPECT_TRUE (trelm::test::identical (d.run (in, nullptr, 0, true), in));
}

//==============================================================================
TEST (ProcessorAudio, BlocksBeyondThePreparedSizeSoundLikePreparedSizeBlocks)
{
    const auto in = trelm::test::noise (2, 30000, 0.9f);
    // The key uses seed 11, so it differs from the input.
    const auto key = trelm::test::noise (2, 30000, 0.9f, 11);
    for (int stereoMode : { 0, 2, 3 })
    {
        SCOPED_TRACE (stereoMode);
        ProcessorDriver small ({ 2, 2, 2 }, 48000.0, 256), large ({ 2, 2, 2 }, 48000.0, 256);
        for (auto* d : { &small, &large })
        {
            d->set ("stereo", (float) stereoMode);
            d->set ("os", 2);
            d->set ("ceiling", 1);
            d->set ("scExt", stereoMode == 2 ? 1.0f : 0.0f);
            d->set ("aInput", 20);
        }
        // A 7000-sample block against a 256-sample preparation must give bit for bit the result of
        // 256-sample blocks. The key is used only in mode 2, the one where scExt is set.
        EXPECT_TRUE (trelm::test::identical (small.run (in, &key, 256), large.run (in, &key, 7000)));
    }
}

//==============================================================================
TEST (ProcessorAudio, MonoInputRunsAsAnIdenticalStereoPair)
{
    ProcessorDriver d ({ 1, 2, 0 });
    // The rest of the test relies on the mono-in, stereo-out layout being accepted.
    ASSERT_TRUE (d.layoutAccepted);
    // L/R with equal sets and no tolerance: both channels see the same input, so they must agree.
    d.set ("stereo", 1);
    d.set ("tolerance", 0);
    d.set ("aInput", 20);
    d.set ("bInput", 20);
    const auto in = trelm::test::noise (1, 8192, 0.8f);
    const auto out = d.run (in);
    ASSERT_EQ (out.getNumChannels(), 2);
    for (int i = 0; i < 8192; ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));
    // More than 3 dB of gain reduction shows the limiter acted, so the channel match is not a
    // trivial pass-through.
    EXPECT_GT (d.proc.engine.meters[0].grDb.load(), 3.0f);
}

TEST (ProcessorAudio, MetersShowTheBlockPeaks)
{
    ProcessorDriver d;
    d.set ("stereo", 1);
    auto in = trelm::test::sine (2, 4096, 1000.0, 0.5f);
    // Channel 1 is scaled to peak 0.125 while channel 0 keeps 0.5. That gives meter readings of
    // -18.06 dB and -6.02 dB.
    in.applyGain (1, 0, 4096, 0.25f);
    d.run (in);
    EXPECT_NEAR (d.proc.engine.meters[0].inDb.load(), -6.02f, 0.02f);
    EXPECT_NEAR (d.proc.engine.meters[1].inDb.load(), -18.06f, 0.02f);
    // 8 dB over the Limit threshold: the output peak sits below the input peak.
    EXPECT_LT (d.proc.engine.meters[0].outDb.load(), -6.02f - 3.0f);
    // The lower bound shows the output was reduced, not muted.
    EXPECT_GT (d.proc.engine.meters[0].outDb.load(), -20.0f);
}

//==============================================================================
struct BadInputCase
{
    const char* name;
    int stereoMode, os;
};

void PrintTo (const BadInputCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<BadInputCase>
{
};

TEST_P (BadInput, NonFiniteAndAbsurdSamplesLeaveNoTrace)
{
    const auto& c = GetParam();
    const int length = 4 * 48000;
    // With spread true, the two channels differ in phase, so they are not the same signal.
    const auto clean = trelm::test::sine (2, length, 330.0, 0.5f, 48000.0, true);
    auto dirty = clean;
    auto key = trelm::test::noise (2, length, 0.3f);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e30f, -3.0e38f };
    // The main input gets bad values at 24000, 24037 and so on, alternating channels. The key gets
    // them at 24010, 24051 and so on, on the opposite channel. For k = 4, the positions are 24148
    // and 24174.
    for (int k = 0; k < 5; ++k)
    {
        dirty.setSample (k % 2, 24000 + 37 * k, bad[k]);
        key.setSample ((k + 1) % 2, 24010 + 41 * k, bad[k]);
    }

    // Both runs use the same damaged key, so only the main input differs between them. The key is
    // read only in the L/R case, where scExt is set.
    ProcessorDriver a ({ 2, 2, 2 }), b ({ 2, 2, 2 });
    for (auto* d : { &a, &b })
    {
        d->set ("stereo", (float) c.stereoMode);
        d->set ("os", (float) c.os);
        d->set ("scExt", c.stereoMode == 1 ? 1.0f : 0.0f);
    }
    const auto reference = a.run (clean, &key);
    const auto out = b.run (dirty, &key);

    ASSERT_TRUE (trelm::test::allFinite (out));
    // Every stage's meters must stay finite, not just the audio.
    for (const auto& m : b.proc.engine.meters)
    {
        EXPECT_TRUE (std::isfinite (m.grDb.load()));
        EXPECT_TRUE (std::isfinite (m.outDb.load()));
    }
    // The filters and envelopes recover: the last half second sounds like the clean run.
    EXPECT_NEAR (rmsDb (out, length - 24000, length), rmsDb (reference, length - 24000, length), 0.5);
}

INSTANTIATE_TEST_SUITE_P (Modes, BadInput,
                          ::testing::Values (BadInputCase { "Link_1x", 0, 0 }, BadInputCase { "LR_key_2x", 1, 1 },
                                             BadInputCase { "MS_4x", 2, 2 }, BadInputCase { "Series_2x", 3, 1 }),
                          [] (const auto& p) { return std::string (p.param.name); });

//==============================================================================
struct RateCase
{
    double rate;
    int os;
};

class SampleRates : public ::testing::TestWithParam<RateCase>
{
};

TEST_P (SampleRates, LimitAndStayFinite)
{
    const auto& c = GetParam();
    ProcessorDriver d ({ 2, 2, 0 }, c.rate, 512);
    d.set ("os", (float) c.os);
    d.set ("aInput", 21);
    d.set ("aScLpf", 1);
    d.set ("aScBell", 4);
    d.set ("ceiling", 1);
    // Preparing again after the parameters are set means preparation sees the chosen oversampling.
    d.prepare (c.rate, 512);
    EXPECT_EQ (d.proc.getLatencySamples(), 5);

    // Half a second of tone at 1000 Hz, or at rate/8 if that is lower. Every rate listed here
    // gives 1000 Hz, and 8000 Hz is exactly the bound.
    const auto in = trelm::test::sine (2, (int) (c.rate / 2), std::min (1000.0, c.rate / 8), 0.9f, c.rate);
    const auto out = d.run (in);
    ASSERT_TRUE (trelm::test::allFinite (out));
    EXPECT_GT (d.proc.engine.meters[0].grDb.load(), 6.0f);
    EXPECT_LE (trelm::test::peakOf (out, 0), trelm::kCeiling);
    // The second half must still carry signal above 0.1, so limiting did not silence it.
    EXPECT_GT (trelm::test::peakOf (out, 0, out.getNumSamples() / 2), 0.1f);
}

INSTANTIATE_TEST_SUITE_P (Rates, SampleRates,
                          ::testing::Values (RateCase { 8000.0, 0 }, RateCase { 8000.0, 2 }, RateCase { 11025.0, 1 },
                                             RateCase { 22050.0, 1 }, RateCase { 44100.0, 1 }, RateCase { 88200.0, 2 },
                                             RateCase { 96000.0, 0 }, RateCase { 192000.0, 1 },
                                             RateCase { 384000.0, 0 }, RateCase { 384000.0, 2 }),
                          [] (const auto& p) {
                              // Names come out like 44100Hz_os1. The int cast drops no digits
                              // here, because every listed rate is a whole number.
                              return std::to_string ((int) p.param.rate) + "Hz_os" + std::to_string (p.param.os);
                          });

} // namespace
