#include "formats/vst3/EffectPlugin.h"

#include "core/Parameters.h"
#include "core/State.h"
#include "editor/EditorHost.h"
#include "formats/vst3/EditorView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vst3 {
namespace {

constexpr int32 kChunkFrames = 64;  // the bypass fade's piece of work, on the stack

ParamValue clampUnit(ParamValue value) {
  if (!(value >= 0.0)) return 0.0;
  return value > 1.0 ? 1.0 : value;
}

int32 stepCountOf(ParamID id) {
  if (id < static_cast<ParamID>(core::kNumParameters)) return core::kParameters[id].isSwitch ? 1 : 0;
  if (id == kProgramParamId) return core::kNumPrograms - 1;
  if (id == kBypassParamId) return 1;
  return 0;
}

// A VST 2 text without its padding: "  Delay1 " as "Delay1", " ms" as "ms".
void copyTrimmed(const char* text, char16* out, std::size_t capacity) {
  while (*text == ' ') ++text;
  std::size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') --length;
  std::size_t n = 0;
  for (; n < length && n + 1 < capacity; ++n) out[n] = static_cast<char16>(static_cast<unsigned char>(text[n]));
  out[n] = 0;
}

// UTF-16 text a host passes, as ASCII (anything else cannot match a text of ours).
bool toAscii(const TChar* text, char* out, std::size_t capacity) {
  if (!text) return false;
  std::size_t n = 0;
  for (; text[n] != 0; ++n) {
    if (n + 1 >= capacity || text[n] > 0x7F) return false;
    out[n] = static_cast<char>(text[n]);
  }
  out[n] = 0;
  return true;
}

std::string_view trimmed(const char* text) {
  std::string_view view(text);
  while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
  while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
  return view;
}

}  // namespace

EffectPlugin::EffectPlugin() { showCurrentProgram(); }

EffectPlugin::~EffectPlugin() {
  if (IComponentHandler* old = handler_.exchange(nullptr)) old->release();
}

tresult EffectPlugin::queryInterface(const TUID interfaceId, void** obj) {
  const InterfaceEntry entries[] = {
      {&FUnknown::iid, static_cast<FUnknown*>(static_cast<IComponent*>(this))},
      {&IPluginBase::iid, static_cast<IPluginBase*>(static_cast<IComponent*>(this))},
      {&IComponent::iid, static_cast<IComponent*>(this)},
      {&IAudioProcessor::iid, static_cast<IAudioProcessor*>(this)},
      {&IEditController::iid, static_cast<IEditController*>(this)},
      {&IUnitInfo::iid, static_cast<IUnitInfo*>(this)},
  };
  return answerQuery(entries, interfaceId, obj, static_cast<IComponent*>(this));
}

uint32 EffectPlugin::addRef() { return refs_.add(); }

// The object's one owner is its reference count, which every interface shares
// (the format's contract): the release of the last reference deletes it. The
// views it made hold a reference each, so it outlives them.
uint32 EffectPlugin::release() {
  const uint32 left = refs_.remove();
  if (left == 0) delete this;
  return left;
}

tresult EffectPlugin::initialize(FUnknown*) { return effect_.initFailed() ? kResultFalse : kResultOk; }

tresult EffectPlugin::terminate() {
  setComponentHandler(nullptr);
  return kResultOk;
}

// The controller is this object (see the class): no class of its own.
tresult EffectPlugin::getControllerClassId(TUID) { return kNotImplemented; }

tresult EffectPlugin::setIoMode(IoMode) { return kResultOk; }

int32 EffectPlugin::getBusCount(MediaType type, BusDirection) { return type == kAudio ? 1 : 0; }

tresult EffectPlugin::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
  if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
  bus.mediaType = kAudio;
  bus.direction = dir;
  bus.channelCount = 2;
  copyText(dir == kInput ? "Input" : "Output", bus.name, 128);
  bus.busType = kMain;
  bus.flags = BusInfo::kDefaultActive;
  return kResultOk;
}

tresult EffectPlugin::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult EffectPlugin::activateBus(MediaType type, BusDirection dir, int32 index, TBool) {
  return type == kAudio && index == 0 && (dir == kInput || dir == kOutput) ? kResultOk : kInvalidArgument;
}

tresult EffectPlugin::setActive(TBool state) {
  active_ = state != 0;
  if (active_) {
    effect_.resume();
    wetShare_ = bypass_ ? 0.0f : 1.0f;  // no fade across a restart
  } else {
    effect_.suspend();
  }
  return kResultOk;
}

