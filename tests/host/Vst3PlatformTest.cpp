// Presets, host programs, the state blob and MIDI learn of the built .vst3, through JUCE's VST3 hosting.
#include <gtest/gtest.h>

#include "tests/host/HostTestKit.h"
#include "tools/hostkit/Vst3Loader.h"

#include <cmath>

namespace
{
// Each test's instance comes from here, so every test runs against the same built .vst3.
std::unique_ptr<juce::AudioPluginInstance> load()
{
    return trelm::test::loadTestVst3 (480);
}

// Parameters are found by the plug-in's id through the host's index for it, so tests read and set
// values the way a host sees them.
juce::AudioProcessorParameter& param (juce::AudioPluginInstance& p, const juce::String& id)
{
    return *p.getParameters()[trelm::hostkit::parameterIndexForId (id)];
}

// Program loads and restores reach the plug-in through the message thread, so tests run the loop
// here for a while to let that posted work happen.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** A VST3 instance prepared for 480-sample stereo blocks of a sine. */
struct Running
{
    std::unique_ptr<juce::AudioPluginInstance> p = load();
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int64_t position = 0;

    Running()
    {
        // If loading failed the instance is left unprepared with an empty buffer; each test
        // asserts p before calling block().
        if (p == nullptr)
            return;
        p->enableAllBuses();
        p->prepareToPlay (48000.0, 480);
        // One buffer serves as both input and output, so it needs the larger of the two channel
        // counts; block() writes only channels 0 and 1.
        buffer.setSize (std::max (p->getTotalNumInputChannels(), p->getTotalNumOutputChannels()), 480);
    }
    ~Running()
    {
        if (p != nullptr)
            p->releaseResources();
    }

    // Returns the buffer itself, which the next call overwrites.
    const juce::AudioBuffer<float>& block()
    {
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 480; ++i)
                buffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0
                                                                 * (double) (position + i) / 48000.0));
        // Keeps the sine's phase continuous across blocks: the second block starts at sample 480,
        // not 0.
        position += 480;
        p->processBlock (buffer, midi);
        // Events a test adds go out in exactly one block.
        midi.clear();
        return buffer;
    }
};

// This is the host's blob, the framework's wrapper around the plug-in's state; pluginXmlOf unwraps
// it to the plug-in's own XML.
juce::MemoryBlock stateOf (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

// The framework's VST3 host keeps the plug-in's component state as base64 inside its own XML.
juce::MemoryBlock hostBlobOf (const juce::MemoryBlock& plugin)
{
    juce::XmlElement hostState ("VST3PluginState");
    // The plug-in's bytes go in base64 under an IComponent child, the layout the framework's host
    // reads back.
    hostState.createNewChildElement ("IComponent")->addTextElement (plugin.toBase64Encoding());
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary (hostState, b);
    return b;
}

juce::MemoryBlock blobOf (const juce::String& xmlText)
{
    juce::MemoryBlock plugin;
    // Two layers: the plug-in's XML is first packed in the framework's binary form, then wrapped
    // as the host would keep it.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), plugin);
    return hostBlobOf (plugin);
}

using trelm::test::keepTrying;
using trelm::test::pluginXmlOf;
using trelm::test::pumpUntil;
} // namespace

TEST (Vst3Platform, HostsSeeOneNamedProgramPerFactoryPreset)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    // "Default" at index 0 plus the factory presets, each with a name that is not empty and is not
    // repeated.
    ASSERT_EQ (p->getNumPrograms(), 56);
    EXPECT_EQ (p->getProgramName (0), "Default");
    EXPECT_EQ (p->getProgramName (1), "Drums - Drum Bus Crush");
    juce::StringArray names;
    for (int i = 0; i < 56; ++i)
    {
        EXPECT_TRUE (p->getProgramName (i).isNotEmpty()) << i;
        names.addIfNotAlreadyThere (p->getProgramName (i));
    }
    EXPECT_EQ (names.size(), 56);
    EXPECT_EQ (p->getCurrentProgram(), 0);
}

