// The built .clap loaded through the project's own CLAP host, the way a CLAP host sees it.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/host/HostTestKit.h"
#include "tests/unit/LocalHttpServer.h"
#include "tools/hostkit/ClapHost.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

using trelm::hostkit::ClapHost;

namespace
{
// A macro, so the path of the built bundle comes from the build and not from this file.
const char* const clapPath = TRELM_CLAP_PATH;
const char* const pluginId = "com.orvudsp.trelm";

class ClapTest : public ::testing::Test
{
protected:
    // Every ClapTest starts with the module loaded and one instance created. byName indexes the
    // parameter list by display name for param and value. A duplicate name would keep only the
    // last entry.
    void SetUp() override
    {
        ASSERT_TRUE (host.load (clapPath)) << host.lastError();
        ASSERT_TRUE (host.createPlugin (pluginId)) << host.lastError();
        for (const auto& p : host.params())
            byName[p.name] = p;
    }

    // A missing name records a non-fatal failure but returns a static default ParamInfo, so the
    // test goes on with its id instead of dereferencing end().
    const ClapHost::ParamInfo& param (const std::string& name)
    {
        static const ClapHost::ParamInfo none;
        const auto it = byName.find (name);
        EXPECT_NE (it, byName.end()) << name;
        return it != byName.end() ? it->second : none;
    }

    // NAN when the host gets no value back, so every comparison with it fails.
    double value (const std::string& name) { return host.paramValue (param (name).id).value_or (NAN); }

    ClapHost host;
    std::map<std::string, ClapHost::ParamInfo> byName;
};

// A stereo test signal: a -6 dBFS sine on the left, a quieter one of another pitch on the right.
struct Signal
{
    // All four buffers are sized to frames. The inputs are filled only here, with offset added to
    // the sample index.
    explicit Signal (uint32_t frames) : left (frames), right (frames), outLeft (frames), outRight (frames)
    {
        for (uint32_t i = 0; i < frames; ++i)
        {
            left[i] = 0.5f * std::sin (2.0f * 3.14159265f * 440.0f * (float) (i + offset) / 48000.0f);
            right[i] = 0.25f * std::sin (2.0f * 3.14159265f * 660.0f * (float) (i + offset) / 48000.0f);
        }
    }

    // One process call covers the whole buffer, two channels in and two out. The input pointers
    // are passed a second time in the trailing arguments.
    bool run (ClapHost& host)
    {
        const float* in[] = { left.data(), right.data() };
        float* out[] = { outLeft.data(), outRight.data() };
        return host.process (in, 2, out, 2, (uint32_t) left.size(), in, 2);
    }

    bool allFinite() const
    {
        for (size_t i = 0; i < outLeft.size(); ++i)
            if (! std::isfinite (outLeft[i]) || ! std::isfinite (outRight[i]))
                return false;
        return true;
    }

    // RMS over both output channels together: the sum of squares is divided by 2 × frames.
    double rms() const
    {
        double sum = 0.0;
        for (size_t i = 0; i < outLeft.size(); ++i)
            sum += (double) outLeft[i] * outLeft[i] + (double) outRight[i] * outRight[i];
        return std::sqrt (sum / (2.0 * (double) outLeft.size()));
    }

    uint32_t offset = 0;
    std::vector<float> left, right, outLeft, outRight;
};
} // namespace

//==============================================================================
TEST (ClapModule, EntryDeclaresClap127AndOneFactory)
{
    ClapHost host;
    ASSERT_TRUE (host.load (clapPath)) << host.lastError();

    // The entry must declare CLAP 1.2.7. An unknown factory id must give null, and index 1 must
    // give null because the module holds a single plug-in.
    const auto& v = host.pluginEntry()->clap_version;
    EXPECT_EQ (v.major, 1u);
    EXPECT_EQ (v.minor, 2u);
    EXPECT_EQ (v.revision, 7u);

    EXPECT_EQ (host.pluginEntry()->get_factory ("clap.no-such-factory"), nullptr);
    EXPECT_EQ (host.pluginCount(), 1u);
    EXPECT_EQ (host.descriptor (1), nullptr);
}

