#include "tools/render/PendingFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace render {
namespace {

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::unique_ptr<PendingFile> PendingFile::create(const std::string& target, std::string& error,
                                                 const std::string& suffix) {
  struct stat existing {};
  if (target.empty() || target.back() == '/') {
    error = "cannot write '" + target + "': not a file name";
    return nullptr;
  }
  if (stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    error = "cannot write " + target + ": it exists and is not a regular file";
    return nullptr;
  }
  const std::string folder = folderOf(target);
  struct stat folderInfo {};
  if (stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) {
    error = "cannot write " + target + ": no such folder " + folder;
    return nullptr;
  }
  std::string pattern = folder + "/." + fileNameOf(target) + ".XXXXXX" + suffix;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int descriptor = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (descriptor < 0) {
    error = "cannot write " + target + ": " + std::strerror(errno);
    return nullptr;
  }
  // mkstemps makes the file private; give it the mode a plain create would.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor, 0666 & ~mask);
  return std::unique_ptr<PendingFile>(new PendingFile(target, name.data(), descriptor));
}

PendingFile::~PendingFile() {
  if (descriptor_ >= 0) close(descriptor_);
  if (!committed_) unlink(temporaryPath_.c_str());
}

bool PendingFile::finish(std::string& error) {
  if (descriptor_ < 0) return true;
  const int descriptor = descriptor_;
  descriptor_ = -1;
  const bool synced = fsync(descriptor) == 0;
  const int syncError = errno;
  if (close(descriptor) != 0 || !synced) {
    error = "cannot write " + target_ + ": " + std::strerror(synced ? errno : syncError);
    return false;
  }
  return true;
}

bool PendingFile::commit(std::string& error) {
  if (!finish(error)) return false;
  if (std::rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
    error = "cannot write " + target_ + ": " + std::strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace render