TEST (Vst3Platform, ProgramChangeWhilePlayingLoadsBehindAFade)
{
    Running r;
    ASSERT_NE (r.p, nullptr);
    // Ten blocks first, so the change comes while the plug-in is already playing.
    for (int i = 0; i < 10; ++i)
        r.block();

    r.p->setCurrentProgram (1);
    int silent = 0, longestSilence = 0;
    keepTrying ([&]
    {
        const auto& out = r.block();
        for (int s = 0; s < 480; ++s)
        {
            // Counts runs of exact-zero samples on the left channel, carried across blocks, so a
            // fade longer than one block still counts as one silence.
            silent = out.getSample (0, s) == 0.0f ? silent + 1 : 0;
            longestSilence = std::max (longestSilence, silent);
        }
        pump (4);
        // Done only once the program has changed, a silence has been seen and the sound has come
        // back.
        return r.p->getCurrentProgram() == 1 && silent == 0 && longestSilence > 0;
    });
    EXPECT_EQ (r.p->getCurrentProgram(), 1);
    // A 21-step parameter normalises step n as (n-1)/20, so step 19 gives 18/20 = 0.9.
    EXPECT_NEAR (param (*r.p, "aInput").getValue(), 18.0f / 20.0f, 1.0e-6f) << "step 19 of Drum Bus Crush";
    // 60 ms at 48 kHz is 2880 samples; the upper bound of 48000 is one second.
    EXPECT_GE (longestSilence, 2880) << "60 ms of silence plus the latency around the change";
    EXPECT_LT (longestSilence, 48000);
}

TEST (Vst3Platform, StateRoundTripIsByteIdenticalOnTheSecondSave)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    // The host takes the program number at once; the plug-in loads the program asynchronously.
    p->setCurrentProgram (3);
    ASSERT_TRUE (pumpUntil ([&]
    {
        const auto xml = pluginXmlOf (stateOf (*p));
        return xml != nullptr && xml->getStringAttribute ("presetName") == "Parallel Smash";
    }));
    ASSERT_EQ (p->getCurrentProgram(), 3);
    // The program's values reached this host from the plug-in's own thread while it loaded them; the
    // framework's host queues such edits and sends them back at its next flush, which would undo an
    // edit made now. A save flushes them first, as a host's next turn of its loop would.
    stateOf (*p);
    param (*p, "bOutput").setValueNotifyingHost (0.3f);
    const auto first = stateOf (*p);

    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (first.getData(), (int) first.getSize());
    const auto sameValues = [&]
    {
        // Compares the first 34 host parameters of the two instances.
        for (int i = 0; i < 34; ++i)
            if (fresh->getParameters()[i]->getValue() != p->getParameters()[i]->getValue())
                return false;
        return true;
    };
    EXPECT_TRUE (pumpUntil ([&] { return fresh->getCurrentProgram() == 3 && sameValues(); }));
    EXPECT_EQ (fresh->getCurrentProgram(), 3);
    for (int i = 0; i < 34; ++i)
        EXPECT_EQ (fresh->getParameters()[i]->getValue(), p->getParameters()[i]->getValue()) << i;

    const auto second = stateOf (*fresh);
    // The restored instance must save exactly the bytes it was given.
    EXPECT_EQ (first, second);
    const auto xml = pluginXmlOf (first);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("TRELM"));
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Parallel Smash");
    EXPECT_EQ (xml->getStringAttribute ("presetBank"), "factory");
}

TEST (Vst3Platform, ANanStateIsCleanedAndTheAudioStaysFinite)
{
    Running r;
    ASSERT_NE (r.p, nullptr);
    // aOutput appears twice and aMix appears both as PARAM and as an X element, so the test checks
    // which entry wins.
    const auto bad = blobOf ("<TRELM><PARAM id=\"aOutput\" value=\"nan\"/><PARAM id=\"aOutput\" value=\"5\"/>"
                             "<PARAM id=\"aMix\" value=\"2\"/><X id=\"aMix\" value=\"inf\"/></TRELM>");
    r.p->setStateInformation (bad.getData(), (int) bad.getSize());
    // The result is not asserted; the checks below report whatever the wait left.
    pumpUntil ([&] { return param (*r.p, "aOutput").getValue() == 0.5f && param (*r.p, "aMix").getValue() < 0.5f; });
    EXPECT_EQ (param (*r.p, "aOutput").getValue(), 0.5f) << "the first child counts: NaN gives the default";
    // The PARAM value 2 comes back as 0.02 normalised; the X element's inf is not taken.
    EXPECT_NEAR (param (*r.p, "aMix").getValue(), 0.02f, 1.0e-6f);
    // After the restore, every parameter is finite and within 0 to 1.
    for (auto* prm : r.p->getParameters())
        EXPECT_TRUE (std::isfinite (prm->getValue()) && prm->getValue() >= 0.0f && prm->getValue() <= 1.0f);

    for (int i = 0; i < 20; ++i)
    {
        const auto& out = r.block();
        for (int s = 0; s < 480; ++s)
            ASSERT_TRUE (std::isfinite (out.getSample (0, s)) && std::isfinite (out.getSample (1, s))) << i;
    }
}

