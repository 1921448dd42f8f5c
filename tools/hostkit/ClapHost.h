#pragma once

#include "plugin/clap/ClapExtensions.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <functional>
#include <vector>

namespace trelm::hostkit
{

/** A small CLAP host for tests and the command-line renderer: loads one CLAP file, creates one plug-in
    from it and drives it the way a host does.

    The calling thread plays both the host's main thread and its audio thread, so calls must not
    overlap. The plug-in may call back from its own threads; those requests are only counted (see
    Requests), and a requested main-thread callback runs when runMainThreadCallback is called.

    Typical use: load, createPlugin, setParam / loadState, activate, process blocks, deactivate,
    destroyPlugin (or just let the destructor unload everything).
*/
class ClapHost
{
public:
    struct ParamInfo
    {
        clap_id id = clapInvalidId;
        uint32_t flags = 0;
        std::string name;
        std::string module;
        double minValue = 0.0;
        double maxValue = 0.0;
        double defaultValue = 0.0;
    };

    struct PortInfo
    {
        clap_id id = clapInvalidId;
        std::string name;
        uint32_t flags = 0;
        uint32_t channels = 0;
        std::string type;
    };

    /** A parameter event the plug-in sent (CLAP_EVENT_PARAM_VALUE or a gesture begin/end). */
    struct OutputEvent
    {
        uint16_t type = 0;
        clap_id paramId = clapInvalidId;
        double value = 0.0;
    };

    /** How often the plug-in asked the host for something, from any of its threads. */
    struct Requests
    {
        std::atomic<int> restart { 0 };
        std::atomic<int> process { 0 };
        std::atomic<int> callback { 0 };
        std::atomic<int> latencyChanged { 0 };
        std::atomic<int> paramsRescan { 0 };
        std::atomic<uint32_t> paramsRescanFlags { 0 }; // all flags seen, or-ed together
        std::atomic<int> paramsFlush { 0 };
        std::atomic<int> stateDirty { 0 };
        std::atomic<int> audioPortsRescan { 0 };
        std::atomic<int> notePortsRescan { 0 };
        std::atomic<int> tailChanged { 0 };
        std::atomic<int> guiResize { 0 };
        std::atomic<uint32_t> guiWidth { 0 }, guiHeight { 0 }; // the last size asked for
        std::atomic<int> guiClosed { 0 };
    };

    ClapHost();
    ~ClapHost();

    ClapHost (const ClapHost&) = delete;
    ClapHost& operator= (const ClapHost&) = delete;

    //==============================================================================
    /** Opens the file, checks its entry and CLAP version, calls init and fetches the plug-in factory. */
    bool load (const std::string& path);
    /** Destroys the plug-in, calls the entry's deinit and closes the file. */
    void unload();
    bool isLoaded() const noexcept { return entry != nullptr; }
    const clap_plugin_entry_t* pluginEntry() const noexcept { return entry; }
    const std::string& lastError() const noexcept { return error; }

    uint32_t pluginCount() const;
    const clap_plugin_descriptor_t* descriptor (uint32_t index) const;

    //==============================================================================
    /** Creates and initialises the plug-in with this id (the first one when empty). */
    bool createPlugin (const std::string& pluginId = {});
    /** Deactivates if needed, then destroys the plug-in. */
    void destroyPlugin();
    const clap_plugin_t* plugin() const noexcept { return instance; }
    const void* pluginExtension (const char* id) const;
    /** The plug-in's gui extension, or null. Its calls may overlap audio processing. */
    const clap_plugin_gui_t* gui() const;

    //==============================================================================
    std::vector<ParamInfo> params() const;
    /** By display name. */
    std::optional<ParamInfo> findParam (const std::string& name) const;
    /** By the plug-in's own (framework) parameter id, e.g. "aInput". */
    std::optional<ParamInfo> findParamById (const std::string& parameterId) const;
    std::optional<double> paramValue (clap_id id) const;
    /** The value of the parameter with this framework id; nothing when there is none. */
    std::optional<double> valueOf (const std::string& parameterId) const;
    std::optional<std::string> valueToText (clap_id id, double value) const;
    std::optional<double> textToValue (clap_id id, const std::string& text) const;

