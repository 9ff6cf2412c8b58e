// Temporary directories and whole-file helpers for tests.
//
//   kelv::testing::TempDir dir;                       // removed with everything in it
//   WriteFile(dir.Path() + "/config", "address: x\n");
//   EXPECT_EQ(ReadFileText(dir.Path() + "/config"), "address: x\n");
//   EXPECT_EQ(FileMode(dir.Path() + "/config"), 0644);
#pragma once

#include <string>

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

// The permission bits of `path` (st_mode & 07777, so 0600 for a private file), following a
// symbolic link; -1 when the path does not exist.
int FileMode(const std::string& path);

}  // namespace kelv::testing
