// The built .vst3 loaded through JUCE's own VST3 hosting, as a host would see it.
#include <gtest/gtest.h>

#include "tests/host/HostTestKit.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include "tools/hostkit/Vst3Loader.h"

namespace
{
const juce::File vst3Bundle { TRELM_VST3_PATH };

// Path to the built bundle, fixed at build time; only the description test reads it directly,
// while the other tests load through the shared test kit.
std::unique_ptr<juce::AudioPluginInstance> load()
{
    return trelm::test::loadTestVst3 (512);
}

// Returns null for an index past the end of the list, so callers can assert on it before use.
juce::AudioProcessorParameter* param (juce::AudioPluginInstance& p, int index)
{
    auto params = p.getParameters();
    return index < params.size() ? params[index] : nullptr;
}

// One row per parameter: its index in host order, the name expected when up to 100 characters are
// allowed, and the text its default value shows.
struct ParamCase
{
    int index;
    const char* name;
    const char* defaultText;
};

// Host order, display names and the text of each default.
const ParamCase paramCases[] = {
    { 0, "1 Input Gain High", "Off" }, { 1, "1 Input", "13 (0 dB)" }, { 2, "1 Output", "0.0" },
    { 3, "1 THD", "Off" }, { 4, "1 Mode", "Limit" }, { 5, "1 Attack", "2 (8 ms in Limit)" },
    { 6, "1 Release", "9 (200 ms in Limit)" }, { 7, "1 SC HPF", "Out" }, { 8, "1 Mix", "100" },
    { 9, "1 SC Bell", "Off" }, { 10, "1 SC LPF", "Off" },
    { 11, "2 Input Gain High", "Off" }, { 12, "2 Input", "13 (0 dB)" }, { 13, "2 Output", "0.0" },
    { 14, "2 THD", "Off" }, { 15, "2 Mode", "Limit" }, { 16, "2 Attack", "2 (8 ms in Limit)" },
    { 17, "2 Release", "9 (200 ms in Limit)" }, { 18, "2 SC HPF", "Out" }, { 19, "2 Mix", "100" },
    { 20, "2 SC Bell", "Off" }, { 21, "2 SC LPF", "Off" },
    { 22, "Stereo", "Link" }, { 23, "Delta", "Off" }, { 24, "Drive Lock", "Off" }, { 25, "Meter", "GR" },
    { 26, "Ceiling", "Off" }, { 27, "External Sidechain", "Off" }, { 28, "SC Listen", "Off" },
    { 29, "Release Sync", "Off" }, { 30, "Oversampling", "2x" }, { 31, "Offline Render 4x", "On" },
    { 32, "Bypass", "Off" }, { 33, "Analog Tolerance", "On" },
};

// Stepped parameters with 21 steps span 0..1 in 20 intervals, so step n sits at (n-1)/20. For
// example, index 1 at 12/20 is step 13, which shows "13 (0 dB)".
struct TextCase
{
    int index;
    float normalised;
    const char* text;
};

// Value texts of the stepped and float parameters (steps map linearly onto 0..1).
const TextCase textCases[] = {
    { 1, 0.0f, "1 (-24 dB)" },        { 1, 12.0f / 20, "13 (0 dB)" },  { 1, 13.0f / 20, "14 (+2 dB)" },
    { 12, 1.0f, "21 (+16 dB)" },      { 5, 0.0f, "1 (5 ms in Limit)" }, { 16, 1.0f, "11 (100 ms in Limit)" },
    { 6, 8.0f / 20, "9 (200 ms in Limit)" }, { 6, 17.0f / 20, "18 (1.00 s in Limit)" },
    { 17, 1.0f, "21 (2.00 s in Limit)" }, { 2, 0.625f, "+2.5" }, { 2, 0.5f, "0.0" }, { 13, 0.35f, "-3.0" },
    { 8, 1.0f, "100" },               { 19, 0.375f, "37.5" },          { 4, 0.0f, "Gentle" },
    { 22, 1.0f, "Series" },           { 30, 1.0f, "4x" },              { 29, 4.0f / 6, "1/4" },
};
} // namespace

// Checks only the metadata reported for the bundle: name, vendor, version, format, a category
// containing "Dynamics", and that it is not an instrument.
TEST (Vst3Host, DescribesItselfAsTheProduct)
{
    const auto d = trelm::hostkit::describeVst3 (vst3Bundle);
    EXPECT_EQ (d.name, "TRELM LIMITER");
    EXPECT_EQ (d.manufacturerName, "Orvu DSP");
    EXPECT_EQ (d.version, "1.0.1");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.category.contains ("Dynamics")) << d.category;
    EXPECT_FALSE (d.isInstrument);
}

