/*
 * Writes an output through a temporary file in the target's folder and swaps it in with one
 * rename. create() follows links, checks the target and opens the temporary; the caller writes to
 * its descriptor; commit() calls finish() to flush and close, then renames. Destroying an object
 * that was not committed closes and deletes the temporary, so an error path needs no cleanup of
 * its own. sameFile() and finalTarget() resolve paths the same way for comparison.
 */
#include "tools/render/PendingFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace render {
namespace {

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A file directly under the root: cutting at the slash would leave an empty path, which names no
  // folder.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string finalTarget(const std::string& path) {
  std::string current = path;
  // The bound ends a chain of links that points back at itself.
  for (int depth = 0; depth < 40; ++depth) {
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t length = readlink(current.c_str(), link.data(), PATH_MAX);
    // Failure is the normal way out: the path is not a link, or nothing exists there yet.
    if (length < 0) break;
    std::string next(link.data(), static_cast<std::size_t>(length));
    if (next.empty()) break;
    // A relative link counts from the folder that holds it: out/a.wav linking to b.wav means
    // out/b.wav. Without a slash in `current` that folder is the working directory and the text
    // can stand alone.
    if (next.front() != '/' && current.find('/') != std::string::npos)
      next = folderOf(current) + "/" + next;
    current = next;
  }
  return current;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  const bool firstExists = stat(a.c_str(), &first) == 0;
  const bool secondExists = stat(b.c_str(), &second) == 0;
  // Device and inode together identify a file, however it was reached. If just one of the two
  // exists, they cannot be the same.
  if (firstExists || secondExists)
    return firstExists && secondExists && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
  // Neither exists yet: the same folder (by identity) and the same name.
  const std::string x = finalTarget(a), y = finalTarget(b);
  struct stat folderX {}, folderY {};
  return fileNameOf(x) == fileNameOf(y) && stat(folderOf(x).c_str(), &folderX) == 0 &&
         stat(folderOf(y).c_str(), &folderY) == 0 && folderX.st_dev == folderY.st_dev &&
         folderX.st_ino == folderY.st_ino;
}

std::unique_ptr<PendingFile> PendingFile::create(const std::string& shown, std::string& error,
                                                 const std::string& suffix) {
  struct stat existing {};
  if (shown.empty() || shown.back() == '/') {
    error = "cannot write '" + shown + "': not a file name";
    return nullptr;
  }
  const std::string target = finalTarget(shown);
  const bool exists = stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    error = "cannot write " + shown + ": it exists and is not a regular file";
    return nullptr;
  }
  // A rename needs write permission on the folder, not on the file it replaces, so a read-only
  // target would be overwritten without this test.
  if (exists && access(target.c_str(), W_OK) != 0) {
    error = "cannot write " + shown + ": " + std::strerror(errno);
    return nullptr;
  }
  const std::string folder = folderOf(target);
  struct stat folderInfo {};
  if (stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) {
    error = "cannot write " + shown + ": no such folder " + folder;
    return nullptr;
  }
  // ".NAME.XXXXXX" + suffix, within the longest name the folder takes.
  long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  // The 8 are the two dots and six X's. With a name limit of 255 and a suffix of four characters,
  // 243 remain for the stem.
  const std::size_t room = static_cast<std::size_t>(longest) - 8 - std::min<std::size_t>(suffix.size(), 32);
  std::string stem = fileNameOf(target);
  if (stem.size() > room) stem.resize(room);
  std::string pattern = folder + "/." + stem + ".XXXXXX" + suffix;
  // mkstemps() writes the chosen name over the X's, so it needs a writable, terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int descriptor = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (descriptor < 0) {
    error = "cannot write " + shown + ": " + std::strerror(errno);
    return nullptr;
  }
  if (exists) {
    // The replacement keeps what the old file had.
    if (geteuid() == 0 && fchown(descriptor, existing.st_uid, existing.st_gid) != 0) {
      // Not fatal: the file stays root's, as a fresh one would.
    }
    // Comes after fchown(), since a change of owner can clear the set-user-ID and set-group-ID
    // bits.
    fchmod(descriptor, existing.st_mode & 07777);
  } else {
    // mkstemps makes the file private; give it the mode a plain create would.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once. It belongs to the whole
    // process. A mask of 022 gives mode 0644.
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
  }
  return std::unique_ptr<PendingFile>(new PendingFile(shown, target, name.data(), descriptor));
}

PendingFile::~PendingFile() {
  if (descriptor_ >= 0) close(descriptor_);
  if (!committed_) unlink(temporaryPath_.c_str());
}

bool PendingFile::finish(std::string& error) {
  if (descriptor_ < 0) return true;
  const int descriptor = descriptor_;
  // Cleared before anything can fail, so the destructor will not close the same number a second
  // time.
  descriptor_ = -1;
  const bool synced = fsync(descriptor) == 0;
  // Saved because close() may overwrite errno before the message is made.
  const int syncError = errno;
  if (close(descriptor) != 0 || !synced) {
    error = "cannot write " + shown_ + ": " + std::strerror(synced ? errno : syncError);
    return false;
  }
  return true;
}

bool PendingFile::commit(std::string& error) {
  // The data must be on disk before the name changes, or a crash could leave the target
  // incomplete.
  if (!finish(error)) return false;
  if (std::rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
    error = "cannot write " + shown_ + ": " + std::strerror(errno);
    return false;
  }
  // From here the temporary name is gone and the destructor has nothing to delete. After a failed
  // rename it stays false, and the temporary is removed.
  committed_ = true;
  return true;
}

}  // namespace render
