/*
 * Declares as plain C structs the CLAP interface for versions, hosts, events, processing,
 * plug-ins, factories, entries and state streams. A host loads the file, calls the entry's init
 * and then get_factory, and asks the factory to create a clap_plugin. It then calls that plug-in's
 * function pointers on the threads marked beside them. In each process call the plug-in reads a
 * clap_process, whose event lists are reached through function pointers and whose audio comes as
 * arrays of channel pointers. Any change to a member list must keep the x86-64 sizes and offsets
 * asserted at the end.
 */
#pragma once

// The core of the CLAP 1.2 binary interface, declared by us for the plug-in and the test host.
// Only what this project uses is here. Layouts are pinned for x86-64 at the end of the file:
// a mismatch with real hosts would be silent memory corruption, so the build refuses it.

#include <cstddef>
#include <cstdint>

// The structs are plain C layouts; GCC and Clang give C and C++ function pointers the same type,
// so no extern "C" block is needed around them. Only clap_entry itself has C linkage.

//==============================================================================
// Version

struct clap_version
{
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};
using clap_version_t = clap_version;

// clapVersionIsCompatible checks only the major number, so a host reporting 1.0.0 or 1.9.0 passes
// and one reporting 0.x fails.
inline constexpr uint32_t clapVersionMajor = 1;
inline constexpr uint32_t clapVersionMinor = 2;
inline constexpr uint32_t clapVersionRevision = 7;
inline constexpr clap_version_t clapVersion { clapVersionMajor, clapVersionMinor, clapVersionRevision };

/** Every 1.x release is binary compatible; 0.x were development snapshots. */
constexpr bool clapVersionIsCompatible (clap_version_t v) noexcept { return v.major >= 1; }

//==============================================================================
// Identifiers, strings, time

using clap_id = uint32_t;
// The largest uint32_t, named as the id that is not valid.
inline constexpr clap_id clapInvalidId = UINT32_MAX;

// A name buffer thus holds at most 255 characters, and a path buffer 1023.
inline constexpr uint32_t clapNameSize = 256; // capacity of displayable names, terminator included
inline constexpr uint32_t clapPathSize = 1024; // capacity of module paths, terminator included

using clap_beattime = int64_t; // beats in 31-bit fixed point
using clap_sectime = int64_t;  // seconds in 31-bit fixed point
// Fixed point with 31 fractional bits: 1.5 beats is stored as 1.5 × 2147483648 = 3221225472.
// Divide by this factor to get beats back.
inline constexpr int64_t clapBeatTimeFactor = int64_t { 1 } << 31;
// Same scale for seconds, so 2 seconds is 4294967296, which already needs the 64-bit width.
inline constexpr int64_t clapSecTimeFactor = int64_t { 1 } << 31;

//==============================================================================
// Host

struct clap_host
{
    clap_version_t clap_version;
    // Sits after 12 bytes of version and 4 of padding, hence offset 16.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;

    // Returns an untyped pointer that the caller casts to the struct of the named extension, or
    // null when the host lacks it.
    const void* (*get_extension) (const clap_host* host, const char* extensionId); // [thread-safe]
    void (*request_restart) (const clap_host* host);                              // [thread-safe]
    void (*request_process) (const clap_host* host);                              // [thread-safe]
    void (*request_callback) (const clap_host* host);                             // [thread-safe]
};
using clap_host_t = clap_host;

//==============================================================================
// Events

struct clap_event_header
{
    uint32_t size;     // whole event in bytes, header included
    uint32_t time;     // sample offset inside the block
    uint16_t space_id; // 0 = the core events below
    uint16_t type;
    // Holds a combination of the CLAP_EVENT_IS_LIVE and CLAP_EVENT_DONT_RECORD bits.
    uint32_t flags;
};
using clap_event_header_t = clap_event_header;

inline constexpr uint16_t clapCoreEventSpaceId = 0;

enum : uint32_t
{
    CLAP_EVENT_IS_LIVE = 1u << 0,
    CLAP_EVENT_DONT_RECORD = 1u << 1,
};

