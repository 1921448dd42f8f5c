#include "core/TrelmProcessor.h"

#include "core/Parameters.h"

#include <cmath>

namespace
{
constexpr const char* globalCacheIds[] = { "stereo", "delta", "driveLock", "ceiling", "scExt", "scListen",
                                           "relSync", "os", "osOffline", "bypass", "tolerance" };

// Quarter-note beats of the "relSync" choices.
constexpr double releaseSyncBeats[] = { 0.0, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };
} // namespace

TrelmProcessor::TrelmProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      apvts (*this, &undoManager, "TRELM", trelm::createParameterLayout())
{
    // Not yet here: the online user count and the Platform (presets, A/B, undo, state blob, programs).

    for (int set = 0; set < 2; ++set)
        for (int i = 0; i < numSetParams; ++i)
            setParams[(size_t) set][(size_t) i] = apvts.getRawParameterValue (
                trelm::setParamId (set, trelm::setParamSuffixes[i]));

    for (int i = 0; i < numGlobalParams; ++i)
        globalParams[(size_t) i] = apvts.getRawParameterValue (globalCacheIds[i]);

    bypassParam = apvts.getParameter ("bypass");

    startTimer (33);
}

TrelmProcessor::~TrelmProcessor()
{
    stopTimer();
}

const juce::String TrelmProcessor::getName() const
{
    return "TRELM LIMITER";
}

juce::AudioProcessorParameter* TrelmProcessor::getBypassParameter() const
{
    return bypassParam;
}

bool TrelmProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereoSet = juce::AudioChannelSet::stereo();

    const auto out = layouts.getMainOutputChannelSet();
    if (out != mono && out != stereoSet)
        return false;

    const auto in = layouts.getMainInputChannelSet();
    if (in != out && ! (in == mono && out == stereoSet))
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto sc = layouts.getChannelSet (true, 1);
        if (! sc.isDisabled() && sc != mono && sc != stereoSet)
            return false;
    }
    return true;
}

//==============================================================================
void TrelmProcessor::prepareToPlay (double, int)
{
    // The limiter engine and the bypass crossfade arrive with the audio path; until then audio passes
    // through unchanged and the latency is 0.
    pendingLatency.store (-1);
}

void TrelmProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Pass-through until the limiter engine is wired in: only the channel fix-up for mono in, stereo out.
    midi.clear();
    const int in = getMainBusNumInputChannels();
    const int out = getMainBusNumOutputChannels();
    if (in == 1 && out == 2 && buffer.getNumChannels() > 1 && buffer.getNumSamples() > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
    else
        for (int c = in; c < out && c < buffer.getNumChannels(); ++c)
            buffer.clear (c, 0, buffer.getNumSamples());
}

void TrelmProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlock (buffer, midi);
}

void TrelmProcessor::timerCallback()
{
    const int p = pendingLatency.exchange (-1);
    if (p >= 0 && p != getLatencySamples())
        setLatencySamples (p); // tells the host
}

//==============================================================================
void TrelmProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Interim state: the parameter tree as binary XML, until the full preset-aware state arrives.
    auto state = apvts.copyState();
    state.setProperty ("editSet", editSet.load(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TrelmProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
    {
        if (xml->hasTagName (apvts.state.getType()))
        {
            auto tree = juce::ValueTree::fromXml (*xml);
            editSet.store (juce::jlimit (0, 1, (int) tree.getProperty ("editSet", 0)));
            apvts.replaceState (tree);
        }
    }
}

//==============================================================================
bool TrelmProcessor::switchOn (const std::atomic<float>* p) const noexcept
{
    return p != nullptr && p->load (std::memory_order_relaxed) > 0.5f;
}

int TrelmProcessor::choiceIndex (const std::atomic<float>* p) const noexcept
{
    // Nearest integer with halves to even (the default rounding mode).
    return p != nullptr ? (int) std::nearbyint (p->load (std::memory_order_relaxed)) : 0;
}

trelm::SetSettings TrelmProcessor::buildSetSettings (int set, double bpm) const noexcept
{
    const auto& p = setParams[(size_t) juce::jlimit (0, 1, set)];
    trelm::SetSettings s;
    s.inHigh = switchOn (p[inHigh]);
    s.input = choiceIndex (p[input]);
    s.output = p[output] != nullptr ? p[output]->load (std::memory_order_relaxed) : 0.0f;
    s.thd = switchOn (p[thd]);
    s.mode = choiceIndex (p[mode]);
    s.attack = choiceIndex (p[attack]);
    s.release = choiceIndex (p[release]);
    s.scHpf = choiceIndex (p[scHpf]);
    s.scBell = choiceIndex (p[scBell]);
    s.scLpf = choiceIndex (p[scLpf]);

    // Drive lock: the output falls by exactly the drive added at the input.
    if (switchOn (globalParams[driveLock]))
        s.output = s.output - (float) ((s.input - 13) * 2 + (s.inHigh ? 12 : 0));

    const int n = choiceIndex (globalParams[relSync]);
    if (n > 0)
    {
        const double clampedBpm = juce::jlimit (20.0, 400.0, bpm);
        s.syncedReleaseMs = (float) (releaseSyncBeats[juce::jmin (n, 6)] * 60000.0 / clampedBpm);
    }
    return s;
}

trelm::EngineSettings TrelmProcessor::buildEngineSettings (double bpm) const noexcept
{
    trelm::EngineSettings e;
    e.setA = buildSetSettings (0, bpm);
    e.setB = buildSetSettings (1, bpm);

    const int st = choiceIndex (globalParams[stereo]);
    e.link = (st == 0 || st == 3);
    e.midSide = (st == 2);
    e.series = (st == 3);

    const auto mixOf = [this] (int set) {
        const auto* p = setParams[(size_t) set][mix];
        return p != nullptr ? p->load (std::memory_order_relaxed) : 100.0f;
    };
    // In Link both stages mix with set 1's Mix.
    e.mixA = juce::jlimit (0.0f, 1.0f, mixOf (0) * 0.01f);
    e.mixB = juce::jlimit (0.0f, 1.0f, (st != 0 ? mixOf (1) : mixOf (0)) * 0.01f);

    e.delta = switchOn (globalParams[delta]);
    e.ceiling = switchOn (globalParams[ceiling]);
    e.scExt = switchOn (globalParams[scExt]);
    e.scListen = switchOn (globalParams[scListen]);
    e.tolerance = switchOn (globalParams[tolerance]);

    e.os = juce::jlimit (0, 2, choiceIndex (globalParams[os]));
    e.osOffline = switchOn (globalParams[osOffline]) ? 2 : 0;
    return e;
}
