// A module whose entry point answers null, as a plug-in that cannot start does.
#include "formats/vst2/aeffect.h"

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback) {
  return nullptr;
}