TEST (Vst3Platform, ALearnedControllerDrivesItsParameter)
{
    Running r;
    ASSERT_NE (r.p, nullptr);
    const auto withMap = blobOf ("<TRELM><MIDI><CC cc=\"20\" param=\"aMix\"/><CC cc=\"21\" param=\"stereo\"/></MIDI></TRELM>");
    r.p->setStateInformation (withMap.getData(), (int) withMap.getSize());

    // Controllers reach the plug-in through the wrapper's controller parameters.
    r.midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 0), 0);
    // The learned controller answers on channel 5 too, not only on channel 1.
    r.midi.addEvent (juce::MidiMessage::controllerEvent (5, 21, 127), 10);
    // CC 123 is not in the map; both mapped values must still stand after it.
    r.midi.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 20);
    keepTrying ([&]
    {
        r.block();
        pump (10);
        // Controller value 0 gives 0.0 and 127 gives 1.0.
        return param (*r.p, "aMix").getValue() == 0.0f && param (*r.p, "stereo").getValue() == 1.0f;
    });
    EXPECT_EQ (param (*r.p, "aMix").getValue(), 0.0f);
    EXPECT_EQ (param (*r.p, "stereo").getValue(), 1.0f);

    // The map is part of the saved state.
    const auto saved = stateOf (*r.p);
    const auto xml = pluginXmlOf (saved);
    ASSERT_NE (xml, nullptr);
    const auto* midi = xml->getChildByName ("MIDI");
    ASSERT_NE (midi, nullptr);
    EXPECT_EQ (midi->getNumChildElements(), 2);
    // Two entries are saved, and the first is still CC 20, so the order is kept.
    EXPECT_EQ (midi->getChildElement (0)->getIntAttribute ("cc"), 20);
}

TEST (Vst3Platform, HostileStatesLeaveThePluginAsItWas)
{
    Running r;
    ASSERT_NE (r.p, nullptr);
    const auto good = blobOf ("<TRELM presetName=\"Kept\"><PARAM id=\"aOutput\" value=\"3\"/></TRELM>");
    r.p->setStateInformation (good.getData(), (int) good.getSize());
    // aOutput's stored value 3 comes back as 0.65 normalised.
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (param (*r.p, "aOutput").getValue() - 0.65f) < 1.0e-6f; }));
    const float kept = param (*r.p, "aOutput").getValue();

    for (const auto& [name, text] : trelm::test::hostileStates())
    {
        SCOPED_TRACE (name);
        const auto hostile = hostBlobOf (trelm::test::stateBlobOf (text));
        r.p->setStateInformation (hostile.getData(), (int) hostile.getSize());
        // Pumping and processing give an asynchronous restore the chance to land before the
        // checks.
        pump (10);
        r.block();
        EXPECT_EQ (param (*r.p, "aOutput").getValue(), kept);
        const auto xml = pluginXmlOf (stateOf (*r.p));
        ASSERT_NE (xml, nullptr);
        // Neither the value nor the preset name may change when a hostile state is set.
        EXPECT_EQ (xml->getStringAttribute ("presetName"), "Kept");
    }
}

// Through the built VST3: each state restores, and what the plug-in saves then restores as well.
TEST (Vst3Platform, LaterAndLargeStatesRestoreAndTheirSavesToo)
{
    for (const auto& [name, text] : trelm::test::restorableStates())
    {
        SCOPED_TRACE (name);
        auto p = load();
        ASSERT_NE (p, nullptr);
        const auto state = hostBlobOf (trelm::test::stateBlobOf (text));
        p->setStateInformation (state.getData(), (int) state.getSize());
        // Every restorable state is expected to set aOutput to 0.75 normalised.
        const auto restored = [] (juce::AudioPluginInstance& i) { return std::abs (param (i, "aOutput").getValue() - 0.75f) < 1.0e-6f; };
        ASSERT_TRUE (pumpUntil ([&] { return restored (*p); }));
        const auto saved = stateOf (*p);
        const auto xml = pluginXmlOf (saved);
        ASSERT_NE (xml, nullptr);
        // The saved XML, written on one line, stays within 1 MiB (1 << 20 bytes).
        EXPECT_LE (xml->toString (juce::XmlElement::TextFormat().singleLine()).getNumBytesAsUTF8(), (size_t) (1 << 20));

        auto fresh = load();
        ASSERT_NE (fresh, nullptr);
        fresh->setStateInformation (saved.getData(), (int) saved.getSize());
        ASSERT_TRUE (pumpUntil ([&] { return restored (*fresh); }));
        // A second round trip yields the same XML as the first save.
        EXPECT_EQ (pluginXmlOf (stateOf (*fresh))->toString(), xml->toString());
    }
}
