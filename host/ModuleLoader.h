// The system's part of opening a module: dlopen on Linux, LoadLibrary on
// Windows. Internal to the loader library.
#pragma once

#include <string>

namespace host::loader {

// The module's handle, or null with the system's reason in `why`. `path` is UTF-8.
void* load(const std::string& path, std::string& why);
void* find(void* handle, const char* name);  // an exported symbol, or null
void unload(void* handle);

}  // namespace host::loader
