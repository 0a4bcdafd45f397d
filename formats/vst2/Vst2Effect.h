// The effect as a VST 2 plug-in: the record's base classes over one
// core::EnsembleEffect, to which every request is forwarded (one call per
// block for the audio). Its editor is attached by createEffectInstance.
//
// Threads: created and deleted on the host thread of the entry point and
// effClose; process and processReplacing on the audio thread; parameter and
// program changes on any thread, concurrently with audio (see the core
// effect). The editor's requests come on the host's GUI thread.
#pragma once

#include "core/EnsembleEffect.h"
#include "formats/vst2/AudioEffect.h"

namespace vst2 {

constexpr VstInt32 kUniqueId = fourCharCode('R', 'N', 'B', 'C');

class Vst2Effect : public AudioEffectX, private core::ParameterListener {
 public:
  explicit Vst2Effect(audioMasterCallback master);
  ~Vst2Effect() override;

  core::EnsembleEffect& effect() { return effect_; }
  const core::EnsembleEffect& effect() const { return effect_; }
  bool initFailedFlag() const { return effect_.initFailed(); }

  void setParameter(VstInt32 index, float value) override;
  float getParameter(VstInt32 index) override;
  void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  void setProgram(VstInt32 program) override;
  VstInt32 getProgram() override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  void getParameterLabel(VstInt32 index, char* label) override;
  void getParameterDisplay(VstInt32 index, char* text) override;
  void getParameterName(VstInt32 index, char* text) override;
  float getVu() override;
  void setSampleRate(float rate) override;
  void suspend() override;
  void resume() override;

 private:
  void parameterChanged(std::int32_t index, float value) override;

  core::EnsembleEffect effect_;
  float vuLevel = 0.0f;
};

}  // namespace vst2
