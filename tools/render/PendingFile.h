// An output file that appears only when it is complete: everything is written
// to a temporary file beside the target, which replaces the target in one
// rename on commit. Until then the target is untouched; a pending file that
// is not committed removes its temporary file.
#pragma once

#include <memory>
#include <string>

namespace render {

// The file that writing to `path` would change: symbolic links followed to
// their end (a link to a file that does not exist yet names that file).
std::string finalTarget(const std::string& path);

// Whether two paths name one file: the same file on disk, through links of
// either kind, or the same place for files that do not exist yet.
bool sameFile(const std::string& a, const std::string& b);

class PendingFile {
 public:
  // Creates the temporary file, named after the target and ending in
  // `suffix`. Refuses a target that exists and is not a regular file (a
  // device such as /dev/full, a folder), and one the user may not write. A
  // symbolic link is written through: its target is replaced, the link stays.
  // The new file gets the old one's mode (and owner, where allowed). Answers
  // null and says why in `error`.
  static std::unique_ptr<PendingFile> create(const std::string& target, std::string& error,
                                             const std::string& suffix = {});
  ~PendingFile();  // removes the temporary file unless committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int descriptor() const { return descriptor_; }
  const std::string& temporaryPath() const { return temporaryPath_; }
  const std::string& target() const { return shown_; }

  // Flushes the temporary file to disk and closes it.
  bool finish(std::string& error);
  // Renames the finished temporary file onto the target.
  bool commit(std::string& error);

 private:
  PendingFile(std::string shown, std::string target, std::string temporary, int descriptor)
      : shown_(std::move(shown)), target_(std::move(target)), temporaryPath_(std::move(temporary)),
        descriptor_(descriptor) {}
  std::string shown_;   // the name the user gave
  std::string target_;  // the file replaced on commit (links followed)
  std::string temporaryPath_;
  int descriptor_;  // -1 once finished
  bool committed_ = false;
};

}  // namespace render
