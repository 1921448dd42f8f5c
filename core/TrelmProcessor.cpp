/*
 * Implements the plug-in's audio processor. At construction it caches raw parameter pointers with
 * their ranges; each block it turns them into engine settings, runs the engine on the main bus,
 * and crossfades towards a latency-aligned dry copy by the bypass parameter. A dry ring, written
 * in processed and bypassed blocks alike, supplies that dry copy and the delayed pass-through of
 * processBlockBypassed. Latency changes found on the audio thread are queued in pendingLatency and
 * reported from tickStep on the message thread, which also repairs bad parameter values and steps
 * LEARN. State, the audio block hook and the final fade go through the platform object.
 */
#include "core/TrelmProcessor.h"

#include "core/Parameters.h"

#include <algorithm>
#include <cmath>

namespace
{
// Entry i is cached at globalParams[i], so this order must match the indices that readGlobalParam
// is called with.
constexpr const char* globalCacheIds[] = { "stereo", "delta", "driveLock", "ceiling", "scExt", "scListen",
                                           "relSync", "os", "osOffline", "bypass", "tolerance" };

// Quarter-note beats of the "relSync" choices.
constexpr double releaseSyncBeats[] = { 0.0, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };
} // namespace

TrelmProcessor::TrelmProcessor (const trelm::ProcessorLinks& processorLinks)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      apvts (*this, &undoManager, "TRELM", trelm::createParameterLayout()),
      links (processorLinks)
{
    // A missing parameter gives default PlainLimits. Otherwise the range's ends are taken, with
    // the default as a plain value, which readPlain returns in place of a non-finite reading.
    const auto limitsOf = [this] (const juce::String& id) {
        PlainLimits l;
        if (auto* p = apvts.getParameter (id))
        {
            const auto& range = p->getNormalisableRange();
            l = { range.start, range.end, p->convertFrom0to1 (p->getDefaultValue()) };
        }
        return l;
    };

    for (int set = 0; set < 2; ++set)
        for (int i = 0; i < numSetParams; ++i)
        {
            const auto id = trelm::setParamId (set, trelm::setParamSuffixes[i]);
            setParams[(size_t) set][(size_t) i] = apvts.getRawParameterValue (id);
            setLimits[(size_t) set][(size_t) i] = limitsOf (id);
        }

    for (int i = 0; i < numGlobalParams; ++i)
    {
        globalParams[(size_t) i] = apvts.getRawParameterValue (globalCacheIds[i]);
        globalLimits[(size_t) i] = limitsOf (globalCacheIds[i]);
    }

    bypassParam = apvts.getParameter ("bypass");

    // Every ranged parameter is paired with its raw value, for repairParameters to check.
    for (auto* param : getParameters())
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (param))
            watched.push_back ({ p, apvts.getRawParameterValue (p->paramID) });

    platform.extraStateKeys = { "editSet" };
    platform.saveHook = [this] (juce::ValueTree& tree) { tree.setProperty ("editSet", editSet.load(), nullptr); };
    platform.loadHook = [this] (const juce::ValueTree& tree) {
        // Read as a number first: an integer parse of a long digit string would overflow.
        const double stored = tree.getProperty ("editSet", 0);
        // A stored value of 1 or more loads as set 1; anything else, a missing key included, loads
        // as set 0.
        editSet.store (stored >= 1.0 ? 1 : 0);
    };

    learn.readSet = [this] (int set) {
        // The Output as set, not as Drive Lock would lower it.
        return trelm::LevelLearn::SetReading { nearestInt (readSetParam (set, mode)), nearestInt (readSetParam (set, input)),
                                               isOn (readSetParam (set, inHigh)), readSetParam (set, output) };
    };
    learn.setParameter = [this] (const juce::String& id, float plain) { setParameterFromValue (id, plain); };

    platform.tickHook = [this] { return tickStep(); };
    addListener (&badValueWatch);
    platform.wakeTick(); // one tick for whatever came before anything woke it
}

TrelmProcessor::~TrelmProcessor()
{
    platform.stopTicks();
    removeListener (&badValueWatch);
}

const juce::String TrelmProcessor::getName() const
{
    return "TRELM LIMITER";
}

juce::AudioProcessorParameter* TrelmProcessor::getBypassParameter() const
{
    return bypassParam;
}