// The component's state and the controller's are the same record: this
// object is both (IComponent::setState and IEditController::setState are one
// method). A host restores it once for each; a record equal to the state
// already held is not applied again, so the voices run on undisturbed.
tresult EffectPlugin::setState(IBStream* state) {
  if (!state) return kInvalidArgument;
  // One byte more than a record: a longer stream is not a record of ours.
  std::uint8_t record[core::kStateSize + 1];
  std::size_t size = 0;
  while (size < sizeof record) {
    int32 got = 0;
    if (state->read(record + size, static_cast<int32>(sizeof record - size), &got) != kResultOk || got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  if (size == core::kStateSize) {
    std::uint8_t current[core::kStateSize];
    core::saveState(effect_, current);
    if (std::memcmp(current, record, core::kStateSize) == 0) return kResultOk;
  }
  if (!core::loadState(effect_, record, size)) return kResultFalse;
  showCurrentProgram();
  if (IComponentHandler* host = handler()) host->restartComponent(kParamValuesChanged);
  return kResultOk;
}

tresult EffectPlugin::getState(IBStream* state) {
  if (!state) return kInvalidArgument;
  std::uint8_t record[core::kStateSize];
  core::saveState(effect_, record);
  int32 written = 0;
  if (state->write(record, static_cast<int32>(sizeof record), &written) != kResultOk ||
      written != static_cast<int32>(sizeof record))
    return kResultFalse;
  return kResultOk;
}

tresult EffectPlugin::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                         int32 numOuts) {
  if (numIns != 1 || numOuts != 1 || !inputs || !outputs) return kResultFalse;
  return inputs[0] == speaker::kStereo && outputs[0] == speaker::kStereo ? kResultTrue : kResultFalse;
}

tresult EffectPlugin::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
  if (index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
  arr = speaker::kStereo;
  return kResultOk;
}

tresult EffectPlugin::canProcessSampleSize(int32 symbolicSampleSize) {
  return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 EffectPlugin::getLatencySamples() { return 0; }

tresult EffectPlugin::setupProcessing(ProcessSetup& setup) {
  if (setup.symbolicSampleSize != kSample32) return kResultFalse;
  if (!effect_.setSampleRate(static_cast<float>(setup.sampleRate))) return kInvalidArgument;
  const double fadeFrames = std::max(1.0, std::round(setup.sampleRate * kBypassFadeSeconds));
  fadeStep_ = static_cast<float>(1.0 / fadeFrames);
  return kResultOk;
}

tresult EffectPlugin::setProcessing(TBool state) {
  processing_ = state != 0;
  return kResultOk;
}

// The effect's tail: with full feedback the voices ring on for ever.
uint32 EffectPlugin::getTailSamples() { return 0xFFFFFFFFu; }

int32 EffectPlugin::programFromNormalized(ParamValue value) {
  const auto program = static_cast<int32>(clampUnit(value) * core::kNumPrograms);
  return std::min(program, core::kNumPrograms - 1);
}

// The processor's side only: what the controller shows is the host's to
// keep in step (setParamNormalized), as with a controller of its own. A
// processor that wrote it too would race the host's later values with the
// earlier ones still queued for audio.
void EffectPlugin::applyChange(ParamID id, ParamValue value) {
  value = clampUnit(value);
  if (id < static_cast<ParamID>(core::kNumParameters)) {
    effect_.setParameter(static_cast<int32>(id), static_cast<float>(value));
  } else if (id == kProgramParamId) {
    // A host may send the list's value again unchanged: that is no program change.
    const int32 program = programFromNormalized(value);
    if (program != effect_.getProgram()) effect_.setProgram(program);
  } else if (id == kBypassParamId) {
    bypass_ = value >= 0.5;
  }
}

void EffectPlugin::showCurrentProgram() {
  for (int32 index = 0; index < core::kNumParameters; ++index)
    show(static_cast<ParamID>(index), effect_.getParameter(index));
  show(kProgramParamId, static_cast<double>(effect_.getProgram()) / (core::kNumPrograms - 1));
}

// Changes from all queues, in the order of their sample offsets; the block is
// split at each offset, and the effect runs unchanged between the splits.
tresult EffectPlugin::process(ProcessData& data) {
  const int32 frames = data.numSamples;
  if (frames < 0) return kInvalidArgument;
  if (frames > 0 && data.symbolicSampleSize != kSample32) return kResultFalse;

  float* const* inputs = nullptr;
  float* const* outputs = nullptr;
  if (frames > 0 && data.numOutputs > 0 && data.outputs && data.outputs[0].numChannels >= 2 &&
      data.outputs[0].channelBuffers32 && data.outputs[0].channelBuffers32[0] && data.outputs[0].channelBuffers32[1])
    outputs = data.outputs[0].channelBuffers32;
  if (outputs && data.numInputs > 0 && data.inputs && data.inputs[0].numChannels >= 2 &&
      data.inputs[0].channelBuffers32 && data.inputs[0].channelBuffers32[0] && data.inputs[0].channelBuffers32[1])
    inputs = data.inputs[0].channelBuffers32;
  if (outputs && !inputs) {
    // No input bus: silence goes in.
    std::fill_n(outputs[0], frames, 0.0f);
    std::fill_n(outputs[1], frames, 0.0f);
    inputs = outputs;
  }

  struct Cursor {
    IParamValueQueue* queue;
    ParamID id;
    int32 next;   // the point to apply next
    int32 count;
    int32 offset;  // of that point
    ParamValue value;
  };
  constexpr int32 kMaxQueues = 2 * kParameterCount;
  Cursor cursors[kMaxQueues];
  int32 cursorCount = 0;
  if (IParameterChanges* changes = data.inputParameterChanges) {
    const int32 queues = changes->getParameterCount();
    for (int32 q = 0; q < queues && cursorCount < kMaxQueues; ++q) {
      IParamValueQueue* queue = changes->getParameterData(q);
      if (!queue) continue;
      Cursor cursor{queue, queue->getParameterId(), 0, queue->getPointCount(), 0, 0.0};
      if (cursor.id >= static_cast<ParamID>(kParameterCount) || cursor.count <= 0) continue;
      if (queue->getPoint(0, cursor.offset, cursor.value) != kResultOk) continue;
      cursors[cursorCount++] = cursor;
    }
  }

  int32 position = 0;
  for (;;) {
    Cursor* earliest = nullptr;
    for (int32 c = 0; c < cursorCount; ++c) {
      Cursor& cursor = cursors[c];
      if (cursor.next < cursor.count && (!earliest || cursor.offset < earliest->offset)) earliest = &cursor;
    }
    if (!earliest) break;
    // Offsets before the last split or past the block take effect at the nearest frame.
    const int32 at = std::clamp(earliest->offset, position, frames);
    if (outputs && at > position) render(inputs, outputs, position, at);
    position = at;
    applyChange(earliest->id, earliest->value);
    if (++earliest->next < earliest->count &&
        earliest->queue->getPoint(earliest->next, earliest->offset, earliest->value) != kResultOk)
      earliest->next = earliest->count;
  }
  if (outputs && position < frames) render(inputs, outputs, position, frames);
  if (outputs) data.outputs[0].silenceFlags = 0;
  return kResultOk;
}

void EffectPlugin::render(float* const* inputs, float* const* outputs, int32 from, int32 to) {
  float* in[2] = {inputs[0] + from, inputs[1] + from};
  float* out[2] = {outputs[0] + from, outputs[1] + from};
  const int32 frames = to - from;
  if (!bypass_ && wetShare_ == 1.0f) {
    effect_.processReplacing(in, out, frames);
    return;
  }
  // Bypassed or fading: the effect keeps running (its delay lines stay
  // current for the way back), and the output moves between its signal and
  // the input, a frame at a time. Input and output may be one buffer: the
  // input is kept first.
  const float target = bypass_ ? 0.0f : 1.0f;
  float share = wetShare_;
  for (int32 done = 0; done < frames; done += kChunkFrames) {
    const int32 n = std::min(kChunkFrames, frames - done);
    float dry[2][kChunkFrames];
    std::copy_n(in[0] + done, n, dry[0]);
    std::copy_n(in[1] + done, n, dry[1]);
    float* chunkIn[2] = {in[0] + done, in[1] + done};
    float* chunkOut[2] = {out[0] + done, out[1] + done};
    effect_.processReplacing(chunkIn, chunkOut, n);
    for (int32 k = 0; k < n; ++k) {
      if (share != target) share = target == 0.0f ? std::max(0.0f, share - fadeStep_) : std::min(1.0f, share + fadeStep_);
      if (share == 0.0f) {
        chunkOut[0][k] = dry[0][k];
        chunkOut[1][k] = dry[1][k];
      } else {
        chunkOut[0][k] = chunkOut[0][k] * share + dry[0][k] * (1.0f - share);
        chunkOut[1][k] = chunkOut[1][k] * share + dry[1][k] * (1.0f - share);
      }
    }
  }
  wetShare_ = share;
}

tresult EffectPlugin::setComponentState(IBStream* state) { return setState(state); }

int32 EffectPlugin::getParameterCount() { return kParameterCount; }

tresult EffectPlugin::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
  if (paramIndex < 0 || paramIndex >= kParameterCount) return kInvalidArgument;
  std::memset(&info, 0, sizeof info);
  const auto id = static_cast<ParamID>(paramIndex);
  info.id = id;
  info.stepCount = stepCountOf(id);
  info.unitId = kRootUnitId;
  info.flags = ParameterInfo::kCanAutomate;
  if (paramIndex < core::kNumParameters) {
    const core::ParameterRow& row = core::kParameters[paramIndex];
    copyTrimmed(row.name, info.title, 128);
    copyTrimmed(row.name, info.shortTitle, 128);
    copyTrimmed(row.label, info.units, 128);
    info.defaultNormalizedValue = row.defaultValue;
  } else if (id == kProgramParamId) {
    copyText("Program", info.title, 128);
    copyText("Program", info.shortTitle, 128);
    info.flags |= ParameterInfo::kIsList | ParameterInfo::kIsProgramChange;
  } else {
    copyText("Bypass", info.title, 128);
    copyText("Bypass", info.shortTitle, 128);
    info.flags |= ParameterInfo::kIsBypass;
  }
  return kResultOk;
}

tresult EffectPlugin::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
  if (!string || id >= static_cast<ParamID>(kParameterCount)) return kInvalidArgument;
  const ParamValue value = clampUnit(valueNormalized);
  char text[editor::kDisplayTextSize] = {};
  if (id < static_cast<ParamID>(core::kNumParameters)) {
    // The VST 2 display text; the switches' states follow from their values, as in the effect.
    const auto normalised = static_cast<float>(value);
    core::formatParameterDisplay(static_cast<int32>(id), normalised, normalised != 0.0f, text);
  } else if (id == kProgramParamId) {
    effect_.getProgramNameIndexed(programFromNormalized(value), text);
  } else {
    copyText(value >= 0.5 ? "on" : "off", text, sizeof text);
  }
  copyText(text, string, 128);
  return kResultOk;
}

