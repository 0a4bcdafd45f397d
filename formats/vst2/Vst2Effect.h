// The effect as a VST 2 plug-in: the record's base classes over one
// core::EnsembleEffect, to which every request is forwarded (one call per
// block for the audio), and the editor as a VST 2 editor.
//
// Threads: created and deleted on the host thread of the entry point and
// effClose; process and processReplacing on the audio thread; parameter and
// program changes on any thread, concurrently with audio (see the core
// effect). The editor's requests come on the host's GUI thread.
#pragma once

#include "core/EnsembleEffect.h"
#include "editor/EditorHost.h"
#include "editor/EnsembleEditor.h"
#include "formats/vst2/AudioEffect.h"
#include "formats/vst2/EditorBase.h"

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

// The editor as the VST 2 layer sees it, and the editor's host: the effect
// and, through it, the VST 2 host.
class Vst2Editor : public EditorBase, public editor::EditorHost {
 public:
  // Registers itself with the effect, which then owns it. Throws when the
  // editor's pictures cannot be had.
  explicit Vst2Editor(AudioEffect* effect);
  ~Vst2Editor() override;

  editor::EnsembleEditor& gui() { return gui_; }

  // EditorBase
  bool getRect(ERect** rect) override;
  bool open(void* parentWindow) override;
  void close() override;
  void idle() override;
  bool setKnobMode(VstInt32 mode) override;
  void setParameter(VstInt32 index, float value) override;

  // editor::EditorHost
  float parameterValue(int index) override;
  void beginEdit(int index) override;
  void performEdit(int index, float normalised) override;
  void endEdit(int index) override;
  void displayText(int index, char* text) override;
  void idleHost() override;
  void hold() override;
  void release() override;

 private:
  editor::EnsembleEditor gui_;
};

// What the module's entry points answer: a new effect's record, with its
// editor attached, or null.
AEffect* createEffectInstance(audioMasterCallback audioMaster);

}  // namespace vst2
