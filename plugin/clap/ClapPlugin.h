#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/clap/ClapExtensions.h"
#include "plugin/clap/ClapGui.h"
#include "plugin/clap/ClapParams.h"
#include "plugin/clap/ClapPlayHead.h"
#include "plugin/clap/ClapPorts.h"
#include "plugin/clap/HostRequests.h"

#include <atomic>
#include <memory>
#include <vector>

namespace trelm::clap
{

/** One CLAP plug-in instance: the processor made by createPluginFilter, driven through the CLAP
    lifecycle and extensions, using only the framework's AudioProcessor interface.

    Threads: the host's main thread calls init, destroy, activate, deactivate, the state and the
    configuration calls; their work on the processor runs on the framework's own message thread (see
    JuceRuntime), which runs the processor's timers, and the host's thread waits for it. That thread
    never calls the host (see HostRequests), so the wait is only for the plug-in's own work. The audio
    thread calls process, reset and start/stop processing; it takes no lock of ours and allocates
    nothing. Changes the processor makes to its own parameters reach the host as output events through
    a lock-free queue; changes the processor reports otherwise (latency, parameter info, state) are
    forwarded on the host's main thread, or as a restart request while the plug-in is active.
*/
class ClapPlugin : private juce::AudioProcessorListener
{
public:
    ClapPlugin (const clap_host_t* host, const clap_plugin_descriptor_t* descriptor);
    ~ClapPlugin() override;

    /** The C object handed to the host; its plugin_data points back here. */
    const clap_plugin_t* clapPlugin() const noexcept { return &plugin; }

    static ClapPlugin* from (const clap_plugin_t* p) noexcept;

    //==============================================================================
    // clap_plugin
    bool init();
    void destroy(); // deletes this
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing() noexcept;
    void stopProcessing() noexcept;
    void reset() noexcept;
    clap_process_status process (const clap_process_t& p) noexcept;
    const void* getExtension (const char* id) const noexcept;
    void onMainThread();

    //==============================================================================
    // Extensions
    ClapParams& parameters() noexcept { return params; }
    ClapPorts& audioPorts() noexcept { return ports; }
    void flushParams (const clap_input_events_t* in, const clap_output_events_t* out) noexcept;
    bool selectPortConfig (clap_id configId);
    bool saveState (const clap_ostream_t* stream);
    bool loadState (const clap_istream_t* stream);
    uint32_t latencySamples() const noexcept;
    uint32_t tailSamples() const noexcept;
    bool setRenderMode (clap_plugin_render_mode mode) noexcept;
    ClapGui* window() noexcept { return gui.get(); }

private:
    void handleEvent (const clap_event_header_t& h, uint32_t offset, uint32_t chunkLength) noexcept;
    void addMidi (const uint8_t* bytes, int length, uint32_t offset) noexcept;
    void processChunk (const clap_process_t& p, uint32_t start, uint32_t length) noexcept;
    void copyIn (const clap_audio_buffer_t* port, int firstChannel, int channels, uint32_t start,
                 uint32_t length) noexcept;
    void requestFlushIfIdle() noexcept;

    // juce::AudioProcessorListener: any thread.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    template <typename Ext>
    const Ext* hostExtension (const char* id) const noexcept;

    clap_plugin_t plugin {};
    const clap_host_t* host = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    std::unique_ptr<HostRequests> requests; // made before the processor, gone after it

    bool runtimeHeld = false;
    std::unique_ptr<juce::AudioProcessor> processor;
    ClapParams params;
    ClapPorts ports;
    ClapPlayHead playHead;
    std::unique_ptr<ClapGui> gui; // built in init, gone before the processor

    std::atomic<bool> active { false };
    std::atomic<bool> processing { false };
    std::atomic<bool> activating { false };
    std::atomic<bool> restartRequested { false };
    std::atomic<bool> infoRescanPending { false };
    std::atomic<bool> stateDirtyPending { false };
    std::atomic<int> reportedLatency { 0 };

    // Audio-thread working set, sized in activate.
    double sampleRate = 48000.0;
    uint32_t chunkFrames = 0;                  // largest block handed to the processor at once
    std::vector<float> audioStorage;           // channels x chunkFrames
    std::vector<float*> channelPointers;
    juce::AudioBuffer<float> ioBuffer;         // refers to audioStorage
    juce::MidiBuffer midi;
    size_t midiCapacity = 0;                   // bytes reserved in midi

    JUCE_DECLARE_NON_COPYABLE (ClapPlugin)
};

} // namespace trelm::clap