// Accepts a mono or stereo output, an input equal to the output or mono into stereo, and a
// sidechain that is disabled, mono or stereo; stereo into mono is refused.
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
void TrelmProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A block size of at least 1 gives the engine, the ring and sidechainKeep room for at least
    // one sample.
    const int maxBlock = std::max (1, maximumExpectedSamplesPerBlock);
    engine.prepare (sampleRate, maxBlock, buildEngineSettings (hostBpm), isNonRealtime());

    // The latency is reported directly here, and -1 drops any report queued from the audio thread
    // for the earlier preparation.
    const int latency = engine.getLatency();
    if (latency != getLatencySamples())
        setLatencySamples (latency); // tells the host
    reportedLatency.store (latency);
    pendingLatency.store (-1);

    const float bypassTarget = isOn (readGlobalParam (bypass)) ? 1.0f : 0.0f;
    // The ramp lasts 20 ms (960 samples at 48 kHz) and starts at the parameter's current state, so
    // preparing causes no fade.
    bypassRamp.reset ((int) std::floor (0.02 * sampleRate));
    bypassRamp.setCurrentAndTargetValue (bypassTarget);

    // The ring must hold a whole block plus the longest dry delay any oversampling choice can ask for:
    // the crossfade reads the block's own input back from it.
    const int ringLength = maxBlock + engine.getLargestLatency();
    // The ring is resized only when its shape differs, so preparing again at the same size keeps
    // the existing allocation.
    if (dryRing.getNumChannels() != 2 || dryRing.getNumSamples() != ringLength)
        dryRing.setSize (2, ringLength);
    dryRing.clear();
    dryWritePos = 0;

    sidechainKeep.setSize (2, maxBlock);
    sidechainKeep.clear();

    // Until this is set, processAudio only fixes up channels and passes the audio through.
    prepared.store (true);
    platform.wakeTick();
}

void TrelmProcessor::releaseResources()
{
}

void TrelmProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    platformAudioBlockHook (buffer, midi, false);
    midi.clear(); // the plug-in produces no MIDI
    // The platform fade runs last, on the engine's output after the dry crossfade.
    processAudio (buffer);
    platformProcessFade (buffer);
}

void TrelmProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    platformAudioBlockHook (buffer, midi, true);
    midi.clear();
    // The fix-up comes first, so that with mono in and stereo out the second channel is filled
    // before it is delayed.
    fixUpChannels (buffer);
    // The input delayed by the latency, so the latency the host knows stays true while it bypasses us.
    pushDry (buffer, std::min (buffer.getNumChannels(), std::min (getMainBusNumOutputChannels(), 2)), true);
}

void TrelmProcessor::processAudio (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    // A host may process before preparing: there is no engine to run yet.
    if (! prepared.load())
    {
        fixUpChannels (buffer);
        return;
    }

    // hostBpm keeps the last tempo the host gave whenever a block reports none.
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                hostBpm = *bpm;

    engine.configure (buildEngineSettings (hostBpm), isNonRealtime());
    // reportedLatency holds what the host was last told. A different latency is queued for the
    // tick, which calls setLatencySamples on the message thread.
    if (engine.getLatency() != reportedLatency.load (std::memory_order_relaxed))
    {
        pendingLatency.store (engine.getLatency());
        platform.wakeTickSoon(); // the tick tells the host
    }

    bypassRamp.setTargetValue (isOn (readGlobalParam (bypass)) ? 1.0f : 0.0f);

    // Blocks beyond the prepared size run in prepared-size sections, so the dry ring and the
    // engine's buffers always suffice.
    const int numChannels = std::min (buffer.getNumChannels(), std::min (getMainBusNumOutputChannels(), 2));
    const int numSamples = buffer.getNumSamples();
    const int sectionLength = engine.getMaxBlockSize();
    if (numSamples <= sectionLength)
    {
        processSection (buffer, numChannels);
        return;
    }
    // A 1000-sample block with a maximum of 512 runs as sections 0..511 and 512..999. Each section
    // refers to the host buffer's own memory, so processing writes in place.
    for (int start = 0; start < numSamples; start += sectionLength)
    {
        juce::AudioBuffer<float> section (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                          std::min (sectionLength, numSamples - start));
        processSection (section, numChannels);
    }
}

