/*
 * Declares the C structs, extension name strings and flag masks through which a CLAP plug-in and
 * its host exchange audio ports, port layouts, parameters, state, latency, tail, note ports,
 * render mode and an embedded X11 editor. Each extension pairs a plug-in table of function
 * pointers, found by its name string, with a host table the plug-in calls back through. Info
 * structs are out-parameters that the plug-in fills during a get call. Every flag enum is made of
 * single bits, to be or'ed into one mask. On x86-64 the static_asserts at the end pin every
 * checked size and offset, so moving or retyping a field stops the build instead of misreading
 * memory shared with a host.
 */
#pragma once

// The CLAP 1.2 extensions this project implements or hosts, declared by us; layouts pinned below.

#include "plugin/clap/ClapAbi.h"

//==============================================================================
// Audio ports

inline constexpr const char clapExtAudioPorts[] = "clap.audio-ports";
// These arrays are what port_type and the config's main port type fields point at; as inline
// constexpr namespace-scope variables they have static storage, so an info struct may keep
// pointing at them after get returns.
inline constexpr const char clapPortMono[] = "mono";
inline constexpr const char clapPortStereo[] = "stereo";

// Each flag is its own bit, so one port may carry several at once, e.g. IS_MAIN | SUPPORTS_64BITS
// gives 3.
enum : uint32_t
{
    CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};

// The name buffer is clapNameSize bytes, 256 going by the offsets pinned below (flags starts at 4
// + 256 = 260), so a name must fit with its terminating NUL inside those bytes.
struct clap_audio_port_info
{
    clap_id id; // stable; input and output ids may overlap
    char name[clapNameSize];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type; // clapPortMono, clapPortStereo, or null for unspecified
    clap_id in_place_pair; // the port that may share this one's buffer, or clapInvalidId
};
using clap_audio_port_info_t = clap_audio_port_info;

// Each direction is listed on its own: count gives how many ports the isInput side has, and get
// fills info for one index in that range, its bool telling whether info was written.
struct clap_plugin_audio_ports
{
    uint32_t (*count) (const clap_plugin_t* plugin, bool isInput);                                   // [main-thread]
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, bool isInput, clap_audio_port_info_t* info); // [main-thread]
};
using clap_plugin_audio_ports_t = clap_plugin_audio_ports;

// Or'ed together into the flags argument of clap_host_audio_ports::rescan;
// is_rescan_flag_supported lets the plug-in test one bit at a time before asking, e.g.
// RESCAN_LIST, bit 5, is 32.
enum : uint32_t
{
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1u << 0,
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1u << 1,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1u << 2,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1u << 3,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1u << 4,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 1u << 5,
};

struct clap_host_audio_ports
{
    bool (*is_rescan_flag_supported) (const clap_host_t* host, uint32_t flag); // [main-thread]
    void (*rescan) (const clap_host_t* host, uint32_t flags);                  // [main-thread]
};
using clap_host_audio_ports_t = clap_host_audio_ports;

//==============================================================================
// Audio port configurations: the main-bus layouts a host may choose between while deactivated

inline constexpr const char clapExtAudioPortsConfig[] = "clap.audio-ports-config";

// The has_main_input and has_main_output bools say whether the channel count and port type beside
// each one apply.
struct clap_audio_ports_config
{
    clap_id id;
    char name[clapNameSize];
    uint32_t input_port_count;
    uint32_t output_port_count;
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
};
using clap_audio_ports_config_t = clap_audio_ports_config;

// select takes the id that get reported in config->id, not the index that was passed to get.
struct clap_plugin_audio_ports_config
{
    uint32_t (*count) (const clap_plugin_t* plugin);                                              // [main-thread]
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config); // [main-thread]
    bool (*select) (const clap_plugin_t* plugin, clap_id configId); // [main-thread & !active]
};
using clap_plugin_audio_ports_config_t = clap_plugin_audio_ports_config;

