// The effect as a CLAP plug-in: the module's entry record, the factory with
// its one plug-in, and the instance's answers. Parameters carry the values of
// the VST 2 display texts (milliseconds, percent, the bare speed number,
// switches 0 or 1 in the display's sense) and become the very normalised
// values a VST 2 host would hand over for the same texts. Parameter events
// take effect at their sample: a block is run in pieces between them, each
// piece the same replacing call a VST 2 host makes, so the output is the one
// a VST 2 host gets when it splits its blocks at the same frames.
#include "formats/clap/ClapPlugin.h"

#include "formats/clap/ClapGui.h"

#include "core/Parameters.h"
#include "core/State.h"
#include "engine/EnsembleVoice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#ifndef QE_VERSION_TEXT
#error "QE_VERSION_TEXT must name the product version"
#endif

namespace clapfmt {
namespace {

constexpr const char* kFeatures[] = {"audio-effect", "chorus", "stereo", nullptr};

bool validIndex(clap_id id) { return id < static_cast<clap_id>(core::kNumParameters); }

// A text with the spaces around it removed, into `out` of `capacity` bytes
// (cut if it does not fit). False when nothing fits, not even the terminator.
bool copyTrimmed(const char* text, char* out, std::size_t capacity) {
  if (capacity == 0) return false;
  while (*text == ' ') ++text;
  std::size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') --length;
  length = std::min(length, capacity - 1);
  std::memcpy(out, text, length);
  out[length] = 0;
  return true;
}

// CLAP values are doubles in the display's unit. One that is a float maps
// as the core maps a control (the value a VST 2 host would hand over for
// that display); any other by the same line through the table's range (the
// zero switch inverted), in double precision.
float normalisedFromValue(std::int32_t index, double value) {
  const auto control = static_cast<float>(value);
  if (static_cast<double>(control) == value || std::isnan(value))
    return core::normalisedFromControl(index, control);
  const core::ParameterRow& row = core::kParameters[index];
  if (row.rule == core::DisplayRule::zeroSwitch) return static_cast<float>(1.0 - value);
  return static_cast<float>((value - row.minimum) / (static_cast<double>(row.maximum) - row.minimum));
}

// The shortest decimal that maps back to `normalised` where there is one
// (7.5 ms rather than 7.5000003), otherwise the exact value on the line.
double valueFromNormalised(std::int32_t index, float normalised) {
  const float control = core::controlFromNormalised(index, normalised);
  if (core::normalisedFromControl(index, control) == normalised) return control;
  const core::ParameterRow& row = core::kParameters[index];
  if (row.rule == core::DisplayRule::zeroSwitch) return 1.0 - normalised;
  return row.minimum + static_cast<double>(normalised) * (static_cast<double>(row.maximum) - row.minimum);
}

}  // namespace

const clap_plugin_descriptor kDescriptor = {
    CLAP_VERSION_DECLARED,
    "quorvane.ensemble",
    "Quorvane Ensemble",
    "Quorvane",
    "",
    "",
    "",
    QE_VERSION_TEXT,
    "Stereo ensemble: three voices of cross-fed, triangle-modulated delay lines",
    kFeatures,
};

// --- the C callbacks: find the instance and forward -----------------------

namespace {

ClapPlugin* self(const clap_plugin* plugin) { return ClapPlugin::from(plugin); }

bool pluginInit(const clap_plugin* plugin) { return self(plugin)->init(); }
void pluginDestroy(const clap_plugin* plugin) { delete self(plugin); }
bool pluginActivate(const clap_plugin* plugin, double rate, std::uint32_t minFrames,
                    std::uint32_t maxFrames) {
  return self(plugin)->activate(rate, minFrames, maxFrames);
}
void pluginDeactivate(const clap_plugin* plugin) { self(plugin)->deactivate(); }
bool pluginStartProcessing(const clap_plugin* plugin) { return self(plugin)->startProcessing(); }
void pluginStopProcessing(const clap_plugin* plugin) { self(plugin)->stopProcessing(); }
void pluginReset(const clap_plugin* plugin) { self(plugin)->reset(); }
clap_process_status pluginProcess(const clap_plugin* plugin, const clap_process* process) {
  return process ? self(plugin)->process(*process) : CLAP_PROCESS_ERROR;
}
void pluginOnMainThread(const clap_plugin*) {}

std::uint32_t portsCount(const clap_plugin*, bool) { return 1; }
bool portsGet(const clap_plugin*, std::uint32_t index, bool isInput, clap_audio_port_info* info) {
  if (index != 0 || !info) return false;
  // Input 0 and output 1 share their buffers when the host likes.
  info->id = isInput ? 0 : 1;
  copyTrimmed(isInput ? "Stereo In" : "Stereo Out", info->name, sizeof(info->name));
  info->flags = CLAP_AUDIO_PORT_IS_MAIN;
  info->channel_count = 2;
  info->port_type = CLAP_PORT_STEREO;
  info->in_place_pair = isInput ? 1 : 0;
  return true;
}
const clap_plugin_audio_ports kAudioPorts = {portsCount, portsGet};

std::uint32_t paramsCount(const clap_plugin*) { return core::kNumParameters; }
bool paramsGetInfo(const clap_plugin* plugin, std::uint32_t index, clap_param_info* info) {
  return info && self(plugin)->paramInfo(index, *info);
}
bool paramsGetValue(const clap_plugin* plugin, clap_id id, double* value) {
  return value && self(plugin)->paramValue(id, *value);
}
bool paramsValueToText(const clap_plugin* plugin, clap_id id, double value, char* text,
                       std::uint32_t capacity) {
  return text && self(plugin)->valueToText(id, value, text, capacity);
}
bool paramsTextToValue(const clap_plugin* plugin, clap_id id, const char* text, double* value) {
  return text && value && self(plugin)->textToValue(id, text, *value);
}
void paramsFlush(const clap_plugin* plugin, const clap_input_events* in,
                 const clap_output_events* out) {
  self(plugin)->flush(in, out);
}
const clap_plugin_params kParams = {paramsCount,       paramsGetInfo,     paramsGetValue,
                                    paramsValueToText, paramsTextToValue, paramsFlush};

bool stateSave(const clap_plugin* plugin, const clap_ostream* stream) {
  return stream && self(plugin)->saveState(*stream);
}
bool stateLoad(const clap_plugin* plugin, const clap_istream* stream) {
  return stream && self(plugin)->loadState(*stream);
}
const clap_plugin_state kState = {stateSave, stateLoad};

std::uint32_t latencyGet(const clap_plugin*) { return 0; }
const clap_plugin_latency kLatency = {latencyGet};

std::uint32_t tailGet(const clap_plugin* plugin) { return self(plugin)->tail(); }
const clap_plugin_tail kTail = {tailGet};

bool guiIsApiSupported(const clap_plugin*, const char* api, bool floating) {
  return ClapGui::apiSupported(api, floating);
}
bool guiGetPreferredApi(const clap_plugin*, const char** api, bool* floating) {
  if (!api || !floating) return false;
  *api = ClapGui::preferredApi();
  *floating = false;
  return true;
}
bool guiCreate(const clap_plugin* plugin, const char* api, bool floating) {
  return self(plugin)->gui().create(api, floating);
}
void guiDestroy(const clap_plugin* plugin) { self(plugin)->gui().destroy(); }
// The editor has one size, at one scale for now.
bool guiSetScale(const clap_plugin* plugin, double scale) {
  return self(plugin)->gui().setScale(scale);
}
bool guiGetSize(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height) {
  return width && height && self(plugin)->gui().getSize(*width, *height);
}
bool guiCanResize(const clap_plugin*) { return false; }
// Hints that say so: a host that finds none reports the editor as faulty.
bool guiGetResizeHints(const clap_plugin*, clap_gui_resize_hints* hints) {
  if (!hints) return false;
  *hints = clap_gui_resize_hints{false, false, false, 0, 0};
  return true;
}
bool guiAdjustSize(const clap_plugin*, std::uint32_t*, std::uint32_t*) { return false; }
bool guiSetSize(const clap_plugin* plugin, std::uint32_t width, std::uint32_t height) {
  return self(plugin)->gui().setSize(width, height);
}
bool guiSetParent(const clap_plugin* plugin, const clap_window* window) {
  return window && self(plugin)->gui().setParent(*window);
}
bool guiSetTransient(const clap_plugin* plugin, const clap_window* window) {
  return window && self(plugin)->gui().setTransient(*window);
}
void guiSuggestTitle(const clap_plugin* plugin, const char* title) {
  self(plugin)->gui().suggestTitle(title);
}
bool guiShow(const clap_plugin* plugin) { return self(plugin)->gui().show(); }
bool guiHide(const clap_plugin* plugin) { return self(plugin)->gui().hide(); }
const clap_plugin_gui kGui = {guiIsApiSupported, guiGetPreferredApi, guiCreate,     guiDestroy,
                              guiSetScale,       guiGetSize,         guiCanResize,  guiGetResizeHints,
                              guiAdjustSize,     guiSetSize,         guiSetParent,  guiSetTransient,
                              guiSuggestTitle,   guiShow,            guiHide};

void timerTick(const clap_plugin* plugin, clap_id timer) { self(plugin)->gui().onTimer(timer); }
const clap_plugin_timer_support kTimerSupport = {timerTick};

const void* pluginGetExtension(const clap_plugin*, const char* id) {
  if (!id) return nullptr;
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
  if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
  if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return &kTail;
  if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kGui;
  if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimerSupport;
  return nullptr;
}

template <typename Extension>
const Extension* hostExtension(const clap_host* host, const char* id) {
  return host->get_extension ? static_cast<const Extension*>(host->get_extension(host, id))
                             : nullptr;
}

}  // namespace

// --- the instance ------------------------------------------------------------

ClapPlugin::ClapPlugin(const clap_host* host) : host_(host) {
  record_ = clap_plugin{&kDescriptor,         this,
                        pluginInit,           pluginDestroy,
                        pluginActivate,       pluginDeactivate,
                        pluginStartProcessing, pluginStopProcessing,
                        pluginReset,          pluginProcess,
                        pluginGetExtension,   pluginOnMainThread};
}

ClapPlugin::~ClapPlugin() {
  // The editor goes first: its window may still be open.
  listeningGui_.store(nullptr, std::memory_order_release);
  gui_.reset();
}

ClapGui& ClapPlugin::gui() {
  if (!gui_) {
    gui_ = std::make_unique<ClapGui>(*this);
    listeningGui_.store(gui_.get(), std::memory_order_release);
  }
  return *gui_;
}

void ClapPlugin::parameterChanged(std::int32_t index, float value) {
  if (ClapGui* shown = listeningGui_.load(std::memory_order_acquire))
    shown->parameterChanged(index, value);
}

ClapPlugin* ClapPlugin::create(const clap_host* host) {
  std::unique_ptr<ClapPlugin> plugin(new (std::nothrow) ClapPlugin(host));
  if (plugin && plugin->effect_.initFailed()) return nullptr;
  return plugin.release();  // the host's handle now, given back through destroy
}

bool ClapPlugin::init() {
  // The host's extensions may be asked for only from init on.
  hostParams_ = hostExtension<clap_host_params>(host_, CLAP_EXT_PARAMS);
  hostState_ = hostExtension<clap_host_state>(host_, CLAP_EXT_STATE);
  hostTimers_ = hostExtension<clap_host_timer_support>(host_, CLAP_EXT_TIMER_SUPPORT);
  hostFds_ = hostExtension<clap_host_posix_fd_support>(host_, CLAP_EXT_POSIX_FD_SUPPORT);
  hostGui_ = hostExtension<clap_host_gui>(host_, CLAP_EXT_GUI);
  effect_.setListener(this);
  return true;
}

bool ClapPlugin::activate(double sampleRate, std::uint32_t, std::uint32_t) {
  // As a VST 2 host starts the effect: the sample rate (which re-applies the
  // current program and restarts the voices), then resume.
  const auto rate = static_cast<float>(sampleRate);
  if (!effect_.setSampleRate(rate)) return false;
  effect_.resume();
  active_ = true;
  return true;
}

void ClapPlugin::deactivate() {
  if (!active_) return;
  effect_.suspend();
  active_ = false;
}

bool ClapPlugin::startProcessing() {
  processing_.store(true, std::memory_order_relaxed);
  return true;
}

void ClapPlugin::stopProcessing() { processing_.store(false, std::memory_order_relaxed); }

void ClapPlugin::reset() {
  // What a VST 2 host does to clear the effect: suspend and resume.
  effect_.suspend();
  effect_.resume();
}

void ClapPlugin::applyEvent(const clap_event_header& event) {
  if (event.space_id != CLAP_CORE_EVENT_SPACE_ID || event.type != CLAP_EVENT_PARAM_VALUE ||
      event.size < sizeof(clap_event_param_value))
    return;
  const auto& change = reinterpret_cast<const clap_event_param_value&>(event);
  if (!validIndex(change.param_id)) return;
  const auto index = static_cast<std::int32_t>(change.param_id);
  const float normalised = normalisedFromValue(index, change.value);
  // Only values that change reach the effect, as a VST 2 host sets only the
  // parameters that move: setting a speed again would restart its modulation step.
  if (core::clampToUnit(normalised) == effect_.getParameter(index)) return;
  effect_.setParameter(index, normalised);
}

void ClapPlugin::render(float* const (&in)[2], float* const (&out)[2], std::uint32_t from,
                        std::uint32_t to) {
  // The block loop takes 32-bit frame counts; longer stretches go in pieces.
  constexpr std::uint32_t kLongest = 1u << 30;
  while (from < to) {
    const std::uint32_t piece = std::min(to - from, kLongest);
    float* inputs[2] = {in[0] + from, in[1] + from};
    float* outputs[2] = {out[0] + from, out[1] + from};
    effect_.processReplacing(inputs, outputs, static_cast<std::int32_t>(piece));
    from += piece;
  }
}

clap_process_status ClapPlugin::process(const clap_process& process) {
  sendEdits(process.out_events);
  const std::uint32_t frames = process.frames_count;
  clap_audio_buffer* output = process.audio_outputs_count > 0 ? process.audio_outputs : nullptr;
  const clap_audio_buffer* input = process.audio_inputs_count > 0 ? process.audio_inputs : nullptr;
  const bool haveOutput = output && output->data32 && output->channel_count >= 2 &&
                          output->data32[0] && output->data32[1];
  const bool haveInput = input && input->data32 && input->channel_count >= 2 &&
                         input->data32[0] && input->data32[1];
  float* out[2] = {nullptr, nullptr};
  float* in[2] = {nullptr, nullptr};
  if (haveOutput) {
    out[0] = output->data32[0];
    out[1] = output->data32[1];
    output->constant_mask = 0;
    if (haveInput) {
      in[0] = input->data32[0];
      in[1] = input->data32[1];
    } else {
      // No input: silence, run in place (the effect reads a frame before writing it).
      std::fill(out[0], out[0] + frames, 0.0f);
      std::fill(out[1], out[1] + frames, 0.0f);
      in[0] = out[0];
      in[1] = out[1];
    }
  }

  // Each event takes effect at its frame: the stretch before it runs with
  // the values before it. Events come sorted; a late time counts as the end.
  const clap_input_events* events = process.in_events;
  const std::uint32_t count = events && events->size ? events->size(events) : 0;
  std::uint32_t done = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const clap_event_header* event = events->get(events, i);
    if (!event) continue;
    const std::uint32_t time = std::clamp(event->time, done, frames);
    if (haveOutput) render(in, out, done, time);
    done = time;
    applyEvent(*event);
  }
  if (haveOutput) render(in, out, done, frames);
  return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::flush(const clap_input_events* in, const clap_output_events* out) {
  const std::uint32_t count = in && in->size ? in->size(in) : 0;
  for (std::uint32_t i = 0; i < count; ++i)
    if (const clap_event_header* event = in->get(in, i)) applyEvent(*event);
  sendEdits(out);
}

void ClapPlugin::sendEdits(const clap_output_events* out) {
  if (!out || !out->try_push) return;
  Edit edit;
  while (edits_.peek(edit)) {
    const auto id = static_cast<clap_id>(edit.index);
    bool sent;
    if (edit.kind == Edit::value) {
      clap_event_param_value event{};
      event.header = {sizeof(event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      event.param_id = id;
      event.note_id = -1;
      event.port_index = -1;
      event.channel = -1;
      event.key = -1;
      event.value = valueFromNormalised(edit.index, edit.normalised);
      sent = out->try_push(out, &event.header);
    } else {
      clap_event_param_gesture event{};
      const std::uint16_t type =
          edit.kind == Edit::begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
      event.header = {sizeof(event), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
      event.param_id = id;
      sent = out->try_push(out, &event.header);
    }
    if (!sent) return;  // the host has no room now: the rest goes next time
    edits_.pop(edit);
  }
}

void ClapPlugin::askForFlush() {
  // While processing, the next process call takes the edits along.
  if (!processing_.load(std::memory_order_relaxed) && hostParams_ && hostParams_->request_flush)
    hostParams_->request_flush(host_);
}

void ClapPlugin::beginEdit(std::int32_t index) {
  edits_.push({Edit::begin, index, 0.0f});
  askForFlush();
}

void ClapPlugin::performEdit(std::int32_t index, float normalised) {
  effect_.setParameter(index, normalised);
  edits_.push({Edit::value, index, effect_.getParameter(index)});
  askForFlush();
}

void ClapPlugin::endEdit(std::int32_t index) {
  edits_.push({Edit::end, index, 0.0f});
  askForFlush();
  if (hostState_ && hostState_->mark_dirty) hostState_->mark_dirty(host_);
}

// --- parameters --------------------------------------------------------------

bool ClapPlugin::paramInfo(std::uint32_t index, clap_param_info& info) const {
  if (!validIndex(index)) return false;
  const core::ParameterRow& row = core::kParameters[index];
  const auto parameter = static_cast<std::int32_t>(index);
  info = clap_param_info{};
  info.id = index;
  info.flags = CLAP_PARAM_IS_AUTOMATABLE | (row.isSwitch ? CLAP_PARAM_IS_STEPPED : 0u);
  copyTrimmed(row.name, info.name, sizeof(info.name));
  info.min_value = row.minimum;
  info.max_value = row.maximum;
  info.default_value = valueFromNormalised(parameter, row.defaultValue);
  return true;
}

bool ClapPlugin::paramValue(clap_id id, double& value) const {
  if (!validIndex(id)) return false;
  const auto index = static_cast<std::int32_t>(id);
  value = valueFromNormalised(index, effect_.getParameter(index));
  return true;
}

bool ClapPlugin::valueToText(clap_id id, double value, char* text, std::uint32_t capacity) const {
  if (!validIndex(id) || capacity == 0) return false;
  const auto index = static_cast<std::int32_t>(id);
  // The display text the effect would show holding this value, and its label.
  const float normalised = core::clampToUnit(normalisedFromValue(index, value));
  char display[64] = {};
  core::formatParameterDisplay(index, normalised, normalised != 0.0f, display);
  char label[16] = {};
  core::writeParameterLabel(index, label);
  std::strncat(display, label, sizeof(display) - std::strlen(display) - 1);
  return copyTrimmed(display, text, capacity);
}

bool ClapPlugin::textToValue(clap_id id, const char* text, double& value) const {
  if (!validIndex(id)) return false;
  const auto index = static_cast<std::int32_t>(id);
  float normalised = 0.0f;
  if (!core::parseParameterText(index, text, normalised)) return false;
  value = valueFromNormalised(index, normalised);
  return true;
}

// --- state -------------------------------------------------------------------

bool ClapPlugin::saveState(const clap_ostream& stream) const {
  std::uint8_t record[core::kStateSize];
  core::saveState(effect_, record);
  std::size_t written = 0;
  while (written < sizeof(record)) {
    const std::int64_t wrote = stream.write(&stream, record + written, sizeof(record) - written);
    if (wrote <= 0) return false;
    written += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool ClapPlugin::loadState(const clap_istream& stream) {
  // One byte more than a record holds, to tell a record from a longer stream.
  std::uint8_t record[core::kStateSize + 1];
  std::size_t size = 0;
  while (size < sizeof(record)) {
    const std::int64_t got = stream.read(&stream, record + size, sizeof(record) - size);
    if (got < 0) return false;
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  if (!core::loadState(effect_, record, size)) return false;
  if (hostParams_ && hostParams_->rescan) hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
  return true;
}

// --- tail --------------------------------------------------------------------

std::uint32_t ClapPlugin::tail() const {
  // A sound passes line 1 and, fed across, line 2 (one buffer length each at
  // most) and then circles between them with the product of the two
  // feedback gains per round. Counted until it has fallen by 120 dB; both
  // feedbacks at their ends never fall. Chained voices add up.
  const float feedback1 = 2.0f * effect_.getParameter(core::kFeedBack1) - 1.0f;
  const float feedback2 = 2.0f * effect_.getParameter(core::kFeedBack2) - 1.0f;
  const double loopGain = std::fabs(static_cast<double>(feedback1) * feedback2);
  if (loopGain >= 1.0) return std::numeric_limits<std::int32_t>::max();
  const double rounds = loopGain > 0.0 ? std::ceil(std::log(1e-6) / std::log(loopGain)) : 0.0;
  const double line = engine::VoiceSizes::forSampleRate(effect_.getSampleRate()).bufferLength;
  const double voices = effect_.getParameter(core::kSerialMod) != 0.0f ? 3.0 : 1.0;
  const double frames = voices * 2.0 * line * (rounds + 1.0);
  return frames >= std::numeric_limits<std::int32_t>::max() - 1.0
             ? std::numeric_limits<std::int32_t>::max() - 1
             : static_cast<std::uint32_t>(frames);
}

// --- entry and factory ---------------------------------------------------------

namespace {

std::uint32_t factoryCount(const clap_plugin_factory*) { return 1; }

const clap_plugin_descriptor* factoryDescriptor(const clap_plugin_factory*, std::uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}

const clap_plugin* factoryCreate(const clap_plugin_factory*, const clap_host* host,
                                 const char* id) {
  if (!host || !id || std::strcmp(id, kDescriptor.id) != 0 ||
      !clap_version_is_compatible(host->clap_version))
    return nullptr;
  try {
    ClapPlugin* plugin = ClapPlugin::create(host);
    return plugin ? plugin->record() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

const clap_plugin_factory kFactory = {factoryCount, factoryDescriptor, factoryCreate};

bool entryInit(const char*) { return true; }
void entryDeinit() {}
const void* entryGetFactory(const char* id) {
  return id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

}  // namespace
}  // namespace clapfmt

// The module's one export (on Windows named by exports.def).
extern "C" {
#ifndef _WIN32
__attribute__((visibility("default")))
#endif
extern const clap_plugin_entry clap_entry = {CLAP_VERSION_DECLARED, clapfmt::entryInit,
                                             clapfmt::entryDeinit, clapfmt::entryGetFactory};
}