TEST (ClapModule, DescriptorNamesTheProduct)
{
    ClapHost host;
    ASSERT_TRUE (host.load (clapPath)) << host.lastError();
    const auto* d = host.descriptor (0);
    ASSERT_NE (d, nullptr);

    EXPECT_GE (d->clap_version.major, 1u);
    EXPECT_STREQ (d->id, pluginId);
    EXPECT_STREQ (d->name, "TRELM LIMITER");
    EXPECT_STREQ (d->vendor, "Orvu DSP");
    EXPECT_STREQ (d->version, "1.0.1");
    // Empty, not missing: some hosts read these without checking for null.
    ASSERT_NE (d->url, nullptr);
    ASSERT_NE (d->manual_url, nullptr);
    ASSERT_NE (d->support_url, nullptr);
    ASSERT_NE (d->description, nullptr);
    // The three link strings must be empty strings, while description only has to be non-null.
    EXPECT_STREQ (d->url, "");
    EXPECT_STREQ (d->manual_url, "");
    EXPECT_STREQ (d->support_url, "");

    std::vector<std::string> features;
    // features is a null-terminated array of C strings, and the list must match in this order.
    for (auto* f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "compressor", "limiter", "stereo" }));
}

TEST (ClapModule, FactoryRefusesAnUnknownIdAndAnIncompatibleHost)
{
    ClapHost host;
    ASSERT_TRUE (host.load (clapPath)) << host.lastError();
    EXPECT_FALSE (host.createPlugin ("com.orvudsp.other"));

    const auto* factory = static_cast<const clap_plugin_factory_t*> (
        host.pluginEntry()->get_factory (clapPluginFactoryId));
    ASSERT_NE (factory, nullptr);
    // A zero-initialised host struct claiming CLAP 0.9.0. The factory must refuse it by returning
    // null instead of creating an instance.
    clap_host_t oldHost {};
    oldHost.clap_version = { 0, 9, 0 };
    EXPECT_EQ (factory->create_plugin (factory, &oldHost, pluginId), nullptr);
}

//==============================================================================
TEST_F (ClapTest, ThirtyFourParametersInHostOrder)
{
    // The order of this list is the order in which the host receives the parameters.
    const char* const names[] = {
        "1 Input Gain High", "1 Input", "1 Output", "1 THD", "1 Mode", "1 Attack", "1 Release", "1 SC HPF", "1 Mix",
        "1 SC Bell", "1 SC LPF", "2 Input Gain High", "2 Input", "2 Output", "2 THD", "2 Mode", "2 Attack",
        "2 Release", "2 SC HPF", "2 Mix", "2 SC Bell", "2 SC LPF", "Stereo", "Delta", "Drive Lock", "Meter",
        "Ceiling", "External Sidechain", "SC Listen", "Release Sync", "Oversampling", "Offline Render 4x", "Bypass",
        "Analog Tolerance",
    };
    const auto params = host.params();
    ASSERT_EQ (params.size(), 34u);
    for (size_t i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (params[i].name, names[i]);
        EXPECT_NE (params[i].id, clapInvalidId);
        // Each parameter must be automatable, and its default must lie inside its range.
        EXPECT_TRUE ((params[i].flags & CLAP_PARAM_IS_AUTOMATABLE) != 0);
        EXPECT_LE (params[i].minValue, params[i].defaultValue);
        EXPECT_LE (params[i].defaultValue, params[i].maxValue);
    }
}

TEST_F (ClapTest, ParameterIdsAreUniqueAndStable)
{
    // 34 distinct ids in the set prove that no two parameters share an id.
    std::set<clap_id> ids;
    for (const auto& p : host.params())
        ids.insert (p.id);
    EXPECT_EQ (ids.size(), 34u);

    // Saved automation refers to these numbers: they must never change between versions.
    EXPECT_EQ (param ("1 Input Gain High").id, 0x4e97f96fu);
    EXPECT_EQ (param ("1 Input").id, 0xf0124f00u);
    EXPECT_EQ (param ("2 Release").id, 0xe9d8de7eu);
    EXPECT_EQ (param ("Stereo").id, 0xcc87a64du);
    EXPECT_EQ (param ("Bypass").id, 0x5dcb1cadu);
    EXPECT_EQ (param ("Analog Tolerance").id, 0xab12f528u);

    // Lookup by the parameter's string identifier instead of its numeric id.
    const auto byId = host.findParamById ("bRelease");
    ASSERT_TRUE (byId.has_value());
    EXPECT_EQ (byId->name, "2 Release");
}

struct RangeCase
{
    const char* name;
    double minValue, maxValue, defaultValue;
    bool stepped;
};

