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

// The host may answer any call with any request, closing the editor or the
// whole effect among them: each call is made inside a Busy mark, which keeps
// the effect (and with it this editor) until the mark ends. The mark is the
// first thing made, so that it ends after the last use of the editor.
void GuiEditor::beginEdit(int tag) {
  const AudioEffect::Busy busy(effect);
  if (effect) effect->beginEdit(tag);
}

void GuiEditor::endEdit(int tag) {
  const AudioEffect::Busy busy(effect);
  if (effect) effect->endEdit(tag);
}

void GuiEditor::doIdleStuff() {
  const AudioEffect::Busy busy(effect);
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