tresult EffectPlugin::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
  char text[editor::kDisplayTextSize];
  if (id >= static_cast<ParamID>(kParameterCount) || !toAscii(string, text, sizeof text)) return kInvalidArgument;
  if (id < static_cast<ParamID>(core::kNumParameters)) {
    float normalised = 0.0f;
    if (!core::parseParameterText(static_cast<int32>(id), text, normalised)) return kResultFalse;
    valueNormalized = normalised;
    return kResultOk;
  }
  const std::string_view wanted = trimmed(text);
  if (id == kProgramParamId) {
    for (int32 program = 0; program < core::kNumPrograms; ++program) {
      char name[core::kProgramNameSize] = {};
      effect_.getProgramNameIndexed(program, name);
      if (trimmed(name) == wanted) {
        valueNormalized = static_cast<double>(program) / (core::kNumPrograms - 1);
        return kResultOk;
      }
    }
    return kResultFalse;
  }
  if (wanted == "on" || wanted == "1") {
    valueNormalized = 1.0;
  } else if (wanted == "off" || wanted == "0") {
    valueNormalized = 0.0;
  } else {
    return kResultFalse;
  }
  return kResultOk;
}

// Plain values are the normalised ones, but for stepped parameters their
// step numbers: 0 / 1 for a switch, the program number for the program list.
ParamValue EffectPlugin::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
  const int32 steps = stepCountOf(id);
  if (steps == 0) return valueNormalized;
  return std::min<double>(steps, std::floor(clampUnit(valueNormalized) * (steps + 1)));
}