void TrelmProcessor::processSection (juce::AudioBuffer<float>& section, int numChannels)
{
    juce::AudioBuffer<float> key;
    const bool hasKey = sidechainView (section, key); // before the fix-up, which may overwrite it
    fixUpChannels (section);

    // w0 is the ring position where this section's input starts; crossfadeToDry counts back from
    // it.
    const int w0 = dryWritePos;
    pushDry (section, numChannels, false);

    // LEARN measures the input before the engine runs and the output after it, on the same
    // samples.
    learnMeasure (section, numChannels, section.getNumSamples(), true);
    if (numChannels > 0)
        engine.process (section, numChannels, hasKey ? &key : nullptr);
    learnMeasure (section, numChannels, section.getNumSamples(), false);

    crossfadeToDry (section, numChannels, w0);
}

bool TrelmProcessor::sidechainView (juce::AudioBuffer<float>& section, juce::AudioBuffer<float>& view)
{
    const auto* bus = getBus (true, 1);
    if (bus == nullptr || ! bus->isEnabled() || bus->getNumberOfChannels() < 1)
        return false;

    // The sidechain's channels follow the main input's channels in the buffer.
    const int first = getMainBusNumInputChannels();
    // With a mono main input, a stereo sidechain and 3 buffer channels: first = 1 and count =
    // min(2, 2, 2) = 2.
    const int count = std::min ({ bus->getNumberOfChannels(), section.getNumChannels() - first, 2 });
    const int numSamples = section.getNumSamples();
    if (count < 1)
        return false;

    // With a mono input and a stereo output the key's first channel is also the second output channel,
    // which the fix-up fills with the input: the engine keys from the host's sidechain, kept aside.
    if (first < getMainBusNumOutputChannels())
    {
        for (int c = 0; c < count; ++c)
            sidechainKeep.copyFrom (c, 0, section, first + c, 0, numSamples);
        view.setDataToReferTo (sidechainKeep.getArrayOfWritePointers(), count, 0, numSamples);
    }
    else
    {
        view.setDataToReferTo (section.getArrayOfWritePointers() + first, count, 0, numSamples);
    }
    return true;
}

void TrelmProcessor::fixUpChannels (juce::AudioBuffer<float>& buffer)
{
    const int in = getMainBusNumInputChannels();
    const int out = getMainBusNumOutputChannels();
    const int numSamples = buffer.getNumSamples();

    if (in == 1 && out == 2)
    {
        // The host fills only channel 0, so channel 1 gets a copy; the copy is skipped when the
        // buffer is flagged as cleared.
        if (numSamples > 0 && buffer.getNumChannels() > 1 && ! buffer.hasBeenCleared())
            buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
        return;
    }
    // Otherwise every output channel beyond the input's is cleared.
    for (int c = in; c < out && c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);
}

int TrelmProcessor::dryDelay() const noexcept
{
    // Held within the ring's positions; with an empty ring this gives 0.
    return juce::jlimit (0, std::max (0, dryRing.getNumSamples() - 1), engine.getLatency());
}

void TrelmProcessor::pushDry (juce::AudioBuffer<float>& buffer, int numChannels, bool passThrough)
{
    const int ringLength = dryRing.getNumSamples();
    if (ringLength <= 0)
        return;

    const int numSamples = buffer.getNumSamples();
    const int delay = dryDelay();
    numChannels = std::min ({ numChannels, buffer.getNumChannels(), dryRing.getNumChannels() });

    for (int c = 0; c < numChannels; ++c)
    {
        float* ring = dryRing.getWritePointer (c);
        // Without passThrough, x is only read, and the cast merely lets one pointer type serve
        // both cases.
        float* x = passThrough ? buffer.getWritePointer (c) : const_cast<float*> (buffer.getReadPointer (c));
        int p = dryWritePos;
        for (int j = 0; j < numSamples; ++j)
        {
            ring[p] = x[j];
            if (passThrough)
                x[j] = ring[p >= delay ? p - delay : p + ringLength - delay]; // after the write: 0 passes through
            p = p + 1 == ringLength ? 0 : p + 1;
        }
    }
    // The 64-bit sum cannot overflow before the modulo.
    dryWritePos = (int) ((dryWritePos + (int64_t) numSamples) % ringLength);
}

