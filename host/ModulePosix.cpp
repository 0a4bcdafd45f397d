// Modules on Linux: dlopen and dlsym.
#include "host/ModuleLoader.h"
#include "host/PluginHost.h"

#include <dlfcn.h>

namespace host {
namespace loader {

void* load(const std::string& path, std::string& why) {
  // Clears any error left by an earlier call, so that the message read below belongs to this
  // dlopen.
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* message = dlerror();
    why = message ? message : "unknown error";
  }
  return handle;
}

void* find(void* handle, const char* name) { return dlsym(handle, name); }

void unload(void* handle) { dlclose(handle); }

}  // namespace loader

bool Module::contains(const void* address) const {
  Dl_info own{}, other{};
  // The entry point stands for this module: an address belongs to it when dladdr reports the same
  // load base for both.
  if (dladdr(reinterpret_cast<void*>(entry_), &own) == 0) return false;
  if (dladdr(address, &other) == 0) return false;
  return own.dli_fbase == other.dli_fbase;
}

}  // namespace host
