/*
 * Loads a CLAP plug-in module with dlopen, creates one instance from its factory and drives it as
 * a host would: parameters, state, audio ports, activation and block processing. The host table
 * and both event lists carry a pointer back to this object, so the static functions in
 * ClapHostCallbacks can find it. Plug-in requests only raise counters and flags for the caller to
 * read. Calls follow the order load, createPlugin, activate, then process once per block;
 * destroyPlugin and unload undo them in reverse. Parameter and MIDI events wait in one queue,
 * which process or flushParams sorts by time, hands to the plug-in and empties.
 */
#include "tools/hostkit/ClapHost.h"

#include "plugin/clap/ClapParamId.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trelm::hostkit
{
namespace
{
// Plug-in structs hold text in fixed char arrays that may be full with no terminator. strnlen
// stops at capacity, so such a name yields capacity characters and reading never goes past the
// array.
std::string fixedText (const char* text, size_t capacity)
{
    return std::string (text, strnlen (text, capacity));
}
} // namespace

//==============================================================================
// The host's side of the ABI: C entry points that find their ClapHost through the context pointers.

ClapHost& ClapHost::selfOf (const clap_host_t* h) noexcept { return *static_cast<ClapHost*> (h->host_data); }
// The constructor stores this in host_data and in the ctx of both event lists; these casts get it
// back from those fields.
ClapHost& ClapHost::selfOf (const clap_input_events_t* l) noexcept { return *static_cast<ClapHost*> (l->ctx); }
ClapHost& ClapHost::selfOf (const clap_output_events_t* l) noexcept { return *static_cast<ClapHost*> (l->ctx); }

struct ClapHostCallbacks
{
    // Every host callback that records a request goes through here. requestHook runs once per
    // request, before the matching counter is raised.
    static ClapHost::Requests& counters (const clap_host_t* h)
    {
        auto& self = ClapHost::selfOf (h);
        if (self.requestHook)
            self.requestHook();
        return self.counters;
    }

    static const void* getExtension (const clap_host_t*, const char* id);
    static void requestRestart (const clap_host_t* h) { ++counters (h).restart; }
    static void requestProcess (const clap_host_t* h) { ++counters (h).process; }
    // request_callback may arrive on any thread. The flag set here is cleared by
    // runMainThreadCallback, so any number of requests in between lead to one on_main_thread call.
    static void requestCallback (const clap_host_t* h)
    {
        ++counters (h).callback;
        ClapHost::selfOf (h).callbackPending = true;
    }

    static void latencyChanged (const clap_host_t* h) { ++counters (h).latencyChanged; }

    // The window: resize requests are recorded and accepted; the caller resizes its parent window.
    static void guiHintsChanged (const clap_host_t*) {}
    // Records the last requested size and accepts it. The window is resized by whoever reads
    // guiWidth and guiHeight.
    static bool guiRequestResize (const clap_host_t* h, uint32_t w, uint32_t height)
    {
        auto& c = counters (h);
        c.guiWidth = w;
        c.guiHeight = height;
        ++c.guiResize;
        return true;
    }
    static bool guiRequestShowHide (const clap_host_t*) { return false; }
    static void guiClosed (const clap_host_t* h, bool) { ++counters (h).guiClosed; }
    // Flags are ORed together, so several rescans between checks leave the union of everything
    // reported as changed.
    static void paramsRescan (const clap_host_t* h, uint32_t flags)
    {
        auto& c = counters (h);
        ++c.paramsRescan;
        c.paramsRescanFlags |= flags;
    }
    static void paramsClear (const clap_host_t*, clap_id, uint32_t) {}
    static void paramsRequestFlush (const clap_host_t* h) { ++counters (h).paramsFlush; }
    static void stateMarkDirty (const clap_host_t* h) { ++counters (h).stateDirty; }
    static bool audioPortsFlagSupported (const clap_host_t*, uint32_t) { return false; }
    static void audioPortsRescan (const clap_host_t* h, uint32_t) { ++counters (h).audioPortsRescan; }
    static uint32_t notePortsDialects (const clap_host_t*) { return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI; }
    static void notePortsRescan (const clap_host_t* h, uint32_t) { ++counters (h).notePortsRescan; }
    static void tailChanged (const clap_host_t* h) { ++counters (h).tailChanged; }

    // The input list exposes the queue exactly as it stands, so it must be sorted before the
    // plug-in reads it; process and flushParams do that first.
    static uint32_t inSize (const clap_input_events_t* l) { return (uint32_t) ClapHost::selfOf (l).queued.size(); }
    static const clap_event_header_t* inGet (const clap_input_events_t* l, uint32_t index)
    {
        auto& q = ClapHost::selfOf (l).queued;
        // header is the first member of each queued event, so its address is the event's address.
        // An index past the end returns null.
        return index < q.size() ? &q[index].header : nullptr;
    }

    static bool outPush (const clap_output_events_t* l, const clap_event_header_t* e)
    {
        // Events outside the core space are refused. A parameter value keeps its id and value, a
        // gesture begin or end keeps its id, and any other core event is stored by type alone. The
        // size checks skip the cast when the event is shorter than the struct its type names.
        if (e == nullptr || e->space_id != clapCoreEventSpaceId)
            return false;
        ClapHost::OutputEvent out;
        out.type = e->type;
        if (e->type == CLAP_EVENT_PARAM_VALUE && e->size >= sizeof (clap_event_param_value_t))
        {
            const auto* v = reinterpret_cast<const clap_event_param_value_t*> (e);
            out.paramId = v->param_id;
            out.value = v->value;
        }
        else if ((e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END)
                 && e->size >= sizeof (clap_event_param_gesture_t))
        {
            out.paramId = reinterpret_cast<const clap_event_param_gesture_t*> (e)->param_id;
        }
        ClapHost::selfOf (l).outEvents.push_back (out);
        return true;
    }
};

namespace
{
using C = ClapHostCallbacks;
// Each table lists its callbacks in the field order of its CLAP struct. getExtension hands out the
// tables' addresses, so they are static and last for the whole program.
constexpr clap_host_latency_t hostLatency { C::latencyChanged };
constexpr clap_host_params_t hostParams { C::paramsRescan, C::paramsClear, C::paramsRequestFlush };
constexpr clap_host_state_t hostState { C::stateMarkDirty };
constexpr clap_host_audio_ports_t hostAudioPorts { C::audioPortsFlagSupported, C::audioPortsRescan };
constexpr clap_host_note_ports_t hostNotePorts { C::notePortsDialects, C::notePortsRescan };
constexpr clap_host_tail_t hostTail { C::tailChanged };
// One function fills both the request_show and request_hide fields, so the host declines both.
constexpr clap_host_gui_t hostGui { C::guiHintsChanged, C::guiRequestResize, C::guiRequestShowHide,
                                    C::guiRequestShowHide, C::guiClosed };
} // namespace

const void* ClapHostCallbacks::getExtension (const clap_host_t*, const char* id)
{
    // The id is matched by string comparison. A null id or an unknown id returns null, which tells
    // the plug-in the host lacks that extension.
    if (id == nullptr)
        return nullptr;
    const struct
    {
        const char* id;
        const void* table;
    } tables[] = {
        { clapExtLatency, &hostLatency },     { clapExtParams, &hostParams },
        { clapExtState, &hostState },         { clapExtAudioPorts, &hostAudioPorts },
        { clapExtNotePorts, &hostNotePorts }, { clapExtTail, &hostTail },
        { clapExtGui, &hostGui },
    };
    for (const auto& t : tables)
        if (std::strcmp (id, t.id) == 0)
            return t.table;
    return nullptr;
}

//==============================================================================
ClapHost::ClapHost()
{
    // The plug-in receives &hostStruct, and through host_data it reaches this object. Both
    // addresses must therefore stay the same while an instance exists.
    hostStruct.clap_version = clapVersion;
    hostStruct.host_data = this;
    hostStruct.name = "trelm hostkit";
    hostStruct.vendor = "Orvu DSP";
    hostStruct.url = "";
    hostStruct.version = "1.0.1";
    hostStruct.get_extension = ClapHostCallbacks::getExtension;
    hostStruct.request_restart = ClapHostCallbacks::requestRestart;
    hostStruct.request_process = ClapHostCallbacks::requestProcess;
    hostStruct.request_callback = ClapHostCallbacks::requestCallback;

    inList = { this, ClapHostCallbacks::inSize, ClapHostCallbacks::inGet };
    outList = { this, ClapHostCallbacks::outPush };
    // 256 events are reserved each way, so ordinary blocks queue and collect events without
    // reallocating.
    queued.reserve (256);
    outEvents.reserve (256);
}

ClapHost::~ClapHost()
{
    unload();
}

//==============================================================================
bool ClapHost::load (const std::string& path)
{
    // Any earlier module is unloaded first, so one ClapHost holds at most one module and one
    // instance.
    unload();
    error.clear();

    // RTLD_NOW resolves every symbol when the library opens, so a missing symbol fails here
    // instead of later. RTLD_LOCAL keeps the module's symbols out of the global scope.
    library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        const char* why = dlerror();
        error = "cannot open " + path + ": " + (why != nullptr ? why : "unknown error");
        return false;
    }

    const auto* e = static_cast<const clap_plugin_entry_t*> (dlsym (library, "clap_entry"));
    // Checks run in order: an entry with all three functions, then a compatible version, then
    // init. The else-if chain keeps only the first failure.
    if (e == nullptr || e->init == nullptr || e->deinit == nullptr || e->get_factory == nullptr)
        error = "no usable clap_entry";
    else if (! clapVersionIsCompatible (e->clap_version))
        error = "incompatible CLAP version";
    else if (! e->init (path.c_str()))
        error = "clap_entry.init failed";

    if (! error.empty())
    {
        // On these failures the library is closed directly and deinit is not called, because entry
        // is still unset and init either failed or never ran.
        dlclose (library);
        library = nullptr;
        return false;
    }

    entry = e;
    // From here entry is set, so a missing factory goes through unload, which does call deinit
    // after the successful init.
    factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (clapPluginFactoryId));
    if (factory == nullptr)
    {
        error = "no plug-in factory";
        unload();
        return false;
    }
    return true;
}

