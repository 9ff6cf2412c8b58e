// The lock file that Kubernetes clients take around a change of a kubeconfig file.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "pkg/errors/errors.h"

namespace kelv::kubeconfig {

struct LockResult;

// How long LockFile waits for a lock that another process holds, and the clock and sleep
// it waits with (empty: the steady clock and a real sleep; tests pass fakes).
struct LockOptions {
  std::chrono::milliseconds wait{5000};
  std::chrono::milliseconds interval{100};
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// A held lock file, removed when the lock is released or destroyed. Movable, not copyable.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Whether a lock file was made and is still held.
  bool Held() const { return !path_.empty(); }
  // The lock file ("<file>.lock"); empty when nothing is held.
  const std::string& Path() const { return path_; }
  // Removes the lock file, unless another process has replaced it meanwhile. Idempotent.
  void Release();

 private:
  friend LockResult LockFile(const std::string& path, const LockOptions& options);
  std::string path_;
  // Kept open while held, so that the lock file's inode cannot be reused by a file that
  // replaces it.
  int fd_ = -1;
};

struct LockResult {
  FileLock lock;
  Err err;  // null on success
};

// Takes the lock that Kubernetes clients take around a change of the kubeconfig file at
// `path`: the file "<path>.lock" (of the path as given, links not followed) created with
// O_CREAT|O_EXCL. While another process holds it, tries again every options.interval for
// up to options.wait, then fails with "cannot lock <path>: <path>.lock exists: another
// program is changing the file, or one that stopped left the lock behind (remove <path>.lock
// if no other program is running)", or, when the lock file names a process of this host
// that no longer runs, with "stale lock <path>.lock left by process N, which no longer runs:
// remove it if no other program is writing the file". The lock file made here holds
// "<process id> <host name>\n". When the directory cannot take a file at all (it is
// missing, read-only or not a directory), returns a lock that holds nothing and no error,
// so that the write that follows reports the failure in its own words. Other failures:
// "cannot lock <path>: <reason>" with the reason as std::strerror gives it.
LockResult LockFile(const std::string& path, const LockOptions& options = {});

}  // namespace kelv::kubeconfig
