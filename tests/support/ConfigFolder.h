// A configuration folder of a test's own: XDG_CONFIG_HOME (and APPDATA, which the editor
// reads on Windows) point at a fresh folder while the object lives, so that what the
// editor remembers for the user comes from, and goes to, nowhere else.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace qe::test {

class ConfigFolder {
 public:
  ConfigFolder() {
    std::error_code error;
    std::random_device seed;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    folder_ = (base / ("qe-config-" + std::to_string(seed()) + std::to_string(seed()))).string();
    std::filesystem::create_directories(folder_, error);
    save("XDG_CONFIG_HOME", xdg_);
    save("APPDATA", appData_);
    put("XDG_CONFIG_HOME", folder_.c_str());
    put("APPDATA", folder_.c_str());
  }
  ~ConfigFolder() {
    restore("XDG_CONFIG_HOME", xdg_);
    restore("APPDATA", appData_);
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  ConfigFolder(const ConfigFolder&) = delete;
  ConfigFolder& operator=(const ConfigFolder&) = delete;

  const std::string& path() const { return folder_; }
  // The editor's file on this platform.
  std::string file() const {
#if defined(_WIN32)
    return folder_ + "\\Quorvane\\editor.conf";
#else
    return folder_ + "/quorvane/editor.conf";
#endif
  }
  std::string contents() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  struct Saved {
    bool set = false;
    std::string value;
  };
  static void save(const char* name, Saved& saved) {
    const char* value = std::getenv(name);
    saved.set = value != nullptr;
    if (saved.set) saved.value = value;
  }
  static void put(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
  }
  static void restore(const char* name, const Saved& saved) {
#if defined(_WIN32)
    _putenv_s(name, saved.set ? saved.value.c_str() : "");
#else
    if (saved.set)
      setenv(name, saved.value.c_str(), 1);
    else
      unsetenv(name);
#endif
  }

  std::string folder_;
  Saved xdg_, appData_;
};

}  // namespace qe::test