// The order matters: the instance is destroyed before deinit, and deinit runs before dlclose
// because the plug-in's code lives in the library. Each pointer is nulled, so a second call does
// nothing.
void ClapHost::unload()
{
    destroyPlugin();
    if (entry != nullptr)
        entry->deinit();
    entry = nullptr;
    factory = nullptr;
    if (library != nullptr)
        dlclose (library);
    library = nullptr;
}

uint32_t ClapHost::pluginCount() const
{
    return factory != nullptr ? factory->get_plugin_count (factory) : 0;
}

const clap_plugin_descriptor_t* ClapHost::descriptor (uint32_t index) const
{
    return factory != nullptr ? factory->get_plugin_descriptor (factory, index) : nullptr;
}

//==============================================================================
bool ClapHost::createPlugin (const std::string& pluginId)
{
    // Any earlier instance is destroyed first, even if creating the new one then fails.
    destroyPlugin();
    if (factory == nullptr)
    {
        error = "no module loaded";
        return false;
    }

    // An empty id selects the factory's first descriptor. If there is none, the empty id is passed
    // on and create_plugin decides what happens.
    std::string id = pluginId;
    if (id.empty())
        if (const auto* d = descriptor (0))
            id = d->id;

    instance = factory->create_plugin (factory, &hostStruct, id.c_str());
    if (instance == nullptr)
    {
        error = "create_plugin failed for " + id;
        return false;
    }
    // An instance whose init fails is destroyed at once, leaving instance null.
    if (! instance->init (instance))
    {
        error = "plug-in init failed";
        instance->destroy (instance);
        instance = nullptr;
        return false;
    }
    return true;
}

