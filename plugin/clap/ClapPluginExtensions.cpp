// The extension tables a host gets from ClapPlugin::getExtension: thin C entry points onto the
// plug-in instance.

#include "plugin/clap/ClapPlugin.h"

#include <cstring>

namespace trelm::clap
{
namespace
{
// The handle is dereferenced as given, so every entry point below takes p to be a plug-in this
// module created.
ClapPlugin& self (const clap_plugin_t* p) { return *ClapPlugin::from (p); }

//==============================================================================
uint32_t portsCount (const clap_plugin_t* p, bool isInput) { return self (p).audioPorts().portCount (isInput); }
// A null info is refused before the ports are asked; otherwise the answer describes the current
// configuration's port.
bool portsGet (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
{
    return info != nullptr && self (p).audioPorts().getPort (index, isInput, *info);
}
// One static table serves all instances, which is why each entry point finds its instance through
// p rather than holding one; the pointer getExtension returns stays valid as long as the module is
// loaded.
constexpr clap_plugin_audio_ports_t audioPortsExtension { portsCount, portsGet };

uint32_t configCount (const clap_plugin_t* p) { return self (p).audioPorts().configCount(); }
bool configGet (const clap_plugin_t* p, uint32_t index, clap_audio_ports_config_t* config)
{
    return config != nullptr && self (p).audioPorts().getConfig (index, *config);
}
// Goes through the plug-in rather than straight to ClapPorts, which needs the processor passed in.
bool configSelect (const clap_plugin_t* p, clap_id id) { return self (p).selectPortConfig (id); }
constexpr clap_plugin_audio_ports_config_t audioPortsConfigExtension { configCount, configGet, configSelect };

//==============================================================================
uint32_t paramsCount (const clap_plugin_t* p) { return self (p).parameters().count(); }
// Each query with an out pointer refuses null before the parameters are asked.
bool paramsGetInfo (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
{
    return info != nullptr && self (p).parameters().getInfo (index, *info);
}
bool paramsGetValue (const clap_plugin_t* p, clap_id id, double* value)
{
    return value != nullptr && self (p).parameters().getValue (id, *value);
}
bool paramsValueToText (const clap_plugin_t* p, clap_id id, double value, char* out, uint32_t capacity)
{
    return self (p).parameters().valueToText (id, value, out, capacity);
}
bool paramsTextToValue (const clap_plugin_t* p, clap_id id, const char* text, double* value)
{
    return value != nullptr && self (p).parameters().textToValue (id, text, *value);
}
// Both event lists go to flushParams unchanged.
void paramsFlush (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
{
    self (p).flushParams (in, out);
}
// Aggregate initialisation is positional: the entry points must follow the field order of
// clap_plugin_params.
constexpr clap_plugin_params_t paramsExtension { paramsCount,       paramsGetInfo,     paramsGetValue,
                                                 paramsValueToText, paramsTextToValue, paramsFlush };

//==============================================================================
bool stateSave (const clap_plugin_t* p, const clap_ostream_t* stream) { return self (p).saveState (stream); }
bool stateLoad (const clap_plugin_t* p, const clap_istream_t* stream) { return self (p).loadState (stream); }
constexpr clap_plugin_state_t stateExtension { stateSave, stateLoad };

uint32_t latencyGet (const clap_plugin_t* p) { return self (p).latencySamples(); }
constexpr clap_plugin_latency_t latencyExtension { latencyGet };

uint32_t tailGet (const clap_plugin_t* p) { return self (p).tailSamples(); }
constexpr clap_plugin_tail_t tailExtension { tailGet };

//==============================================================================
// One MIDI input: the processor accepts MIDI for controller learning and produces none.
uint32_t notePortsCount (const clap_plugin_t*, bool isInput) { return isInput ? 1u : 0u; }
// Only input port 0 exists. The memset zeroes every field left unset, and since the name is
// already zero, copying at most clapNameSize - 1 bytes keeps it terminated.
bool notePortsGet (const clap_plugin_t*, uint32_t index, bool isInput, clap_note_port_info_t* info)
{
    if (info == nullptr || ! isInput || index != 0)
        return false;
    std::memset (info, 0, sizeof (*info));
    info->id = 0;
    // The host may send CLAP note events or raw MIDI, and is told MIDI is preferred.
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
    std::strncpy (info->name, "MIDI In", clapNameSize - 1);
    return true;
}
constexpr clap_plugin_note_ports_t notePortsExtension { notePortsCount, notePortsGet };

//==============================================================================
bool renderHasHardRealtimeRequirement (const clap_plugin_t*) { return false; }
// The plug-in's setRenderMode decides whether the mode is taken.
bool renderSet (const clap_plugin_t* p, clap_plugin_render_mode mode) { return self (p).setRenderMode (mode); }
constexpr clap_plugin_render_t renderExtension { renderHasHardRealtimeRequirement, renderSet };

//==============================================================================
// The window: every call is refused until init has built the gui object.
ClapGui* gui (const clap_plugin_t* p) { return self (p).window(); }
// Needs no instance, so it answers even before init.
bool guiIsApiSupported (const clap_plugin_t*, const char* api, bool isFloating)
{
    return ClapGui::isApiSupported (api, isFloating);
}
// Both out pointers must be non-null; the answer is always an embedded X11 window.
bool guiGetPreferredApi (const clap_plugin_t*, const char** api, bool* isFloating)
{
    if (api == nullptr || isFloating == nullptr)
        return false;
    *api = clapWindowApiX11;
    *isFloating = false;
    return true;
}
bool guiCreate (const clap_plugin_t* p, const char* api, bool isFloating)
{
    return gui (p) != nullptr && gui (p)->create (api, isFloating);
}
void guiDestroy (const clap_plugin_t* p)
{
    if (gui (p) != nullptr)
        gui (p)->destroy();
}
// X11 sizes are physical pixels and the window's density comes from the UI size: the host's scale
// is not used.
bool guiSetScale (const clap_plugin_t*, double) { return false; }
bool guiGetSize (const clap_plugin_t* p, uint32_t* w, uint32_t* h)
{
    return w != nullptr && h != nullptr && gui (p) != nullptr && gui (p)->getSize (*w, *h);
}
// Resizing is offered only while a window exists.
bool guiCanResize (const clap_plugin_t* p) { return gui (p) != nullptr && gui (p)->exists(); }
bool guiGetResizeHints (const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
{
    return hints != nullptr && gui (p) != nullptr && gui (p)->getResizeHints (*hints);
}
bool guiAdjustSize (const clap_plugin_t* p, uint32_t* w, uint32_t* h)
{
    return w != nullptr && h != nullptr && gui (p) != nullptr && gui (p)->adjustSize (*w, *h);
}
bool guiSetSize (const clap_plugin_t* p, uint32_t w, uint32_t h) { return gui (p) != nullptr && gui (p)->setSize (w, h); }
bool guiSetParent (const clap_plugin_t* p, const clap_window_t* window)
{
    return gui (p) != nullptr && gui (p)->setParent (window);
}
bool guiSetTransient (const clap_plugin_t*, const clap_window_t*) { return false; } // embedded only
void guiSuggestTitle (const clap_plugin_t*, const char*) {}
bool guiShow (const clap_plugin_t* p) { return gui (p) != nullptr && gui (p)->show(); }
bool guiHide (const clap_plugin_t* p) { return gui (p) != nullptr && gui (p)->hide(); }
// Positional like the other tables: the order follows clap_plugin_gui's fields, so a swap would
// attach a function to the wrong host call.
constexpr clap_plugin_gui_t guiExtension { guiIsApiSupported, guiGetPreferredApi, guiCreate,     guiDestroy,
                                           guiSetScale,       guiGetSize,         guiCanResize,  guiGetResizeHints,
                                           guiAdjustSize,     guiSetSize,         guiSetParent,  guiSetTransient,
                                           guiSuggestTitle,   guiShow,            guiHide };
} // namespace

// A null or unknown id gives nullptr, which tells the host the extension is absent; otherwise the
// matching static table is returned, e.g. clapExtGui gives &guiExtension.
const void* ClapPlugin::getExtension (const char* id) const noexcept
{
    if (id == nullptr)
        return nullptr;

    const struct
    {
        const char* id;
        const void* table;
    } extensions[] = {
        { clapExtAudioPorts, &audioPortsExtension },
        { clapExtAudioPortsConfig, &audioPortsConfigExtension },
        { clapExtParams, &paramsExtension },
        { clapExtState, &stateExtension },
        { clapExtLatency, &latencyExtension },
        { clapExtTail, &tailExtension },
        { clapExtNotePorts, &notePortsExtension },
        { clapExtRender, &renderExtension },
        { clapExtGui, &guiExtension },
    };

    // A linear strcmp over nine entries, stopping at the first match.
    for (const auto& e : extensions)
        if (std::strcmp (id, e.id) == 0)
            return e.table;
    return nullptr;
}

} // namespace trelm::clap