    /** Queues a value change; it goes to the plug-in with the next process call, or flushParams. */
    void setParam (clap_id id, double value, uint32_t sampleOffset = 0);
    /** Queues a three-byte MIDI message for the next process call. */
    void sendMidi (uint8_t status, uint8_t data1, uint8_t data2, uint32_t sampleOffset = 0);
    /** Hands the queued parameter changes over through the params flush (while not processing). */
    bool flushParams();

    /** Events the plug-in sent during the last process or flush call. */
    const std::vector<OutputEvent>& outputEvents() const noexcept { return outEvents; }

    //==============================================================================
    bool saveState (std::vector<uint8_t>& out);
    bool loadState (const std::vector<uint8_t>& data);
    /** Loads from a stream whose every read the function answers (bytes given, 0 at the end, -1 an error). */
    bool loadStateFrom (const std::function<int64_t (void* buffer, uint64_t size)>& read);
    /** Largest piece one stream read or write moves (0 = no limit), to exercise partial transfers. */
    void setStreamChunkLimit (size_t bytes) noexcept { streamChunkLimit = bytes; }

    //==============================================================================
    std::vector<PortInfo> audioPorts (bool isInput) const;
    /** Chooses one of the plug-in's audio port configurations (while deactivated). */
    bool selectPortConfig (clap_id configId);
    /** Switches the plug-in between real-time and offline rendering. */
    bool setOffline (bool offline);

    /** Activates at this rate and maximum block, then starts processing. */
    bool activate (double sampleRate, uint32_t maxFrames);
    /** Stops processing, then deactivates. */
    void deactivate();
    bool isActive() const noexcept { return active; }
    uint32_t latency() const;
    uint32_t tail() const;

    /** Sends a transport with each block from now on: tempo, and whether it plays. */
    void setTransport (double bpm, bool playing);
    void clearTransport() noexcept { hasTransport = false; }

    /** One block of 32-bit audio. The main input and output take the given channels; the sidechain
        port gets the given channels or silence. frames must not exceed activate's maximum. Allocates
        nothing on the host's side while at most 256 events are queued. */
    bool process (const float* const* inputs, uint32_t inputChannels, float* const* outputs, uint32_t outputChannels,
                  uint32_t frames, const float* const* sidechain = nullptr, uint32_t sidechainChannels = 0);
    clap_process_status lastProcessStatus() const noexcept { return lastStatus; }

    //==============================================================================
    const Requests& requests() const noexcept { return counters; }
    /** Runs at every request the plug-in makes, on the plug-in's thread, before it is counted: a
        test's stand-in for what a host does there (take a lock of its own, say). Set before
        createPlugin. */
    void setRequestHook (std::function<void()> hook) { requestHook = std::move (hook); }
    /** Runs the plug-in's on_main_thread if it asked for a callback since the last call. */
    bool runMainThreadCallback();

private:
    struct InputEvent
    {
        union
        {
            clap_event_header_t header;
            clap_event_param_value_t param;
            clap_event_midi_t midi;
        };
        InputEvent() noexcept : param {} {}
    };

    friend struct ClapHostCallbacks;
    static ClapHost& selfOf (const clap_host_t* h) noexcept;
    static ClapHost& selfOf (const clap_input_events_t* l) noexcept;
    static ClapHost& selfOf (const clap_output_events_t* l) noexcept;
    template <typename Ext>
    const Ext* extension (const char* id) const;
    void sortQueuedEvents();

    std::string error;
    void* library = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    const clap_plugin_t* instance = nullptr;
    bool active = false;
    bool processing = false;

    clap_host_t hostStruct {};
    clap_input_events_t inList {};
    clap_output_events_t outList {};
    std::vector<InputEvent> queued;
    std::vector<OutputEvent> outEvents;
    size_t streamChunkLimit = 0;

    double rate = 48000.0;
    uint32_t maxFrames = 0;
    int64_t steadyTime = 0;
    std::vector<std::vector<float*>> inPointers, outPointers; // per port, sized in activate
    std::vector<clap_audio_buffer_t> inBuffers, outBuffers;
    std::vector<std::vector<float>> silence; // zero channels for ports the caller does not feed
    bool hasTransport = false;
    clap_event_transport_t transport {};
    clap_process_status lastStatus = CLAP_PROCESS_ERROR;

    Requests counters;
    std::function<void()> requestHook;
    std::atomic<bool> callbackPending { false };
};

} // namespace trelm::hostkit