void ClapHost::destroyPlugin()
{
    if (instance == nullptr)
        return;
    // The instance is deactivated before destroy. Queued events and any pending callback belonged
    // to it, so they are dropped.
    deactivate();
    instance->destroy (instance);
    instance = nullptr;
    queued.clear();
    callbackPending = false;
}

const void* ClapHost::pluginExtension (const char* id) const
{
    // With no instance this returns null, so every extension-based method below falls back to an
    // empty or failing result.
    return instance != nullptr ? instance->get_extension (instance, id) : nullptr;
}

const clap_plugin_gui_t* ClapHost::gui() const
{
    return static_cast<const clap_plugin_gui_t*> (pluginExtension (clapExtGui));
}

template <typename Ext>
const Ext* ClapHost::extension (const char* id) const
{
    return static_cast<const Ext*> (pluginExtension (id));
}

//==============================================================================
std::vector<ClapHost::ParamInfo> ClapHost::params() const
{
    std::vector<ParamInfo> result;
    const auto* ext = extension<clap_plugin_params_t> (clapExtParams);
    if (ext == nullptr)
        return result;

    const uint32_t n = ext->count (instance);
    for (uint32_t i = 0; i < n; ++i)
    {
        // A parameter whose info cannot be read is skipped, so the result can be shorter than
        // count.
        clap_param_info_t info {};
        if (! ext->get_info (instance, i, &info))
            continue;
        result.push_back ({ info.id, info.flags, fixedText (info.name, sizeof (info.name)),
                            fixedText (info.module, sizeof (info.module)), info.min_value, info.max_value,
                            info.default_value });
    }
    return result;
}

