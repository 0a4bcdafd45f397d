/*
 * Connects the C-style VST 2 record to a C++ effect object. The constructor fills the record with
 * static entry functions and a pointer to the object; each entry function recovers the object from
 * that pointer and calls a virtual operation. Requests pass through the virtual dispatcher: the
 * extended class answers its own range and hands the others to baseDispatch, which calls the
 * virtual operations or the editor. Calls to the host leave through callHost. Dispatcher requests
 * run under a Busy mark, so an effClose that arrives meanwhile is put off until the last mark
 * ends.
 */
#include "formats/vst2/AudioEffect.h"

#include "formats/vst2/EditorBase.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace vst2 {
namespace {

// The record's entry points only find the effect and forward. No exception
// may cross into the host: a request that runs out of memory answers 0.
VstIntPtr dispatchEntry(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                        float opt) {
  AudioEffect* effect = AudioEffect::fromAeffect(e);
  if (!effect) return 0;
  // Handled before any mark is taken: with no other mark held, the effect is closed and deleted
  // before this call returns.
  if (opcode == effClose) {
    AudioEffect::closeAndDelete(effect);
    return 1;
  }
  // Declared outside the try block, so it ends after the result has been computed. If the host
  // answered a callback with effClose during this request, the effect is deleted here, and only
  // the plain return value is still used.
  const AudioEffect::Busy busy(effect);
  try {
    return effect->dispatcher(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

void processEntry(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
  AudioEffect::fromAeffect(e)->process(inputs, outputs, frames);
}

void processReplacingEntry(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
  AudioEffect::fromAeffect(e)->processReplacing(inputs, outputs, frames);
}

void setParameterEntry(AEffect* e, VstInt32 index, float value) {
  AudioEffect::fromAeffect(e)->setParameter(index, value);
}

float getParameterEntry(AEffect* e, VstInt32 index) {
  return AudioEffect::fromAeffect(e)->getParameter(index);
}

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : audioMaster(master), numPrograms(programs), numParams(params) {
  // Fields not set below, such as initialDelay, start at zero. The channel counts, flags and ID
  // that follow are defaults which a derived constructor replaces through the setters.
  std::memset(&cEffect, 0, sizeof(cEffect));
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = dispatchEntry;
  cEffect.process = processEntry;
  cEffect.setParameter = setParameterEntry;
  cEffect.getParameter = getParameterEntry;
  cEffect.numPrograms = programs;
  cEffect.numParams = params;
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  cEffect.flags = 0;
  cEffect.ioRatio = 1.0f;
  // The way back from the record to the object: fromAeffect reads this pointer in every entry
  // function.
  cEffect.object = this;
  cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
  cEffect.version = 1;
  cEffect.processReplacing = processReplacingEntry;
}

// Defined here because destroying the editor's unique_ptr needs the complete EditorBase, which the
// header only declares.
AudioEffect::~AudioEffect() = default;

AudioEffect::Busy::Busy(AudioEffect* effect) : effect_(effect) {
  if (effect_) effect_->enterBusy();
}

AudioEffect::Busy::~Busy() {
  if (effect_) effect_->leaveBusy();
}

void AudioEffect::leaveBusy() {
  // When leave reports that a put-off close is now due, this thread carries it out. The object is
  // gone afterwards, so nothing may follow that touches a member.
  if (use_.leave()) closeNow(this);
}

void AudioEffect::closeAndDelete(AudioEffect* effect) {
  if (effect->use_.close() == guikit::InUse::Close::now) closeNow(effect);
}

void AudioEffect::closeNow(AudioEffect* effect) {
  try {
    // Goes through the virtual dispatcher so that an overriding class sees effClose too; by
    // default it ends in close(). An exception is swallowed so that the deletion still takes
    // place.
    effect->dispatcher(effClose, 0, 0, nullptr, 0.0f);
  } catch (...) {
  }
  delete effect;
}

void AudioEffect::setEditor(std::unique_ptr<EditorBase> newEditor) {
  editor = std::move(newEditor);
  // Tests the member, since newEditor is empty after the move. Passing null removes the editor and
  // clears the flag.
  setFlag(effFlagsHasEditor, editor != nullptr);
}

void AudioEffect::setProgramName(char* /*name*/) {}
// The text defaults write a terminator, so the host reads an empty string and not whatever its
// buffer held before.
void AudioEffect::getProgramName(char* name) { *name = 0; }
void AudioEffect::setParameter(VstInt32 /*index*/, float /*value*/) {}
float AudioEffect::getParameter(VstInt32 /*index*/) { return 0.0f; }
void AudioEffect::getParameterLabel(VstInt32 /*index*/, char* label) { *label = 0; }
void AudioEffect::getParameterDisplay(VstInt32 /*index*/, char* text) { *text = 0; }
void AudioEffect::getParameterName(VstInt32 /*index*/, char* text) { *text = 0; }
VstInt32 AudioEffect::getChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
VstInt32 AudioEffect::setChunk(void* /*data*/, VstInt32 /*byteSize*/, bool /*isPreset*/) {
  return 0;
}
void AudioEffect::process(float** /*inputs*/, float** /*outputs*/, VstInt32 /*frames*/) {}
void AudioEffect::processReplacing(float** /*inputs*/, float** /*outputs*/, VstInt32 /*frames*/) {}

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
  // Applied before the host is told, so a host that reads the parameter back while handling the
  // notice gets the effect's updated state.
  setParameter(index, value);
  callHost(audioMasterAutomate, index, 0, nullptr, value);
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) {
  // Without a callback the answer is 0, which makes the bool wrappers below return false and
  // getMasterVersion return 0.
  return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

VstIntPtr AudioEffect::getMasterVersion() { return callHost(audioMasterVersion); }
bool AudioEffect::beginEdit(VstInt32 index) { return callHost(audioMasterBeginEdit, index) != 0; }
bool AudioEffect::endEdit(VstInt32 index) { return callHost(audioMasterEndEdit, index) != 0; }
void AudioEffect::masterIdle() { callHost(audioMasterIdle); }
bool AudioEffect::sizeWindow(VstInt32 width, VstInt32 height) {
  // The width travels in the index argument and the height in the value argument.
  return callHost(audioMasterSizeWindow, width, height) != 0;
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
  return baseDispatch(opcode, index, value, ptr, opt);
}

VstIntPtr AudioEffect::baseDispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                    float opt) {
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effClose:
      close();
      return 1;
    case effSetProgram:
      // The range is checked at full pointer width, before narrowing. With 8 programs, 0 to 7
      // pass; on a 64-bit build 4294967296 is refused and does not wrap to program 0.
      if (value >= 0 && value < numPrograms) setProgram(static_cast<VstInt32>(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      if (ptr) setProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetProgramName:
      if (ptr) getProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      if (ptr) getParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      if (ptr) getParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      if (ptr) getParameterName(index, static_cast<char*>(ptr));
      return 0;
    case effGetVu: {
      // Scaled to the 16-bit range in double precision, truncated toward zero.
      const double scaled = static_cast<double>(getVu()) * 32767.0;
      // Written as a negated comparison so that NaN, for which every comparison is false, also
      // answers 0. This keeps the cast below within range: a level of 0.5 gives 16383.5 and
      // returns 16383.
      if (!(std::fabs(scaled) < 2147483647.0)) return 0;
      return static_cast<VstInt32>(scaled);
    }
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(static_cast<VstInt32>(value));
      return 0;
    case effMainsChanged:
      if (value == 0)
        suspend();
      else
        resume();
      return 0;
    case effEditGetRect:
      if (editor && ptr) return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
      return 0;
    case effEditOpen:
      if (editor) return editor->open(ptr) ? 1 : 0;
      return 0;
    case effEditClose:
      if (editor) editor->close();
      return 0;
    case effEditIdle:
      if (editor) editor->idle();
      return 0;
    case effIdentify:
      return fourCharCode('N', 'v', 'E', 'f');
    case effGetChunk:
      // A nonzero index asks for a single preset; zero asks for the whole bank.
      return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
      return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default:
      return 0;
  }
}

VstInt32 AudioEffectX::getPlugCategory() {
  return (cEffect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
  // Both bounds belong to this class; anything outside them, effClose included, goes to the base.
  if (opcode < effProcessEvents || opcode > effEndSetProgram)
    return baseDispatch(opcode, index, value, ptr, opt);
  switch (opcode) {
    case effCanBeAutomated:
      return canParameterBeAutomated(index) ? 1 : 0;
    case effGetNumProgramCategories:
      return getNumCategories();
    case effConnectInput:
    case effConnectOutput:
      return 1;
    case effGetPlugCategory:
      return getPlugCategory();
    case effSetBlockSizeAndSampleRate:
      // Stored only; the effect's own sample-rate handling is not called.
      blockSize = static_cast<VstInt32>(value);
      sampleRate = opt;
      return 1;
    case effGetEffectName:
      // The pointer is tested first, so an override never receives a null buffer; the same holds
      // for the two requests below.
      return ptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
      return ptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
      return ptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effCanDo:
      return ptr ? canDo(static_cast<char*>(ptr)) : 0;
    case effKeysRequired:
      return 1;  // 1: no keyboard input needed
    case effGetVstVersion:
      return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp: {
      if (!editor) return 0;
      VstKeyCode key{index, static_cast<unsigned char>(value & 0xFF), 0};
      const double modifier = static_cast<double>(opt);
      // The modifier arrives as a float. NaN and values too large for the integer cast become 0;
      // otherwise the low byte is kept, so 2.0 gives 2 and 300.7 gives 300, then 44.
      key.modifier = static_cast<unsigned char>(
          std::fabs(modifier) < 2147483647.0 ? static_cast<VstInt32>(modifier) & 0xFF : 0);
      return opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
    }
    case effSetEditKnobMode:
      if (!editor) return 0;
      return editor->setKnobMode(static_cast<VstInt32>(value)) ? 1 : 0;
    case effGetCurrentMidiProgram:
      return -1;
    default:
      return 0;
  }
}

// A plain back pointer: the effect owns the editor, not the other way round.
EditorBase::EditorBase(AudioEffect* owner) : effect(owner) {}

}  // namespace vst2
