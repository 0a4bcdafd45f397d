// A module for testing the realtime test host only, never installed: the effect as
// the real module builds it, except that processReplacing does what a careless
// plug-in does there: it allocates and frees a scratch block, takes a lock and
// makes a system call (a write that goes nowhere), on every call.
#include "formats/vst2/Vst2Editor.h"
#include "formats/vst2/Vst2Effect.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

namespace {

class AllocatingEffect : public vst2::Vst2Effect {
 public:
  using vst2::Vst2Effect::Vst2Effect;
  void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override {
    // A volatile home keeps the compiler from leaving the allocation out.
    void* volatile scratch = std::malloc(sizeof(float) * 64);
    std::free(scratch);
    const std::lock_guard<std::mutex> lock(mutex_);
    const char nothing = 0;
    (void)!::write(-1, &nothing, 1);
    vst2::Vst2Effect::processReplacing(inputs, outputs, sampleFrames);
  }

 private:
  std::mutex mutex_;
};

AEffect* create(audioMasterCallback audioMaster) {
  if (!audioMaster || audioMaster(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
    return nullptr;
  auto* effect = new (std::nothrow) AllocatingEffect(audioMaster);
  if (effect == nullptr) return nullptr;
  if (effect->initFailedFlag()) {
    delete effect;
    return nullptr;
  }
  // The effect owns its editor, as in the real module.
  try {
    effect->setEditor(std::make_unique<vst2::Vst2Editor>(effect));
  } catch (...) {
    delete effect;
    return nullptr;
  }
  return effect->getAeffect();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(
    audioMasterCallback audioMaster) {
  return create(audioMaster);
}
