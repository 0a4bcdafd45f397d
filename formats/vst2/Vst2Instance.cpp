// The effect as the VST 2 module hands it to a host: the effect with its
// editor attached.
#include "formats/vst2/Vst2Editor.h"
#include "formats/vst2/Vst2Effect.h"

#include <memory>
#include <new>

namespace vst2 {

// Module-wide state. Everything an effect uses lives in its own object, but
// for what all effects of the module share on purpose:
//  - the voices' peak generator: one random sequence for all voices of all
//    effects. Effects on several audio threads draw from it at the same time;
//    a draw is one load and one store of a single word, so two draws at once
//    may take the same number or one may undo the other's step. That changes
//    only which peaks come next, never their range;
//  - the GUI kit's knob mode: what a host sets through one editor holds for
//    every editor; a knob drag takes the mode in force when it starts;
//  - the GUI kit's picture table, handed over once by the first editor built,
//    on whatever thread, and only read afterwards.
AEffect* createEffectInstance(audioMasterCallback audioMaster) {
  // A host without a callback cannot even be asked for its version.
  if (!audioMaster) return nullptr;
  if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  std::unique_ptr<Vst2Effect> effect(new (std::nothrow) Vst2Effect(audioMaster));
  if (!effect || effect->initFailedFlag()) return nullptr;
  // The effect owns its editor and then reports one. Without memory or
  // pictures for it, there is no effect either.
  try {
    effect->setEditor(std::make_unique<Vst2Editor>(effect.get()));
  } catch (...) {
    return nullptr;
  }
  // The host's handle now, given back through effClose.
  return effect.release()->getAeffect();
}

}  // namespace vst2
