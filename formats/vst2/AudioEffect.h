// Base classes that stand between a plug-in's own effect class and the VST 2
// record: they own the AEffect record, route the record's entry points to
// virtual operations, answer every dispatcher request that an effect does not
// override, and make the calls back into the host.
#pragma once

#include "formats/vst2/aeffect.h"
#include "guikit/InUse.h"

#include <atomic>
#include <memory>

namespace vst2 {

class EditorBase;

// The effect base: requests 0-24, the record, the host callback.
// Created and deleted on the host thread that calls the entry point and
// effClose; the audio operations run on the host's audio thread.
class AudioEffect {
 public:
  AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
  virtual ~AudioEffect();  // destroys the editor, if any
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  AEffect* getAeffect() { return &cEffect; }
  static AudioEffect* fromAeffect(AEffect* effect) {
    return effect ? static_cast<AudioEffect*>(effect->object) : nullptr;
  }

  virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt);

  virtual void open() {}
  virtual void close() {}
  virtual void setProgram(VstInt32 program) { curProgram.store(program, std::memory_order_relaxed); }
  virtual void setProgramName(char* name);
  virtual void getProgramName(char* name);
  virtual VstInt32 getProgram() { return curProgram.load(std::memory_order_relaxed); }
  virtual void setParameter(VstInt32 index, float value);
  virtual float getParameter(VstInt32 index);
  // Applies a value through setParameter, then reports it to the host.
  virtual void setParameterAutomated(VstInt32 index, float value);
  virtual void getParameterLabel(VstInt32 index, char* label);
  virtual void getParameterDisplay(VstInt32 index, char* text);
  virtual void getParameterName(VstInt32 index, char* text);
  virtual float getVu() { return 0.0f; }
  virtual VstInt32 getChunk(void** data, bool isPreset);
  virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset);
  virtual void setSampleRate(float rate) { sampleRate = rate; }
  virtual void setBlockSize(VstInt32 size) { blockSize = size; }
  virtual void suspend() {}
  virtual void resume() {}
  virtual void process(float** inputs, float** outputs, VstInt32 sampleFrames);
  virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames);

  // Set-up of the record, called from the effect's constructor.
  void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
  void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
  void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
  void hasVu(bool state = true) { setFlag(effFlagsHasVu, state); }
  void canMono(bool state = true) { setFlag(effFlagsCanMono, state); }
  void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
  void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
  void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
  void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }
  // The effect owns its editor and reports it to the host; made once, before
  // the host sees the effect.
  void setEditor(std::unique_ptr<EditorBase> newEditor);
  EditorBase* getEditor() const { return editor.get(); }

  // Calls into the host; each is skipped when the host gave no callback.
  VstIntPtr getMasterVersion();
  bool beginEdit(VstInt32 index);
  bool endEdit(VstInt32 index);
  void masterIdle();
  // Asks the host to make the editor's window this size; whether it did.
  bool sizeWindow(VstInt32 width, VstInt32 height);
  audioMasterCallback getAudioMaster() const { return audioMaster; }

  float getSampleRate() const { return sampleRate; }
  VstInt32 getBlockSize() const { return blockSize; }

  // Marks a call of this effect that may call into the host: every
  // dispatcher request, and every call of the editor that reaches the host. A
  // host may answer such a call with any request, effClose included, and may
  // send effClose on another thread while such a call runs. effClose then
  // only marks the effect; it is closed and deleted when the last mark ends,
  // on the thread that ends it, so that nothing still running uses it. A host
  // must start no call after effClose has begun: an effect that nothing
  // marked is deleted by effClose at once.
  class Busy {
   public:
    explicit Busy(AudioEffect* effect);
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    AudioEffect* effect_;
  };
  bool isBusy() const { return use_.inUse(); }
  // A mark's two ends, for code whose mark cannot be one object's lifetime.
  // After leaveBusy the effect may be gone.
  void enterBusy() { use_.enter(); }
  void leaveBusy();
  // effClose as it arrived: the effect's close, then its deletion, at once or,
  // inside a mark, when the last mark ends.
  static void closeAndDelete(AudioEffect* effect);

 protected:
  VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                     void* ptr = nullptr, float opt = 0.0f);

  float sampleRate = 44100.0f;
  VstInt32 blockSize = 1024;
  // Written by program changes on a host thread, read by the audio thread.
  std::atomic<VstInt32> curProgram{0};
  std::unique_ptr<EditorBase> editor;
  audioMasterCallback audioMaster;
  VstInt32 numPrograms;
  VstInt32 numParams;
  AEffect cEffect;

 private:
  guikit::InUse use_;  // the marks, and effClose once it arrived

  static void closeNow(AudioEffect* effect);

  void setFlag(VstInt32 flag, bool state) {
    cEffect.flags = state ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
  }
  // Answers of the effect base for requests 0-24.
  VstIntPtr baseDispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
  friend class AudioEffectX;
};

// The extended effect base: requests 25-68, then everything else to the base.
class AudioEffectX : public AudioEffect {
 public:
  using AudioEffect::AudioEffect;

  VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                       float opt) override;

  virtual bool canParameterBeAutomated(VstInt32 /*index*/) { return true; }
  virtual VstInt32 getNumCategories() { return 1; }
  virtual VstInt32 getPlugCategory();
  virtual VstInt32 canDo(char* /*text*/) { return 0; }
  virtual VstInt32 getVstVersion() { return 2200; }
  virtual bool getEffectName(char* /*name*/) { return false; }
  virtual bool getVendorString(char* /*text*/) { return false; }
  virtual bool getProductString(char* /*text*/) { return false; }
};

}  // namespace vst2