std::optional<ClapHost::ParamInfo> ClapHost::findParam (const std::string& name) const
{
    // The name must match exactly, and the first match is returned. Each call reads the whole list
    // from the plug-in again.
    for (auto& p : params())
        if (p.name == name)
            return p;
    return std::nullopt;
}

std::optional<ClapHost::ParamInfo> ClapHost::findParamById (const std::string& parameterId) const
{
    // The string id is turned into a CLAP id by clapParamIdFor and then looked up among the listed
    // parameters. An id the plug-in does not list gives nullopt.
    const clap_id id = trelm::clap::clapParamIdFor (parameterId);
    for (auto& p : params())
        if (p.id == id)
            return p;
    return std::nullopt;
}

std::optional<double> ClapHost::paramValue (clap_id id) const
{
    double v = 0.0;
    const auto* ext = extension<clap_plugin_params_t> (clapExtParams);
    if (ext != nullptr && ext->get_value (instance, id, &v))
        return v;
    return std::nullopt;
}

std::optional<double> ClapHost::valueOf (const std::string& parameterId) const
{
    const auto info = findParamById (parameterId);
    // Gives nullopt both when the parameter is not found and when the plug-in does not report its
    // value.
    return info.has_value() ? paramValue (info->id) : std::nullopt;
}

std::optional<std::string> ClapHost::valueToText (clap_id id, double value) const
{
    // The buffer starts zeroed and is read back with fixedText, so text written without a
    // terminator still stays inside the array.
    char text[clapNameSize] {};
    const auto* ext = extension<clap_plugin_params_t> (clapExtParams);
    if (ext != nullptr && ext->value_to_text (instance, id, value, text, sizeof (text)))
        return fixedText (text, sizeof (text));
    return std::nullopt;
}

std::optional<double> ClapHost::textToValue (clap_id id, const std::string& text) const
{
    double v = 0.0;
    const auto* ext = extension<clap_plugin_params_t> (clapExtParams);
    if (ext != nullptr && ext->text_to_value (instance, id, text.c_str(), &v))
        return v;
    return std::nullopt;
}

// The event is only queued; it reaches the plug-in on the next process or flushParams. Setting the
// note, port, channel and key fields to -1 makes them CLAP wildcards, so the value applies to the
// whole parameter rather than to one note.
void ClapHost::setParam (clap_id id, double value, uint32_t sampleOffset)
{
    InputEvent e;
    e.param.header = { (uint32_t) sizeof (clap_event_param_value_t), sampleOffset, clapCoreEventSpaceId,
                       CLAP_EVENT_PARAM_VALUE, 0 };
    e.param.param_id = id;
    e.param.cookie = nullptr;
    e.param.note_id = -1;
    e.param.port_index = -1;
    e.param.channel = -1;
    e.param.key = -1;
    e.param.value = value;
    queued.push_back (e);
}

