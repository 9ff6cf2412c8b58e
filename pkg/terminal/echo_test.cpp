// Tests of the echo guard on a pseudo-terminal made here: the terminal's own settings are
// read back with tcgetattr, and the signal cases run in a child process.
#include "pkg/terminal/echo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kelv::terminal {
namespace {

// A new pseudo-terminal; Slave() is the terminal side, as a program's standard input.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      failure_ = std::string("posix_openpt: ") + std::strerror(errno);
      return;
    }
    const char* name = ::ptsname(master_);
    slave_ = name == nullptr ? -1 : ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) failure_ = std::string("open the slave: ") + std::strerror(errno);
  }
  ~Pty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int Slave() const { return slave_; }
  const std::string& Failure() const { return failure_; }  // empty when the terminal is open

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string failure_;
};

struct termios settingsOf(int fd) {
  struct termios settings {};
  EXPECT_EQ(::tcgetattr(fd, &settings), 0) << std::strerror(errno);
  return settings;
}

void expectSameSettings(const struct termios& got, const struct termios& want) {
  EXPECT_EQ(got.c_iflag, want.c_iflag);
  EXPECT_EQ(got.c_oflag, want.c_oflag);
  EXPECT_EQ(got.c_cflag, want.c_cflag);
  EXPECT_EQ(got.c_lflag, want.c_lflag);
  EXPECT_EQ(std::memcmp(got.c_cc, want.c_cc, sizeof got.c_cc), 0);
}

// The actions of the guarded signals, put back when a test ends however it ends.
class SavedActions {
 public:
  SavedActions() {
    for (size_t i = 0; i < std::size(EchoOff::kSignals); ++i) {
      ::sigaction(EchoOff::kSignals[i], nullptr, &saved_[i]);
    }
  }
  ~SavedActions() {
    for (size_t i = 0; i < std::size(EchoOff::kSignals); ++i) {
      ::sigaction(EchoOff::kSignals[i], &saved_[i], nullptr);
    }
  }

 private:
  struct sigaction saved_[std::size(EchoOff::kSignals)]{};
};

void (*handlerOf(int signalNumber))(int) {
  struct sigaction action {};
  ::sigaction(signalNumber, nullptr, &action);
  return action.sa_handler;
}

void setHandler(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(signalNumber, &action, nullptr), 0);
}

volatile sig_atomic_t caught = 0;
void recordSignal(int signalNumber) { caught = signalNumber; }

TEST(EchoOff, EchoIsOffWhileGuardedAndTheSettingsComeBackWhole) {
  struct Case {
    const char* name;
    tcflag_t lflagOff;  // local modes cleared before the guard
    tcflag_t iflagOff;  // input modes cleared before the guard
  };
  const Case cases[] = {
      {"a fresh terminal", 0, 0},
      {"without line editing, signals or CR translation", ICANON | ISIG | IEXTEN, ICRNL},
      {"echo already off", ECHO | ECHONL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    ASSERT_EQ(pty.Failure(), "");
    struct termios before = settingsOf(pty.Slave());
    before.c_lflag &= ~c.lflagOff;
    before.c_iflag &= ~c.iflagOff;
    ASSERT_EQ(::tcsetattr(pty.Slave(), TCSANOW, &before), 0);
    before = settingsOf(pty.Slave());
    {
      EchoOff guard(pty.Slave());
      ASSERT_EQ(guard.err(), nullptr) << guard.err()->Text();
      const struct termios during = settingsOf(pty.Slave());
      EXPECT_EQ(during.c_lflag & ECHO, 0u);
      EXPECT_EQ(during.c_lflag & (ICANON | ISIG), static_cast<tcflag_t>(ICANON | ISIG));
      EXPECT_EQ(during.c_iflag & ICRNL, static_cast<tcflag_t>(ICRNL));
      // Nothing else is touched.
      EXPECT_EQ(during.c_lflag & ~(ECHO | ICANON | ISIG), before.c_lflag & ~(ECHO | ICANON | ISIG));
      EXPECT_EQ(during.c_iflag & ~ICRNL, before.c_iflag & ~ICRNL);
      EXPECT_EQ(during.c_oflag, before.c_oflag);
      EXPECT_EQ(during.c_cflag, before.c_cflag);
    }
    expectSameSettings(settingsOf(pty.Slave()), before);
  }
}

TEST(EchoOff, HandlesTheSignalsWhileGuardedAndPutsThePreviousActionsBack) {
  SavedActions restoreAtTheEnd;
  setHandler(SIGINT, recordSignal);
  setHandler(SIGTERM, SIG_DFL);
  setHandler(SIGHUP, SIG_IGN);
  setHandler(SIGQUIT, SIG_DFL);
  Pty pty;
  ASSERT_EQ(pty.Failure(), "");
  {
    EchoOff guard(pty.Slave());
    ASSERT_EQ(guard.err(), nullptr) << guard.err()->Text();
    void (*const guarding)(int) = handlerOf(SIGINT);
    EXPECT_NE(guarding, recordSignal);
    EXPECT_NE(guarding, SIG_DFL);
    EXPECT_EQ(handlerOf(SIGTERM), guarding);
    EXPECT_EQ(handlerOf(SIGQUIT), guarding);
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);  // an ignored signal stays ignored
  }
  EXPECT_EQ(handlerOf(SIGINT), recordSignal);
  EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
  EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
  EXPECT_EQ(handlerOf(SIGQUIT), SIG_DFL);
}

