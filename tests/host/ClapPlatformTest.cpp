// The state blob, MIDI learn and the plug-in's own parameter changes through the built .clap.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/host/HostTestKit.h"
#include "tools/hostkit/ClapHost.h"

#include <chrono>
#include <cmath>
#include <thread>

using trelm::hostkit::ClapHost;
using trelm::test::keepTrying;

namespace
{
const char* const clapPath = TRELM_CLAP_PATH;

// Turns XML text into the binary form JUCE's copyXmlToBinary writes, copied into a byte vector so
// it can go to loadState as a host would hand over a saved blob.
std::vector<uint8_t> blobOf (const juce::String& xmlText)
{
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), b);
    const auto* bytes = static_cast<const uint8_t*> (b.getData());
    return { bytes, bytes + b.getSize() };
}

// Each test starts with the library loaded and one instance created; a failed ASSERT in SetUp
// stops the test before its body runs.
class ClapPlatform : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (host.load (clapPath)) << host.lastError();
        ASSERT_TRUE (host.createPlugin()) << host.lastError();
    }

    // Takes value() of the optional, so an unknown parameter id throws std::bad_optional_access
    // instead of recording a failure.
    clap_id idOf (const std::string& parameterId) { return host.findParamById (parameterId).value().id; }
    double value (const std::string& parameterId)
    {
        // A missing parameter records a failure and yields NaN, so any EXPECT_DOUBLE_EQ against
        // the result fails as well.
        const auto v = host.valueOf (parameterId);
        EXPECT_TRUE (v.has_value()) << parameterId;
        return v.value_or (NAN);
    }

    /** One block of a quiet sine. */
    bool block (uint32_t frames = 480)
    {
        std::vector<float> left (frames), right (frames), outLeft (frames), outRight (frames);
        // Amplitude 0.25 and 0.06 radians per sample; because position carries on across calls, a
        // second 480-frame block starts at sample 480 and joins the first without a jump.
        for (uint32_t i = 0; i < frames; ++i)
            left[i] = right[i] = 0.25f * std::sin (0.06f * (float) (position + i));
        position += frames;
        const float* in[] = { left.data(), right.data() };
        float* out[] = { outLeft.data(), outRight.data() };
        const bool ok = host.process (in, 2, out, 2, frames);
        // Keeps the output of the block so tests can check every sample after the call.
        last = { outLeft, outRight };
        return ok;
    }

    /** Output events of the given type for a parameter, over the last process or flush call. */
    std::vector<double> valuesSentFor (const std::string& parameterId)
    {
        std::vector<double> values;
        // Only CLAP_EVENT_PARAM_VALUE events for this parameter count; gesture events and other
        // parameters' values are skipped.
        for (const auto& e : host.outputEvents())
            if (e.type == CLAP_EVENT_PARAM_VALUE && e.paramId == idOf (parameterId))
                values.push_back (e.value);
        return values;
    }

    /** Lets the plug-in's own message thread run its timer for a moment. */
    static void pause() { std::this_thread::sleep_for (std::chrono::milliseconds (10)); }

    ClapHost host;
    uint32_t position = 0;
    std::pair<std::vector<float>, std::vector<float>> last;
};
} // namespace

