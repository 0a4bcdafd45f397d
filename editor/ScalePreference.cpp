/*
 * Keeps one number per user in a text file and maps a scale factor to one of the sizes on offer.
 * Loading and saving share one folder lookup and one check against kScalePercents, so a size
 * outside that list is neither written nor returned. An empty path stands for having no folder,
 * and filesystem exceptions end as an empty path or false.
 */
#include "editor/ScalePreference.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace editor {
namespace {

namespace fs = std::filesystem;

constexpr char kKey[] = "scale=";

// Takes a long so that a parsed number is checked before it is narrowed to int.
bool isScalePercent(long percent) {
  for (const int known : kScalePercents)
    if (percent == known) return true;
  return false;
}

fs::path preferenceFolder() {
#if defined(_WIN32)
  if (const char* appData = std::getenv("APPDATA"); appData != nullptr && *appData != '\0')
    return fs::path(appData) / "Quorvane";
#else
  // The XDG base directory rule: a relative XDG_CONFIG_HOME is to be ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
    return fs::path(config) / "quorvane";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return fs::path(home) / ".config" / "quorvane";
#endif
  return {};
}

long processId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<long>(getpid());
#endif
}

}  // namespace

int nearestScalePercent(double scale) {
  // The negated test also sends NaN to 100. A scale of 1.6 gives 150.
  if (!(scale >= 1.25)) return 100;
  if (scale < 1.75) return 150;
  return 200;
}

std::string scalePreferencePath() {
  try {
    const fs::path folder = preferenceFolder();
    return folder.empty() ? std::string() : (folder / "editor.conf").string();
  } catch (...) {
    return {};
  }
}

int loadScalePreference() {
  const std::string path = scalePreferencePath();
  if (path.empty()) return 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  int percent = 0;
  char line[64];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, kKey, sizeof kKey - 1) != 0) continue;
    char* end = nullptr;
    const long value = std::strtol(line + sizeof kKey - 1, &end, 10);
    // Rejects "scale=" without digits and "scale=150%"; '\r' admits CRLF files. A rejected line
    // leaves an earlier value standing, and the last valid one wins.
    if (end != line + sizeof kKey - 1 && (*end == '\0' || *end == '\n' || *end == '\r') &&
        isScalePercent(value))
      percent = static_cast<int>(value);
  }
  std::fclose(file);
  return percent;
}

bool saveScalePreference(int percent) {
  if (!isScalePercent(percent)) return false;
  try {
    const fs::path folder = preferenceFolder();
    if (folder.empty()) return false;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return false;
    // Written beside the file and renamed over it, so a reader sees the old or the new.
    const fs::path target = folder / "editor.conf";
    // With the process id, the counter keeps partial files of concurrent saves apart, both within
    // a process and between processes.
    static std::atomic<unsigned> written{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", processId(), ++written);
    fs::path partial = target;
    partial += suffix;
    std::FILE* file = std::fopen(partial.string().c_str(), "wb");
    if (file == nullptr) return false;
    const bool printed = std::fprintf(file, "%s%d\n", kKey, percent) > 0;
    // Closing flushes the buffered text, so a full disk may show only here.
    const bool closed = std::fclose(file) == 0;
    if (!printed || !closed) {
      fs::remove(partial, error);
      return false;
    }
    fs::rename(partial, target, error);
    if (error) {
      fs::remove(partial, error);
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace editor
