/*
 * Builds a throwaway effect on a stub host, sets its parameters, opens its editor without a parent
 * window and has the frame write the PNG.
 */
#include "core/EditorSnapshot.h"

#include "core/EnsembleEffect.h"
#include "vst2/GuiEditor.h"

namespace core {
namespace {

// Reports VST 2.4; every other host request gets 0.
VstIntPtr silentHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

}  // namespace

bool writeEditorSnapshot(const float (&values)[14], const std::string& pngPath,
                         std::string& error) {
  AEffect* record = createEffectInstance(silentHost);
  if (!record) {
    error = "the effect could not be created";
    return false;
  }
  auto* effect = static_cast<EnsembleEffect*>(vst2::AudioEffect::fromAeffect(record));
  for (VstInt32 index = 0; index < kNumParameters; ++index) effect->setParameter(index, values[index]);
  auto* gui = dynamic_cast<vst2::GuiEditor*>(effect->getEditor());
  bool written = false;
  // A null cast, a failed open and a missing frame share one error.
  if (gui && gui->open(nullptr) && gui->getFrame()) {
    written = gui->getFrame()->writePng(pngPath);
    if (!written) error = "cannot write " + pngPath;
  } else {
    error = "the editor could not be opened";
  }
  // Success and editor failure both end here; effect and gui must not be used afterwards.
  record->dispatcher(record, vst2::effClose, 0, 0, nullptr, 0.0f);
  return written;
}

}  // namespace core
