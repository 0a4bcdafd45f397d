// The module's entry points. Linux hosts look for VSTPluginMain first and
// fall back to main; both answer the same. Nothing else leaves the module.
#include "core/EnsembleEffect.h"

#define QE_EXPORT extern "C" __attribute__((visibility("default")))

QE_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
  return core::createEffectInstance(audioMaster);
}

// A C++ function cannot be named main; the assembler name gives the symbol.
QE_EXPORT AEffect* vstMainEntry(audioMasterCallback audioMaster) __asm__("main");
AEffect* vstMainEntry(audioMasterCallback audioMaster) {
  return core::createEffectInstance(audioMaster);
}
