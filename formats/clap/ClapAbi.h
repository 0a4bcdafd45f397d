// The CLAP binary interface (version 1.x) as far as this plug-in and its test
// hosts use it: the module's entry record, the plug-in factory, the plug-in
// and host records, processing and its events, and the extensions offered or
// asked for. Written from the published record layouts: plain C records of
// function pointers, natural alignment, `bool` one byte, the C calling
// convention (the only one on x86-64). ClapAbiLayout.cpp checks the offsets
// and sizes the plug-in relies on.
//
// Threads, as the interface states them: [main] calls come on the host's main
// thread, [audio] calls on its audio thread (one at a time), [any] on either.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

using clap_id = std::uint32_t;
constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

constexpr std::size_t CLAP_NAME_SIZE = 256;
constexpr std::size_t CLAP_PATH_SIZE = 1024;

struct clap_version_t {
  std::uint32_t major;
  std::uint32_t minor;
  std::uint32_t revision;
};
// The version this plug-in declares; a host of any 1.x version may load it.
constexpr clap_version_t CLAP_VERSION_DECLARED{1, 1, 6};
constexpr bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }

struct clap_host;
struct clap_plugin;

// --- entry and factory ---------------------------------------------------

// The module's one exported symbol, `clap_entry`, is a record of this type.
struct clap_plugin_entry {
  clap_version_t clap_version;             // the interface version the module speaks
  bool (*init)(const char* plugin_path);  // [main] once, before anything else
  void (*deinit)();                       // [main] once, after everything else
  const void* (*get_factory)(const char* factory_id);  // [any] null for an unknown id
};

constexpr const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_descriptor {
  clap_version_t clap_version;
  const char* id;  // reverse domain, unique and stable
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  const char* const* features;  // null-terminated list
};

struct clap_plugin_factory {
  std::uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
  const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory,
                                                         std::uint32_t index);
  // [main] null when the id is unknown or the plug-in cannot be made.
  const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                      const char* plugin_id);
};

// --- the host ------------------------------------------------------------

struct clap_host {
  clap_version_t clap_version;
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  const void* (*get_extension)(const clap_host* host, const char* extension_id);  // [any]
  void (*request_restart)(const clap_host* host);   // [any] deactivate and activate again
  void (*request_process)(const clap_host* host);   // [any] start processing
  void (*request_callback)(const clap_host* host);  // [any] call on_main_thread soon
};

// --- events --------------------------------------------------------------

struct clap_event_header {
  std::uint32_t size;  // of the whole event, header included
  std::uint32_t time;  // sample offset within the block
  std::uint16_t space_id;
  std::uint16_t type;
  std::uint32_t flags;
};

constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
enum : std::uint32_t { CLAP_EVENT_IS_LIVE = 1u << 0, CLAP_EVENT_DONT_RECORD = 1u << 1 };
enum : std::uint16_t {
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

struct clap_event_param_value {
  clap_event_header header;
  clap_id param_id;
  void* cookie;
  std::int32_t note_id;  // -1: not for one note
  std::int16_t port_index;
  std::int16_t channel;
  std::int16_t key;
  double value;  // in the parameter's own range (param_info's min ... max)
};

struct clap_event_param_mod {
  clap_event_header header;
  clap_id param_id;
  void* cookie;
  std::int32_t note_id;
  std::int16_t port_index;
  std::int16_t channel;
  std::int16_t key;
  double amount;
};

struct clap_event_param_gesture {
  clap_event_header header;
  clap_id param_id;
};

struct clap_event_transport;  // only passed along

// Events arrive sorted by time.
struct clap_input_events {
  void* ctx;
  std::uint32_t (*size)(const clap_input_events* list);
  const clap_event_header* (*get)(const clap_input_events* list, std::uint32_t index);
};

struct clap_output_events {
  void* ctx;
  // The host copies the event; false when it has no room.
  bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};

// --- processing ----------------------------------------------------------

struct clap_audio_buffer {
  float** data32;
  double** data64;
  std::uint32_t channel_count;
  std::uint32_t latency;
  std::uint64_t constant_mask;  // bit c: channel c holds one value throughout
};

struct clap_process {
  std::int64_t steady_time;  // -1 when the host has none
  std::uint32_t frames_count;
  const clap_event_transport* transport;
  const clap_audio_buffer* audio_inputs;
  clap_audio_buffer* audio_outputs;
  std::uint32_t audio_inputs_count;
  std::uint32_t audio_outputs_count;
  const clap_input_events* in_events;
  const clap_output_events* out_events;
};

using clap_process_status = std::int32_t;
enum : clap_process_status {
  CLAP_PROCESS_ERROR = 0,
  CLAP_PROCESS_CONTINUE = 1,
  CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
  CLAP_PROCESS_TAIL = 3,
  CLAP_PROCESS_SLEEP = 4,
};

// --- the plug-in ---------------------------------------------------------

struct clap_plugin {
  const clap_plugin_descriptor* desc;
  void* plugin_data;
  bool (*init)(const clap_plugin* plugin);       // [main]
  void (*destroy)(const clap_plugin* plugin);    // [main]
  bool (*activate)(const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                   std::uint32_t max_frames_count);  // [main]
  void (*deactivate)(const clap_plugin* plugin);        // [main]
  bool (*start_processing)(const clap_plugin* plugin);  // [audio]
  void (*stop_processing)(const clap_plugin* plugin);   // [audio]
  void (*reset)(const clap_plugin* plugin);             // [audio]
  clap_process_status (*process)(const clap_plugin* plugin, const clap_process* process);  // [audio]
  const void* (*get_extension)(const clap_plugin* plugin, const char* id);  // [any]
  void (*on_main_thread)(const clap_plugin* plugin);                        // [main]
};

// --- streams (state) -----------------------------------------------------

struct clap_istream {
  void* ctx;
  // Bytes read, 0 at the end, -1 on error; may read fewer than asked.
  std::int64_t (*read)(const clap_istream* stream, void* buffer, std::uint64_t size);
};

struct clap_ostream {
  void* ctx;
  // Bytes written, -1 on error; may write fewer than asked.
  std::int64_t (*write)(const clap_ostream* stream, const void* buffer, std::uint64_t size);
};

// --- extensions: audio ports ---------------------------------------------

constexpr const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
constexpr const char CLAP_PORT_MONO[] = "mono";
constexpr const char CLAP_PORT_STEREO[] = "stereo";
enum : std::uint32_t {
  CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
  CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
  CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};

struct clap_audio_port_info {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  std::uint32_t flags;
  std::uint32_t channel_count;
  const char* port_type;
  clap_id in_place_pair;  // the port of the other direction sharing buffers, or CLAP_INVALID_ID
};

struct clap_plugin_audio_ports {
  std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);  // [main]
  bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input,
              clap_audio_port_info* info);  // [main]
};

// --- extensions: parameters ----------------------------------------------

constexpr const char CLAP_EXT_PARAMS[] = "clap.params";
using clap_param_info_flags = std::uint32_t;
enum : clap_param_info_flags {
  CLAP_PARAM_IS_STEPPED = 1u << 0,
  CLAP_PARAM_IS_PERIODIC = 1u << 1,
  CLAP_PARAM_IS_HIDDEN = 1u << 2,
  CLAP_PARAM_IS_READONLY = 1u << 3,
  CLAP_PARAM_IS_BYPASS = 1u << 4,
  CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
  CLAP_PARAM_IS_MODULATABLE = 1u << 10,
  CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
};

struct clap_param_info {
  clap_id id;
  clap_param_info_flags flags;
  void* cookie;
  char name[CLAP_NAME_SIZE];
  char module[CLAP_PATH_SIZE];
  double min_value;
  double max_value;
  double default_value;
};

struct clap_plugin_params {
  std::uint32_t (*count)(const clap_plugin* plugin);  // [main]
  bool (*get_info)(const clap_plugin* plugin, std::uint32_t param_index,
                   clap_param_info* param_info);  // [main]
  bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);  // [main]
  bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value,
                        char* out_buffer, std::uint32_t out_buffer_capacity);  // [main]
  bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* param_value_text,
                        double* out_value);  // [main]
  // [active ? audio : main] the events without processing audio.
  void (*flush)(const clap_plugin* plugin, const clap_input_events* in,
                const clap_output_events* out);
};

using clap_param_rescan_flags = std::uint32_t;
enum : clap_param_rescan_flags {
  CLAP_PARAM_RESCAN_VALUES = 1u << 0,
  CLAP_PARAM_RESCAN_TEXT = 1u << 1,
  CLAP_PARAM_RESCAN_INFO = 1u << 2,
  CLAP_PARAM_RESCAN_ALL = 1u << 3,
};
using clap_param_clear_flags = std::uint32_t;

