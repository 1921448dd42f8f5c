/*
 * Runs the framework processor as a CLAP plug-in instance. The constructor fills the C function
 * table, whose entries find this object again through plugin_data. init builds the processor, port
 * layout and parameter table on the message thread; activate sizes a fixed audio buffer and MIDI
 * store; process cuts each host block into chunks, delivers events at chunk starts, runs the
 * processor and copies outputs back. Parameter changes leave through the processor's listener
 * callbacks into ClapParams' queue and are drained in process or flushParams, while work needing
 * the host's main thread goes through HostRequests and onMainThread. destroy deletes the object,
 * so it must be the last call.
 */
#include "plugin/clap/ClapPlugin.h"

#include "plugin/StateStream.h"
#include "plugin/clap/JuceRuntime.h"
#include "plugin/MessageThreadCall.h"
#include "services/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace trelm::clap
{
namespace
{
// Longest stretch handed to the processor at once; longer host blocks are cut into pieces, so a
// host that announces a huge maximum (offline rendering) does not make activate allocate it.
constexpr uint32_t maxChunkFrames = 8192;
// Room for this many three-byte MIDI events per block before further ones are dropped.
constexpr size_t midiEventsPerBlock = 2048;
// Matches the framework's MidiBuffer layout: a 32-bit sample position, a 16-bit size and three
// data bytes, so 2048 events reserve 18432 bytes.
constexpr size_t midiBytesPerEvent = sizeof (int32_t) + sizeof (uint16_t) + 3;

template <typename Event>
const Event* eventAs (const clap_event_header_t& h) noexcept
{
    // Checks the header's size before casting, so an event shorter than the struct yields null and
    // is skipped.
    return h.size >= sizeof (Event) ? reinterpret_cast<const Event*> (&h) : nullptr;
}

bool pluginInit (const clap_plugin_t* p) { return ClapPlugin::from (p)->init(); }
void pluginDestroy (const clap_plugin_t* p) { ClapPlugin::from (p)->destroy(); }
bool pluginActivate (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
{
    return ClapPlugin::from (p)->activate (rate, minFrames, maxFrames);
}
void pluginDeactivate (const clap_plugin_t* p) { ClapPlugin::from (p)->deactivate(); }
bool pluginStartProcessing (const clap_plugin_t* p) { return ClapPlugin::from (p)->startProcessing(); }
void pluginStopProcessing (const clap_plugin_t* p) { ClapPlugin::from (p)->stopProcessing(); }
void pluginReset (const clap_plugin_t* p) { ClapPlugin::from (p)->reset(); }
clap_process_status pluginProcess (const clap_plugin_t* p, const clap_process_t* process)
{
    // A null process struct returns an error without touching the instance.
    return process != nullptr ? ClapPlugin::from (p)->process (*process) : CLAP_PROCESS_ERROR;
}
const void* pluginGetExtension (const clap_plugin_t* p, const char* id) { return ClapPlugin::from (p)->getExtension (id); }
void pluginOnMainThread (const clap_plugin_t* p) { ClapPlugin::from (p)->onMainThread(); }
} // namespace

ClapPlugin::ClapPlugin (const clap_host_t* h, const clap_plugin_descriptor_t* descriptor) : host (h)
{
    plugin.desc = descriptor;
    // from() reads this pointer back to reach the instance.
    plugin.plugin_data = this;
    plugin.init = pluginInit;
    plugin.destroy = pluginDestroy;
    plugin.activate = pluginActivate;
    plugin.deactivate = pluginDeactivate;
    plugin.start_processing = pluginStartProcessing;
    plugin.stop_processing = pluginStopProcessing;
    plugin.reset = pluginReset;
    plugin.process = pluginProcess;
    plugin.get_extension = pluginGetExtension;
    plugin.on_main_thread = pluginOnMainThread;
}

ClapPlugin::~ClapPlugin() = default;

ClapPlugin* ClapPlugin::from (const clap_plugin_t* p) noexcept
{
    return static_cast<ClapPlugin*> (p->plugin_data);
}

template <typename Ext>
const Ext* ClapPlugin::hostExtension (const char* id) const noexcept
{
    // A missing host or get_extension gives no extension.
    if (host == nullptr || host->get_extension == nullptr)
        return nullptr;
    return static_cast<const Ext*> (host->get_extension (host, id));
}

//==============================================================================
bool ClapPlugin::init()
{
    // A repeated init succeeds without rebuilding anything.
    if (processor != nullptr)
        return true;

    // Optional host extensions: each may be missing, and only full tables are used.
    hostLatency = hostExtension<clap_host_latency_t> (clapExtLatency);
    // Tables lacking a function this code calls are dropped, so later uses only test for null.
    if (hostLatency != nullptr && hostLatency->changed == nullptr)
        hostLatency = nullptr;
    hostParams = hostExtension<clap_host_params_t> (clapExtParams);
    if (hostParams != nullptr && (hostParams->rescan == nullptr || hostParams->request_flush == nullptr))
        hostParams = nullptr;
    hostState = hostExtension<clap_host_state_t> (clapExtState);
    if (hostState != nullptr && hostState->mark_dirty == nullptr)
        hostState = nullptr;
    hostGui = hostExtension<clap_host_gui_t> (clapExtGui);
    if (hostGui != nullptr && hostGui->request_resize == nullptr)
        hostGui = nullptr;
    if (requests == nullptr)
        requests = std::make_unique<HostRequests> (host, hostParams, hostGui);

    JuceRuntime::acquire();
    // Recorded so destroy releases the runtime once, even when init fails after this point.
    runtimeHeld = true;

    // The processor starts timers on the framework's message thread as it is built: it is built there.
    bool built = false;
    // The lambda reports through built; any failed step leaves it false and init returns false.
    callOnMessageThread ([this, &built] {
        processor.reset (createPluginFilter());
        // Ports are built and applied before the parameter table; the first failure stops the
        // rest.
        if (processor == nullptr || ! ports.build (*processor) || ! ports.applyTo (*processor)
            || ! params.build (*processor))
            return;

        // The play head and listener are attached only once every table is built.
        processor->setPlayHead (&playHead);
        processor->addListener (this);
        built = true;
    });
    if (! built)
        return false;

    gui = std::make_unique<ClapGui> (*processor, *requests);
    return true;
}

void ClapPlugin::destroy()
{
    // Deactivating first makes releaseResources run before the processor is destroyed.
    if (active)
        deactivate();

    // A host may destroy the plug-in with its window still open.
    gui.reset();

    if (processor != nullptr)
    {
        // Removed before the processor is reset, so no parameter callback arrives during teardown.
        processor->removeListener (this);
        callOnMessageThread ([this] {
            processor->setPlayHead (nullptr);
            processor.reset();
        });
    }

    // The last release stops the message thread.
    if (runtimeHeld)
        JuceRuntime::release();

    // Nothing is left to post a request.
    requests.reset();

    // Nothing may touch this object after this line.
    delete this;
}

bool ClapPlugin::activate (double rate, uint32_t /*minFrames*/, uint32_t maxFrames)
{
    // !(rate > 0.0) also rejects a NaN rate.
    if (processor == nullptr || active || ! (rate > 0.0) || maxFrames == 0)
        return false;

    sampleRate = rate;
    // A host maximum of 65536 gives 8192-frame chunks; a maximum of 512 gives 512.
    chunkFrames = std::min (maxFrames, maxChunkFrames);
    // Lets audioProcessorChanged skip restart requests raised by prepareToPlay itself.
    activating = true;
    callOnMessageThread ([this, rate] {
        ports.applyTo (*processor);
        processor->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
        processor->setRateAndBufferSizeDetails (rate, (int) chunkFrames);
        processor->prepareToPlay (rate, (int) chunkFrames);
    });
    activating = false;

    // The processor's buffer holds the main input, then the sidechain, and the main output over them.
    const int channels = std::max (ports.mainInputChannels() + ports.sidechainChannels(), ports.mainOutputChannels());
    // One contiguous block, channel c starting at c * chunkFrames, allocated here so process never
    // allocates.
    audioStorage.assign ((size_t) channels * chunkFrames, 0.0f);
    channelPointers.resize ((size_t) channels);
    for (int c = 0; c < channels; ++c)
        channelPointers[(size_t) c] = audioStorage.data() + (size_t) c * chunkFrames;
    ioBuffer.setDataToReferTo (channelPointers.data(), channels, (int) chunkFrames);

    midiCapacity = midiEventsPerBlock * midiBytesPerEvent;
    midi.clear();
    // Preallocates the bytes addMidi keeps within.
    midi.ensureSize (midiCapacity);

    // The host may read the latency only now, while the plug-in is being activated.
    const int latency = std::max (0, processor->getLatencySamples());
    // exchange stores the new value; the host is told only when it differs from the last one
    // reported.
    if (reportedLatency.exchange (latency) != latency && hostLatency != nullptr)
        hostLatency->changed (host);

    // Cleared so a later latency change can ask for another restart.
    restartRequested = false;
    active = true;
    return true;
}

void ClapPlugin::deactivate()
{
    if (! active)
        return;

    active = false;
    processing = false;
    callOnMessageThread ([this] { processor->releaseResources(); });
}

bool ClapPlugin::startProcessing() noexcept
{
    // Fails when not active.
    processing = active.load();
    return processing;
}

void ClapPlugin::stopProcessing() noexcept
{
    processing = false;
}

void ClapPlugin::reset() noexcept
{
    if (processor != nullptr)
        processor->reset();
    // Pending MIDI is discarded along with the processor's state.
    midi.clear();
}

void ClapPlugin::onMainThread()
{
    // Each flag is cleared before acting, so a change arriving meanwhile sets it again and is
    // handled on the next callback.
    if (infoRescanPending.exchange (false) && hostParams != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_TEXT);
    if (stateDirtyPending.exchange (false) && hostState != nullptr)
        hostState->mark_dirty (host);
}

//==============================================================================
clap_process_status ClapPlugin::process (const clap_process_t& p) noexcept
{
    if (! active || processor == nullptr)
        return CLAP_PROCESS_ERROR;

    playHead.update (p.transport, sampleRate);

    const auto* in = p.in_events;
    // An input list missing either function counts as empty.
    const uint32_t eventCount = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size (in) : 0;
    uint32_t next = 0;

    // Events are applied at the start of the piece of the block they fall in; MIDI keeps its offset.
    const auto deliverEvents = [&] (uint32_t start, uint32_t length, bool all) {
        // next is shared by every chunk, so each event is delivered once and in order.
        for (; next < eventCount; ++next)
        {
            const auto* h = in->get (in, next);
            if (h == nullptr)
                continue;
            // Events at or past this chunk's end wait for the next chunk; the last chunk passes
            // all, so late-stamped events still arrive.
            if (! all && h->time >= start + length)
                break;
            // Offsets are relative to the chunk: with 8192-frame chunks, an event at frame 10000
            // arrives in the chunk starting at 8192 with offset 1808.
            handleEvent (*h, h->time > start ? h->time - start : 0, length);
        }
    };

    // A 20000-frame block with 8192-frame chunks runs pieces at 0, 8192 and 16384, the last 3616
    // frames long.
    for (uint32_t start = 0; start < p.frames_count; start += chunkFrames)
    {
        const uint32_t length = std::min (chunkFrames, p.frames_count - start);
        // Each chunk's processBlock sees only the MIDI of its own events.
        midi.clear();
        deliverEvents (start, length, start + length >= p.frames_count);
        processChunk (p, start, length);
    }
    // For a non-empty block the last chunk already took every event, so this only acts when
    // frames_count is 0.
    deliverEvents (0, 0, true); // a block without frames may still carry events

    // Outgoing changes go back to the host in this same call.
    params.drainTo (p.out_events);
    return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::handleEvent (const clap_event_header_t& h, uint32_t offset, uint32_t chunkLength) noexcept
{
    if (h.space_id != clapCoreEventSpaceId)
        return;

    // Offsets are clamped to the chunk's last frame; a zero-length chunk uses 0.
    offset = chunkLength > 0 ? std::min (offset, chunkLength - 1) : 0;

    switch (h.type)
    {
        case CLAP_EVENT_PARAM_VALUE:
            if (const auto* e = eventAs<clap_event_param_value_t> (h))
                params.applyHostValue (*e);
            break;

        case CLAP_EVENT_MIDI:
            if (const auto* e = eventAs<clap_event_midi_t> (h))
            {
                const int length = juce::MidiMessage::getMessageLengthFromFirstByte (e->data[0]);
                // Only channel-voice status bytes pass; data bytes and system messages (0xF0 and
                // up) are dropped.
                if ((e->data[0] & 0x80) != 0 && (e->data[0] & 0xf0) != 0xf0)
                    addMidi (e->data, length, offset);
            }
            break;

        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
            if (const auto* e = eventAs<clap_event_note_t> (h))
            {
                if (e->channel < 0 || e->channel > 15 || e->key < 0 || e->key > 127)
                    break;
                // Velocity 0..1 scales to 0..127: 0.5 becomes lround(63.5) = 64.
                const auto velocity = (uint8_t) juce::jlimit (0, 127, (int) std::lround (e->velocity * 127.0));
                // Channel is ORed into the status: a note on for channel 2 becomes 0x92.
                const uint8_t bytes[3] = { (uint8_t) ((h.type == CLAP_EVENT_NOTE_ON ? 0x90 : 0x80) | e->channel),
                                           (uint8_t) e->key, velocity };
                addMidi (bytes, 3, offset);
            }
            break;

        case CLAP_EVENT_TRANSPORT:
            // A transport event replaces the play head for the chunks that follow.
            if (const auto* e = eventAs<clap_event_transport_t> (h))
                playHead.update (e, sampleRate);
            break;

        default:
            break; // modulation, expressions, sysex and MIDI 2: not used by this processor
    }
}

void ClapPlugin::addMidi (const uint8_t* bytes, int length, uint32_t offset) noexcept
{
    // Stay inside the bytes reserved in activate: a full buffer drops the event rather than allocate.
    if ((size_t) midi.data.size() + midiBytesPerEvent > midiCapacity)
        return;
    midi.addEvent (bytes, length, (int) offset);
}

void ClapPlugin::copyIn (const clap_audio_buffer_t* port, int firstChannel, int channels, uint32_t start,
                         uint32_t length) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        float* dest = channelPointers[(size_t) (firstChannel + c)];
        // A missing port, missing data or a channel beyond the port's count gives silence.
        const float* src = port != nullptr && port->data32 != nullptr && (uint32_t) c < port->channel_count
                               ? port->data32[c]
                               : nullptr;
        if (src != nullptr)
            std::memcpy (dest, src + start, length * sizeof (float));
        else
            std::fill (dest, dest + length, 0.0f);
    }
}

void ClapPlugin::processChunk (const clap_process_t& p, uint32_t start, uint32_t length) noexcept
{
    const int mainIn = ports.mainInputChannels();
    const int sidechain = ports.sidechainChannels();
    const int mainOut = ports.mainOutputChannels();
    const int channels = (int) channelPointers.size();

    copyIn (p.audio_inputs_count > 0 ? &p.audio_inputs[0] : nullptr, 0, mainIn, start, length);
    copyIn (p.audio_inputs_count > 1 ? &p.audio_inputs[1] : nullptr, mainIn, sidechain, start, length);
    // Channels above the inputs start silent, so output-only channels carry no stale data.
    for (int c = mainIn + sidechain; c < channels; ++c)
        std::fill (channelPointers[(size_t) c], channelPointers[(size_t) c] + length, 0.0f);

    // Re-pointed each chunk because the last chunk may be shorter than chunkFrames.
    ioBuffer.setDataToReferTo (channelPointers.data(), channels, (int) length);
    // A suspended processor yields silence instead of being called.
    if (processor->isSuspended())
        ioBuffer.clear();
    else
        processor->processBlock (ioBuffer, midi);

    for (uint32_t port = 0; port < p.audio_outputs_count; ++port)
    {
        const auto& out = p.audio_outputs[port];
        if (out.data32 == nullptr)
            continue;
        for (uint32_t c = 0; c < out.channel_count; ++c)
        {
            float* dest = out.data32[c];
            if (dest == nullptr)
                continue;
            // Only port 0 receives processor output, up to mainOut channels; other ports and extra
            // channels are zeroed.
            if (port == 0 && (int) c < mainOut)
                std::memcpy (dest + start, channelPointers[c], length * sizeof (float));
            else
                std::fill (dest + start, dest + start + length, 0.0f);
        }
    }
}

//==============================================================================
void ClapPlugin::flushParams (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
{
    // Only parameter-value events are applied here; notes and MIDI outside process are ignored.
    if (in != nullptr && in->size != nullptr && in->get != nullptr)
    {
        const uint32_t n = in->size (in);
        for (uint32_t i = 0; i < n; ++i)
            if (const auto* h = in->get (in, i); h != nullptr && h->space_id == clapCoreEventSpaceId
                                                 && h->type == CLAP_EVENT_PARAM_VALUE)
                if (const auto* e = eventAs<clap_event_param_value_t> (*h))
                    params.applyHostValue (*e);
    }
    params.drainTo (out);
}

bool ClapPlugin::selectPortConfig (clap_id configId)
{
    // The port layout may change only while inactive.
    if (processor == nullptr || active)
        return false;
    bool selected = false;
    callOnMessageThread ([this, configId, &selected] { selected = ports.select (*processor, configId); });
    return selected;
}

bool ClapPlugin::saveState (const clap_ostream_t* stream)
{
    if (processor == nullptr || stream == nullptr || stream->write == nullptr)
        return false;

    juce::MemoryBlock blob;
    callOnMessageThread ([this, &blob] { processor->getStateInformation (blob); });

    // The processor's blob goes out unchanged; the stream may take it in several pieces.
    auto* data = static_cast<const char*> (blob.getData());
    uint64_t left = blob.getSize();
    // Loops over partial writes; a write of zero or less fails the save.
    while (left > 0)
    {
        const int64_t written = stream->write (stream, data, left);
        if (written <= 0)
            return false;
        data += written;
        left -= (uint64_t) written;
    }
    return true;
}

bool ClapPlugin::loadState (const clap_istream_t* stream)
{
    if (processor == nullptr || stream == nullptr || stream->read == nullptr)
        return false;

    // The stream's length is unknown: read to its end, then hand over the whole blob at once. A
    // stream longer than any state the plug-in writes is refused as soon as it passes that size.
    juce::MemoryBlock blob;
    char chunk[8192];
    for (;;)
    {
        // One byte past the limit is allowed so an over-long stream shows itself; reads never go
        // beyond that.
        const auto room = maxStateStreamBytes + 1 - blob.getSize();
        const int64_t got = stream->read (stream, chunk, std::min<uint64_t> (sizeof (chunk), room));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        blob.append (chunk, (size_t) got);
        if (blob.getSize() > maxStateStreamBytes)
        {
            orvu::log::write ("CLAP state not restored: the stream is longer than a state may be");
            return false;
        }
    }
    // An empty stream fails without touching the processor.
    if (blob.getSize() == 0)
        return false;

    callOnMessageThread ([this, &blob] {
        // The host restored these values itself: they must not come back as automation, nor as a
        // rescan, which a host may count as an edit (qtractor marks its session modified).
        const ClapParams::ScopedSilence silence (params);
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
    });
    return true;
}

uint32_t ClapPlugin::latencySamples() const noexcept
{
    // A negative processor latency is reported as 0.
    return processor != nullptr ? (uint32_t) std::max (0, processor->getLatencySamples()) : 0u;
}

uint32_t ClapPlugin::tailSamples() const noexcept
{
    if (processor == nullptr)
        return 0;
    const double samples = processor->getTailLengthSeconds() * sampleRate;
    // A 2.5 s tail at 48000 Hz gives 120000; an infinite or huge tail caps at INT32_MAX; ceil
    // turns 0.1 samples into 1.
    if (! std::isfinite (samples) || samples >= (double) INT32_MAX)
        return (uint32_t) INT32_MAX;
    return samples > 0.0 ? (uint32_t) std::ceil (samples) : 0u;
}

bool ClapPlugin::setRenderMode (clap_plugin_render_mode mode) noexcept
{
    if (processor == nullptr || (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE))
        return false;
    // Offline rendering marks the processor non-realtime.
    processor->setNonRealtime (mode == CLAP_RENDER_OFFLINE);
    return true;
}

//==============================================================================
void ClapPlugin::requestFlushIfIdle() noexcept
{
    // While processing, the next process call hands the queue over; otherwise ask for a flush.
    if (! processing && requests != nullptr)
        requests->post (HostRequests::paramsFlush);
}

void ClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    // A flush is asked for only when something was actually queued.
    if (params.queueChange (index, newValue))
        requestFlushIfIdle();
}

void ClapPlugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (params.queueGesture (index, true))
        requestFlushIfIdle();
}

void ClapPlugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (params.queueGesture (index, false))
        requestFlushIfIdle();
}

void ClapPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // Without a host there is nothing to notify.
    if (host == nullptr)
        return;

    // A CLAP plug-in may change its latency only while being activated: when active, ask the host
    // to restart it, and activate reports the new value. Inside activate nothing needs asking.
    if (details.latencyChanged && active && ! activating && processor != nullptr
        && processor->getLatencySamples() != reportedLatency.load() && ! restartRequested.exchange (true)
        && requests != nullptr)
        requests->post (HostRequests::restart);

    bool needsMainThread = false;
    if (details.parameterInfoChanged)
        needsMainThread |= ! infoRescanPending.exchange (true);
    if (details.nonParameterStateChanged)
        needsMainThread |= ! stateDirtyPending.exchange (true);
    if (needsMainThread && requests != nullptr)
        requests->post (HostRequests::callback);
}

} // namespace trelm::clap