TEST_F (ClapTest, RangesDefaultsAndStepsArePlainValues)
{
    // The values are plain, not normalised to 0..1: "1 Input" runs over steps 1 to 21 with default
    // 13, and "2 Mix" over 0 to 100. value checks that a fresh instance actually holds each
    // default.
    const RangeCase cases[] = {
        { "1 Input Gain High", 0, 1, 0, true }, { "1 Input", 1, 21, 13, true },   { "2 Output", -10, 10, 0, false },
        { "1 Mode", 0, 3, 3, true },             { "2 Attack", 1, 11, 2, true },   { "1 Release", 1, 21, 9, true },
        { "1 SC HPF", 0, 7, 0, true },           { "2 Mix", 0, 100, 100, false },  { "1 SC Bell", 0, 4, 0, true },
        { "2 SC LPF", 0, 3, 0, true },           { "Stereo", 0, 3, 0, true },      { "Meter", 0, 2, 0, true },
        { "Release Sync", 0, 6, 0, true },       { "Oversampling", 0, 2, 1, true }, { "Offline Render 4x", 0, 1, 1, true },
        { "Bypass", 0, 1, 0, true },             { "Analog Tolerance", 0, 1, 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& p = param (c.name);
        EXPECT_DOUBLE_EQ (p.minValue, c.minValue);
        EXPECT_DOUBLE_EQ (p.maxValue, c.maxValue);
        EXPECT_DOUBLE_EQ (p.defaultValue, c.defaultValue);
        EXPECT_DOUBLE_EQ (value (c.name), c.defaultValue);
        EXPECT_EQ ((p.flags & CLAP_PARAM_IS_STEPPED) != 0, c.stepped);
    }
}

TEST_F (ClapTest, OnlyBypassIsTheHostBypass)
{
    // The bypass flag must be set on "Bypass" and clear on each of the other 33.
    for (const auto& p : host.params())
    {
        SCOPED_TRACE (p.name);
        EXPECT_EQ ((p.flags & CLAP_PARAM_IS_BYPASS) != 0, p.name == "Bypass");
    }
    EXPECT_TRUE ((param ("Stereo").flags & CLAP_PARAM_IS_ENUM) != 0);
}

//==============================================================================
struct TextCase
{
    const char* name;
    double value;
    const char* text;
};

// Joins the ClapTest fixture with a TextCase parameter, so each case runs on a freshly created
// instance.
class ClapValueText : public ClapTest, public ::testing::WithParamInterface<TextCase>
{
};

TEST_P (ClapValueText, ValueToText)
{
    const auto& c = GetParam();
    // value_or turns a refused conversion into text that matches no case, so the failure shows in
    // the comparison.
    EXPECT_EQ (host.valueToText (param (c.name).id, c.value).value_or ("<none>"), c.text);
}

// The Input cases agree with 2 dB per step around step 13: 14 gives +2 dB, 21 gives +16 dB and 1
// gives -24 dB. Release 18 shows seconds with two decimals.
INSTANTIATE_TEST_SUITE_P (
    Texts, ClapValueText,
    ::testing::Values (TextCase { "1 Input", 1, "1 (-24 dB)" }, TextCase { "1 Input", 13, "13 (0 dB)" },
                       TextCase { "1 Input", 14, "14 (+2 dB)" }, TextCase { "2 Input", 21, "21 (+16 dB)" },
                       TextCase { "1 Attack", 1, "1 (5 ms in Limit)" }, TextCase { "2 Attack", 11, "11 (100 ms in Limit)" },
                       TextCase { "1 Release", 9, "9 (200 ms in Limit)" }, TextCase { "1 Release", 18, "18 (1.00 s in Limit)" },
                       TextCase { "2 Release", 21, "21 (2.00 s in Limit)" }, TextCase { "1 Output", 2.5, "+2.5" },
                       TextCase { "1 Output", 0, "0.0" }, TextCase { "2 Output", -3, "-3.0" },
                       TextCase { "1 Mix", 100, "100" }, TextCase { "2 Mix", 37.5, "37.5" },
                       TextCase { "1 Mode", 0, "Gentle" }, TextCase { "2 Mode", 3, "Limit" },
                       TextCase { "Stereo", 2, "M/S" }, TextCase { "Release Sync", 6, "1 Bar" },
                       TextCase { "Oversampling", 2, "4x" },
                       // Stepped values from the host are truncated, as CLAP defines them.
                       TextCase { "1 Input", 14.9, "14 (+2 dB)" },
                       // Out of range is clamped rather than refused.
                       TextCase { "1 Input", 40, "21 (+16 dB)" }));

class ClapTextValue : public ClapTest, public ::testing::WithParamInterface<TextCase>
{
};

TEST_P (ClapTextValue, TextToValue)
{
    const auto& c = GetParam();
    // Text parses back to a plain value. The cases cover full display text, bare numbers and enum
    // names.
    const auto v = host.textToValue (param (c.name).id, c.text);
    ASSERT_TRUE (v.has_value());
    EXPECT_NEAR (*v, c.value, 1e-4);
}

// In these cases a leading number is taken as the value even when "dB" follows ("+4 dB" gives 4),
// and text with no number gives 1, the bottom of that range.
INSTANTIATE_TEST_SUITE_P (
    Texts, ClapTextValue,
    ::testing::Values (TextCase { "1 Input", 14, "14 (+2 dB)" }, TextCase { "2 Input", 4, "+4 dB" },
                       TextCase { "1 Input", 1, "loud" }, TextCase { "1 Release", 18, "18 (1.00 s in Limit)" },
                       TextCase { "1 Output", 2.5, "+2.5" }, TextCase { "2 Output", -3, "-3.0" },
                       TextCase { "2 Mix", 37.5, "37.5" }, TextCase { "1 Mode", 1, "Comp 1" },
                       TextCase { "Stereo", 3, "Series" }));

TEST_F (ClapTest, EveryValueSurvivesTextAndBack)
{
    // A host that shows a value and lets the user type it back in must land on the same value.
    for (const auto& p : host.params())
    {
        SCOPED_TRACE (p.name);
        std::vector<double> values;
        // Stepped parameters try every whole value from min to max. Continuous ones try min,
        // default, max and the 30 % point, which is -4 for "2 Output" over -10..10.
        if ((p.flags & CLAP_PARAM_IS_STEPPED) != 0)
            for (double v = p.minValue; v <= p.maxValue; v += 1.0)
                values.push_back (v);
        else
            values = { p.minValue, p.defaultValue, p.maxValue, p.minValue + 0.3 * (p.maxValue - p.minValue) };

        for (const double v : values)
        {
            const auto text = host.valueToText (p.id, v);
            ASSERT_TRUE (text.has_value());
            EXPECT_FALSE (text->empty());
            const auto back = host.textToValue (p.id, *text);
            ASSERT_TRUE (back.has_value()) << *text;
            // 1e-4 absorbs the rounding of display text such as "37.5" or "+2.5".
            EXPECT_NEAR (*back, v, 1e-4) << *text;
        }
    }
}

TEST_F (ClapTest, TextIsCutToTheHostsBuffer)
{
    const auto* ext = static_cast<const clap_plugin_params_t*> (host.pluginExtension (clapExtParams));
    ASSERT_NE (ext, nullptr);
    // Six bytes pre-filled with 'x', so a missing terminator would show up in the string compare.
    char text[6];
    std::memset (text, 'x', sizeof (text));
    ASSERT_TRUE (ext->value_to_text (host.plugin(), param ("1 Release").id, 18, text, sizeof (text)));
    // Five characters of "18 (1.00 s in Limit)" plus the terminator fill the six bytes, and the
    // call still reports success.
    EXPECT_STREQ (text, "18 (1");
    // An unknown id and a NaN value are both refused outright.
    EXPECT_FALSE (ext->value_to_text (host.plugin(), 12345, 0, text, sizeof (text)));
    EXPECT_FALSE (ext->value_to_text (host.plugin(), param ("1 Output").id, NAN, text, sizeof (text)));
}

//==============================================================================
TEST_F (ClapTest, PortsAreStereoWithAStereoSidechain)
{
    // true asks for the input ports, false for the output ports.
    const auto ins = host.audioPorts (true);
    const auto outs = host.audioPorts (false);
    ASSERT_EQ (ins.size(), 2u);
    ASSERT_EQ (outs.size(), 1u);

    EXPECT_EQ (ins[0].name, "Input");
    EXPECT_EQ (ins[0].channels, 2u);
    EXPECT_EQ (ins[0].type, "stereo");
    // The main input and the output carry the main flag; the sidechain must not.
    EXPECT_NE (ins[0].flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
    EXPECT_EQ (ins[1].name, "Sidechain");
    EXPECT_EQ (ins[1].channels, 2u);
    EXPECT_EQ (ins[1].flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
    EXPECT_EQ (outs[0].name, "Output");
    EXPECT_EQ (outs[0].channels, 2u);
    EXPECT_NE (outs[0].flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
}

TEST_F (ClapTest, MonoLayoutsCanBeChosen)
{
    ASSERT_TRUE (host.selectPortConfig (1)); // mono
    EXPECT_EQ (host.audioPorts (true)[0].channels, 1u);
    EXPECT_EQ (host.audioPorts (false)[0].channels, 1u);

    ASSERT_TRUE (host.selectPortConfig (2)); // mono in, stereo out
    EXPECT_EQ (host.audioPorts (true)[0].channels, 1u);
    EXPECT_EQ (host.audioPorts (false)[0].channels, 2u);

    // Mono in, stereo out: the right channel carries the left input (bypassed, so the engine's
    // per-channel differences stay out of it).
    host.setParam (param ("Bypass").id, 1.0);
    // flushParams applies bypass before activation, so it holds from the very first block.
    ASSERT_TRUE (host.flushParams());
    ASSERT_TRUE (host.activate (48000.0, 256));
    std::vector<float> in (256), outL (256), outR (256);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.25f * std::sin (0.05f * (float) i);
    const float* ins[] = { in.data() };
    float* outs[] = { outL.data(), outR.data() };
    // Twenty blocks of 256; afterwards the two channels must match sample for sample.
    for (int block = 0; block < 20; ++block)
        ASSERT_TRUE (host.process (ins, 1, outs, 2, 256));
    EXPECT_EQ (outL, outR);
    host.deactivate();

    // Port configurations are chosen by index, and 99 lies past the list and is refused.
    EXPECT_FALSE (host.selectPortConfig (99));
}

TEST_F (ClapTest, OneMidiInputPortAndNoOutput)
{
    const auto* ext = static_cast<const clap_plugin_note_ports_t*> (host.pluginExtension (clapExtNotePorts));
    ASSERT_NE (ext, nullptr);
    EXPECT_EQ (ext->count (host.plugin(), true), 1u);
    EXPECT_EQ (ext->count (host.plugin(), false), 0u);
    clap_note_port_info_t info {};
    ASSERT_TRUE (ext->get (host.plugin(), 0, true, &info));
    // The single input note port must accept the MIDI dialect.
    EXPECT_NE (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI, 0u);
}

//==============================================================================
TEST_F (ClapTest, StateRoundTripsIntoAFreshInstance)
{
    // Covers stepped, negative continuous, fractional, enum and bypass values, and the last
    // parameter in host order.
    const std::pair<const char*, double> changes[] = {
        { "1 Input", 17 }, { "2 Output", -4.5 }, { "1 Mode", 1 }, { "2 Release", 18 },
        { "1 Mix", 37.5 }, { "Stereo", 2 },      { "Bypass", 1 }, { "Analog Tolerance", 0 },
    };
    for (const auto& [name, v] : changes)
        host.setParam (param (name).id, v);
    // Values are read back only after the flush delivers the changes.
    ASSERT_TRUE (host.flushParams());
    for (const auto& [name, v] : changes)
        EXPECT_DOUBLE_EQ (value (name), v) << name;

    // Odd-sized pieces: the plug-in must cope with streams that move less than it asks for.
    host.setStreamChunkLimit (7);
    std::vector<uint8_t> blob;
    ASSERT_TRUE (host.saveState (blob));
    ASSERT_FALSE (blob.empty());

    // The processor's own blob, unchanged: the framework's binary XML of the tree "TRELM".
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.data(), (int) blob.size());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("TRELM"));

    host.destroyPlugin();
    ASSERT_TRUE (host.createPlugin (pluginId));
    // A fresh instance must start at the default 13, so the load below is seen to change the
    // value.
    EXPECT_DOUBLE_EQ (value ("1 Input"), 13.0);
    ASSERT_TRUE (host.loadState (blob));
    for (const auto& [name, v] : changes)
        EXPECT_DOUBLE_EQ (value (name), v) << name;

    // Loading is not an edit: nothing is echoed or rescanned; the host that loaded reads the values.
    EXPECT_EQ (host.requests().paramsRescan.load(), 0);
    EXPECT_EQ (host.requests().paramsFlush.load(), 0);

    std::vector<uint8_t> again;
    ASSERT_TRUE (host.saveState (again));
    // Saving the loaded state must reproduce the exact bytes.
    EXPECT_EQ (again, blob);
}

TEST_F (ClapTest, EmptyOrBrokenStateLeavesTheParametersAlone)
{
    // An empty blob must fail. The junk load's result is not checked, only that the defaults 13
    // and 1 survive it.
    EXPECT_FALSE (host.loadState ({}));
    const std::vector<uint8_t> junk (300, 0x5a);
    host.loadState (junk);
    EXPECT_DOUBLE_EQ (value ("1 Input"), 13.0);
    EXPECT_DOUBLE_EQ (value ("Oversampling"), 1.0);
}

//==============================================================================
// A stream longer than any state the plug-in writes is refused once it passes that size; the host's
// time and memory are not spent reading 84 MB to its end.
TEST_F (ClapTest, AnOversizedStateStreamIsReadOnlyUpToTheLimit)
{
    const auto before = value ("1 Input");
    {
        // 84 MiB, that is 88080384 bytes, offered in whatever sizes the plug-in asks for.
        const uint64_t length = uint64_t (84) << 20;
        uint64_t handedOut = 0;
        const bool loaded = host.loadStateFrom ([&] (void* buffer, uint64_t size) -> int64_t {
            // Each read hands out up to size bytes of spaces, with the first 8 bytes of the whole
            // stream replaced by the header, and counts what it handed out.
            const auto n = std::min<uint64_t> (size, length - handedOut);
            auto* bytes = static_cast<uint8_t*> (buffer);
            std::memset (bytes, ' ', (size_t) n);
            for (uint64_t i = 0; i < n && handedOut + i < 8; ++i) // the blob's header: magic, then a length of 1 MB
                bytes[i] = (uint8_t) ("VC2!\x00\x00\x10\x00"[handedOut + i]);
            handedOut += n;
            return (int64_t) n;
        });
        EXPECT_FALSE (loaded);
        // 2 << 20 is 2 MiB, a small part of the 84 MiB on offer.
        EXPECT_LE (handedOut, (uint64_t) (2 << 20)) << "the stream was read far past any state's size";
    }
    // Exact equality: a refused load must leave the value untouched.
    EXPECT_EQ (value ("1 Input"), before);
}

TEST_F (ClapTest, ProcessesBlocksAt48kWithFiniteOutput)
{
    ASSERT_TRUE (host.activate (48000.0, 512));
    // Activation reports a latency change once when the latency is nonzero and not at all when it
    // is 0.
    EXPECT_EQ (host.requests().latencyChanged.load(), host.latency() > 0 ? 1 : 0);
    EXPECT_EQ (host.tail(), 0u);

    Signal s (512);
    // 120 BPM, transport playing.
    host.setTransport (120.0, true);
    double loudest = 0.0;
    for (int block = 0; block < 200; ++block)
    {
        s.offset = (uint32_t) block * 512;
        if (block == 10)
            host.sendMidi (0xb0, 20, 64, 100); // a controller, as MIDI learn would receive it
        ASSERT_TRUE (s.run (host)) << block;
        ASSERT_TRUE (s.allFinite()) << block;
        // Loudest block RMS. The 0.01 bound sits far below the input's level, so this only shows
        // that sound passes.
        loudest = std::max (loudest, s.rms());
    }
    EXPECT_GT (loudest, 0.01); // audio comes through
    host.deactivate();
}

TEST_F (ClapTest, ParameterEventInAProcessCallChangesTheParameter)
{
    ASSERT_TRUE (host.activate (48000.0, 256));
    Signal s (256);
    // Both events reach the plug-in through the run below, not through flushParams.
    host.setParam (param ("1 Output").id, 2.5, 17);
    host.setParam (param ("Release Sync").id, 3.0, 100);
    ASSERT_TRUE (s.run (host));

    EXPECT_DOUBLE_EQ (value ("1 Output"), 2.5);
    EXPECT_DOUBLE_EQ (value ("Release Sync"), 3.0);
    // The host's own change does not come back to it as an output event.
    EXPECT_TRUE (host.outputEvents().empty());

    // Nonsense values are ignored or clamped, never stored as they are.
    host.setParam (param ("1 Output").id, NAN);
    host.setParam (param ("2 Mix").id, 250.0);
    ASSERT_TRUE (s.run (host));
    EXPECT_DOUBLE_EQ (value ("1 Output"), 2.5);
    EXPECT_DOUBLE_EQ (value ("2 Mix"), 100.0);
}

TEST_F (ClapTest, LatencyChangeWhileActiveAsksForARestart)
{
    // Offline 4x off and 1x oversampling has no oversampling latency; the default does.
    ASSERT_TRUE (host.activate (48000.0, 256));
    const uint32_t before = host.latency();
    // Captured so the counts below measure only what follows activation's own report.
    const int toldBefore = host.requests().latencyChanged.load();

    Signal s (256);
    host.setParam (param ("Offline Render 4x").id, 0.0);
    host.setParam (param ("Oversampling").id, 0.0);
    // The processor reports a new latency from its timer, on the plug-in's own message thread.
    trelm::test::keepTrying ([&]
    {
        const bool ran = s.run (host);
        EXPECT_TRUE (ran);
        juce::Thread::sleep (10);
        return ! ran || host.requests().restart.load() > 0;
    });
    if (before == 0)
        GTEST_SKIP() << "this build's processor reports no latency at the default settings";

    // Exactly one restart request, and latencyChanged stays unchanged while active.
    EXPECT_EQ (host.requests().restart.load(), 1);
    EXPECT_EQ (host.requests().latencyChanged.load(), toldBefore); // not while active

    host.deactivate();
    ASSERT_TRUE (host.activate (48000.0, 256));
    // After reactivation the new latency of 0 is reported, raising latencyChanged by one.
    EXPECT_EQ (host.latency(), 0u);
    EXPECT_EQ (host.requests().latencyChanged.load(), toldBefore + 1);
}

TEST_F (ClapTest, BlocksLongerThanTheProcessorsChunkStayContinuous)
{
    // With bypass on from the start the output is the input delayed by the latency, so any fault
    // in cutting a long host block into pieces shows as a mismatch.
    host.setParam (param ("Bypass").id, 1.0);
    ASSERT_TRUE (host.flushParams());
    // One host block of 20000 frames, which the plug-in must cut into pieces internally.
    constexpr uint32_t frames = 20000;
    ASSERT_TRUE (host.activate (48000.0, frames));
    const uint32_t latency = host.latency();

    std::vector<float> in (frames), outL (frames), outR (frames);
    for (uint32_t i = 0; i < frames; ++i)
        in[i] = (float) ((i * 7919u) % 2000u) / 2000.0f - 0.5f;
    const float* ins[] = { in.data(), in.data() };
    float* outs[] = { outL.data(), outR.data() };
    ASSERT_TRUE (host.process (ins, 2, outs, 2, frames));

    ASSERT_LT (latency, frames);
    // Bit-exact comparison from latency onward: bypass must be a pure delay on both channels.
    for (uint32_t i = latency; i < frames; ++i)
    {
        ASSERT_EQ (outL[i], in[i - latency]) << i;
        ASSERT_EQ (outR[i], in[i - latency]) << i;
    }
}

TEST_F (ClapTest, OfflineRenderingCanBeSwitched)
{
    // Offline mode is switched before activation and switched back only after deactivation.
    EXPECT_TRUE (host.setOffline (true));
    ASSERT_TRUE (host.activate (48000.0, 512));
    Signal s (512);
    ASSERT_TRUE (s.run (host));
    EXPECT_TRUE (s.allFinite());
    host.deactivate();
    EXPECT_TRUE (host.setOffline (false));
}

//==============================================================================
TEST (ClapLifecycle, RepeatedCreateAndDestroyInOneLoad)
{
    ClapHost host;
    ASSERT_TRUE (host.load (clapPath)) << host.lastError();
    Signal s (128);
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_TRUE (host.createPlugin (pluginId)) << host.lastError();
        ASSERT_TRUE (host.activate (44100.0, 128));
        ASSERT_TRUE (s.run (host));
        host.deactivate();
        // The same instance is reactivated at another rate without being recreated.
        ASSERT_TRUE (host.activate (96000.0, 128)); // activate again at another rate
        ASSERT_TRUE (s.run (host));
        host.destroyPlugin();
    }
}

TEST (ClapLifecycle, TwoInstancesAtOnce)
{
    ClapHost a, b;
    ASSERT_TRUE (a.load (clapPath) && b.load (clapPath));
    ASSERT_TRUE (a.createPlugin (pluginId) && b.createPlugin (pluginId));
    ASSERT_TRUE (a.activate (48000.0, 256) && b.activate (48000.0, 256));
    Signal s (256);
    ASSERT_TRUE (s.run (a) && s.run (b));
    a.unload(); // the other instance keeps the module's runtime alive
    // Instance b must still process after a's host unloads its copy of the module.
    ASSERT_TRUE (s.run (b));
    EXPECT_TRUE (s.allFinite());
}

TEST (ClapLifecycle, RepeatedLoadAndUnloadInOneProcess)
{
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        // A new ClapHost on each pass loads and unloads the module three times in one process.
        // Each load must again list 34 parameters and save state before unload.
        ClapHost host;
        ASSERT_TRUE (host.load (clapPath)) << host.lastError();
        ASSERT_TRUE (host.createPlugin (pluginId)) << host.lastError();
        ASSERT_EQ (host.params().size(), 34u);
        ASSERT_TRUE (host.activate (48000.0, 512));
        Signal s (512);
        ASSERT_TRUE (s.run (host));
        std::vector<uint8_t> blob;
        ASSERT_TRUE (host.saveState (blob));
        host.unload();
    }
}

