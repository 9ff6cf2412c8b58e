// Runs an executable as a child process for a test: through pipes or on a pseudo-terminal.
#include "tests/harness/run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "tests/harness/child.h"

namespace kelv::testing {

namespace {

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

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Feeds `input` to the child's stdin and collects stdout and stderr until both end or the
// deadline passes. Returns false on the time-out.
bool pumpPipes(Child& child, const std::string& input, Clock::time_point deadline,
               RunResult& result) {
  size_t written = 0;
  if (input.empty()) child.In().Close();
  // Writes must not block: a child may fill its output pipes before it reads its input.
  if (child.In().Get() >= 0) setNonBlocking(child.In().Get());
  while (child.Out().Get() >= 0 || child.Err().Get() >= 0) {
    pollfd fds[3] = {{child.Out().Get(), POLLIN, 0},
                     {child.Err().Get(), POLLIN, 0},
                     {child.In().Get(), POLLOUT, 0}};
    int ready = poll(fds, 3, MillisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (fds[0].revents && !ReadOnce(child.Out().Get(), result.out)) child.Out().Close();
    if (fds[1].revents && !ReadOnce(child.Err().Get(), result.err)) child.Err().Close();
    if (fds[2].revents) {
      ssize_t n = write(child.In().Get(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A child that stops reading early is not an error of the run.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        child.In().Close();
      }
    }
  }
  return true;
}

}  // namespace

void PrintTo(const RunResult& result, std::ostream* os) {
  *os << "{status " << result.status;
  if (result.termSignal) *os << " (signal " << result.termSignal << ")";
  if (result.timedOut) *os << " (timed out)";
  *os << ", out \"" << result.out << "\", err \"" << result.err << "\", log \"" << result.log
      << "\"}";
}

RunResult RunBinary(std::string path, std::vector<std::string> args, const RunOptions& options) {
  RunResult result;
  std::optional<TempDir> scratchHome;
  std::string home = childHome(options, scratchHome);
  Child child({.path = path,
               .args = std::move(args),
               .env = childEnvironment(options, home, {}),
               .in = Stdio::Pipe(),
               .out = Stdio::Pipe(),
               .err = Stdio::Pipe()});
  if (!child.Failure().empty()) {
    result.status = 127;
    result.err = child.Failure();
    return result;
  }
  auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
  pumpPipes(child, options.stdinText, deadline, result);
  Exit exit = child.Wait(deadline);
  result.status = exit.status;
  result.termSignal = exit.termSignal;
  result.timedOut = exit.timedOut;
  return result;
}

namespace {

// One dialogue on the master side of a pseudo-terminal.
class PtySession {
 public:
  PtySession(int master, Clock::time_point deadline) : master_(master), deadline_(deadline) {
    // Typing must not block while the program is not reading.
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
      if (open_)
        ReadSome(std::min(until, Clock::now() + std::chrono::milliseconds(5)));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
        if (poll(&fd, 1, MillisecondsUntil(deadline_)) <= 0) return false;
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

 private:
  // Waits for output until `until`; false when nothing more can come by then.
  bool ReadSome(Clock::time_point until) {
    if (!open_) return false;
    if (!AwaitReadable(master_, until)) return false;
    if (!ReadOnce(master_, transcript_)) open_ = false;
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
  PtyResult result;
  std::optional<TempDir> scratchHome;
  std::string home = childHome(options, scratchHome);

  int masterFd = -1, slaveFd = -1;
  winsize size{24, 80, 0, 0};
  char slaveName[256] = "";
  if (openpty(&masterFd, &slaveFd, slaveName, nullptr, &size) != 0) {
    result.failure = std::string("openpty: ") + std::strerror(errno);
    return result;
  }
  Fd master(masterFd), slave(slaveFd);
  fcntl(master.Get(), F_SETFD, FD_CLOEXEC);
  fcntl(slave.Get(), F_SETFD, FD_CLOEXEC);
  Child child({.path = path,
               .args = std::move(args),
               .env = childEnvironment(options, home, {{"TERM", "dumb"}}),
               .terminal = slaveName});
  // Only the child holds the terminal now: the master then sees the end of its output.
  slave.Close();
  if (!child.Failure().empty()) {
    result.failure = child.Failure();
    return result;
  }

  auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
  PtySession session(master.Get(), deadline);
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
      result.failure = which + "cannot type " + quoted(step.send) + ": " + std::strerror(errno) +
                       "; seen: " + quoted(session.Transcript());
    }
  }
  // A dialogue that went wrong would only wait for the deadline.
  if (!result.failure.empty()) child.Signal(SIGKILL);
  session.ReadToEnd();
  Exit exit = child.Wait(deadline);
  result.status = exit.status;
  if (exit.timedOut && result.failure.empty()) {
    result.failure = "the program did not end within " + std::to_string(options.timeoutSeconds) +
                     " s; seen: " + quoted(session.Transcript());
  }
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