void TrelmProcessor::crossfadeToDry (juce::AudioBuffer<float>& buffer, int numChannels, int firstWritePos)
{
    // While the bypass ramp rests at 0 the output is fully processed, and nothing is mixed in.
    if (! bypassRamp.isSmoothing() && bypassRamp.getCurrentValue() <= 0.0f)
        return;

    const int ringLength = dryRing.getNumSamples();
    if (ringLength <= 0)
        return;

    numChannels = std::min ({ numChannels, buffer.getNumChannels(), dryRing.getNumChannels() });
    const int numSamples = buffer.getNumSamples();
    // The block's input delayed by exactly the engine's latency, aligned with the processed signal.
    int idx = (2 * ringLength - dryDelay() + firstWritePos) % ringLength;
    float* const* out = buffer.getArrayOfWritePointers();
    const float* const* ring = dryRing.getArrayOfReadPointers();
    for (int j = 0; j < numSamples; ++j)
    {
        const float g = bypassRamp.getNextValue();
        for (int c = 0; c < numChannels; ++c)
        {
            const float dry = ring[c][idx];
            // At g = 1 the dry sample is copied exactly rather than through out + (dry - out); in
            // between the mix is linear.
            out[c][j] = g >= 1.0f ? dry : out[c][j] + (dry - out[c][j]) * g;
        }
        idx = idx + 1 == ringLength ? 0 : idx + 1;
    }
}

trelm::SharedTick::Need TrelmProcessor::tickStep()
{
    // The exchange takes a queued latency once. A newer one queued afterwards stays for the next
    // tick, which wakeTickSoon brings.
    const int p = pendingLatency.exchange (-1);
    if (p >= 0)
    {
        if (p != getLatencySamples())
            setLatencySamples (p); // tells the host
        reportedLatency.store (p);
    }

    repairParameters();
    learn.step();
    // Only LEARN runs by the clock. What the audio thread and the host leave (a new latency,
    // controller values, a host's change, a bad value) wakes the tick as it comes, so blocks that
    // change nothing let it sleep.
    using Need = trelm::SharedTick::Need;
    return learn.state() != trelm::LevelLearn::idle ? Need::work : Need::nothing;
}

void TrelmProcessor::BadValueWatch::audioProcessorParameterChanged (juce::AudioProcessor*, int, float value)
{
    // Possibly the audio thread (the VST3 wrapper sets a block's values there): no lock, no allocation.
    if (! (std::isfinite (value) && value >= 0.0f && value <= 1.0f))
        processor.platform.wakeTickSoon();
}

void TrelmProcessor::repairParameters()
{
    // Both the normalised value and the raw plain value are checked; either one out of range
    // causes a write.
    for (const auto& w : watched)
    {
        const float v = w.param->getValue();
        const float plain = w.plain != nullptr ? w.plain->load (std::memory_order_relaxed) : 0.0f;
        const bool valueGood = std::isfinite (v) && v >= 0.0f && v <= 1.0f;
        const auto& range = w.param->getNormalisableRange();
        const bool plainGood = std::isfinite (plain) && plain >= range.start && plain <= range.end;
        if (valueGood && plainGood)
            continue;
        // A finite value outside 0..1 goes to the nearest end; anything non-finite to the default.
        const float fixed = std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : w.param->getDefaultValue();
        w.param->setValueNotifyingHost (fixed);
    }
}

//==============================================================================
void TrelmProcessor::learnMeasure (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                                   bool pre) noexcept
{
    // Each measurement carries the engine's sample rate and meters.
    learn.measure (buffer, numChannels, numSamples, pre, engine.getSampleRate(), engine.meters);
}

void TrelmProcessor::startLearn()
{
    // In Link both channels run set 1, whatever set the editor shows.
    learn.start (nearestInt (readGlobalParam (stereo)) != 0 ? editSet.load() : 0);
    platform.wakeTick();
}

void TrelmProcessor::stopLearn()
{
    learn.stop();
}

juce::String TrelmProcessor::getLearnStatusText() const
{
    return learn.statusText();
}

void TrelmProcessor::setParameterFromValue (const juce::String& id, float plainValue)
{
    auto* p = apvts.getParameter (id);
    // Unknown ids and non-finite values are ignored.
    if (p == nullptr || ! std::isfinite (plainValue))
        return;
    const auto& range = p->getNormalisableRange();
    // The value is clamped, snapped to the range's legal steps, then normalised. The gesture pair
    // makes it one host edit.
    const float legal = range.snapToLegalValue (juce::jlimit (range.start, range.end, plainValue));
    p->beginChangeGesture();
    p->setValueNotifyingHost (range.convertTo0to1 (legal));
    p->endChangeGesture();
}

//==============================================================================
void TrelmProcessor::platformAudioBlockHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                             bool bypassed) noexcept
{
    platform.audioBlockHook (buffer, midi, bypassed);
}

