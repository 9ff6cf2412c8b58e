// A note on the terminal of how long a command has been waiting, shown while it sleeps.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cmd/wait.h"
#include "pkg/cli/cli.h"
#include "pkg/client/wait.h"

namespace kelv::cmd {

// Receives the bytes of the note exactly as they must reach the terminal: no filter of the
// command's streams may change them.
using TerminalWriter = std::function<void(std::string_view bytes)>;

// Writes to file descriptor 2 itself, every byte (short writes and interruptions are
// resumed); a failing write is dropped, since the note is only decoration.
TerminalWriter StderrWriter();

// While the object lives it is waitClock(): every call goes on to the clock that was
// waitClock() before it, and while a label is set and standard error is a terminal, each
// sleep is framed by the note " (<label>: <elapsed>)", written just before the sleep where
// the cursor stands and erased just after it with backspaces, blanks and backspaces.
//
// The note is on the screen only while the command sleeps, so nothing the command prints
// (its messages, a log line of the next poll) ever runs into it, and standard output keeps
// every byte it would have had without it. It is written after the last message rather
// than at the start of the line because a wait often follows a message that the line has
// not finished ("Checking environment state..."); a carriage return would overwrite it.
//
// Make it before the client (newPlatformClient), whose waits sleep on the clock that is
// waitClock() when the client is made. One thread; not copyable.
class WaitProgress final : public client::PollClock {
 public:
  // Writes nothing at all unless io.stderrIsTerminal. `io` must outlive the object.
  explicit WaitProgress(const cli::IO& io, TerminalWriter terminal = StderrWriter());

  // The sleeps from now on show `label` (a fixed text: it is written raw) and the time
  // since `since`, in the form of durationText.
  void Show(std::string label, TimePoint since);
  // The sleeps from now on show nothing.
  void Hide();

  TimePoint Now() override;
  void SleepUntil(TimePoint when) override;

 private:
  const cli::IO& io_;
  TerminalWriter terminal_;
  client::PollClock& next_;
  ScopedWaitClock current_;  // after next_: it replaces the clock that next_ keeps
  std::string label_;
  TimePoint since_{};
};

}  // namespace kelv::cmd