TEST_F (ClapPlatform, StateWithIdentityAndMapRoundTripsByteForByte)
{
    // The blob carries preset identity attributes, a known parameter, a parameter id the plug-in
    // has no parameter for, and one MIDI mapping, so the save below shows which of them survive.
    ASSERT_TRUE (host.loadState (blobOf ("<TRELM presetName=\"Kick Iron\" presetBank=\"factory\" editSet=\"1\" uiSize=\"1.5\">"
                                         "<PARAM id=\"aOutput\" value=\"2.5\"/><PARAM id=\"someday\" value=\"1\"/>"
                                         "<MIDI><CC cc=\"7\" param=\"bMix\"/></MIDI></TRELM>")));
    EXPECT_DOUBLE_EQ (value ("aOutput"), 2.5);

    std::vector<uint8_t> first, second;
    ASSERT_TRUE (host.saveState (first));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (first.data(), (int) first.size());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Kick Iron");
    EXPECT_EQ (xml->getIntAttribute ("editSet"), 1);
    EXPECT_EQ (xml->getDoubleAttribute ("uiSize"), 1.5);
    // The entry with no matching parameter must still be written back, not dropped.
    ASSERT_NE (xml->getChildByAttribute ("id", "someday"), nullptr);
    ASSERT_NE (xml->getChildByName ("MIDI"), nullptr);
    EXPECT_EQ (xml->getChildByName ("MIDI")->getNumChildElements(), 1);

    // A fresh instance loads the first save; byte equality of the two saves shows that saving what
    // was loaded changes nothing.
    host.destroyPlugin();
    ASSERT_TRUE (host.createPlugin());
    ASSERT_TRUE (host.loadState (first));
    ASSERT_TRUE (host.saveState (second));
    EXPECT_EQ (first, second);
}

TEST_F (ClapPlatform, ADamagedStateNeverPutsANonFiniteValueIntoAParameter)
{
    ASSERT_TRUE (host.activate (48000.0, 480));
    // The result is not asserted: the blob holds NaN and infinity, a repeated id, an element that
    // is not PARAM and an out-of-range value, and only what ends up in the parameters is checked.
    host.loadState (blobOf ("<TRELM><PARAM id=\"aOutput\" value=\"nan\"/><PARAM id=\"aOutput\" value=\"inf\"/>"
                            "<Q id=\"aMix\" value=\"-1e30\"/><PARAM id=\"aMix\" value=\"50\"/></TRELM>"));
    EXPECT_DOUBLE_EQ (value ("aOutput"), 0.0);
    EXPECT_DOUBLE_EQ (value ("aMix"), 0.0) << "the first child counts, clamped";
    // Every parameter, not only those named in the blob, must be finite and inside its own range.
    for (const auto& p : host.params())
    {
        const auto v = host.paramValue (p.id);
        ASSERT_TRUE (v.has_value());
        EXPECT_TRUE (std::isfinite (*v) && *v >= p.minValue && *v <= p.maxValue) << p.name;
    }
    for (int i = 0; i < 20; ++i)
    {
        // Twenty blocks make sure the values that were let in also produce finite audio on both
        // channels.
        ASSERT_TRUE (block());
        for (size_t s = 0; s < last.first.size(); ++s)
            ASSERT_TRUE (std::isfinite (last.first[s]) && std::isfinite (last.second[s]));
    }
    host.deactivate();
}

TEST_F (ClapPlatform, NonFiniteValuesFromTheHostAreRefused)
{
    // A finite value first gives a known value that each refused one must leave in place.
    host.setParam (idOf ("aOutput"), 3.0);
    ASSERT_TRUE (host.flushParams());
    // Each non-finite value goes through the flush path and must leave aOutput at 3.0.
    for (double bad : { (double) NAN, (double) INFINITY, -(double) INFINITY })
    {
        host.setParam (idOf ("aOutput"), bad);
        ASSERT_TRUE (host.flushParams());
        EXPECT_DOUBLE_EQ (value ("aOutput"), 3.0);
    }
    ASSERT_TRUE (host.activate (48000.0, 480));
    // The same refusal through the process path, where the value arrives as an input event of the
    // block.
    host.setParam (idOf ("aOutput"), NAN);
    ASSERT_TRUE (block());
    EXPECT_DOUBLE_EQ (value ("aOutput"), 3.0);
    host.deactivate();
}