// Values of type when space_id is the core space. The type picks which struct begins with this
// header: 5, for example, means a clap_event_param_value of 56 bytes.
enum : uint16_t
{
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

struct clap_event_note
{
    clap_event_header_t header;
    int32_t note_id; // -1 = unspecified
    int16_t port_index;
    int16_t channel; // 0..15, -1 = any
    int16_t key;     // 0..127, -1 = any
    double velocity; // 0..1
};
using clap_event_note_t = clap_event_note;

struct clap_event_param_value
{
    clap_event_header_t header;
    clap_id param_id;
    void* cookie; // what get_info gave for this parameter, or null
    // note_id, port_index, channel and key narrow the change to one note, with -1 meaning any, as
    // in clap_event_note.
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value; // plain value
};
using clap_event_param_value_t = clap_event_param_value;

struct clap_event_param_mod
{
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // An offset added to the parameter's value, not a new value.
    double amount;
};
using clap_event_param_mod_t = clap_event_param_mod;

// Marks the start or end of a user gesture on param_id. Only the id travels with it.
struct clap_event_param_gesture
{
    clap_event_header_t header;
    clap_id param_id;
};
using clap_event_param_gesture_t = clap_event_param_gesture;

// Each HAS_ bit says the matching fields are filled, so a reader checks it before using tempo,
// either timeline or the time signature.
enum : uint32_t
{
    CLAP_TRANSPORT_HAS_TEMPO = 1u << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1u << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1u << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7,
};

struct clap_event_transport
{
    clap_event_header_t header;
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;     // beats per minute
    double tempo_inc; // tempo change per sample until the next transport event
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    // 3/4 time is tsig_num 3 and tsig_denom 4.
    uint16_t tsig_num;
    uint16_t tsig_denom;
};
using clap_event_transport_t = clap_event_transport;

struct clap_event_midi
{
    clap_event_header_t header;
    uint16_t port_index;
    // The three bytes of one MIDI 1.0 message start at offset 18, right after the 2-byte port
    // index.
    uint8_t data[3];
};
using clap_event_midi_t = clap_event_midi;

struct clap_event_midi_sysex
{
    clap_event_header_t header;
    uint16_t port_index;
    // The event holds only a pointer and a length, so copying the event does not copy the message
    // bytes.
    const uint8_t* buffer;
    uint32_t size;
};
using clap_event_midi_sysex_t = clap_event_midi_sysex;

struct clap_event_midi2
{
    clap_event_header_t header;
    uint16_t port_index;
    uint32_t data[4];
};
using clap_event_midi2_t = clap_event_midi2;

/** Events the host hands in, sorted by time. */
struct clap_input_events
{
    void* ctx;
    uint32_t (*size) (const clap_input_events* list);
    // Valid indices run from 0 to size() - 1. The reader checks space_id and type before casting
    // the header to a fuller struct.
    const clap_event_header_t* (*get) (const clap_input_events* list, uint32_t index);
};
using clap_input_events_t = clap_input_events;

/** Events the plug-in hands out, in time order; the host copies each one. */
struct clap_output_events
{
    void* ctx;
    // Returns false when the host does not take the event, so delivery is not assured.
    bool (*try_push) (const clap_output_events* list, const clap_event_header_t* event);
};
using clap_output_events_t = clap_output_events;

//==============================================================================
// Audio processing

struct clap_audio_buffer
{
    float** data32; // one of data32 and data64 is set
    double** data64;
    uint32_t channel_count;
    uint32_t latency;       // to or from the audio interface
    uint64_t constant_mask; // bit c: channel c holds one value throughout (a hint; data is still filled)
};
using clap_audio_buffer_t = clap_audio_buffer;

using clap_process_status = int32_t;
// CLAP_PROCESS_ERROR is 0, so a zero-initialised status reads as an error rather than as success.
enum : int32_t
{
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

struct clap_process
{
    int64_t steady_time; // -1 when the host has none
    // The length of every channel in every buffer below.
    uint32_t frames_count;
    const clap_event_transport_t* transport; // null in a free-running host
    // audio_inputs holds audio_inputs_count buffers, one per port, and audio_outputs likewise.
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};
using clap_process_t = clap_process;

//==============================================================================
// Plug-in

struct clap_plugin_descriptor
{
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features; // null-terminated list
};
using clap_plugin_descriptor_t = clap_plugin_descriptor;

struct clap_plugin
{
    const clap_plugin_descriptor_t* desc;
    // The plug-in's own object. Every function receives the clap_plugin and reaches its state
    // through this pointer.
    void* plugin_data;

