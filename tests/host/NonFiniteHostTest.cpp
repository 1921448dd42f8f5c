// A NaN from the host, by automation or inside a saved state, never reaches the audio of the built
// plug-ins, and a later good state sounds as it should.
#include <gtest/gtest.h>

#include "tests/host/HostTestKit.h"
#include "tools/hostkit/ClapHost.h"
#include "tools/hostkit/Vst3Loader.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

/** The plug-in's binary-XML state with the "value" of every element whose "id" is one of ids replaced
    by text. Whatever follows the XML (the VST3 wrapper's own trailer) is kept as it was. */
juce::MemoryBlock withValues (const juce::MemoryBlock& blob, const juce::StringArray& ids, const juce::String& text)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    EXPECT_NE (xml, nullptr);
    if (xml == nullptr)
        return blob;

    int replaced = 0;
    std::function<void (juce::XmlElement&)> visit = [&] (juce::XmlElement& e) {
        if (ids.contains (e.getStringAttribute ("id")) && e.hasAttribute ("value"))
        {
            e.setAttribute ("value", text);
            ++replaced;
        }
        for (auto* child : e.getChildIterator())
            visit (*child);
    };
    visit (*xml);
    EXPECT_EQ (replaced, ids.size());

    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    const auto xmlBytes = 8 + (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (blob.getData(), 4)) + 1;
    if (xmlBytes < blob.getSize())
        out.append (juce::addBytesToPointer (blob.getData(), xmlBytes), blob.getSize() - xmlBytes);
    return out;
}

/** A hosted VST3's state (the framework host's own wrapper around the component state) with values
    replaced inside the component state. */
juce::MemoryBlock vst3WithValues (const juce::MemoryBlock& hostState, const juce::StringArray& ids,
                                  const juce::String& text)
{
    const auto inner = trelm::test::componentStateOf (hostState);
    EXPECT_TRUE (inner.has_value()) << "no component state in the host state";
    if (! inner.has_value())
        return hostState;
    return trelm::test::withComponentState (hostState, withValues (*inner, ids, text)).value_or (hostState);
}

struct Vst3Render
{
    Vst3Render()
    {
        plugin = trelm::test::loadTestVst3 (512);
        if (plugin != nullptr)
            plugin->prepareToPlay (48000.0, 512);
    }

    ~Vst3Render()
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    /** Renders blocks of a -6 dBFS sine; returns the number of non-finite samples, keeps the peak. */
    int render (int blocks)
    {
        const int channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;
        int bad = 0;
        peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, 0.5f * std::sin (0.06f * (float) (position + i)));
            position += 512;
            plugin->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                {
                    const float y = buffer.getSample (c, i);
                    bad += std::isfinite (y) ? 0 : 1;
                    peak = std::max (peak, std::isfinite (y) ? std::abs (y) : 0.0f);
                }
        }
        return bad;
    }

    juce::AudioProcessorParameter* param (const char* id)
    {
        const int index = trelm::hostkit::parameterIndexForId (id);
        EXPECT_GE (index, 0) << id;
        return index >= 0 ? plugin->getParameters()[index] : nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    int64_t position = 0;
    float peak = 0.0f;
};

const juce::StringArray nanIds { "aOutput", "bOutput", "aInput", "aMix", "stereo", "os", "aRelease", "ceiling" };
} // namespace

