/*
 * Renders the editor into a picture by pairing a temporary effect with an editor opened without a
 * parent window. The values are set in the effect first, and a small host adapter then lets the
 * editor read them while dropping its edits. All three live only for the call, declared in an
 * order that destroys the editor before the adapter and effect it relies on.
 */
#include "tools/snapshot/EditorSnapshot.h"

#include "core/EnsembleEffect.h"
#include "editor/EditorHost.h"
#include "editor/EnsembleEditor.h"

#include <cstring>
#include <memory>
#include <new>

namespace snapshot {
namespace {

// The editor's host here: the effect itself, with nobody to hear of edits.
class EffectHost : public editor::EditorHost {
 public:
  explicit EffectHost(const core::EnsembleEffect& effect) : effect_(effect) {}
  float parameterValue(int index) override { return effect_.getParameter(index); }
  void beginEdit(int) override {}
  void performEdit(int, float) override {}
  void endEdit(int) override {}
  void displayText(int index, char* text) override {
    effect_.getParameterDisplay(index, text);
    char label[16] = {};
    effect_.getParameterLabel(index, label);
    editor::appendLabel(text, label);
  }
  void idleHost() override {}

 private:
  const core::EnsembleEffect& effect_;
};

}  // namespace

bool drawEditorSnapshot(const float (&values)[core::kNumParameters], guikit::Frame::Image& picture,
                        std::string& error, double scale) {
  const auto effect = std::unique_ptr<core::EnsembleEffect>(new (std::nothrow) core::EnsembleEffect);
  if (!effect || effect->initFailed()) {
    error = "the effect could not be created";
    return false;
  }
  for (std::int32_t index = 0; index < core::kNumParameters; ++index)
    effect->setParameter(index, values[index]);
  EffectHost host(*effect);
  std::unique_ptr<editor::EnsembleEditor> gui;
  // An exception leaves `gui` null, so it ends in the same error as an editor that does not open.
  try {
    gui = std::make_unique<editor::EnsembleEditor>(host);
  } catch (...) {
  }
  if (gui) gui->setScale(scale);
  if (!gui || !gui->open(nullptr) || !gui->getFrame()) {
    error = "the editor could not be opened";
    return false;
  }
  picture = gui->getFrame()->renderImage();
  return true;
}

}  // namespace snapshot