struct clap_host_audio_ports_config
{
    void (*rescan) (const clap_host_t* host); // [main-thread]
};
using clap_host_audio_ports_config_t = clap_host_audio_ports_config;

//==============================================================================
// Parameters

inline constexpr const char clapExtParams[] = "clap.params";

// Some bits depend on others according to the notes beside them: an enum parameter carries at
// least IS_ENUM | IS_STEPPED, which is 0x10001, and a bypass parameter is stepped as well.
enum : uint32_t
{
    CLAP_PARAM_IS_STEPPED = 1u << 0, // integer values only; the host's double is truncated
    CLAP_PARAM_IS_PERIODIC = 1u << 1,
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    CLAP_PARAM_IS_BYPASS = 1u << 4, // merges with the host's bypass; 0 = off, 1 = on; implies stepped
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1u << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1u << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1u << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1u << 9,
    CLAP_PARAM_IS_MODULATABLE = 1u << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1u << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1u << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1u << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1u << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
    CLAP_PARAM_IS_ENUM = 1u << 16, // every step has a text; needs CLAP_PARAM_IS_STEPPED
};

// Offsets pin the buffers: name runs 256 bytes from 16 to 272 and module 1024 bytes from 272 to
// 1296, so clapPathSize is 1024 here.
struct clap_param_info
{
    clap_id id; // stable for the life of the product
    uint32_t flags;
    void* cookie; // returned by the host in events for this parameter (or null)
    char name[clapNameSize];
    char module[clapPathSize]; // "/"-separated group path, may be empty
    double min_value;          // plain values
    double max_value;
    double default_value;
};
using clap_param_info_t = clap_param_info;

