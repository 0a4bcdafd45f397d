// The module's entry points. Linux hosts look for VSTPluginMain first and
// fall back to main; both answer the same. Nothing else leaves the module.
#include "formats/vst2/Vst2Editor.h"

#if defined(_WIN32)
#include <windows.h>

#include "guikit/Platform.h"

// The exports are listed in the module's .def file.
#define QE_EXPORT extern "C"

// Keeps the module instance handle, which the GUI kit needs for the pictures and its
// window class. On unload (not at process exit) the window class goes too.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  guikit::setModuleInstance(instance);
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) guikit::releaseWindowClass();
  return TRUE;
}
#else
#define QE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QE_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
  return vst2::createEffectInstance(audioMaster);
}

// A C++ function cannot be named main; the assembler name gives the symbol.
QE_EXPORT AEffect* vstMainEntry(audioMasterCallback audioMaster) __asm__("main");
AEffect* vstMainEntry(audioMasterCallback audioMaster) {
  return vst2::createEffectInstance(audioMaster);
}