TEST(EchoOff, RefusesWhatIsNoTerminalAndASecondGuard) {
  SavedActions restoreAtTheEnd;
  setHandler(SIGINT, recordSignal);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    EchoOff guard(ends[0]);
    ASSERT_NE(guard.err(), nullptr);
    EXPECT_EQ(guard.err()->Text(), std::strerror(ENOTTY));
    EXPECT_EQ(handlerOf(SIGINT), recordSignal);
  }
  ::close(ends[0]);
  ::close(ends[1]);

  Pty first;
  Pty second;
  ASSERT_EQ(first.Failure(), "");
  ASSERT_EQ(second.Failure(), "");
  const struct termios secondBefore = settingsOf(second.Slave());
  {
    EchoOff outer(first.Slave());
    ASSERT_EQ(outer.err(), nullptr);
    void (*const guarding)(int) = handlerOf(SIGINT);
    {
      EchoOff inner(second.Slave());
      ASSERT_NE(inner.err(), nullptr);
      EXPECT_EQ(inner.err()->Text(), "echo is already off under another guard");
      expectSameSettings(settingsOf(second.Slave()), secondBefore);
    }
    // The refused guard took nothing from the one that lives.
    EXPECT_EQ(settingsOf(first.Slave()).c_lflag & ECHO, 0u);
    EXPECT_EQ(handlerOf(SIGINT), guarding);
  }
  EXPECT_NE(settingsOf(first.Slave()).c_lflag & ECHO, 0u);
  EXPECT_EQ(handlerOf(SIGINT), recordSignal);
}

// Exit statuses of the guarded child below.
constexpr int kChildNoGuard = 10;
constexpr int kChildHandlerNotRun = 11;
constexpr int kChildEchoStillOff = 12;

// Forks a child that guards `fd`, says so on a pipe and waits for signals; `before` runs
// first in the child (to set the signal actions it starts with). Returns the child's
// status from waitpid after `signalNumber` was sent to it while guarded, and `during` the
// terminal's settings at that moment. A child that outlives the guarded signal returns
// 0 when its own handler ran with echo back on.
int signalGuardedChild(int fd, int signalNumber, void (*before)(), struct termios& during) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child's own watchdog: a test that hangs would end as death by SIGALRM.
    ::alarm(10);
    const struct rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT dumps core by default
    ::close(ready[0]);
    before();
    sigset_t guarded;
    sigemptyset(&guarded);
    sigaddset(&guarded, signalNumber);
    ::sigprocmask(SIG_BLOCK, &guarded, nullptr);
    int status = 0;
    {
      EchoOff guard(fd);
      if (guard.err()) ::_exit(kChildNoGuard);
      if (::write(ready[1], "R", 1) != 1) ::_exit(kChildNoGuard);
      sigset_t none;
      sigemptyset(&none);
      while (caught == 0) ::sigsuspend(&none);
      struct termios after {};
      ::tcgetattr(fd, &after);
      if (caught != signalNumber)
        status = kChildHandlerNotRun;
      else if ((after.c_lflag & ECHO) == 0)
        status = kChildEchoStillOff;
    }
    ::_exit(status);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool guarded = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  during = settingsOf(fd);
  if (guarded) ::kill(pid, signalNumber);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

TEST(EchoOff, SignalWhileGuardedRestoresTheTerminalThenTakesItsCourse) {
  for (int signalNumber : EchoOff::kSignals) {
    SCOPED_TRACE(strsignal(signalNumber));
    Pty pty;
    ASSERT_EQ(pty.Failure(), "");
    const struct termios before = settingsOf(pty.Slave());
    ASSERT_NE(before.c_lflag & ECHO, 0u);
    struct termios during {};
    const int status = signalGuardedChild(
        pty.Slave(), signalNumber, [] {}, during);
    EXPECT_EQ(during.c_lflag & ECHO, 0u);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signalNumber) << strsignal(WTERMSIG(status));
    expectSameSettings(settingsOf(pty.Slave()), before);
  }
}

TEST(EchoOff, SignalWhileGuardedReachesThePreviousHandler) {
  Pty pty;
  ASSERT_EQ(pty.Failure(), "");
  const struct termios before = settingsOf(pty.Slave());
  struct termios during {};
  const int status = signalGuardedChild(
      pty.Slave(), SIGTERM, [] { setHandler(SIGTERM, recordSignal); }, during);
  EXPECT_EQ(during.c_lflag & ECHO, 0u);
  ASSERT_TRUE(WIFEXITED(status)) << strsignal(WTERMSIG(status));
  // kChildNoGuard, kChildHandlerNotRun or kChildEchoStillOff name what went wrong.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expectSameSettings(settingsOf(pty.Slave()), before);
}

}  // namespace
}  // namespace kelv::terminal