// count and get_info walk parameters by index, while the value and text calls take the clap_id
// that get_info wrote to info->id; a caller therefore maps an index to its id through get_info
// first.
struct clap_plugin_params
{
    uint32_t (*count) (const clap_plugin_t* plugin);                                               // [main-thread]
    bool (*get_info) (const clap_plugin_t* plugin, uint32_t paramIndex, clap_param_info_t* info);  // [main-thread]
    bool (*get_value) (const clap_plugin_t* plugin, clap_id paramId, double* outValue);            // [main-thread]
    // The text is written into outBuffer, which holds at most outBufferCapacity bytes; the bool
    // reports whether a text was produced.
    bool (*value_to_text) (const clap_plugin_t* plugin, clap_id paramId, double value, char* outBuffer,
                           uint32_t outBufferCapacity);                                            // [main-thread]
    bool (*text_to_value) (const clap_plugin_t* plugin, clap_id paramId, const char* text, double* outValue);
    /** Parameter changes while not processing. [active ? audio-thread : main-thread] */
    void (*flush) (const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
};
using clap_plugin_params_t = clap_plugin_params;

enum : uint32_t
{
    // Bits for the flags argument of clap_host_params::rescan, or'ed when several kinds of change
    // happen at once.
    CLAP_PARAM_RESCAN_VALUES = 1u << 0,
    CLAP_PARAM_RESCAN_TEXT = 1u << 1,
    CLAP_PARAM_RESCAN_INFO = 1u << 2,
    CLAP_PARAM_RESCAN_ALL = 1u << 3,
};

enum : uint32_t
{
    // Bits for clap_host_params::clear, which names one parameter by its id and or's these to
    // choose what the host drops for it.
    CLAP_PARAM_CLEAR_ALL = 1u << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1u << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1u << 2,
};

struct clap_host_params
{
    void (*rescan) (const clap_host_t* host, uint32_t flags);                 // [main-thread]
    void (*clear) (const clap_host_t* host, clap_id paramId, uint32_t flags); // [main-thread]
    // request_flush is the one host call here marked thread-safe yet barred from the audio thread.
    void (*request_flush) (const clap_host_t* host);                          // [thread-safe & !audio-thread]
};
using clap_host_params_t = clap_host_params;

//==============================================================================
// State

inline constexpr const char clapExtState[] = "clap.state";

// Both calls move state through streams the host supplies; the bool tells whether the whole save
// or load succeeded.
struct clap_plugin_state
{
    bool (*save) (const clap_plugin_t* plugin, const clap_ostream_t* stream); // [main-thread]
    bool (*load) (const clap_plugin_t* plugin, const clap_istream_t* stream); // [main-thread]
};
using clap_plugin_state_t = clap_plugin_state;

struct clap_host_state
{
    // Called by the plug-in when its state changes without the host's knowledge.
    void (*mark_dirty) (const clap_host_t* host); // [main-thread]
};
using clap_host_state_t = clap_host_state;

//==============================================================================
// Latency and tail

inline constexpr const char clapExtLatency[] = "clap.latency";

struct clap_plugin_latency
{
    // The count is in samples and may be asked only while the plug-in is active or being
    // activated, per its thread note.
    uint32_t (*get) (const clap_plugin_t* plugin); // samples [main-thread & (being-activated | active)]
};
using clap_plugin_latency_t = clap_plugin_latency;

struct clap_host_latency
{
    /** Only while the plug-in is being activated; an active plug-in asks for a restart instead. */
    void (*changed) (const clap_host_t* host); // [main-thread & being-activated]
};
using clap_host_latency_t = clap_host_latency;

inline constexpr const char clapExtTail[] = "clap.tail";

struct clap_plugin_tail
{
    // A finite tail must stay below INT32_MAX, 2147483647 samples; any value at or above it reads
    // as endless.
    uint32_t (*get) (const clap_plugin_t* plugin); // samples; INT32_MAX or more = infinite
};
using clap_plugin_tail_t = clap_plugin_tail;

struct clap_host_tail
{
    // Unlike the other host notifications here, tail changes are reported from the audio thread.
    void (*changed) (const clap_host_t* host); // [audio-thread]
};
using clap_host_tail_t = clap_host_tail;

//==============================================================================
// Note ports (MIDI input)

inline constexpr const char clapExtNotePorts[] = "clap.note-ports";

enum : uint32_t
{
    // Single bits, so supported_dialects on both sides is an or'ed mask of these.
    CLAP_NOTE_DIALECT_CLAP = 1u << 0,
    CLAP_NOTE_DIALECT_MIDI = 1u << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1u << 3,
};

// Three uint32_t fields followed by a 256-byte name give 12 + 256 = 268 bytes with no padding,
// which the asserts below pin together with 4-byte alignment.
struct clap_note_port_info
{
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[clapNameSize];
};
using clap_note_port_info_t = clap_note_port_info;

struct clap_plugin_note_ports
{
    // Works as the audio ports pair does: count per direction, then get for each index below that
    // count.
    uint32_t (*count) (const clap_plugin_t* plugin, bool isInput);                                  // [main-thread]
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, bool isInput, clap_note_port_info_t* info); // [main-thread]
};
using clap_plugin_note_ports_t = clap_plugin_note_ports;

enum : uint32_t
{
    CLAP_NOTE_PORTS_RESCAN_ALL = 1u << 0,
    CLAP_NOTE_PORTS_RESCAN_NAMES = 1u << 1,
};

struct clap_host_note_ports
{
    // Returns a mask built from the CLAP_NOTE_DIALECT bits.
    uint32_t (*supported_dialects) (const clap_host_t* host); // [main-thread]
    void (*rescan) (const clap_host_t* host, uint32_t flags); // [main-thread]
};
using clap_host_note_ports_t = clap_host_note_ports;

//==============================================================================
// Render mode: offline rendering may use a costlier path

inline constexpr const char clapExtRender[] = "clap.render";

using clap_plugin_render_mode = int32_t;
// The mode is a plain int32_t alias rather than an enum type, so its size across the ABI is fixed
// at 4 bytes whatever the compiler picks for enums.
enum : int32_t
{
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};