void TrelmProcessor::platformProcessFade (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    platform.processFade (buffer, engine.getLatency());
}

//==============================================================================
void TrelmProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    platform.getState (destData);
}

void TrelmProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    platform.setState (data, sizeInBytes);
}

//==============================================================================
float TrelmProcessor::readPlain (const std::atomic<float>* p, const PlainLimits& limits) noexcept
{
    // A null pointer or a non-finite reading gives the fallback; otherwise the reading is clamped,
    // so callers always get a finite, in-range number.
    if (p == nullptr)
        return limits.fallback;
    const float v = p->load (std::memory_order_relaxed);
    if (! std::isfinite (v))
        return limits.fallback;
    return juce::jlimit (limits.minimum, limits.maximum, v);
}

float TrelmProcessor::readSetParam (int set, int index) const noexcept
{
    // The set is clamped to 0 or 1; index must be below numSetParams.
    const auto s = (size_t) juce::jlimit (0, 1, set);
    return readPlain (setParams[s][(size_t) index], setLimits[s][(size_t) index]);
}

float TrelmProcessor::readGlobalParam (int index) const noexcept
{
    return readPlain (globalParams[(size_t) index], globalLimits[(size_t) index]);
}

int TrelmProcessor::nearestInt (float plain) noexcept
{
    // Halves to even (the default rounding mode); the reading is finite and within its range.
    return (int) std::nearbyint (plain);
}

trelm::SetSettings TrelmProcessor::buildSetSettings (int set, double bpm) const noexcept
{
    trelm::SetSettings s;
    s.inHigh = isOn (readSetParam (set, inHigh));
    s.input = nearestInt (readSetParam (set, input));
    s.output = readSetParam (set, output);
    s.thd = isOn (readSetParam (set, thd));
    s.mode = nearestInt (readSetParam (set, mode));
    s.attack = nearestInt (readSetParam (set, attack));
    s.release = nearestInt (readSetParam (set, release));
    s.scHpf = nearestInt (readSetParam (set, scHpf));
    s.scBell = nearestInt (readSetParam (set, scBell));
    s.scLpf = nearestInt (readSetParam (set, scLpf));

    // Drive lock: the output falls by exactly the drive added at the input.
    if (isOn (readGlobalParam (driveLock)))
        s.output = s.output - (float) ((s.input - 13) * 2 + (s.inHigh ? 12 : 0));

    const int n = nearestInt (readGlobalParam (relSync));
    if (n > 0)
    {
        // Choice 4 (one beat) at 120 bpm gives 1.0 x 60000 / 120 = 500 ms. A non-finite tempo
        // counts as 120, and others are held to 20..400.
        const double clampedBpm = std::isfinite (bpm) ? juce::jlimit (20.0, 400.0, bpm) : 120.0;
        s.syncedReleaseMs = (float) (releaseSyncBeats[juce::jmin (n, 6)] * 60000.0 / clampedBpm);
    }
    return s;
}

trelm::EngineSettings TrelmProcessor::buildEngineSettings (double bpm) const noexcept
{
    trelm::EngineSettings e;
    e.setA = buildSetSettings (0, bpm);
    e.setB = buildSetSettings (1, bpm);

    const int st = nearestInt (readGlobalParam (stereo));
    // Stereo choices 0 and 3 link, 2 is mid-side, and 3 is also series; choice 1 is none of these.
    e.link = (st == 0 || st == 3);
    e.midSide = (st == 2);
    e.series = (st == 3);

    // In Link both stages mix with set 1's Mix.
    e.mixA = juce::jlimit (0.0f, 1.0f, readSetParam (0, mix) * 0.01f);
    e.mixB = juce::jlimit (0.0f, 1.0f, readSetParam (st != 0 ? 1 : 0, mix) * 0.01f);

    e.delta = isOn (readGlobalParam (delta));
    e.ceiling = isOn (readGlobalParam (ceiling));
    e.scExt = isOn (readGlobalParam (scExt));
    e.scListen = isOn (readGlobalParam (scListen));
    e.tolerance = isOn (readGlobalParam (tolerance));

    // os is held to 0..2, and osOffline maps on to 2 and off to 0.
    e.os = juce::jlimit (0, 2, nearestInt (readGlobalParam (os)));
    e.osOffline = isOn (readGlobalParam (osOffline)) ? 2 : 0;
    return e;
}
