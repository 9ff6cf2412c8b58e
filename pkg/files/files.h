// Whole files: reading one at once, and replacing one atomically.
#pragma once

#include "pkg/errors/errors.h"

#include <sys/types.h>

#include <string>
#include <string_view>

namespace kelv::files {

// A system call that failed on a path: "<op> <path>: <reason>", the reason as
// std::strerror gives it ("open /a/b: No such file or directory"). The fields are there
// so that a caller can word the failure its own way.
class PathError : public Failure {
 public:
  PathError(std::string op, std::string path, int errorNumber);
  std::string Text() const override;
  const std::string& Op() const { return op_; }
  const std::string& Path() const { return path_; }
  int Errno() const { return errno_; }

 private:
  std::string op_;
  std::string path_;
  int errno_;
};

struct ReadResult {
  std::string bytes;
  Err err;  // bytes is empty when set
};

// The whole file at `path`, byte for byte (NUL bytes included). Fails with the PathError
// "open <path>: <reason>" (e.g. "No such file or directory", "Permission denied") or
// "read <path>: <reason>" (e.g. "Is a directory").
ReadResult ReadFile(const std::string& path);

// How ReplaceFile treats modes and missing directories.
struct ReplaceOptions {
  // The permission bits of a file that did not exist, exactly (the file-creation mask
  // takes nothing away).
  mode_t mode = 0600;
  // The permission bits of a file that existed: its own, or `mode`.
  enum class ExistingMode { Keep, Replace };
  ExistingMode existing = ExistingMode::Keep;
  // Missing parent directories: made with mode 0700 (exactly; existing ones are left as
  // they are), or left missing, so that the replacement fails.
  enum class Parents { Required, Made };
  Parents parents = Parents::Required;
};

// Replaces the file at `path` with one that holds `data`. A symbolic link at `path` (and
// every link it leads to) is followed and kept: the file it ends at is replaced, or made.
// The data goes to a temporary file in the target's directory, which is synced and then
// renamed over the target, so a failure leaves an old file whole and no temporary file
// behind. Fails with a PathError whose op is one of readlink, mkdir, chmod, stat, open,
// write, sync, close, rename: among them "open <path>: No such file or directory" when a
// parent directory is missing and not to be made, "open <path>: Too many levels of
// symbolic links" for a loop of links, "mkdir <dir>: Not a directory" when a file stands
// where a directory is to be made, "rename <path>: Is a directory". The path in the text is
// the one the call failed on (the target of the links for the file's own operations).
Err ReplaceFile(const std::string& path, std::string_view data, const ReplaceOptions& options = {});

}  // namespace kelv::files