struct clap_plugin_render
{
    bool (*has_hard_realtime_requirement) (const clap_plugin_t* plugin);       // [main-thread]
    // The bool reports whether the plug-in accepted the mode it was given.
    bool (*set) (const clap_plugin_t* plugin, clap_plugin_render_mode mode);   // [main-thread]
};
using clap_plugin_render_t = clap_plugin_render;

//==============================================================================
// Layout on x86-64, worked out by hand: char arrays pack at 1, bool is one byte, uint32_t aligns
// to 4, pointers and doubles to 8.

//==============================================================================
// GUI: the plug-in's window, embedded into a host window (x11 only here)

inline constexpr const char clapExtGui[] = "clap.gui";
inline constexpr const char clapWindowApiX11[] = "x11";

// api says which union member holds the handle; for x11 it is an integer window id, not a pointer.
struct clap_window
{
    const char* api; // clapWindowApiX11 and the like
    union
    {
        void* cocoa;
        unsigned long x11; // an X11 window id
        void* win32;
        void* ptr;
    };
};
using clap_window_t = clap_window;

// Three one-byte bools at 0, 1 and 2, one padding byte, then the two uint32_t at 4 and 8: 12
// bytes, 4-aligned. The ratio fields hold a whole-number ratio, e.g. 12 and 5 for 2.4 to 1.
struct clap_gui_resize_hints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};
using clap_gui_resize_hints_t = clap_gui_resize_hints;

// Fifteen 8-byte function pointers make 120 bytes; each offset checked below is its position times
// 8, e.g. set_parent, the eleventh, at 80.
struct clap_plugin_gui
{
    bool (*is_api_supported) (const clap_plugin_t* plugin, const char* api, bool isFloating);           // [main-thread]
    bool (*get_preferred_api) (const clap_plugin_t* plugin, const char** api, bool* isFloating);        // [main-thread]
    bool (*create) (const clap_plugin_t* plugin, const char* api, bool isFloating);                     // [main-thread]
    void (*destroy) (const clap_plugin_t* plugin);                                                      // [main-thread]
    bool (*set_scale) (const clap_plugin_t* plugin, double scale);                                      // [main-thread]
    bool (*get_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);                  // [main-thread]
    bool (*can_resize) (const clap_plugin_t* plugin);                                                   // [main-thread]
    bool (*get_resize_hints) (const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);             // [main-thread]
    // width and height are in-out: the caller passes a proposed size and reads back the size
    // written through the same pointers.
    bool (*adjust_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);               // [main-thread]
    bool (*set_size) (const clap_plugin_t* plugin, uint32_t width, uint32_t height);                    // [main-thread]
    bool (*set_parent) (const clap_plugin_t* plugin, const clap_window_t* window);                      // [main-thread]
    bool (*set_transient) (const clap_plugin_t* plugin, const clap_window_t* window);                   // [main-thread]
    void (*suggest_title) (const clap_plugin_t* plugin, const char* title);                             // [main-thread]
    bool (*show) (const clap_plugin_t* plugin);                                                         // [main-thread]
    bool (*hide) (const clap_plugin_t* plugin);                                                         // [main-thread]
};
using clap_plugin_gui_t = clap_plugin_gui;

struct clap_host_gui
{
    // Every host GUI call is marked thread-safe, so the plug-in may issue these from whichever
    // thread notices the change.
    void (*resize_hints_changed) (const clap_host_t* host);                      // [thread-safe]
    bool (*request_resize) (const clap_host_t* host, uint32_t width, uint32_t height); // [thread-safe]
    bool (*request_show) (const clap_host_t* host);                              // [thread-safe]
    bool (*request_hide) (const clap_host_t* host);                              // [thread-safe]
    void (*closed) (const clap_host_t* host, bool wasDestroyed);                 // [thread-safe]
};
using clap_host_gui_t = clap_host_gui;

