// Runs kelv for a test: in-process through cmd::Execute, as a whole process, or on a
// pseudo-terminal, with a controlled environment and HOME, capturing every output.
//
//   using namespace kelv::testing;
//   RunResult run = RunKelv({"catalogs", "get", "--url", platform.URL(), "--token", "T"});
//   EXPECT_EQ(run.status, 0);
//   EXPECT_EQ(run.out, "NAME ...\n");     // what commands printed
//   EXPECT_EQ(run.err, "");               // the framework's error and usage texts
//   EXPECT_EQ(run.log, "");               // log lines (file descriptor 2 during the run)
//
//   TempDir home;                         // keep HOME across runs to see written files
//   RunKelv({"login"}, {.env = {{"KELVORA_URL", std::nullopt}}, .stdinText = "a@b.c\n",
//                       .home = home.Path()});
//
//   RunResult whole = RunBinary(KelvBinary(), {"version"}, {});
//
//   PtyResult pty = RunPty(KelvBinary(), {"login", "--url", url},
//                          {{"Email: ", "a@b.c\n"}, {"Key: ", "secret\n", Echo::Off}});
//   EXPECT_EQ(pty.failure, "");
//   EXPECT_EQ(pty.transcript.find("secret"), std::string::npos);
//
// Libraries: RunKelv is in kelv_testing (it links the command tree); everything else, and
// the fake platform, is in kelv_testing_base, which a package's unit tests can link alone.
//
// RunKelv and StderrCapture change the process environment and file descriptor 2 for the
// duration of a run: use them from one thread at a time. The harness ignores SIGPIPE in the
// test process (a child that stops reading must not kill the test); children get the
// default action back.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/files.h"

namespace kelv::testing {

struct RunOptions {
  // Environment variables for the run; a value of nullopt unsets the variable. KELVORA_URL,
  // KELVORA_TOKEN, URL, TOKEN, KELVORA_INSECURE_CONNECTION, KELVORA_TOKEN_SEALING_KEY and
  // KELVORA_CONFIG are unset unless given here, so the developer's environment cannot reach
  // a test. An entry "HOME" overrides `home`.
  std::map<std::string, std::optional<std::string>> env{};
  // Everything standard input holds; it ends after this text.
  std::string stdinText{};
  // What the command sees as cli::IO::stdinIsTerminal (RunKelv only; use RunPty for a real
  // terminal).
  bool stdinIsTerminal = false;
  // What the command sees as cli::IO::stdoutIsTerminal and stderrIsTerminal (RunKelv only):
  // on, `out` and `err` get what a terminal is shown (control characters escaped), and
  // `log` the log lines as a terminal is shown them.
  bool stdoutIsTerminal = false;
  bool stderrIsTerminal = false;
  // HOME for the run; empty: a fresh temporary directory, removed afterwards.
  std::string home{};
  // RunBinary and RunPty only: the child is killed (SIGKILL) after this many seconds.
  int timeoutSeconds = 30;
};

struct RunResult {
  // The exit status; 128 + N when the process was killed by signal N (RunBinary).
  int status = -1;
  std::string out{};  // standard output
  std::string err{};  // standard error (in-process: the cli::IO err stream)
  // RunKelv: everything written to file descriptor 2 during the run (the levelled logger
  // writes there directly). RunBinary: empty, log lines are part of `err`.
  std::string log{};
  // RunBinary: the signal that ended the process, 0 when it exited; on a time-out SIGKILL
  // and `timedOut` set.
  int termSignal = 0;
  bool timedOut = false;
};

// Sends file descriptor 2 of this process to a temporary file from construction until
// Finish() (or destruction), for a test that checks what the levelled logger writes.
// Finish() puts the old descriptor back and returns everything written meanwhile (through
// stderr, std::cerr or write(2, ...)); a second call returns "".
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string Finish();

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

// Prints a RunResult readably in gtest failure messages.
void PrintTo(const RunResult& result, std::ostream* os);

// `env` with an unset entry added for each variable through which the developer's shell
// could hand kelv credentials or settings (KELVORA_URL, KELVORA_TOKEN, URL, TOKEN,
// KELVORA_INSECURE_CONNECTION, KELVORA_TOKEN_SEALING_KEY, KELVORA_CONFIG) that `env` does
// not name: what
// RunKelv sets, for a test that runs kelv's code without it.
std::map<std::string, std::optional<std::string>> WithoutShellSettings(
    std::map<std::string, std::optional<std::string>> env);

// Runs `kelv args...` in this process through kelv::cmd::Execute (argv[0] is "kelv") with
// string streams for in, out and err, the environment of `options` and HOME set for the
// run and restored afterwards.
RunResult RunKelv(std::vector<std::string> args, const RunOptions& options = {});

// Runs the executable `path` with `args` as a separate process (argv[0] is `path`). Its
// environment is exactly PATH (this process's), HOME (as in RunKelv) and `options.env` (an
// entry of nullopt removes the variable); standard input holds `options.stdinText`; stdout
// and stderr are captured separately. A child that cannot be started gives status 127 and
// the reason in `err`.
RunResult RunBinary(std::string path, std::vector<std::string> args,
                    const RunOptions& options = {});

// $KELV_BINARY_DIR/kelv and $KELV_BINARY_DIR/kelvora-emulator (ctest sets KELV_BINARY_DIR
// to the build directory; without it the current directory is used).
std::string KelvBinary();
std::string EmulatorBinary();

// When a step may type its text. A program turns echo off after it printed its prompt, so
// a secret typed as soon as the prompt shows could still be echoed: Echo::Off waits (up to
// the step's time-out) until the terminal's echo is off.
enum class Echo { Any, Off };

// One step of a terminal dialogue: wait until `expect` appears in the output (after the
// text matched by the previous step), then type `send` (may be empty). An empty `expect`
// sends at once.
struct PtyStep {
  std::string expect{};
  std::string send{};
  Echo echo = Echo::Any;
};

struct PtyResult {
  // The exit status (128 + N for a death by signal N), -1 when the child was not reaped.
  int status = -1;
  // Everything the program wrote to the terminal, including the echo of what was typed
  // while echo was on. A terminal ends output lines with "\r\n".
  std::string transcript{};
  // Empty when every step matched; otherwise which step failed and the output seen so far.
  std::string failure{};
};

// Runs `path args...` with its standard input, output and error on the slave side of a new
// pseudo-terminal (its controlling terminal, echo on, TERM=dumb), and plays `script`: each
// expect waits up to `stepTimeoutSeconds`. After the script it reads until the program
// ends (at most options.timeoutSeconds in all). Environment and HOME as in RunBinary;
// `options.stdinText` is not used (type it with a step).
[[nodiscard]] PtyResult RunPty(std::string path, std::vector<std::string> args,
                               std::vector<PtyStep> script, const RunOptions& options = {},
                               int stepTimeoutSeconds = 5);

}  // namespace kelv::testing
