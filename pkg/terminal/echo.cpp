// The terminal echo guard and its signal handler.
#include "pkg/terminal/echo.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace kelv::terminal {
namespace {

constexpr size_t kSignalCount = std::size(EchoOff::kSignals);

// What the signal handler reads. The settings and the previous actions are written before
// `guardedFd` is published and before any handler is installed, and the handler reads them
// only after it has seen the descriptor, so the two never race.
std::atomic<int> guardedFd{-1};
struct termios guardedSettings {};
struct sigaction previousActions[kSignalCount] {};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads guardedFd");

// Only async-signal-safe calls. The signal is blocked while this runs (no SA_NODEFER), so
// the raised copy reaches the previous action once the handler returns.
void restoreAndRaise(int signalNumber) {
  const int savedErrno = errno;
  const int fd = guardedFd.load(std::memory_order_acquire);
  if (fd >= 0) {
    ::tcsetattr(fd, TCSANOW, &guardedSettings);
    for (size_t i = 0; i < kSignalCount; ++i) {
      if (EchoOff::kSignals[i] == signalNumber) {
        ::sigaction(signalNumber, &previousActions[i], nullptr);
      }
    }
  }
  ::raise(signalNumber);
  errno = savedErrno;
}

Err failure() { return NewError(std::strerror(errno)); }

}  // namespace

EchoOff::EchoOff(int fd) {
  if (guardedFd.load(std::memory_order_acquire) >= 0) {
    err_ = NewError("echo is already off under another guard");
    return;
  }
  if (::tcgetattr(fd, &saved_) != 0) {
    err_ = failure();
    return;
  }
  struct termios quiet = saved_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;
  guardedSettings = saved_;
  bool known[kSignalCount] = {};
  for (size_t i = 0; i < kSignalCount; ++i) {
    known[i] = ::sigaction(kSignals[i], nullptr, &previousActions[i]) == 0;
  }
  fd_ = fd;
  guardedFd.store(fd, std::memory_order_release);
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (known[i]) installHandler(i);
  }
  if (::tcsetattr(fd, TCSANOW, &quiet) != 0) err_ = failure();
}

EchoOff::~EchoOff() {
  if (fd_ < 0) return;
  ::tcsetattr(fd_, TCSANOW, &saved_);
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (installed_[i]) ::sigaction(kSignals[i], &previousActions[i], nullptr);
  }
  guardedFd.store(-1, std::memory_order_release);
}

// A signal the process ignores stays ignored.
void EchoOff::installHandler(size_t i) {
  if (previousActions[i].sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = restoreAndRaise;
  sigemptyset(&action.sa_mask);
  // The other guarded signals wait until the handler has given the first its course.
  for (int signalNumber : kSignals) sigaddset(&action.sa_mask, signalNumber);
  installed_[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
}

}  // namespace kelv::terminal
