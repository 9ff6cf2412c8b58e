// The kubeconfig lock: "<file>.lock" made exclusively, waited for briefly, then refused.
#include "pkg/kubeconfig/lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace kelv::kubeconfig {
namespace {

// Failures after which the kubeconfig's directory cannot take the file either, so the
// write that follows fails and reports it.
bool directoryRefusesFiles(int errorNumber) {
  return errorNumber == ENOENT || errorNumber == ENOTDIR || errorNumber == EACCES ||
         errorNumber == EPERM || errorNumber == EROFS;
}

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = "";
  if (::gethostname(name, sizeof name) != 0) return "";
  name[HOST_NAME_MAX] = '\0';
  return name;
}

// Writes "<process id> <host name>\n" into the new lock file. The content is a note for
// whoever finds the lock: a lock that cannot hold it (a full disk) is a lock still.
void writeHolder(int fd) {
  const std::string holder = std::to_string(::getpid()) + " " + hostName() + "\n";
  [[maybe_unused]] ssize_t ignored = ::write(fd, holder.data(), holder.size());
}

// The process that the lock file names, when it ran on this host and runs no more; 0
// otherwise (another host, a running process, a lock without a holder or unreadable).
pid_t deadHolder(const std::string& lockPath) {
  const int fd = ::open(lockPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[512];
  const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (got <= 0) return 0;
  std::istringstream holder(std::string(buffer, static_cast<std::size_t>(got)));
  long pid = 0;
  std::string host;
  if (!(holder >> pid >> host) || pid <= 0 || pid > INT_MAX || host != hostName()) return 0;
  if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return 0;
  return static_cast<pid_t>(pid);
}

Err heldElsewhere(const std::string& path, const std::string& lockPath) {
  if (const pid_t dead = deadHolder(lockPath)) {
    return NewError("stale lock " + lockPath + " left by process " + std::to_string(dead) +
                    ", which no longer runs: remove it if no other program is writing the file");
  }
  return NewError("cannot lock " + path + ": " + lockPath + " exists: another program " +
                  "is changing the file, or one that stopped left the lock behind " + "(remove " +
                  lockPath + " if no other program is running)");
}

}  // namespace

// The source must end with an empty path: Release returns early on it, so only one object ever
// closes the descriptor and unlinks the file.
FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::exchange(other.path_, "")), fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far goes first; without the self check, this would drop the very lock being
    // assigned.
    Release();
    path_ = std::exchange(other.path_, "");
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { Release(); }

void FileLock::Release() {
  if (path_.empty()) return;
  // A lock file that is no longer the one made here belongs to someone else now.
  struct stat held;
  struct stat named;
  // Device and inode are compared together, since an inode number is unique only within its
  // device.
  if (::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
    ::unlink(path_.c_str());
  }
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

LockResult LockFile(const std::string& path, const LockOptions& options) {
  using Clock = std::chrono::steady_clock;
  const auto now = options.now ? options.now : [] { return Clock::now(); };
  const auto sleep = options.sleep ? options.sleep : [](std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
  };
  const std::string lockPath = path + ".lock";
  const Clock::time_point deadline = now() + options.wait;
  for (;;) {
    const int fd = ::open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      writeHolder(fd);
      LockResult result;
      result.lock.path_ = lockPath;
      result.lock.fd_ = fd;
      return result;
    }
    const int errorNumber = errno;
    if (errorNumber == EINTR) continue;
    if (errorNumber != EEXIST) {
      if (directoryRefusesFiles(errorNumber)) return {};
      return {{}, NewError("cannot lock " + path + ": " + std::strerror(errorNumber))};
    }
    const Clock::time_point at = now();
    if (at >= deadline) return {{}, heldElsewhere(path, lockPath)};
    sleep(std::min(options.interval, std::chrono::ceil<std::chrono::milliseconds>(deadline - at)));
  }
}

}  // namespace kelv::kubeconfig