    bool (*init) (const clap_plugin* plugin);                                          // [main-thread]
    void (*destroy) (const clap_plugin* plugin);                                       // [main-thread & !active]
    // Gives the sample rate and the bounds on frames_count for the process calls that follow.
    bool (*activate) (const clap_plugin* plugin, double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void (*deactivate) (const clap_plugin* plugin);                                    // [main-thread & active]
    bool (*start_processing) (const clap_plugin* plugin);                              // [audio-thread]
    void (*stop_processing) (const clap_plugin* plugin);                               // [audio-thread]
    void (*reset) (const clap_plugin* plugin);                                         // [audio-thread & active]
    // Called only between start_processing and stop_processing.
    clap_process_status (*process) (const clap_plugin* plugin, const clap_process_t* process);
    const void* (*get_extension) (const clap_plugin* plugin, const char* id);          // [thread-safe]
    // Runs after the plug-in has asked through clap_host::request_callback.
    void (*on_main_thread) (const clap_plugin* plugin);                                // [main-thread]
};
using clap_plugin_t = clap_plugin;

//==============================================================================
// Factory and entry

inline constexpr const char clapPluginFactoryId[] = "clap.plugin-factory";

struct clap_plugin_factory
{
    uint32_t (*get_plugin_count) (const clap_plugin_factory* factory);
    // index runs from 0 to get_plugin_count() - 1.
    const clap_plugin_descriptor_t* (*get_plugin_descriptor) (const clap_plugin_factory* factory, uint32_t index);
    // Matches pluginId against the descriptors' id fields and returns null when none matches.
    const clap_plugin_t* (*create_plugin) (const clap_plugin_factory* factory, const clap_host_t* host,
                                           const char* pluginId);
};
using clap_plugin_factory_t = clap_plugin_factory;

/** The one symbol a CLAP file exports, named "clap_entry". */
struct clap_plugin_entry
{
    clap_version_t clap_version;
    // Receives the path of the loaded file before any get_factory call. deinit undoes it.
    bool (*init) (const char* pluginPath);
    void (*deinit)();
    // Returns null for an id it does not serve.
    const void* (*get_factory) (const char* factoryId);
};
using clap_plugin_entry_t = clap_plugin_entry;

//==============================================================================
// Byte streams (state)

struct clap_istream
{
    void* ctx;
    /** Bytes read; 0 at the end of the stream, below 0 on error. */
    int64_t (*read) (const clap_istream* stream, void* buffer, uint64_t size);
};
using clap_istream_t = clap_istream;

struct clap_ostream
{
    // Since a call may write fewer bytes than asked, a writer loops until the whole buffer is out
    // or a call returns below 0.
    void* ctx;
    /** Bytes written, possibly fewer than asked; below 0 on error. */
    int64_t (*write) (const clap_ostream* stream, const void* buffer, uint64_t size);
};
using clap_ostream_t = clap_ostream;

//==============================================================================
// Layout on x86-64 (LP64): the numbers are worked out by hand from the member list above, with
// pointers and 64-bit members aligned to 8.
#if defined(__x86_64__) || defined(_M_X64)
static_assert (sizeof (bool) == 1);

// With 12 bytes and alignment 4, any pointer that follows clap_version needs 4 bytes of padding
// first.
static_assert (sizeof (clap_version) == 12 && alignof (clap_version) == 4);
static_assert (offsetof (clap_version, major) == 0);
static_assert (offsetof (clap_version, minor) == 4);
static_assert (offsetof (clap_version, revision) == 8);

// 12 bytes of version, 4 of padding and nine 8-byte pointers: 16 + 9 × 8 = 88.
static_assert (sizeof (clap_host) == 88);
static_assert (offsetof (clap_host, clap_version) == 0);
static_assert (offsetof (clap_host, host_data) == 16);
static_assert (offsetof (clap_host, name) == 24);
static_assert (offsetof (clap_host, vendor) == 32);
static_assert (offsetof (clap_host, url) == 40);
static_assert (offsetof (clap_host, version) == 48);
static_assert (offsetof (clap_host, get_extension) == 56);
static_assert (offsetof (clap_host, request_restart) == 64);
static_assert (offsetof (clap_host, request_process) == 72);
static_assert (offsetof (clap_host, request_callback) == 80);

// 4 + 4 + 2 + 2 + 4 = 16 with no padding, so every event's own members start at 16.
static_assert (sizeof (clap_event_header) == 16);
static_assert (offsetof (clap_event_header, size) == 0);
static_assert (offsetof (clap_event_header, time) == 4);
static_assert (offsetof (clap_event_header, space_id) == 8);
static_assert (offsetof (clap_event_header, type) == 10);
static_assert (offsetof (clap_event_header, flags) == 12);

// note_id fills 16 to 20, and the three int16 members end at 26. velocity aligns up to 32, so 32 +
// 8 = 40.
static_assert (sizeof (clap_event_note) == 40);
static_assert (offsetof (clap_event_note, note_id) == 16);
static_assert (offsetof (clap_event_note, port_index) == 20);
static_assert (offsetof (clap_event_note, channel) == 22);
static_assert (offsetof (clap_event_note, key) == 24);
static_assert (offsetof (clap_event_note, velocity) == 32);

// param_id ends at 20, so cookie aligns up to 24 and note_id sits at 32. The three int16 members
// end at 42, and value aligns to 48, for a total of 56.
static_assert (sizeof (clap_event_param_value) == 56);
static_assert (offsetof (clap_event_param_value, param_id) == 16);
static_assert (offsetof (clap_event_param_value, cookie) == 24);
static_assert (offsetof (clap_event_param_value, note_id) == 32);
static_assert (offsetof (clap_event_param_value, port_index) == 36);
static_assert (offsetof (clap_event_param_value, channel) == 38);
static_assert (offsetof (clap_event_param_value, key) == 40);
static_assert (offsetof (clap_event_param_value, value) == 48);

// Same member layout as clap_event_param_value, hence the same numbers.
static_assert (sizeof (clap_event_param_mod) == 56);
static_assert (offsetof (clap_event_param_mod, param_id) == 16);
static_assert (offsetof (clap_event_param_mod, cookie) == 24);
static_assert (offsetof (clap_event_param_mod, note_id) == 32);
static_assert (offsetof (clap_event_param_mod, port_index) == 36);
static_assert (offsetof (clap_event_param_mod, channel) == 38);
static_assert (offsetof (clap_event_param_mod, key) == 40);
static_assert (offsetof (clap_event_param_mod, amount) == 48);

// Alignment is 4, so no tail padding: 16 + 4 = 20.
static_assert (sizeof (clap_event_param_gesture) == 20);
static_assert (offsetof (clap_event_param_gesture, param_id) == 16);

// flags fills 16 to 20, and 4 bytes of padding follow. Nine 8-byte members run from 24 to 96,
// bar_number takes 96 to 100, and the two uint16 members end at 104, a multiple of 8.
static_assert (sizeof (clap_event_transport) == 104);
static_assert (offsetof (clap_event_transport, flags) == 16);
static_assert (offsetof (clap_event_transport, song_pos_beats) == 24);
static_assert (offsetof (clap_event_transport, song_pos_seconds) == 32);
static_assert (offsetof (clap_event_transport, tempo) == 40);
static_assert (offsetof (clap_event_transport, tempo_inc) == 48);
static_assert (offsetof (clap_event_transport, loop_start_beats) == 56);
static_assert (offsetof (clap_event_transport, loop_end_beats) == 64);
static_assert (offsetof (clap_event_transport, loop_start_seconds) == 72);
static_assert (offsetof (clap_event_transport, loop_end_seconds) == 80);
static_assert (offsetof (clap_event_transport, bar_start) == 88);
static_assert (offsetof (clap_event_transport, bar_number) == 96);
static_assert (offsetof (clap_event_transport, tsig_num) == 100);
static_assert (offsetof (clap_event_transport, tsig_denom) == 102);

// port_index fills 16 to 18 and data 18 to 21. Rounding up to the alignment of 4 gives 24.
static_assert (sizeof (clap_event_midi) == 24);
static_assert (offsetof (clap_event_midi, port_index) == 16);
static_assert (offsetof (clap_event_midi, data) == 18);

// buffer aligns up to 24, and size fills 32 to 36. Padding to the pointer's alignment gives 40.
static_assert (sizeof (clap_event_midi_sysex) == 40);
static_assert (offsetof (clap_event_midi_sysex, port_index) == 16);
static_assert (offsetof (clap_event_midi_sysex, buffer) == 24);
static_assert (offsetof (clap_event_midi_sysex, size) == 32);

// data aligns up to 20, and 20 + 16 = 36, already a multiple of 4.
static_assert (sizeof (clap_event_midi2) == 36);
static_assert (offsetof (clap_event_midi2, port_index) == 16);
static_assert (offsetof (clap_event_midi2, data) == 20);

static_assert (sizeof (clap_input_events) == 24);
static_assert (offsetof (clap_input_events, ctx) == 0);
static_assert (offsetof (clap_input_events, size) == 8);
static_assert (offsetof (clap_input_events, get) == 16);

static_assert (sizeof (clap_output_events) == 16);
static_assert (offsetof (clap_output_events, ctx) == 0);
static_assert (offsetof (clap_output_events, try_push) == 8);

// Two pointers, then two uint32 members up to 24, then a uint64 up to 32.
static_assert (sizeof (clap_audio_buffer) == 32);
static_assert (offsetof (clap_audio_buffer, data32) == 0);
static_assert (offsetof (clap_audio_buffer, data64) == 8);
static_assert (offsetof (clap_audio_buffer, channel_count) == 16);
static_assert (offsetof (clap_audio_buffer, latency) == 20);
static_assert (offsetof (clap_audio_buffer, constant_mask) == 24);

// frames_count at 8 is followed by 4 bytes of padding. Three pointers run from 16 to 40, the two
// counts sit at 40 and 44, and two pointers follow at 48 and 56, for 64 bytes.
static_assert (sizeof (clap_process) == 64);
static_assert (offsetof (clap_process, steady_time) == 0);
static_assert (offsetof (clap_process, frames_count) == 8);
static_assert (offsetof (clap_process, transport) == 16);
static_assert (offsetof (clap_process, audio_inputs) == 24);
static_assert (offsetof (clap_process, audio_outputs) == 32);
static_assert (offsetof (clap_process, audio_inputs_count) == 40);
static_assert (offsetof (clap_process, audio_outputs_count) == 44);
static_assert (offsetof (clap_process, in_events) == 48);
static_assert (offsetof (clap_process, out_events) == 56);

// 12 bytes of version, 4 of padding and nine pointers give 88, like clap_host.
static_assert (sizeof (clap_plugin_descriptor) == 88);
static_assert (offsetof (clap_plugin_descriptor, clap_version) == 0);
static_assert (offsetof (clap_plugin_descriptor, id) == 16);
static_assert (offsetof (clap_plugin_descriptor, name) == 24);
static_assert (offsetof (clap_plugin_descriptor, vendor) == 32);
static_assert (offsetof (clap_plugin_descriptor, url) == 40);
static_assert (offsetof (clap_plugin_descriptor, manual_url) == 48);
static_assert (offsetof (clap_plugin_descriptor, support_url) == 56);
static_assert (offsetof (clap_plugin_descriptor, version) == 64);
static_assert (offsetof (clap_plugin_descriptor, description) == 72);
static_assert (offsetof (clap_plugin_descriptor, features) == 80);

// Two data pointers and ten function pointers: 12 × 8 = 96.
static_assert (sizeof (clap_plugin) == 96);
static_assert (offsetof (clap_plugin, desc) == 0);
static_assert (offsetof (clap_plugin, plugin_data) == 8);
static_assert (offsetof (clap_plugin, init) == 16);
static_assert (offsetof (clap_plugin, destroy) == 24);
static_assert (offsetof (clap_plugin, activate) == 32);
static_assert (offsetof (clap_plugin, deactivate) == 40);
static_assert (offsetof (clap_plugin, start_processing) == 48);
static_assert (offsetof (clap_plugin, stop_processing) == 56);
static_assert (offsetof (clap_plugin, reset) == 64);
static_assert (offsetof (clap_plugin, process) == 72);
static_assert (offsetof (clap_plugin, get_extension) == 80);
static_assert (offsetof (clap_plugin, on_main_thread) == 88);

static_assert (sizeof (clap_plugin_factory) == 24);
static_assert (offsetof (clap_plugin_factory, get_plugin_count) == 0);
static_assert (offsetof (clap_plugin_factory, get_plugin_descriptor) == 8);
static_assert (offsetof (clap_plugin_factory, create_plugin) == 16);

// The version plus padding reaches 16, then three function pointers: 16 + 24 = 40.
static_assert (sizeof (clap_plugin_entry) == 40);
static_assert (offsetof (clap_plugin_entry, clap_version) == 0);
static_assert (offsetof (clap_plugin_entry, init) == 16);
static_assert (offsetof (clap_plugin_entry, deinit) == 24);
static_assert (offsetof (clap_plugin_entry, get_factory) == 32);

// A context pointer and one function pointer, here and in clap_ostream: 16 bytes.
static_assert (sizeof (clap_istream) == 16);
static_assert (offsetof (clap_istream, ctx) == 0);
static_assert (offsetof (clap_istream, read) == 8);

static_assert (sizeof (clap_ostream) == 16);
static_assert (offsetof (clap_ostream, ctx) == 0);
static_assert (offsetof (clap_ostream, write) == 8);
#endif