namespace
{
using trelm::test::threadsNamed;
} // namespace

TEST (ClapLifecycle, MessageThreadShowsByNameAndEndsWithTheLastInstance)
{
    // A profiler or a host's thread list shows the thread that paints the window by name.
    ClapHost host;
    ASSERT_TRUE (host.load (clapPath)) << host.lastError();
    ASSERT_TRUE (host.createPlugin (pluginId)) << host.lastError();
    // A thread the message thread starts carries its name until it names itself: wait for that.
    EXPECT_TRUE (trelm::test::keepTrying ([] {
        juce::Thread::sleep (1);
        // Exactly one thread of that name while an instance exists.
        return threadsNamed ("TRELM messages") == 1;
    }));
    host.unload();
    // Right after unload the count must already be 0, with no waiting.
    EXPECT_EQ (threadsNamed ("TRELM messages"), 0);
}

namespace
{
using trelm::test::LocalHttpServer;

struct HostileFeed
{
    const char* name;
    LocalHttpServer::Response answer;
};

std::vector<HostileFeed> hostileFeeds()
{
    // A redirect whose Location header holds 99 × 1024 '&' characters.
    LocalHttpServer::Response longLocation;
    longLocation.status = 302;
    longLocation.headers.add ("Location: /" + juce::String::repeatedString ("&", 99 * 1024));

    LocalHttpServer::Response manyHeaders;
    manyHeaders.body = "{}";
    // 25000 headers, X-0 to X-24999, before a body of {}.
    for (int i = 0; i < 25000; ++i)
        manyHeaders.headers.add ("X-" + juce::String (i) + ": 1");

    LocalHttpServer::Response silent;
    // A server that never replies, so the check is still waiting when the module unloads.
    silent.mode = LocalHttpServer::Mode::neverAnswer;

    return { { "302 with a 99 KB Location", longLocation }, { "25 000 headers", manyHeaders }, { "no answer", silent } };
}
} // namespace

