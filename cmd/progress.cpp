// The waiting note: drawn before a sleep, erased after it.
#include "cmd/progress.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kelv::cmd {

TerminalWriter StderrWriter() {
  return [](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(written));
    }
  };
}

WaitProgress::WaitProgress(const cli::IO& io, TerminalWriter terminal)
    : io_(io), terminal_(std::move(terminal)), next_(waitClock()), current_(*this) {}

void WaitProgress::Show(std::string label, TimePoint since) {
  label_ = std::move(label);
  since_ = since;
}

void WaitProgress::Hide() { label_.clear(); }

WaitProgress::TimePoint WaitProgress::Now() { return next_.Now(); }

void WaitProgress::SleepUntil(TimePoint when) {
  const TimePoint now = next_.Now();
  if (!io_.stderrIsTerminal || label_.empty() || when <= now) {
    next_.SleepUntil(when);
    return;
  }
  // What the command printed must be on the screen before the note that follows it.
  io_.out.flush();
  io_.err.flush();
  const std::string note = " (" + label_ + ": " + durationText(now - since_) + ")";
  terminal_(note);
  next_.SleepUntil(when);
  const std::string back(note.size(), '\b');
  terminal_(back + std::string(note.size(), ' ') + back);
}

}  // namespace kelv::cmd
