// The CLAP records' offsets and sizes on 64-bit Linux and Windows, as the
// published layouts give them: a record that drifts from the interface fails
// the build instead of a host. Compiled into every build of the module.
#include "formats/clap/ClapAbi.h"

#include <cstddef>

// Compile-time checks only: no code or data comes out of here, and a wrong offset or size stops
// compilation. Offsets pin chosen fields, which catches a reordering that leaves the size
// unchanged; sizes catch a member added or dropped at the end. The macro joins type and field into
// the message, so a failure reads like "clap_host.host_data".
#define QE_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)

// Pointer size comes first because nearly every number below counts 8-byte pointers and the
// padding that aligns them.
static_assert(sizeof(void*) == 8, "the layouts below are those of 64-bit systems");
static_assert(sizeof(bool) == 1);

// Three 32-bit numbers take 12 bytes, so a pointer after them starts at 16, behind 4 bytes of
// padding.
static_assert(sizeof(clap_version_t) == 12);
QE_AT(clap_plugin_entry, init, 16);
QE_AT(clap_plugin_entry, get_factory, 32);
static_assert(sizeof(clap_plugin_entry) == 40);

QE_AT(clap_plugin_descriptor, id, 16);
QE_AT(clap_plugin_descriptor, version, 64);
QE_AT(clap_plugin_descriptor, features, 80);
static_assert(sizeof(clap_plugin_descriptor) == 88);
static_assert(sizeof(clap_plugin_factory) == 24);

QE_AT(clap_host, host_data, 16);
QE_AT(clap_host, get_extension, 56);
QE_AT(clap_host, request_callback, 80);
static_assert(sizeof(clap_host) == 88);

QE_AT(clap_plugin, init, 16);
QE_AT(clap_plugin, activate, 32);
QE_AT(clap_plugin, process, 72);
QE_AT(clap_plugin, on_main_thread, 88);
static_assert(sizeof(clap_plugin) == 96);

static_assert(sizeof(clap_event_header) == 16);
QE_AT(clap_event_header, time, 4);
QE_AT(clap_event_header, space_id, 8);
QE_AT(clap_event_header, type, 10);
QE_AT(clap_event_header, flags, 12);
// param_id ends at 20 and cookie aligns to 24; key ends at 42 and the double aligns to 48.
QE_AT(clap_event_param_value, param_id, 16);
QE_AT(clap_event_param_value, cookie, 24);
QE_AT(clap_event_param_value, note_id, 32);
QE_AT(clap_event_param_value, port_index, 36);
QE_AT(clap_event_param_value, key, 40);
QE_AT(clap_event_param_value, value, 48);
static_assert(sizeof(clap_event_param_value) == 56);
static_assert(sizeof(clap_event_param_mod) == 56);
// No member needs more than 4-byte alignment, so 16 + 4 stays 20 without tail padding.
static_assert(sizeof(clap_event_param_gesture) == 20);
static_assert(sizeof(clap_input_events) == 24);
static_assert(sizeof(clap_output_events) == 16);

QE_AT(clap_audio_buffer, channel_count, 16);
QE_AT(clap_audio_buffer, constant_mask, 24);
static_assert(sizeof(clap_audio_buffer) == 32);
QE_AT(clap_process, frames_count, 8);
QE_AT(clap_process, audio_inputs, 24);
QE_AT(clap_process, audio_inputs_count, 40);
QE_AT(clap_process, audio_outputs_count, 44);
QE_AT(clap_process, in_events, 48);
QE_AT(clap_process, out_events, 56);
static_assert(sizeof(clap_process) == 64);

static_assert(sizeof(clap_istream) == 16);
static_assert(sizeof(clap_ostream) == 16);

// The 256-byte name runs from 4 to 260, so changing CLAP_NAME_SIZE shifts every later field.
// in_place_pair ends at 284, and tail padding rounds the size up to 288.
QE_AT(clap_audio_port_info, name, 4);
QE_AT(clap_audio_port_info, flags, 260);
QE_AT(clap_audio_port_info, channel_count, 264);
QE_AT(clap_audio_port_info, port_type, 272);
QE_AT(clap_audio_port_info, in_place_pair, 280);
static_assert(sizeof(clap_audio_port_info) == 288);
static_assert(sizeof(clap_plugin_audio_ports) == 16);

// 16 + 256 puts module at 272, and 272 + 1024 puts min_value at 1296.
QE_AT(clap_param_info, cookie, 8);
QE_AT(clap_param_info, name, 16);
QE_AT(clap_param_info, module, 272);
QE_AT(clap_param_info, min_value, 1296);
QE_AT(clap_param_info, default_value, 1312);
static_assert(sizeof(clap_param_info) == 1320);
static_assert(sizeof(clap_plugin_params) == 48);
static_assert(sizeof(clap_host_params) == 24);

static_assert(sizeof(clap_plugin_state) == 16);
static_assert(sizeof(clap_plugin_latency) == 8);
static_assert(sizeof(clap_plugin_tail) == 8);

// unsigned long is 4 bytes on 64-bit Windows and 8 on Linux; the pointers in the union keep it at
// 8 on both.
QE_AT(clap_window, x11, 8);
static_assert(sizeof(clap_window) == 16);
QE_AT(clap_gui_resize_hints, aspect_ratio_width, 4);
static_assert(sizeof(clap_gui_resize_hints) == 12);
// A table of function pointers: offset / 8 is the slot, so set_scale is slot 4 and show slot 13 of
// 15.
QE_AT(clap_plugin_gui, set_scale, 32);
QE_AT(clap_plugin_gui, set_parent, 80);
QE_AT(clap_plugin_gui, show, 104);
static_assert(sizeof(clap_plugin_gui) == 120);
static_assert(sizeof(clap_host_gui) == 40);
static_assert(sizeof(clap_host_timer_support) == 16);
static_assert(sizeof(clap_host_posix_fd_support) == 24);
static_assert(sizeof(clap_host_thread_check) == 16);
