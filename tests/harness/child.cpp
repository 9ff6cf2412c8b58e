// A child process of a test, started with posix_spawn and ended by its own id.
#include "tests/harness/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <utility>

namespace kelv::testing {

namespace {

// The test process writes to pipes and terminals whose reader may have gone: a write must
// fail with EPIPE rather than kill the test. Children get the default action back.
void ignoreSigpipe() {
  static const bool done = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

// argv or envp for exec: the strings and a null-terminated array of pointers into them.
class CStrings {
 public:
  explicit CStrings(std::vector<std::string> items) : items_(std::move(items)) {
    for (std::string& item : items_) pointers_.push_back(item.data());
    pointers_.push_back(nullptr);
  }
  char** Data() { return pointers_.data(); }

 private:
  std::vector<std::string> items_;
  std::vector<char*> pointers_;
};

// The executable's path: as given when it names a directory, otherwise found on PATH.
std::string resolveExecutable(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

Exit decodeStatus(int waitStatus) {
  Exit exit;
  if (WIFEXITED(waitStatus)) {
    exit.status = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    exit.termSignal = WTERMSIG(waitStatus);
    exit.status = 128 + exit.termSignal;
  }
  return exit;
}

// The file actions that connect descriptors 0, 1 and 2, and the parent's pipe ends.
class Descriptors {
 public:
  Descriptors() { posix_spawn_file_actions_init(&actions_); }
  ~Descriptors() { posix_spawn_file_actions_destroy(&actions_); }
  Descriptors(const Descriptors&) = delete;
  Descriptors& operator=(const Descriptors&) = delete;

  // Connects `target` as `stdio` says; for a pipe, `parentEnd` gets this process's end.
  // False (errno set) when no pipe can be made.
  bool Connect(int target, const Stdio& stdio, Fd& parentEnd) {
    switch (stdio.kind()) {
      case Stdio::Kind::Null:
        posix_spawn_file_actions_addopen(&actions_, target, "/dev/null",
                                         target == 0 ? O_RDONLY : O_WRONLY, 0);
        return true;
      case Stdio::Kind::File:
        posix_spawn_file_actions_addopen(&actions_, target, stdio.path().c_str(),
                                         target == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        return true;
      case Stdio::Kind::Pipe: {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        // fds[0] is the read end: the child reads its standard input from it.
        Fd& childEnd = childEnds_.emplace_back(target == 0 ? fds[0] : fds[1]);
        parentEnd = Fd(target == 0 ? fds[1] : fds[0]);
        posix_spawn_file_actions_adddup2(&actions_, childEnd.Get(), target);
        return true;
      }
    }
    return false;
  }

  // Descriptors 0, 1 and 2 on the terminal device `path`: opened (without O_NOCTTY) by
  // the leader of a new session, it becomes that session's controlling terminal.
  void Terminal(const std::string& path) {
    posix_spawn_file_actions_addopen(&actions_, 0, path.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions_, 0, 1);
    posix_spawn_file_actions_adddup2(&actions_, 0, 2);
  }

  posix_spawn_file_actions_t* Actions() { return &actions_; }
  // The child's pipe ends are closed in this process once the child holds them.
  void CloseChildEnds() { childEnds_.clear(); }

 private:
  posix_spawn_file_actions_t actions_;
  std::vector<Fd> childEnds_;
};

}  // namespace

Fd::Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Fd::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

Child::Child(const ChildOptions& options) {
  ignoreSigpipe();
  std::vector<std::string> argvItems{options.path};
  argvItems.insert(argvItems.end(), options.args.begin(), options.args.end());
  CStrings argv(argvItems);
  CStrings envp(options.env);

  Descriptors descriptors;
  if (!options.terminal.empty()) {
    descriptors.Terminal(options.terminal);
  } else if (!descriptors.Connect(0, options.in, in_) ||
             !descriptors.Connect(1, options.out, out_) ||
             !descriptors.Connect(2, options.err, err_)) {
    failure_ = "cannot start " + options.path + ": pipe: " + std::strerror(errno);
    return;
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (!options.terminal.empty()) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);

  std::string executable = resolveExecutable(options.path);
  int failed = posix_spawn(&pid_, executable.c_str(), descriptors.Actions(), &attributes,
                           argv.Data(), envp.Data());
  posix_spawnattr_destroy(&attributes);
  descriptors.CloseChildEnds();
  if (failed != 0) {
    pid_ = -1;
    in_.Close();
    out_.Close();
    err_.Close();
    failure_ = "cannot start " + options.path + ": " + std::strerror(failed);
  }
}

Child::~Child() {
  if (pid_ > 0) Wait(Clock::now());
}

Exit Child::Wait(Clock::time_point deadline) {
  if (pid_ <= 0) return exit_;
  // A descriptor of the process becomes readable when it ends, so no polling is needed;
  // without pidfd_open (Linux before 5.3) the wait polls waitpid every 2 ms.
  Fd ended(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
  int waitStatus = 0;
  for (;;) {
    pid_t done = waitpid(pid_, &waitStatus, WNOHANG);
    if (done == pid_) {
      exit_ = decodeStatus(waitStatus);
      break;
    }
    if (done < 0 && errno != EINTR) {
      exit_ = Exit{};
      break;
    }
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
      }
      exit_ = decodeStatus(waitStatus);
      exit_.timedOut = true;
      break;
    }
    if (ended.Get() >= 0) {
      AwaitReadable(ended.Get(), deadline);
    } else {
      std::this_thread::sleep_for(
          std::min<Clock::duration>(std::chrono::milliseconds(2), deadline - Clock::now()));
    }
  }
  pid_ = -1;
  return exit_;
}

Exit Child::Stop(std::chrono::milliseconds grace) {
  Signal(SIGTERM);
  return Wait(Clock::now() + grace);
}

bool Child::Signal(int signal) { return pid_ > 0 && kill(pid_, signal) == 0; }

int MillisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool AwaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    int n = poll(&ready, 1, MillisecondsUntil(deadline));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

bool ReadOnce(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    // A non-blocking descriptor with nothing to read yet is not at its end.
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
}

}  // namespace kelv::testing
