// The editor as the VST 2 layer sees it, and what the module's entry points
// make: the effect with this editor attached.
#pragma once

#include "editor/EditorHost.h"
#include "editor/EnsembleEditor.h"
#include "formats/vst2/AudioEffect.h"
#include "formats/vst2/EditorBase.h"

namespace vst2 {

// The editor's host is the effect and, through it, the VST 2 host. All calls
// but setParameter come on the host's GUI thread.
class Vst2Editor : public EditorBase, public editor::EditorHost {
 public:
  // An editor for `effect`, to be handed to its setEditor. Throws when the
  // editor's pictures cannot be had.
  explicit Vst2Editor(AudioEffect* effect);
  ~Vst2Editor() override;

  editor::EnsembleEditor& gui() { return gui_; }
  guikit::Frame* getFrame() const { return gui_.getFrame(); }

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
  // audioMasterSizeWindow; effEditGetRect answers the new size from then on.
  bool resizeWindow(int width, int height) override;
  void hold() override;
  void release() override;

 private:
  void updateRect();

  editor::EnsembleEditor gui_;
};

// What the module's entry points answer: a new effect's record, with its
// editor attached, or null.
AEffect* createEffectInstance(audioMasterCallback audioMaster);

}  // namespace vst2
