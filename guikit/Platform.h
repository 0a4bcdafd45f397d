// What the kit needs to know of the module it lives in. On Windows the module instance
// handle: the kit loads its pictures from the module's bitmap resources and registers its
// window class under it. Elsewhere there is nothing to say.
#pragma once

namespace guikit {

#if defined(_WIN32)
// Set by the module's DllMain (an HINSTANCE). Without it the kit uses the module that
// holds its own code.
void setModuleInstance(void* instance);
void* moduleInstance();
// Unregisters the frames' window class, if the kit registered it and no window of it is
// left. For the module's unload.
void releaseWindowClass();
#endif

}  // namespace guikit