struct clap_host_params {
  void (*rescan)(const clap_host* host, clap_param_rescan_flags flags);  // [main]
  void (*clear)(const clap_host* host, clap_id param_id, clap_param_clear_flags flags);  // [main]
  void (*request_flush)(const clap_host* host);  // [any]
};

// --- extensions: state, latency, tail --------------------------------------

constexpr const char CLAP_EXT_STATE[] = "clap.state";
struct clap_plugin_state {
  bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);  // [main]
  bool (*load)(const clap_plugin* plugin, const clap_istream* stream);  // [main]
};
struct clap_host_state {
  void (*mark_dirty)(const clap_host* host);  // [main]
};

constexpr const char CLAP_EXT_LATENCY[] = "clap.latency";
struct clap_plugin_latency {
  std::uint32_t (*get)(const clap_plugin* plugin);  // [main] frames
};

constexpr const char CLAP_EXT_TAIL[] = "clap.tail";
struct clap_plugin_tail {
  std::uint32_t (*get)(const clap_plugin* plugin);  // [main, audio] frames; INT32_MAX: endless
};

// --- extensions: the editor -----------------------------------------------

constexpr const char CLAP_EXT_GUI[] = "clap.gui";
constexpr const char CLAP_WINDOW_API_X11[] = "x11";
constexpr const char CLAP_WINDOW_API_WIN32[] = "win32";
constexpr const char CLAP_WINDOW_API_COCOA[] = "cocoa";
constexpr const char CLAP_WINDOW_API_WAYLAND[] = "wayland";

struct clap_window {
  const char* api;
  union {
    void* cocoa;
    unsigned long x11;  // an X window id
    void* win32;        // an HWND
    void* ptr;
  };
};

struct clap_gui_resize_hints {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  std::uint32_t aspect_ratio_width;
  std::uint32_t aspect_ratio_height;
};

// Every call [main].
struct clap_plugin_gui {
  bool (*is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
  bool (*get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
  bool (*create)(const clap_plugin* plugin, const char* api, bool is_floating);
  void (*destroy)(const clap_plugin* plugin);
  bool (*set_scale)(const clap_plugin* plugin, double scale);
  bool (*get_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
  bool (*can_resize)(const clap_plugin* plugin);
  bool (*get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
  bool (*adjust_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
  bool (*set_size)(const clap_plugin* plugin, std::uint32_t width, std::uint32_t height);
  bool (*set_parent)(const clap_plugin* plugin, const clap_window* window);
  bool (*set_transient)(const clap_plugin* plugin, const clap_window* window);
  void (*suggest_title)(const clap_plugin* plugin, const char* title);
  bool (*show)(const clap_plugin* plugin);
  bool (*hide)(const clap_plugin* plugin);
};

struct clap_host_gui {
  void (*resize_hints_changed)(const clap_host* host);
  bool (*request_resize)(const clap_host* host, std::uint32_t width, std::uint32_t height);
  bool (*request_show)(const clap_host* host);
  bool (*request_hide)(const clap_host* host);
  void (*closed)(const clap_host* host, bool was_destroyed);  // a floating window was closed
};

constexpr const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";
struct clap_plugin_timer_support {
  void (*on_timer)(const clap_plugin* plugin, clap_id timer_id);  // [main]
};
struct clap_host_timer_support {
  bool (*register_timer)(const clap_host* host, std::uint32_t period_ms, clap_id* timer_id);
  bool (*unregister_timer)(const clap_host* host, clap_id timer_id);
};

constexpr const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
using clap_posix_fd_flags = std::uint32_t;
enum : clap_posix_fd_flags {
  CLAP_POSIX_FD_READ = 1u << 0,
  CLAP_POSIX_FD_WRITE = 1u << 1,
  CLAP_POSIX_FD_ERROR = 1u << 2,
};
struct clap_plugin_posix_fd_support {
  void (*on_fd)(const clap_plugin* plugin, int fd, clap_posix_fd_flags flags);  // [main]
};
struct clap_host_posix_fd_support {
  bool (*register_fd)(const clap_host* host, int fd, clap_posix_fd_flags flags);
  bool (*modify_fd)(const clap_host* host, int fd, clap_posix_fd_flags flags);
  bool (*unregister_fd)(const clap_host* host, int fd);
};

// --- host extensions the plug-in may look at ---------------------------------

constexpr const char CLAP_EXT_LOG[] = "clap.log";
constexpr const char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";
struct clap_host_thread_check {
  bool (*is_main_thread)(const clap_host* host);
  bool (*is_audio_thread)(const clap_host* host);
};

}  // extern "C"
