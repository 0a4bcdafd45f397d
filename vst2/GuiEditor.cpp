#include "vst2/GuiEditor.h"

#include "guikit/Control.h"
#include "vst2/AudioEffect.h"

namespace vst2 {

GuiEditor::GuiEditor(AudioEffect* owner) : EditorBase(owner) {}

GuiEditor::~GuiEditor() = default;

bool GuiEditor::open(void* parentWindow) {
  EditorBase::open(parentWindow);
  postUpdate();
  return true;
}

void GuiEditor::idle() {
  if (inIdleStuff) return;
  if (updateFlag.exchange(false, std::memory_order_acquire)) update();
  if (!frame) return;
  frame->handleEvents();
  if (frame) frame->idle();
}

bool GuiEditor::setKnobMode(VstInt32 mode) {
  guikit::setKnobMode(mode);
  return true;
}

void GuiEditor::beginEdit(int tag) {
  if (effect) effect->beginEdit(tag);
}

void GuiEditor::endEdit(int tag) {
  if (effect) effect->endEdit(tag);
}

void GuiEditor::doIdleStuff() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastMasterIdle >= std::chrono::milliseconds(50)) {
    lastMasterIdle = now;
    // A host may answer audioMasterIdle by sending effEditIdle: ignored meanwhile.
    inIdleStuff = true;
    if (effect) effect->masterIdle();
    inIdleStuff = false;
  }
  if (updateFlag.exchange(false, std::memory_order_acquire)) update();
  if (frame) frame->idle();
}

}  // namespace vst2