// The table covers indices 0..33, so at least 34 parameters must exist; extra ones after them are
// allowed.
TEST (Vst3Host, ExposesTheParametersInHostOrderWithTheirDefaults)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    ASSERT_GE (p->getParameters().size(), 34);

    for (const auto& c : paramCases)
    {
        SCOPED_TRACE (c.name);
        auto* prm = param (*p, c.index);
        ASSERT_NE (prm, nullptr);
        EXPECT_EQ (prm->getName (100), c.name);
        EXPECT_EQ (prm->getText (prm->getDefaultValue(), 100), c.defaultText);
        // A freshly loaded instance must already sit at every default, not only report it as text.
        EXPECT_FLOAT_EQ (prm->getValue(), prm->getDefaultValue());
    }

    // The host bypass is the plug-in's own "Bypass" parameter.
    auto* bypass = p->getBypassParameter();
    // The host's bypass must be the plug-in's own parameter, not a separate bypass added by the
    // host.
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
}

TEST (Vst3Host, ShowsValueTexts)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    for (const auto& c : textCases)
    {
        SCOPED_TRACE (juce::String (c.index) + " " + c.text);
        auto* prm = param (*p, c.index);
        ASSERT_NE (prm, nullptr);
        EXPECT_EQ (prm->getText (c.normalised, 100), c.text);
    }
}

// The text is read as a step number, not a gain. "+4 dB" gives step 4, which is (4-1)/20 = 3/20.
// "loud" has no digits and falls to step 1, which is 0. "99" is clamped to step 21, which is 20/20
// = 1.
TEST (Vst3Host, ParsesTypedStepsAsTheirLeadingInteger)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    auto* input = param (*p, 1);
    ASSERT_NE (input, nullptr);
    EXPECT_NEAR (input->getValueForText ("+4 dB"), 3.0f / 20, 1e-6);  // step 4, not a gain
    EXPECT_NEAR (input->getValueForText ("14 (+2 dB)"), 13.0f / 20, 1e-6);
    EXPECT_NEAR (input->getValueForText ("loud"), 0.0f, 1e-6);        // no digits: step 1
    EXPECT_NEAR (input->getValueForText ("99"), 1.0f, 1e-6);          // clamped to step 21
}

TEST (Vst3Host, AcceptsAndRefusesBusLayouts)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    using Set = juce::AudioChannelSet;

    struct LayoutCase
    {
        const char* what;
        Set in, out, sidechain;
        bool supported;
    };
    const LayoutCase cases[] = {
        { "stereo", Set::stereo(), Set::stereo(), Set::disabled(), true },
        { "mono", Set::mono(), Set::mono(), Set::disabled(), true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), Set::disabled(), true },
        { "stereo with stereo key", Set::stereo(), Set::stereo(), Set::stereo(), true },
        { "stereo with mono key", Set::stereo(), Set::stereo(), Set::mono(), true },
        { "stereo in, mono out", Set::stereo(), Set::mono(), Set::disabled(), false },
        { "surround", Set::create5point1(), Set::create5point1(), Set::disabled(), false },
        { "three-channel key", Set::stereo(), Set::stereo(), Set::createLCR(), false },
    };

    // Each layout below is built with exactly two input buses (main, then sidechain) and one
    // output, so the bus count is checked first to make that shape match the plug-in.
    ASSERT_EQ (p->getBusCount (true), 2) << "main input and sidechain";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.inputBuses.add (c.sidechain);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.supported);
    }
}

TEST (Vst3Host, ProcessesAudioWithoutNaN)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 512);

    // The buffer takes the larger channel count so the in-place call has room for every input,
    // sidechain included, as well as every output.
    const int channels = juce::jmax (p->getTotalNumInputChannels(), p->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        // The sine fills every channel, sidechain included, and the phase continues across blocks
        // via block * 512. Only the output channels are checked afterwards.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.5f * std::sin (0.05f * (float) (block * 512 + i)));
        p->processBlock (buffer, midi);
        for (int c = 0; c < p->getTotalNumOutputChannels(); ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
    }
    p->releaseResources();
}