//==============================================================================
TEST (Vst3NonFinite, NaNAutomationGivesFiniteAudioAtOnceAndIsRepairedWithinATimerTick)
{
    Vst3Render r;
    ASSERT_NE (r.plugin, nullptr);
    ASSERT_EQ (r.render (10), 0);

    for (const auto& id : nanIds)
        r.param (id.toRawUTF8())->setValueNotifyingHost (notANumber);
    EXPECT_EQ (r.render (1), 0) << "the very next block";
    EXPECT_GT (r.peak, 0.05f);

    // Where the NaN survives into the plug-in (continuous values and switches; the framework rounds
    // stepped ones itself) the plug-in's 33 ms timer puts it back to its default and tells the host.
    const auto repaired = [&] {
        for (const auto* id : { "aOutput", "bOutput", "aMix", "ceiling" })
            if (! std::isfinite (r.param (id)->getValue()))
                return false;
        return true;
    };
    EXPECT_TRUE (trelm::test::pumpUntil (repaired));
    EXPECT_FLOAT_EQ (r.param ("aOutput")->getValue(), 0.5f) << "back at its default, 0 dB";
    EXPECT_FLOAT_EQ (r.param ("aMix")->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (r.param ("ceiling")->getValue(), 0.0f);

    // Every value the plug-in holds, as its saved state shows them, is a number inside its range.
    juce::MemoryBlock state;
    r.plugin->getStateInformation (state);
    const auto xml = trelm::test::pluginXmlOf (state);
    ASSERT_NE (xml, nullptr);
    int values = 0;
    for (auto* e : xml->getChildIterator())
        if (e->hasAttribute ("value"))
        {
            ++values;
            const auto text = e->getStringAttribute ("value");
            EXPECT_TRUE (std::isfinite (text.getDoubleValue()) && text.containsAnyOf ("0123456789"))
                << e->getStringAttribute ("id") << " = " << text;
        }
    EXPECT_GE (values, 34);

    EXPECT_EQ (r.render (40), 0);
    EXPECT_GT (r.peak, 0.05f);
}

TEST (Vst3NonFinite, NaNStateThenAGoodStateRendersFiniteAudio)
{
    Vst3Render r;
    ASSERT_NE (r.plugin, nullptr);
    juce::MemoryBlock good;
    r.plugin->getStateInformation (good);
    const auto broken = vst3WithValues (good, nanIds, "nan");

    r.plugin->setStateInformation (broken.getData(), (int) broken.getSize());
    EXPECT_EQ (r.render (40), 0);
    EXPECT_GT (r.peak, 0.05f) << "the values read as their defaults: the plug-in still sounds";
    r.plugin->setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_EQ (r.render (40), 0) << "the engine is not left poisoned";
    EXPECT_GT (r.peak, 0.05f);
}

//==============================================================================
TEST (ClapNonFinite, NaNStateThenAGoodStateRendersFiniteAudio)
{
    using trelm::hostkit::ClapHost;
    ClapHost host;
    ASSERT_TRUE (host.load (TRELM_CLAP_PATH)) << host.lastError();
    ASSERT_TRUE (host.createPlugin()) << host.lastError();

    std::vector<uint8_t> good;
    ASSERT_TRUE (host.saveState (good));
    const auto changed = withValues (juce::MemoryBlock (good.data(), good.size()), nanIds, "nan");
    const std::vector<uint8_t> broken (static_cast<const uint8_t*> (changed.getData()),
                                       static_cast<const uint8_t*> (changed.getData()) + changed.getSize());

    constexpr uint32_t frames = 512;
    std::vector<float> left (frames), right (frames), outL (frames), outR (frames);
    const float* in[] = { left.data(), right.data() };
    float* out[] = { outL.data(), outR.data() };
    int64_t position = 0;
    const auto render = [&] (int blocks) {
        int bad = 0;
        for (int b = 0; b < blocks; ++b)
        {
            for (uint32_t i = 0; i < frames; ++i)
                left[i] = right[i] = 0.5f * std::sin (0.06f * (float) (position + i));
            position += frames;
            EXPECT_TRUE (host.process (in, 2, out, 2, frames));
            for (uint32_t i = 0; i < frames; ++i)
                bad += (std::isfinite (outL[i]) ? 0 : 1) + (std::isfinite (outR[i]) ? 0 : 1);
        }
        return bad;
    };

    // Loaded while the plug-in processes, as a host restoring a project during playback would.
    ASSERT_TRUE (host.activate (48000.0, frames));
    ASSERT_EQ (render (10), 0);
    host.loadState (broken);
    EXPECT_EQ (render (40), 0);
    ASSERT_TRUE (host.loadState (good));
    EXPECT_EQ (render (40), 0) << "the engine is not left poisoned";
    host.deactivate();
}
