#include "formats/vst2/Vst2Editor.h"

#include <cstring>

namespace vst2 {

Vst2Editor::Vst2Editor(AudioEffect* owner) : EditorBase(owner), gui_(*this) { updateRect(); }

Vst2Editor::~Vst2Editor() = default;

void Vst2Editor::updateRect() {
  rect_.top = 0;
  rect_.left = 0;
  rect_.bottom = static_cast<VstInt16>(gui_.height());
  rect_.right = static_cast<VstInt16>(gui_.width());
}

// The editor's present size: after a change of scale the new one.
bool Vst2Editor::getRect(ERect** rect) {
  updateRect();
  *rect = &rect_;
  return true;
}

bool Vst2Editor::open(void* parentWindow) {
  systemWindow = parentWindow;
  return gui_.open(parentWindow);
}

void Vst2Editor::close() {
  gui_.close();
  systemWindow = nullptr;
}

void Vst2Editor::idle() { gui_.idle(); }

bool Vst2Editor::setKnobMode(VstInt32 mode) {
  editor::EnsembleEditor::setKnobMode(mode);
  return true;
}

void Vst2Editor::setParameter(VstInt32 index, float value) { gui_.parameterChanged(index, value); }

float Vst2Editor::parameterValue(int index) { return effect->getParameter(index); }
void Vst2Editor::beginEdit(int index) { effect->beginEdit(index); }
void Vst2Editor::performEdit(int index, float normalised) {
  effect->setParameterAutomated(index, normalised);
}
void Vst2Editor::endEdit(int index) { effect->endEdit(index); }

void Vst2Editor::displayText(int index, char* text) {
  effect->getParameterDisplay(index, text);
  char label[16];
  std::memset(label, 0, sizeof(label));
  effect->getParameterLabel(index, label);
  label[sizeof(label) - 1] = 0;
  editor::appendLabel(text, label);
}

void Vst2Editor::idleHost() { effect->masterIdle(); }

bool Vst2Editor::resizeWindow(int width, int height) {
  updateRect();
  return effect->sizeWindow(width, height);
}

// Each call of the editor into the host holds a Busy mark (see AudioEffect).
void Vst2Editor::hold() { effect->enterBusy(); }
void Vst2Editor::release() {
  AudioEffect* owner = effect;
  owner->leaveBusy();  // may delete the effect, and this editor with it
}

}  // namespace vst2