TEST_F (ClapPlatform, ALearnedControllerReachesTheHostAsOutputEventsWhileProcessing)
{
    // Maps controller 20 to aMix, with no channel given.
    ASSERT_TRUE (host.loadState (blobOf ("<TRELM><MIDI><CC cc=\"20\" param=\"aMix\"/></MIDI></TRELM>")));
    ASSERT_TRUE (host.activate (48000.0, 480));
    // Status 0xb3 is a control change on the fourth channel, so the mapping has to apply whatever
    // the channel.
    host.sendMidi (0xb3, 20, 0);
    host.sendMidi (0xb0, 121, 0); // a channel-mode message: ignored
    ASSERT_TRUE (block());

    // The plug-in applies captured values on its own timer; the next process call carries them. A slow
    // (sanitized, loaded) machine may need many timer periods.
    std::vector<double> sent;
    // Each try waits for the plug-in's timer, runs one more block and collects the aMix values it
    // sent, until one arrives.
    keepTrying ([&]
    {
        pause();
        EXPECT_TRUE (block());
        sent = valuesSentFor ("aMix");
        return ! sent.empty();
    });
    // Exactly one value: the channel-mode message must not have produced a second one.
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_DOUBLE_EQ (sent[0], 0.0);
    EXPECT_DOUBLE_EQ (value ("aMix"), 0.0);
    int gestures = 0;
    for (const auto& e : host.outputEvents())
        gestures += e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e.type == CLAP_EVENT_PARAM_GESTURE_END;
    // One begin and one end wrap the change, as for an edit made by hand.
    EXPECT_EQ (gestures, 2);
    EXPECT_EQ (host.requests().paramsFlush.load(), 0) << "while processing no flush is asked for";
    host.deactivate();
}

TEST_F (ClapPlatform, AChangeMadeWhileNotProcessingAsksForAFlush)
{
    // Maps controller 21 to stereo; the expected 3.0 below is what controller value 127, the top
    // of the range, must become.
    ASSERT_TRUE (host.loadState (blobOf ("<TRELM><MIDI><CC cc=\"21\" param=\"stereo\"/></MIDI></TRELM>")));
    ASSERT_TRUE (host.activate (48000.0, 480));
    host.sendMidi (0xb0, 21, 127);
    ASSERT_TRUE (block());
    host.deactivate(); // stops processing before the plug-in's timer applies the value

    // With processing stopped, the plug-in can only deliver its change by asking for a flush, so
    // the test waits for that request.
    keepTrying ([&] { pause(); return host.requests().paramsFlush.load() > 0; });
    ASSERT_GE (host.requests().paramsFlush.load(), 1);
    // The flush is where the pending change comes out as an output event.
    ASSERT_TRUE (host.flushParams());
    const auto sent = valuesSentFor ("stereo");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_DOUBLE_EQ (sent[0], 3.0);
    EXPECT_DOUBLE_EQ (value ("stereo"), 3.0);
}

