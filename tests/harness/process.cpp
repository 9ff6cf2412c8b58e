// Runs an executable as a child process for a test: through pipes or on a pseudo-terminal.
#include "tests/harness/run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

extern char** environ;

namespace kelv::testing {

namespace {

using Clock = std::chrono::steady_clock;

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

// The child's environment: PATH, HOME and TERM, then the options' variables.
std::vector<std::string> childEnvironment(const RunOptions& options, const std::string& home,
                                          const std::map<std::string, std::string>& base) {
  std::map<std::string, std::string> env = base;
  const char* path = std::getenv("PATH");
  env["PATH"] = path ? path : "/usr/bin:/bin";
  env["HOME"] = home;
  for (const auto& [name, value] : options.env) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  return entries;
}

// HOME for a child: the options' directory, or a fresh one owned by `scratch`.
std::string childHome(const RunOptions& options, std::optional<TempDir>& scratch) {
  if (!options.home.empty()) return options.home;
  scratch.emplace("kelv-home");
  return scratch->Path();
}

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

int decodeStatus(int waitStatus, int& termSignal) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) {
    termSignal = WTERMSIG(waitStatus);
    return 128 + termSignal;
  }
  return -1;
}

int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads what is available on a non-blocking descriptor; false at end of file or error.
bool drain(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;  // 0: end of file; EIO: a terminal whose other side closed
  }
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
};