// The event is queued on MIDI port 0 at the given offset, with the three bytes exactly as given.
void ClapHost::sendMidi (uint8_t status, uint8_t data1, uint8_t data2, uint32_t sampleOffset)
{
    InputEvent e;
    e.midi.header = { (uint32_t) sizeof (clap_event_midi_t), sampleOffset, clapCoreEventSpaceId, CLAP_EVENT_MIDI, 0 };
    e.midi.port_index = 0;
    e.midi.data[0] = status;
    e.midi.data[1] = data1;
    e.midi.data[2] = data2;
    queued.push_back (e);
}

// This is an insertion sort on event time. For example, a queue timed 0, 64, 32 needs one swap to
// become 0, 32, 64. Two events with the same time keep the order in which they were queued.
void ClapHost::sortQueuedEvents()
{
    // Stable and allocation-free: the queue is short and mostly in order already.
    for (size_t i = 1; i < queued.size(); ++i)
        for (size_t j = i; j > 0 && queued[j].header.time < queued[j - 1].header.time; --j)
            std::swap (queued[j], queued[j - 1]);
}

bool ClapHost::flushParams()
{
    const auto* ext = extension<clap_plugin_params_t> (clapExtParams);
    // Refused while processing is started, so events queued then wait for process. The output list
    // is cleared first, so afterwards outEvents holds only what this flush produced.
    if (ext == nullptr || processing)
        return false;

    sortQueuedEvents();
    outEvents.clear();
    ext->flush (instance, &inList, &outList);
    // The queue is emptied whatever the plug-in did with it, so no event is sent twice.
    queued.clear();
    return true;
}

//==============================================================================
bool ClapHost::saveState (std::vector<uint8_t>& out)
{
    const auto* ext = extension<clap_plugin_state_t> (clapExtState);
    if (ext == nullptr)
        return false;

    // When streamChunkLimit is nonzero, each write takes at most that many bytes and returns the
    // count, so the plug-in must repeat short writes. For example, with a limit of 64 a 100-byte
    // write takes 64 bytes and returns 64.
    struct Sink
    {
        std::vector<uint8_t>* data;
        size_t limit;
    } sink { &out, streamChunkLimit };

    // out is cleared before saving, so after a failed save it can hold a partial state.
    out.clear();
    clap_ostream_t stream { &sink, [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
                               auto& k = *static_cast<Sink*> (s->ctx);
                               const auto n = (size_t) (k.limit > 0 ? std::min<uint64_t> (size, k.limit) : size);
                               const auto* bytes = static_cast<const uint8_t*> (buffer);
                               k.data->insert (k.data->end(), bytes, bytes + n);
                               return (int64_t) n;
                           } };
    return ext->save (instance, &stream);
}

bool ClapHost::loadState (const std::vector<uint8_t>& data)
{
    const auto* ext = extension<clap_plugin_state_t> (clapExtState);
    if (ext == nullptr)
        return false;

    struct Source
    {
        const std::vector<uint8_t>* data;
        size_t position;
        size_t limit;
    } source { &data, 0, streamChunkLimit };

    clap_istream_t stream { &source, [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                               auto& src = *static_cast<Source*> (s->ctx);
                               // Each read copies from the current position, capped by the bytes
                               // left and by the chunk limit. At the end n is 0, which tells the
                               // plug-in the stream is used up. For example, a 10-byte state read
                               // with 8-byte requests returns 8, then 2, then 0.
                               uint64_t n = std::min<uint64_t> (size, src.data->size() - src.position);
                               if (src.limit > 0)
                                   n = std::min<uint64_t> (n, src.limit);
                               if (n > 0) // an empty vector's data() may be null
                                   std::memcpy (buffer, src.data->data() + src.position, (size_t) n);
                               src.position += (size_t) n;
                               return (int64_t) n;
                           } };
    return ext->load (instance, &stream);
}

// The caller's function serves as the stream. It gets the plug-in's requests unchanged and must
// return the bytes read, 0 at the end, or a negative value on error, as clap_istream requires.
bool ClapHost::loadStateFrom (const std::function<int64_t (void* buffer, uint64_t size)>& read)
{
    const auto* ext = extension<clap_plugin_state_t> (clapExtState);
    if (ext == nullptr)
        return false;

    using Read = std::function<int64_t (void*, uint64_t)>;
    // The const_cast only lets the function's address sit in the stream's void* context. It is
    // read back through a const pointer and never modified.
    clap_istream_t stream { const_cast<Read*> (&read), [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                               return (*static_cast<const Read*> (s->ctx)) (buffer, size);
                           } };
    return ext->load (instance, &stream);
}