ParamValue EffectPlugin::plainParamToNormalized(ParamID id, ParamValue plainValue) {
  const int32 steps = stepCountOf(id);
  if (steps == 0) return plainValue;
  return std::clamp(std::round(plainValue), 0.0, static_cast<double>(steps)) / steps;
}

ParamValue EffectPlugin::getParamNormalized(ParamID id) {
  return id < static_cast<ParamID>(kParameterCount) ? shown_[id].load(std::memory_order_relaxed) : 0.0;
}

tresult EffectPlugin::setParamNormalized(ParamID id, ParamValue value) {
  if (id >= static_cast<ParamID>(kParameterCount)) return kInvalidArgument;
  value = clampUnit(value);
  if (id == kProgramParamId) {
    // The controller shows the chosen program's values; the processor selects
    // it when the host sends the same change to process.
    const int32 program = programFromNormalized(value);
    float values[core::kNumParameters];
    effect_.getProgramValues(program, values);
    for (int32 index = 0; index < core::kNumParameters; ++index) show(static_cast<ParamID>(index), values[index]);
    show(id, static_cast<double>(program) / (core::kNumPrograms - 1));
    if (IComponentHandler* host = handler()) host->restartComponent(kParamValuesChanged);
    return kResultOk;
  }
  show(id, value);
  return kResultOk;
}