#if defined(__x86_64__) || defined(_M_X64)
// Each value follows from the types: after channel_count ends at 268 the pointer rounds up to 272,
// in_place_pair ends at 284, and the whole struct pads to 288 to keep 8-byte alignment.
static_assert (sizeof (clap_audio_port_info) == 288);
static_assert (offsetof (clap_audio_port_info, id) == 0);
static_assert (offsetof (clap_audio_port_info, name) == 4);
static_assert (offsetof (clap_audio_port_info, flags) == 260);
static_assert (offsetof (clap_audio_port_info, channel_count) == 264);
static_assert (offsetof (clap_audio_port_info, port_type) == 272);
static_assert (offsetof (clap_audio_port_info, in_place_pair) == 280);

static_assert (sizeof (clap_plugin_audio_ports) == 16);
static_assert (offsetof (clap_plugin_audio_ports, count) == 0);
static_assert (offsetof (clap_plugin_audio_ports, get) == 8);

static_assert (sizeof (clap_host_audio_ports) == 16);
static_assert (offsetof (clap_host_audio_ports, is_rescan_flag_supported) == 0);
static_assert (offsetof (clap_host_audio_ports, rescan) == 8);

// has_main_input is one byte at 268, so main_input_channel_count rounds up from 269 to 272 and
// main_input_port_type from 276 to 280; the output side repeats the pattern at 288, 292 and 296,
// ending at 304.
static_assert (sizeof (clap_audio_ports_config) == 304);
static_assert (offsetof (clap_audio_ports_config, id) == 0);
static_assert (offsetof (clap_audio_ports_config, name) == 4);
static_assert (offsetof (clap_audio_ports_config, input_port_count) == 260);
static_assert (offsetof (clap_audio_ports_config, output_port_count) == 264);
static_assert (offsetof (clap_audio_ports_config, has_main_input) == 268);
static_assert (offsetof (clap_audio_ports_config, main_input_channel_count) == 272);
static_assert (offsetof (clap_audio_ports_config, main_input_port_type) == 280);
static_assert (offsetof (clap_audio_ports_config, has_main_output) == 288);
static_assert (offsetof (clap_audio_ports_config, main_output_channel_count) == 292);
static_assert (offsetof (clap_audio_ports_config, main_output_port_type) == 296);

static_assert (sizeof (clap_plugin_audio_ports_config) == 24);
static_assert (offsetof (clap_plugin_audio_ports_config, count) == 0);
static_assert (offsetof (clap_plugin_audio_ports_config, get) == 8);
static_assert (offsetof (clap_plugin_audio_ports_config, select) == 16);

static_assert (sizeof (clap_host_audio_ports_config) == 8);
static_assert (offsetof (clap_host_audio_ports_config, rescan) == 0);

// module ends at 272 + 1024 = 1296, and the three doubles follow at 8 bytes each up to 1320.
static_assert (sizeof (clap_param_info) == 1320);
static_assert (offsetof (clap_param_info, id) == 0);
static_assert (offsetof (clap_param_info, flags) == 4);
static_assert (offsetof (clap_param_info, cookie) == 8);
static_assert (offsetof (clap_param_info, name) == 16);
static_assert (offsetof (clap_param_info, module) == 272);
static_assert (offsetof (clap_param_info, min_value) == 1296);
static_assert (offsetof (clap_param_info, max_value) == 1304);
static_assert (offsetof (clap_param_info, default_value) == 1312);

static_assert (sizeof (clap_plugin_params) == 48);
static_assert (offsetof (clap_plugin_params, count) == 0);
static_assert (offsetof (clap_plugin_params, get_info) == 8);
static_assert (offsetof (clap_plugin_params, get_value) == 16);
static_assert (offsetof (clap_plugin_params, value_to_text) == 24);
static_assert (offsetof (clap_plugin_params, text_to_value) == 32);
static_assert (offsetof (clap_plugin_params, flush) == 40);

