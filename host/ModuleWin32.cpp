// Modules on Windows: LoadLibrary and GetProcAddress.
#include "host/ModuleLoader.h"
#include "host/PluginHost.h"

#include <windows.h>

#include <string>

namespace host {
namespace {

std::wstring widen(const std::string& text) {
  // The explicit length keeps a terminator out of the count; wstring adds its own. For empty text
  // the call answers 0 and the result is empty.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string systemMessage(DWORD code) {
  char* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `buffer`, hence
  // the cast of a pointer to the pointer and the LocalFree below. IGNORE_INSERTS leaves
  // placeholders such as %1 as they are, since no arguments are supplied.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 && buffer ? std::string(buffer, length) : std::string();
  if (buffer) LocalFree(buffer);
  // System messages usually end in a line break, which would split the caller's one-line error.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace

namespace loader {

void* load(const std::string& path, std::string& why) {
  // No "cannot find the DLL" dialog on a failed load.
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE handle = LoadLibraryW(widen(path).c_str());
  // Read before the error mode is restored, because a later system call may overwrite the thread's
  // last error.
  const DWORD code = GetLastError();
  SetErrorMode(previousMode);
  if (!handle) why = systemMessage(code);
  return handle;
}

void* find(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void unload(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

}  // namespace loader

bool Module::contains(const void* address) const {
  HMODULE owner = nullptr;
  // FROM_ADDRESS makes the second argument an address instead of a name. UNCHANGED_REFCOUNT takes
  // no reference, so no FreeLibrary is due.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &owner))
    return false;
  return owner == static_cast<HMODULE>(handle_);
}

}  // namespace host