tresult EffectPlugin::setComponentHandler(IComponentHandler* newHandler) {
  if (newHandler) newHandler->addRef();
  if (IComponentHandler* old = handler_.exchange(newHandler, std::memory_order_acq_rel)) old->release();
  return kResultOk;
}

IPlugView* EffectPlugin::createView(FIDString name) {
  if (!name || std::strcmp(name, kEditorViewName) != 0) return nullptr;
  return EditorView::create(*this);
}

int32 EffectPlugin::getUnitCount() { return 1; }

tresult EffectPlugin::getUnitInfo(int32 unitIndex, UnitInfo& info) {
  if (unitIndex != 0) return kInvalidArgument;
  info.id = kRootUnitId;
  info.parentUnitId = kNoParentUnitId;
  copyText("Root", info.name, 128);
  info.programListId = kProgramListId;
  return kResultOk;
}

int32 EffectPlugin::getProgramListCount() { return 1; }

tresult EffectPlugin::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
  if (listIndex != 0) return kInvalidArgument;
  info.id = kProgramListId;
  copyText("Programs", info.name, 128);
  info.programCount = core::kNumPrograms;
  return kResultOk;
}

tresult EffectPlugin::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
  if (listId != kProgramListId || programIndex < 0 || programIndex >= core::kNumPrograms || !name)
    return kInvalidArgument;
  char text[core::kProgramNameSize] = {};
  effect_.getProgramNameIndexed(programIndex, text);
  copyText(text, name, 128);
  return kResultOk;
}

tresult EffectPlugin::getProgramInfo(ProgramListID, int32, CString, String128) { return kResultFalse; }
tresult EffectPlugin::hasProgramPitchNames(ProgramListID, int32) { return kResultFalse; }
tresult EffectPlugin::getProgramPitchName(ProgramListID, int32, int16, String128) { return kResultFalse; }
UnitID EffectPlugin::getSelectedUnit() { return kRootUnitId; }
tresult EffectPlugin::selectUnit(UnitID unitId) { return unitId == kRootUnitId ? kResultOk : kInvalidArgument; }

tresult EffectPlugin::getUnitByBus(MediaType type, BusDirection, int32 busIndex, int32, UnitID& unitId) {
  if (type != kAudio || busIndex != 0) return kInvalidArgument;
  unitId = kRootUnitId;
  return kResultOk;
}

tresult EffectPlugin::setUnitProgramData(int32, int32, IBStream*) { return kNotImplemented; }

float EffectPlugin::shownValue(int index) const {
  if (index < 0 || index >= kParameterCount) return 0.0f;
  return static_cast<float>(shown_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed));
}

void EffectPlugin::displayText(int index, char* text) const {
  if (index >= 0 && index < core::kNumParameters) {
    const float value = shownValue(index);
    core::formatParameterDisplay(index, value, value != 0.0f, text);
  }
  char label[16] = {};
  core::writeParameterLabel(index, label);
  editor::appendLabel(text, label);
}

void EffectPlugin::editorBeginEdit(int index) {
  if (index < 0 || index >= core::kNumParameters) return;
  if (IComponentHandler* host = handler()) host->beginEdit(static_cast<ParamID>(index));
}

void EffectPlugin::editorPerformEdit(int index, float normalised) {
  if (index < 0 || index >= core::kNumParameters) return;
  show(static_cast<ParamID>(index), normalised);
  if (IComponentHandler* host = handler()) host->performEdit(static_cast<ParamID>(index), normalised);
}

void EffectPlugin::editorEndEdit(int index) {
  if (index < 0 || index >= core::kNumParameters) return;
  if (IComponentHandler* host = handler()) host->endEdit(static_cast<ParamID>(index));
}

}  // namespace vst3
