// Temporary directories, whole-file helpers, and the working directory, file-creation mask
// and file-size limit changed for a scope, for tests.
//
//   kelv::testing::TempDir dir;                       // removed with everything in it
//   WriteFile(dir.Path() + "/config", "address: x\n");
//   EXPECT_EQ(ReadFileText(dir.Path() + "/config"), "address: x\n");
//   EXPECT_EQ(FileMode(dir.Path() + "/config"), 0644);
//   ScopedUmask mask(077);                            // both put back by the destructor
//   ScopedChdir inDir(dir.Path());
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace kelv::testing {

// A fresh directory under $TMPDIR (or /tmp), made with mkdtemp and mode 0700, removed
// recursively by the destructor. Not copyable; movable.
class TempDir {
 public:
  // `prefix` starts the directory's name ("kelv-test" gives /tmp/kelv-test-XXXXXX).
  // Aborts the test program when the directory cannot be made: nothing sound can follow.
  explicit TempDir(const std::string& prefix = "kelv-test");
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The absolute path, without a trailing slash.
  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Writes `text` to `path` whole (created with mode 0644 before the umask, or truncated),
// creating missing parent directories. Returns false when the file cannot be written.
bool WriteFile(const std::string& path, const std::string& text);

// The whole content of `path`; empty when it cannot be read (use FileMode to tell a
// missing file from an empty one).
std::string ReadFileText(const std::string& path);

// The names of the entries of the directory `dir` (without "." and ".."), sorted; empty
// when it cannot be read.
std::vector<std::string> EntryNames(const std::string& dir);

// The permission bits of `path` (st_mode & 07777, so 0600 for a private file), following a
// symbolic link; -1 when the path does not exist.
int FileMode(const std::string& path);

// Sets the process's file-creation mask and restores the previous one on destruction.
// Not copyable.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// Lowers the process's file-size limit (RLIMIT_FSIZE, the soft one) to `bytes` and ignores
// SIGXFSZ, so that a write past the limit fails with EFBIG ("File too large") part of the
// way through instead of ending the process; the destructor puts both back. Aborts the
// test program when the limit cannot be read or set. Not copyable.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  void (*oldHandler_)(int) = nullptr;
};

// Makes `dir` the working directory and returns to the previous one on destruction. Aborts
// the test program when either change fails: later tests would run in the wrong place.
// Not copyable.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string old_;
};

}  // namespace kelv::testing