// Feeds `input` to the child's stdin and collects stdout and stderr until both end or the
// deadline passes. Returns false on the time-out.
bool pumpPipes(Pipe& in, Pipe& out, Pipe& err, const std::string& input,
               Clock::time_point deadline, RunResult& result) {
  size_t written = 0;
  if (input.empty()) in.CloseWrite();
  for (int fd : {in.write, out.read, err.read}) {
    if (fd >= 0) setNonBlocking(fd);
  }
  while (out.read >= 0 || err.read >= 0) {
    pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
    int ready = poll(fds, 3, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (fds[0].revents && !drain(out.read, result.out)) out.CloseRead();
    if (fds[1].revents && !drain(err.read, result.err)) err.CloseRead();
    if (fds[2].revents) {
      ssize_t n = write(in.write, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A child that stops reading early is not an error of the run.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        in.CloseWrite();
      }
    }
  }
  return true;
}

// Waits for the child until the deadline, then kills it. Sets status and termSignal.
void reap(pid_t pid, Clock::time_point deadline, int& status, int& termSignal,
          bool& timedOut) {
  int waitStatus = 0;
  for (;;) {
    pid_t done = waitpid(pid, &waitStatus, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      status = -1;
      return;
    }
    if (Clock::now() >= deadline) {
      timedOut = true;
      kill(pid, SIGKILL);
      waitpid(pid, &waitStatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  status = decodeStatus(waitStatus, termSignal);
}

}  // namespace

void PrintTo(const RunResult& result, std::ostream* os) {
  *os << "{status " << result.status;
  if (result.termSignal) *os << " (signal " << result.termSignal << ")";
  if (result.timedOut) *os << " (timed out)";
  *os << ", out \"" << result.out << "\", err \"" << result.err << "\", log \"" << result.log
      << "\"}";
}

RunResult RunBinary(std::string path, std::vector<std::string> args,
                    const RunOptions& options) {
  ignoreSigpipe();
  RunResult result;
  std::optional<TempDir> scratchHome;
  std::string home = childHome(options, scratchHome);
  std::vector<std::string> argvItems{path};
  argvItems.insert(argvItems.end(), args.begin(), args.end());
  CStrings argv(argvItems);
  CStrings envp(childEnvironment(options, home, {}));

  Pipe in, out, err;
  if (in.read < 0 || out.read < 0 || err.read < 0) {
    result.status = 127;
    result.err = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  std::string executable = resolveExecutable(path);
  int failed =
      posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.Data(), envp.Data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    result.status = 127;
    result.err = "cannot start " + path + ": " + std::strerror(failed);
    return result;
  }
  in.CloseRead();
  out.CloseWrite();
  err.CloseWrite();

  auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
  pumpPipes(in, out, err, options.stdinText, deadline, result);
  reap(pid, deadline, result.status, result.termSignal, result.timedOut);
  return result;
}

namespace {

// One dialogue on the master side of a pseudo-terminal.
class PtySession {
 public:
  PtySession(int master, Clock::time_point deadline) : master_(master), deadline_(deadline) {
    setNonBlocking(master_);
  }

  // Reads until `text` appears after the last match; false when `timeoutSeconds` pass or
  // the terminal closes first.
  bool Expect(const std::string& text, int timeoutSeconds) {
    auto until = std::min(deadline_, Clock::now() + std::chrono::seconds(timeoutSeconds));
    for (;;) {
      size_t at = transcript_.find(text, matched_);
      if (at != std::string::npos) {
        matched_ = at + text.size();
        return true;
      }
      if (!ReadSome(until)) return false;
    }
  }

  // Waits until the terminal's echo is off; false on the time-out.
  bool AwaitEchoOff(int timeoutSeconds) {
    auto until = std::min(deadline_, Clock::now() + std::chrono::seconds(timeoutSeconds));
    for (;;) {
      termios mode{};
      // On Linux the master reports the settings of the slave, which the program changes.
      if (tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ECHO) == 0) return true;
      if (Clock::now() >= until) return false;
      if (open_) ReadSome(std::min(until, Clock::now() + std::chrono::milliseconds(5)));
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  bool Send(const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
      ssize_t n = write(master_, text.data() + written, text.size() - written);
      if (n > 0) {
        written += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd fd{master_, POLLOUT, 0};
        if (poll(&fd, 1, millisecondsUntil(deadline_)) <= 0) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  // Reads until the program's side closes or the deadline passes.
  void ReadToEnd() {
    while (ReadSome(deadline_)) {
    }
  }

  const std::string& Transcript() const { return transcript_; }
  size_t Matched() const { return matched_; }

 private:
  // Waits for output until `until`; false when nothing more can come by then.
  bool ReadSome(Clock::time_point until) {
    if (!open_) return false;
    pollfd fd{master_, POLLIN, 0};
    int ready = poll(&fd, 1, millisecondsUntil(until));
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    if (!drain(master_, transcript_)) open_ = false;
    return true;
  }

  int master_;
  Clock::time_point deadline_;
  std::string transcript_;
  size_t matched_ = 0;
  bool open_ = true;
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

PtyResult RunPty(std::string path, std::vector<std::string> args, std::vector<PtyStep> script,
                 const RunOptions& options, int stepTimeoutSeconds) {
  ignoreSigpipe();
  PtyResult result;
  std::optional<TempDir> scratchHome;
  std::string home = childHome(options, scratchHome);
  std::vector<std::string> argvItems{path};
  argvItems.insert(argvItems.end(), args.begin(), args.end());
  CStrings argv(argvItems);
  CStrings envp(childEnvironment(options, home, {{"TERM", "dumb"}}));
  std::string executable = resolveExecutable(path);

  int master = -1, slave = -1;
  winsize size{24, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    result.failure = std::string("openpty: ") + std::strerror(errno);
    return result;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec: the test process has threads.
    signal(SIGPIPE, SIG_DFL);
    if (login_tty(slave) != 0) _exit(126);
    execve(executable.c_str(), argv.Data(), envp.Data());
    _exit(127);
  }
  close(slave);
  if (pid < 0) {
    close(master);
    result.failure = std::string("fork: ") + std::strerror(errno);
    return result;
  }

  auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
  PtySession session(master, deadline);
  for (size_t i = 0; i < script.size() && result.failure.empty(); ++i) {
    const PtyStep& step = script[i];
    std::string which = "step " + std::to_string(i + 1) + ": ";
    if (!step.expect.empty() && !session.Expect(step.expect, stepTimeoutSeconds)) {
      result.failure = which + "expected " + quoted(step.expect) + " within " +
                       std::to_string(stepTimeoutSeconds) + " s after the output matched " +
                       "so far; seen: " + quoted(session.Transcript());
    } else if (step.echo == Echo::Off && !session.AwaitEchoOff(stepTimeoutSeconds)) {
      result.failure = which + "echo still on; seen: " + quoted(session.Transcript());
    } else if (!session.Send(step.send)) {
      result.failure = which + "cannot type " + quoted(step.send) + ": " +
                       std::strerror(errno) + "; seen: " + quoted(session.Transcript());
    }
  }
  // A dialogue that went wrong would only wait for the deadline.
  if (!result.failure.empty()) kill(pid, SIGKILL);
  session.ReadToEnd();
  int termSignal = 0;
  bool timedOut = false;
  reap(pid, deadline, result.status, termSignal, timedOut);
  if (timedOut && result.failure.empty()) {
    result.failure = "the program did not end within " +
                     std::to_string(options.timeoutSeconds) + " s; seen: " +
                     quoted(session.Transcript());
  }
  close(master);
  result.transcript = session.Transcript();
  return result;
}

std::string KelvBinary() {
  const char* dir = std::getenv("KELV_BINARY_DIR");
  return std::string(dir && *dir ? dir : ".") + "/kelv";
}

std::string EmulatorBinary() {
  const char* dir = std::getenv("KELV_BINARY_DIR");
  return std::string(dir && *dir ? dir : ".") + "/kelvora-emulator";
}

}  // namespace kelv::testing