//==============================================================================
std::vector<ClapHost::PortInfo> ClapHost::audioPorts (bool isInput) const
{
    std::vector<PortInfo> result;
    const auto* ext = extension<clap_plugin_audio_ports_t> (clapExtAudioPorts);
    if (ext == nullptr)
        return result;

    const uint32_t n = ext->count (instance, isInput);
    for (uint32_t i = 0; i < n; ++i)
    {
        clap_audio_port_info_t info {};
        // Ports the plug-in cannot describe are left out, and a null port type becomes an empty
        // string.
        if (ext->get (instance, i, isInput, &info))
            result.push_back ({ info.id, fixedText (info.name, sizeof (info.name)), info.flags, info.channel_count,
                                info.port_type != nullptr ? info.port_type : "" });
    }
    return result;
}

bool ClapHost::selectPortConfig (clap_id configId)
{
    const auto* ext = extension<clap_plugin_audio_ports_config_t> (clapExtAudioPortsConfig);
    // Fails once the plug-in is active, because a port configuration is selected only while it is
    // inactive.
    return ext != nullptr && ! active && ext->select (instance, configId);
}

bool ClapHost::setOffline (bool offline)
{
    const auto* ext = extension<clap_plugin_render_t> (clapExtRender);
    return ext != nullptr && ext->set (instance, offline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
}

// Fails with no instance or when already active. The minimum block size is given as 1 and the
// maximum as frames, so every later process call must stay within frames.
bool ClapHost::activate (double sampleRate, uint32_t frames)
{
    if (instance == nullptr || active)
        return false;
    if (! instance->activate (instance, sampleRate, 1, frames))
    {
        error = "activate failed";
        return false;
    }
    active = true;
    rate = sampleRate;
    maxFrames = frames;
    // steadyTime restarts at 0 on each activation and then counts processed frames.
    steadyTime = 0;

    // Everything process needs is set up here, so that a block allocates nothing on the host's side:
    // per port a channel-pointer array, and silent channels for every channel the caller may leave
    // unfed (or, on outputs, not take).
    size_t channels = 0;
    // The sizing allows for every channel of every port going unfed. For example, a stereo main
    // input, a stereo sidechain and a stereo output make three ports and 6 silent channels, each
    // frames long.
    for (bool isInput : { true, false })
    {
        const auto ports = audioPorts (isInput);
        auto& pointers = isInput ? inPointers : outPointers;
        auto& buffers = isInput ? inBuffers : outBuffers;
        pointers.assign (ports.size(), {});
        buffers.assign (ports.size(), {});
        for (size_t i = 0; i < ports.size(); ++i)
        {
            pointers[i].assign (ports[i].channels, nullptr);
            // Each buffer points at its port's pointer vector, and only the pointer entries change
            // per block. The buffers stay valid until these vectors are reassigned in the next
            // activate.
            buffers[i] = { pointers[i].data(), nullptr, ports[i].channels, 0, 0 };
            channels += ports[i].channels;
        }
    }
    silence.assign (channels, std::vector<float> (frames, 0.0f));

    // The host counts as active even if start_processing fails. process then refuses every block,
    // while deactivate still calls the plug-in's deactivate.
    processing = instance->start_processing (instance);
    return processing;
}

void ClapHost::deactivate()
{
    if (! active)
        return;
    // stop_processing is called before deactivate, and only if processing had started.
    if (processing)
        instance->stop_processing (instance);
    processing = false;
    instance->deactivate (instance);
    active = false;
}

uint32_t ClapHost::latency() const
{
    const auto* ext = extension<clap_plugin_latency_t> (clapExtLatency);
    // Gives 0 without an instance or without the extension; tail below does the same.
    return ext != nullptr ? ext->get (instance) : 0;
}

uint32_t ClapHost::tail() const
{
    const auto* ext = extension<clap_plugin_tail_t> (clapExtTail);
    return ext != nullptr ? ext->get (instance) : 0;
}

// From here on every block gets a transport in 4/4 at the given tempo. Resetting the struct sets
// the song positions back to 0, and process advances them only while playing.
void ClapHost::setTransport (double bpm, bool playing)
{
    hasTransport = true;
    transport = {};
    transport.header = { (uint32_t) sizeof (transport), 0, clapCoreEventSpaceId, CLAP_EVENT_TRANSPORT, 0 };
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE
                      | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | (playing ? CLAP_TRANSPORT_IS_PLAYING : 0u);
    transport.tempo = bpm;
    transport.tsig_num = 4;
    transport.tsig_denom = 4;
}

bool ClapHost::process (const float* const* inputs, uint32_t inputChannels, float* const* outputs,
                        uint32_t outputChannels, uint32_t frames, const float* const* sidechain,
                        uint32_t sidechainChannels)
{
    // Fails when processing has not started, or when the block is longer than the frames given to
    // activate, since the silent channels are only that long.
    if (! processing || frames > maxFrames)
        return false;

    // Port 0 takes the caller's main channels, input port 1 the sidechain; silence fills the rest.
    size_t spare = 0;
    // Fills each port's pointers with the caller's channels first, then one silent channel per
    // missing one, taken in order from silence so no two share memory. spare counts across all
    // ports. For example, a two-channel port given one input channel gets silence[0] as its second
    // channel. The const_cast is needed because the CLAP buffer holds non-const pointers.
    const auto assign = [&] (std::vector<float*>& pointers, const float* const* given, uint32_t givenCount) {
        for (uint32_t c = 0; c < pointers.size(); ++c)
        {
            if (given != nullptr && c < givenCount)
            {
                pointers[c] = const_cast<float*> (given[c]);
                continue;
            }
            auto& zeros = silence[spare++];
            // Silent channels are zeroed again for each block, because the plug-in may write into
            // any channel it is given.
            std::fill (zeros.begin(), zeros.begin() + frames, 0.0f);
            pointers[c] = zeros.data();
        }
    };
    for (size_t i = 0; i < inPointers.size(); ++i)
        assign (inPointers[i], i == 0 ? inputs : i == 1 ? sidechain : nullptr,
                i == 0 ? inputChannels : i == 1 ? sidechainChannels : 0);
    for (size_t i = 0; i < outPointers.size(); ++i)
        assign (outPointers[i], i == 0 ? outputs : nullptr, i == 0 ? outputChannels : 0);

    // The queue is sorted because the plug-in reads in_events in time order.
    sortQueuedEvents();
    outEvents.clear();

    clap_process_t p {};
    p.steady_time = steadyTime;
    p.frames_count = frames;
    p.transport = hasTransport ? &transport : nullptr;
    p.audio_inputs = inBuffers.data();
    p.audio_outputs = outBuffers.data();
    p.audio_inputs_count = (uint32_t) inBuffers.size();
    p.audio_outputs_count = (uint32_t) outBuffers.size();
    p.in_events = &inList;
    p.out_events = &outList;

    // lastStatus keeps the plug-in's status. The queue is emptied after the call whatever status
    // came back.
    lastStatus = instance->process (instance, &p);
    queued.clear();

    steadyTime += frames;
    if (hasTransport && (transport.flags & CLAP_TRANSPORT_IS_PLAYING) != 0)
    {
        // For example, at 48000 Hz a 480-frame block is 0.01 s, which at 120 bpm is 0.02 beats.
        // Each amount is scaled by its CLAP fixed-point factor and rounded before being added.
        const double seconds = (double) frames / rate;
        transport.song_pos_seconds += (clap_sectime) std::llround (seconds * (double) clapSecTimeFactor);
        transport.song_pos_beats += (clap_beattime) std::llround (seconds * transport.tempo / 60.0
                                                                  * (double) clapBeatTimeFactor);
    }
    // Every status other than the error status counts as success.
    return lastStatus != CLAP_PROCESS_ERROR;
}

//==============================================================================
bool ClapHost::runMainThreadCallback()
{
    // exchange(false) reads and clears the flag in one step, so a request that arrives from
    // another thread during on_main_thread is kept for the next call rather than lost.
    if (instance == nullptr || ! callbackPending.exchange (false))
        return false;
    instance->on_main_thread (instance);
    return true;
}

} // namespace trelm::hostkit
