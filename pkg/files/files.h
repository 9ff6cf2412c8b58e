// Whole files: reading one at once, and replacing one atomically.
#pragma once

#include "pkg/errors/errors.h"

#include <sys/types.h>

#include <cstddef>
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

// A file refused for what it is rather than for a failed system call: "<op> <path>:
// <reason>", e.g. "read /a/b: not a regular file but a FIFO". The reason is in lower case.
class RefusedError : public Failure {
 public:
  RefusedError(std::string op, std::string path, std::string reason);
  std::string Text() const override;
  const std::string& Op() const { return op_; }
  const std::string& Path() const { return path_; }

 private:
  std::string op_;
  std::string path_;
  std::string reason_;
};

struct ReadResult {
  std::string bytes;
  Err err;  // bytes is empty when set
};

// What ReadFile accepts.
struct ReadOptions {
  // Only a regular file (at the end of any symbolic links) is read. Anything else but a
  // directory is refused before it is read, and a FIFO or a device never makes the call
  // wait: the file is opened without blocking.
  bool regularOnly = false;
  // A file of more bytes than this is refused; 0 sets no limit.
  std::size_t maxBytes = 0;
};

// The limit of a file of settings (the configuration file, a kubeconfig).
inline constexpr std::size_t kMaxSettingsBytes = 64 << 20;
// Files of settings: regular files of at most kMaxSettingsBytes. What the user names on
// the command line to be read once (a request body, a definition) is read without them.
inline constexpr ReadOptions kSettingsFile{.regularOnly = true, .maxBytes = kMaxSettingsBytes};

// The whole file at `path`, byte for byte (NUL bytes included). Fails with the PathError
// "open <path>: <reason>" (e.g. "No such file or directory", "Permission denied") or
// "read <path>: <reason>" (e.g. "Is a directory", for regularOnly too), or with the
// RefusedError "read <path>: not a regular file but <kind>" (kind "a FIFO", "a character
// device", "a block device", "a socket") under regularOnly, and "read <path>: larger than
// the limit of <maxBytes> bytes".
ReadResult ReadFile(const std::string& path, const ReadOptions& options = {});

// A file read piece by piece, for a reader that needs its bytes once and in order, never
// all at once. It opens and checks the file as ReadFile does and holds each read to the
// same limit; any failure (that ReadFile would report with its text) only makes it
// Failed(), so that the caller reads the file with ReadFile for the failure.
class ChunkReader {
 public:
  ChunkReader(const std::string& path, const ReadOptions& options);
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // Up to `size` of the next bytes into `buffer`: how many, 0 at the end of the file or
  // once failed.
  std::size_t Read(char* buffer, std::size_t size);
  // Reads what is left, dropping it; true when the whole file has been read without a
  // failure.
  bool ReadToTheEnd();
  bool Failed() const { return failed_; }

 private:
  int fd_ = -1;
  std::size_t maxBytes_ = 0;
  std::size_t read_ = 0;
  bool failed_ = false;
  bool ended_ = false;
};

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
// Only a regular file is replaced: a FIFO, a device or a socket there is refused with the
// RefusedError "replace <target>: not a regular file but <kind>" before anything is
// written, and a directory with "rename <target>: Is a directory".
// The replacement keeps the old file's owner and group; where the process may not give
// them to a new file, the old file is left as it was and the RefusedError "replace <target>:
// cannot give the new file the owner <uid> and group <gid> of the old one: <reason>; the
// file is left as it was" is returned.
// The data goes to an unnamed file in the target's directory (O_TMPFILE; a named
// temporary file where the file system has none), which is synced, named and at once
// renamed over the target, so a failure leaves an old file whole and no temporary file
// behind, and a killed process leaves none either. Fails with a PathError whose op is one of
// readlink, mkdir, chmod, stat, open, write, sync, link, close, rename: among them "open
// <path>: No such file or directory" when a parent directory is missing and not to be
// made, "open <path>: Too many levels of symbolic links" for a loop of links, "mkdir <dir>:
// Not a directory" when a file stands where a directory is to be made, "rename <path>: Is a
// directory", "write <path>: File too large" past the process's file-size limit (when
// SIGXFSZ is ignored). The path in the text is the one the call failed on (the target of
// the links for the file's own operations).
Err ReplaceFile(const std::string& path, std::string_view data, const ReplaceOptions& options = {});

}  // namespace kelv::files