// The update check an editor starts talks to a hostile server while the host closes the editor, deletes
// the last instance and unloads the module: the check's thread, named so that it shows, ends before
// the module is gone (a thread left running there crashes the host).
TEST (ClapLifecycle, UnloadDuringAnUpdateCheckLeavesNoThreadOfTheModule)
{
    // HOME is saved so it can be put back after each feed.
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});

    for (const auto& feed : hostileFeeds())
    {
        SCOPED_TRACE (feed.name);
        LocalHttpServer server;
        server.route ("/feed", feed.answer);

        const juce::TemporaryFile home ("home");
        // The settings file under the temporary HOME points updateUrl at the local server's /feed
        // route.
        const auto settings = home.getFile().getChildFile (".config/Orvu DSP/TRELM LIMITER/settings.xml");
        ASSERT_TRUE (settings.getParentDirectory().createDirectory());
        ASSERT_TRUE (settings.replaceWithText ("<PROPERTIES><VALUE name=\"updateUrl\" val=\"" + server.url ("/feed") + "\"/></PROPERTIES>"));
        ::setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);

        {
            ClapHost host;
            ASSERT_TRUE (host.load (clapPath)) << host.lastError();
            ASSERT_TRUE (host.createPlugin (pluginId)) << host.lastError();
            const auto* gui = host.gui();
            ASSERT_NE (gui, nullptr);
            ASSERT_TRUE (gui->create (host.plugin(), "x11", false)); // the editor starts the day's check

            // Waits until the server has seen the request and the check's thread exists, so the
            // unload happens in the middle of the check.
            EXPECT_TRUE (trelm::test::keepTrying ([&] {
                juce::Thread::sleep (1);
                return server.count ("/feed") > 0 && threadsNamed ("TRELM online") == 1;
            }));
            gui->destroy (host.plugin());
            host.unload();
        }
        // The block above destroyed the host; by this point the check's thread must be gone.
        EXPECT_EQ (threadsNamed ("TRELM online"), 0);
        EXPECT_EQ (server.count ("/feed"), 1) << "no redirect followed";
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    }
}