static_assert (sizeof (clap_host_params) == 24);
static_assert (offsetof (clap_host_params, rescan) == 0);
static_assert (offsetof (clap_host_params, clear) == 8);
static_assert (offsetof (clap_host_params, request_flush) == 16);

static_assert (sizeof (clap_plugin_state) == 16);
static_assert (offsetof (clap_plugin_state, save) == 0);
static_assert (offsetof (clap_plugin_state, load) == 8);

static_assert (sizeof (clap_host_state) == 8);
static_assert (offsetof (clap_host_state, mark_dirty) == 0);

static_assert (sizeof (clap_plugin_latency) == 8);
static_assert (offsetof (clap_plugin_latency, get) == 0);
static_assert (sizeof (clap_host_latency) == 8);
static_assert (offsetof (clap_host_latency, changed) == 0);

static_assert (sizeof (clap_plugin_tail) == 8);
static_assert (offsetof (clap_plugin_tail, get) == 0);
static_assert (sizeof (clap_host_tail) == 8);
static_assert (offsetof (clap_host_tail, changed) == 0);

// Alignment is pinned too because, with no pointer or double member, this struct is only
// 4-aligned.
static_assert (sizeof (clap_note_port_info) == 268 && alignof (clap_note_port_info) == 4);
static_assert (offsetof (clap_note_port_info, id) == 0);
static_assert (offsetof (clap_note_port_info, supported_dialects) == 4);
static_assert (offsetof (clap_note_port_info, preferred_dialect) == 8);
static_assert (offsetof (clap_note_port_info, name) == 12);

static_assert (sizeof (clap_plugin_note_ports) == 16);
static_assert (offsetof (clap_plugin_note_ports, count) == 0);
static_assert (offsetof (clap_plugin_note_ports, get) == 8);

static_assert (sizeof (clap_host_note_ports) == 16);
static_assert (offsetof (clap_host_note_ports, supported_dialects) == 0);
static_assert (offsetof (clap_host_note_ports, rescan) == 8);

static_assert (sizeof (clap_plugin_render) == 16);
static_assert (offsetof (clap_plugin_render, has_hard_realtime_requirement) == 0);
static_assert (offsetof (clap_plugin_render, set) == 8);

// The union is 8 bytes even where unsigned long is 4, as on 64-bit Windows, because its pointer
// members set its size.
static_assert (sizeof (clap_window) == 16);
static_assert (offsetof (clap_window, api) == 0);
static_assert (offsetof (clap_window, x11) == 8);

static_assert (sizeof (clap_gui_resize_hints) == 12 && alignof (clap_gui_resize_hints) == 4);
static_assert (offsetof (clap_gui_resize_hints, can_resize_vertically) == 1);
static_assert (offsetof (clap_gui_resize_hints, preserve_aspect_ratio) == 2);
static_assert (offsetof (clap_gui_resize_hints, aspect_ratio_width) == 4);
static_assert (offsetof (clap_gui_resize_hints, aspect_ratio_height) == 8);

static_assert (sizeof (clap_plugin_gui) == 120);
static_assert (offsetof (clap_plugin_gui, is_api_supported) == 0);
static_assert (offsetof (clap_plugin_gui, create) == 16);
static_assert (offsetof (clap_plugin_gui, set_scale) == 32);
static_assert (offsetof (clap_plugin_gui, get_resize_hints) == 56);
static_assert (offsetof (clap_plugin_gui, set_parent) == 80);
static_assert (offsetof (clap_plugin_gui, show) == 104);
static_assert (offsetof (clap_plugin_gui, hide) == 112);

// Five 8-byte pointers; closed, the fifth, lands at 32.
static_assert (sizeof (clap_host_gui) == 40);
static_assert (offsetof (clap_host_gui, request_resize) == 8);
static_assert (offsetof (clap_host_gui, closed) == 32);
#endif