TEST (Vst3Host, StateRoundTripsIntoAFreshInstance)
{
    auto p = load();
    ASSERT_NE (p, nullptr);

    // Pairs of parameter index and normalised value. For example, {1, 20/20} puts input at step
    // 21, and {19, 0.25} sets a float mix.
    const std::pair<int, float> changes[] = { { 1, 20.0f / 20 }, { 2, 0.3f }, { 4, 1.0f / 3 }, { 22, 2.0f / 3 },
                                              { 26, 1.0f }, { 30, 1.0f }, { 33, 0.0f }, { 19, 0.25f } };
    for (auto [index, value] : changes)
        param (*p, index)->setValueNotifyingHost (value);

    juce::MemoryBlock state;
    p->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (state.getData(), (int) state.getSize());

    // Every one of the 34 parameters must match in the fresh instance, not only the ones changed
    // above.
    for (int i = 0; i < 34; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_NEAR (param (*fresh, i)->getValue(), param (*p, i)->getValue(), 1e-6);
    }
    // Checks that the continuous value 0.3 comes back as written, not snapped to some grid.
    EXPECT_NEAR (param (*fresh, 2)->getValue(), 0.3f, 1e-6);
}

namespace
{
// A host's state stream of 84 MB that counts what the plug-in reads: with its size announced (the
// framework's wrapper then reads that size at once) or of unknown size (read until it ends).
class LongStateStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    // Whether the stream announces its size decides only whether queryInterface hands out
    // ISizeableStream.
    explicit LongStateStream (bool announceSize) : announces (announceSize) {}

    // IBStream and FUnknown are always answered. ISizeableStream is answered only when the size is
    // announced; otherwise the reader must treat the size as unknown and read until the end.
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *obj = static_cast<IBStream*> (this);
        else if (announces && FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
            *obj = static_cast<ISizeableStream*> (this);
        else
            return (*obj = nullptr, kNoInterface);
        return kResultOk;
    }
    // The reference count is fixed because the stream lives on the test's stack; no release by the
    // plug-in can free it.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    // n is whatever is left before length, capped at count. It can go negative after a seek past
    // the end, so every later use clamps it to zero. A read of 4096 at position 0 returns the 8
    // header bytes followed by 4088 spaces.
    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 count, Steinberg::int32* got) override
    {
        const auto n = (Steinberg::int32) std::min<Steinberg::int64> (count, length - position);
        auto* bytes = static_cast<char*> (buffer);
        std::memset (bytes, ' ', (size_t) std::max (0, n));
        for (Steinberg::int32 i = 0; i < n && position + i < 8; ++i) // the blob's header: magic, a length of 1 MB
            bytes[i] = "VC2!\x00\x00\x10\x00"[position + i];
        position += std::max (0, n);
        // handedOut counts every byte delivered, including bytes re-read after a seek back, so it
        // measures the reader's total work.
        handedOut += std::max (0, n);
        if (got != nullptr)
            *got = std::max (0, n);
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kResultFalse; }
    // Positions are not bounded. A seek from the end takes length plus the offset, and a later
    // read past length returns nothing.
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 to, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        position = mode == kIBSeekSet ? to : mode == kIBSeekCur ? position + to : length + to;
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override { return (*pos = position, Steinberg::kResultTrue); }
    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override { return (size = length, Steinberg::kResultTrue); }
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kResultFalse; }

    // 84 << 20 is 88,080,384 bytes, far more than any state this plug-in writes.
    const Steinberg::int64 length = Steinberg::int64 (84) << 20;
    Steinberg::int64 position = 0, handedOut = 0;

private:
    const bool announces;
};
} // namespace

// A stream longer than any state the plug-in writes is given up once it passes that size, whether the
// host announces its size or not: the host's time and memory are not spent reading it to its end.
TEST (Vst3Host, AnOversizedStateStreamIsReadOnlyUpToTheLimit)
{
    auto plugin = trelm::test::loadTestVst3 (512);
    ASSERT_NE (plugin, nullptr);
    // The instance's platform data is taken as the plug-in's IComponent, so setState can be handed
    // this custom stream directly.
    auto* component = static_cast<Steinberg::Vst::IComponent*> (plugin->getPlatformSpecificData());
    ASSERT_NE (component, nullptr);

    // Each mode gets a fresh stream, so position and handedOut start at zero every time.
    for (const bool announced : { true, false })
    {
        SCOPED_TRACE (announced ? "size announced" : "size unknown");
        LongStateStream stream (announced);
        // Refusing the stream is required. The byte bound of 2 << 20 is 2,097,152, about a
        // forty-second of the stream's length.
        EXPECT_NE (component->setState (&stream), Steinberg::kResultTrue);
        EXPECT_LE (stream.handedOut, Steinberg::int64 (2) << 20) << "the stream was read far past any state's size";
    }
}