TEST_F (ClapPlatform, ARestoredStateTellsTheHostOfNoEdit)
{
    // A session as a host saves it: the state, and the values it keeps itself.
    const std::pair<const char*, double> changes[] = { { "aInput", 17 },  { "bOutput", -4.5 }, { "aMix", 37.5 },
                                                       { "stereo", 2 },   { "driveLock", 1 },  { "aThd", 1 } };
    for (const auto& [id, v] : changes)
        host.setParam (idOf (id), v);
    ASSERT_TRUE (host.flushParams());
    std::vector<uint8_t> blob;
    ASSERT_TRUE (host.saveState (blob));
    std::vector<std::pair<clap_id, double>> kept;
    for (const auto& p : host.params())
        kept.push_back ({ p.id, (double) (float) host.paramValue (p.id).value_or (0.0) }); // stored as floats
    host.destroyPlugin();

    // Reopened: the instance runs, then the host loads the state and sends its values again.
    ASSERT_TRUE (host.createPlugin());
    ASSERT_TRUE (host.activate (48000.0, 480));
    ASSERT_TRUE (block());
    const auto& asked = host.requests();
    // Taken after the reopened instance has run one block, so only requests that follow loadState
    // and the resent values are compared.
    const int restarts = asked.restart.load(), dirty = asked.stateDirty.load(), flushes = asked.paramsFlush.load(),
              rescans = asked.paramsRescan.load();
    ASSERT_TRUE (host.loadState (blob));
    // These values are queued by the host and reach the plug-in with the next block.
    for (const auto& [id, v] : kept)
        host.setParam (id, v);

    // The plug-in's timers run on; whatever it sends comes with the next blocks or callbacks.
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_TRUE (block());
        // Any output event here would mean the plug-in sent a restored value back to the host as
        // if it were an edit.
        EXPECT_TRUE (host.outputEvents().empty()) << "block " << i << ": no value went back as an edit";
        for (int k = 0; k < 12; ++k) // a few of the plug-in's 33 ms timer ticks
            pause();
        // Runs whatever the plug-in asked to have done on the main thread, so requests made from
        // there are counted too.
        host.runMainThreadCallback();
    }
    EXPECT_EQ (asked.stateDirty.load(), dirty) << "the state is not marked changed";
    EXPECT_EQ (asked.paramsFlush.load(), flushes);
    EXPECT_EQ (asked.restart.load(), restarts) << "the latency stayed";
    EXPECT_EQ (asked.paramsRescan.load(), rescans) << "no rescan either: qtractor counts one as an edit";
    for (const auto& [id, v] : changes)
        EXPECT_DOUBLE_EQ (value (id), v) << id;
    host.deactivate();
}

TEST_F (ClapPlatform, HostileStatesLeaveThePluginAsItWas)
{
    // A known state first, so every hostile blob can be checked against it.
    ASSERT_TRUE (host.loadState (blobOf ("<TRELM presetName=\"Kept\"><PARAM id=\"aOutput\" value=\"3\"/></TRELM>")));
    ASSERT_TRUE (host.activate (48000.0, 480));
    for (const auto& [name, text] : trelm::test::hostileStates())
    {
        SCOPED_TRACE (name);
        const auto hostile = trelm::test::stateBlobOf (text);
        const auto* bytes = static_cast<const uint8_t*> (hostile.getData());
        // The result is not checked: whatever loadState answers, the parameters and the saved
        // preset name must stay as they were.
        host.loadState ({ bytes, bytes + hostile.getSize() });
        ASSERT_TRUE (block());
        EXPECT_DOUBLE_EQ (value ("aOutput"), 3.0);
        std::vector<uint8_t> saved;
        ASSERT_TRUE (host.saveState (saved));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.data(), (int) saved.size());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("presetName"), "Kept");
    }
    host.deactivate();
}

// Through the built CLAP: each state restores, and what the plug-in saves then restores as well.
TEST_F (ClapPlatform, LaterAndLargeStatesRestoreAndTheirSavesToo)
{
    // Every restorable state is expected to set aOutput to 5.
    for (const auto& [name, text] : trelm::test::restorableStates())
    {
        SCOPED_TRACE (name);
        const auto state = trelm::test::stateBlobOf (text);
        const auto* bytes = static_cast<const uint8_t*> (state.getData());
        ASSERT_TRUE (host.loadState ({ bytes, bytes + state.getSize() }));
        EXPECT_DOUBLE_EQ (value ("aOutput"), 5.0);
        std::vector<uint8_t> first, second;
        ASSERT_TRUE (host.saveState (first));
        // A save may be at most 1 MiB plus 9 bytes.
        EXPECT_LE (first.size(), (size_t) (1 << 20) + 9);

        host.destroyPlugin();
        ASSERT_TRUE (host.createPlugin());
        ASSERT_TRUE (host.loadState (first));
        EXPECT_DOUBLE_EQ (value ("aOutput"), 5.0);
        ASSERT_TRUE (host.saveState (second));
        EXPECT_EQ (first, second);
        // A new instance for the next state, so no state's values carry over into the next.
        host.destroyPlugin();
        ASSERT_TRUE (host.createPlugin());
    }
}
