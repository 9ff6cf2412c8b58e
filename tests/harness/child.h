// A child process of a test: started with posix_spawn, its standard descriptors on pipes,
// files or a terminal, waited for with a deadline and ended by its own process id.
//
//   using namespace kelv::testing;
//   Child child({.path = "/bin/sh", .args = {"-c", "echo hi; exit 3"},
//                .env = {"PATH=/usr/bin:/bin"}, .out = Stdio::Pipe()});
//   ASSERT_EQ(child.Failure(), "");
//   std::string out;
//   auto deadline = Clock::now() + std::chrono::seconds(5);
//   while (AwaitReadable(child.Out().Get(), deadline) && ReadOnce(child.Out().Get(), out)) {}
//   Exit exit = child.Wait(deadline);   // exit.status == 3, out == "hi\n"
//
// The first child makes the test process ignore SIGPIPE, so that a write to a pipe or
// terminal whose reader has gone fails with EPIPE instead of ending the test; the child
// gets the default action back. Only the child's own id is ever signalled.
// Library: kelv_testing_base.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace kelv::testing {

using Clock = std::chrono::steady_clock;

// An owned file descriptor, closed by the destructor. Movable, not copyable.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(Fd&& other) noexcept;
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  // The descriptor, -1 when there is none.
  int Get() const { return fd_; }
  void Close();

 private:
  int fd_ = -1;
};

// What one standard descriptor of a child is.
class Stdio {
 public:
  enum class Kind { Null, Pipe, File };

  // /dev/null.
  static Stdio Null() { return Stdio(Kind::Null, ""); }
  // A pipe whose other end this process holds (Child::In, Out or Err).
  static Stdio Pipe() { return Stdio(Kind::Pipe, ""); }
  // The file at `path`: read from for standard input; for output created with mode 0600
  // or truncated.
  static Stdio File(std::string path) { return Stdio(Kind::File, std::move(path)); }

  Stdio() = default;  // /dev/null
  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }

 private:
  Stdio(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}
  Kind kind_ = Kind::Null;
  std::string path_;
};

struct ChildOptions {
  // The executable; a name without '/' is looked up on this process's PATH. It is also
  // the child's argv[0].
  std::string path;
  std::vector<std::string> args{};  // argv[1], argv[2], ...
  std::vector<std::string> env{};   // the child's whole environment, "NAME=value" entries
  Stdio in{}, out{}, err{};         // descriptors 0, 1 and 2
  // When not empty: the child leads a new session whose controlling terminal is this
  // device (the slave side of a pseudo-terminal), open on descriptors 0, 1 and 2;
  // `in`, `out` and `err` are not used.
  std::string terminal{};
};

// How a child ended.
struct Exit {
  // The exit status; 128 + N when signal N ended it; -1 when it was not started or could
  // not be reaped.
  int status = -1;
  int termSignal = 0;     // the signal that ended it, 0 when it exited
  bool timedOut = false;  // it was killed (SIGKILL) because the deadline passed
};

class Child {
 public:
  // Starts the child. When it cannot be started (a missing executable, a file that cannot
  // be opened), Failure() says why ("cannot start PATH: REASON") and Pid() is -1.
  explicit Child(const ChildOptions& options);
  // A child still running is killed (SIGKILL) and reaped.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  const std::string& Failure() const { return failure_; }
  // The child's process id while it has not been reaped; -1 afterwards.
  pid_t Pid() const { return pid_; }

  // This process's ends of the pipes asked for in the options (Get() is -1 otherwise):
  // write to In(), read from Out() and Err(). Close In() to end the child's input.
  Fd& In() { return in_; }
  Fd& Out() { return out_; }
  Fd& Err() { return err_; }

  // Waits until the child ends; when `deadline` passes first, kills it (SIGKILL) and sets
  // timedOut. A second call returns the first result.
  Exit Wait(Clock::time_point deadline);
  // Sends SIGTERM and waits up to `grace` (then SIGKILL, timedOut set).
  Exit Stop(std::chrono::milliseconds grace);
  // Sends `signal` to the child while it has not been reaped; false otherwise.
  bool Signal(int signal);

 private:
  pid_t pid_ = -1;
  Fd in_, out_, err_;
  std::string failure_;
  Exit exit_;
};

// How many milliseconds are left until `deadline`, 0 when it has passed (for poll(2)).
int MillisecondsUntil(Clock::time_point deadline);

// Waits until `fd` can be read (data, end of file or an error) or the deadline passes;
// false on the deadline.
bool AwaitReadable(int fd, Clock::time_point deadline);

// Appends what one read(2) of `fd` returns; false at end of file or on an error (a
// terminal whose other side closed reports EIO). Call it once `fd` is readable.
bool ReadOnce(int fd, std::string& into);

}  // namespace kelv::testing
