// The waiting note on a fake clock and a recorded terminal: drawn and erased around each
// sleep only on a terminal with a label set, after what the command printed, and the
// clock before it back afterwards.
#include "cmd/progress.h"
#include "cmd/heldOutput_testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <streambuf>
#include <string>

#include "pkg/client/fakeClock_testutil.h"

namespace kelv::cmd {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The note for `elapsed`, and the same number of backspaces, blanks and backspaces.
std::string framed(const std::string& elapsed) {
  const std::string note = " (waiting for x: " + elapsed + ")";
  const std::string back(note.size(), '\b');
  return note + back + std::string(note.size(), ' ') + back;
}

TEST(WaitProgress, FramesEachSleepAfterThePrintedTextOnlyOnATerminalWithALabel) {
  struct Case {
    const char* name;
    bool terminal;
    const char* label;
    std::string screen;
  };
  const Case cases[] = {
      {"a terminal and a label", true, "waiting for x",
       "Checking..." + framed("0s") + "a" + framed("2s") + "b"},
      {"a terminal without a label", true, "", "Checking...ab"},
      {"no terminal", false, "waiting for x", "Checking...ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client::FakeClock clock;
    ScopedWaitClock useFake(clock);
    std::string screen;
    HeldBuffer held([&screen](std::string_view text) {
      screen += text;
      return true;
    });
    std::ostream out(&held);
    std::ostringstream err;
    std::istringstream in;
    cli::IO io{in, out, err};
    io.stderrIsTerminal = c.terminal;
    {
      WaitProgress progress(io, [&](std::string_view bytes) { screen += bytes; });
      ASSERT_EQ(&waitClock(), &progress);
      const client::PollClock::TimePoint start = clock.Now();
      progress.Show(c.label, start);
      out << "Checking...";  // not flushed: the note must still come after it
      waitClock().SleepUntil(start + seconds(1));
      clock.Advance(milliseconds(600));  // a slow poll: 1.6 s is written as 2s
      out << "a";
      waitClock().SleepUntil(start + seconds(2));
      waitClock().SleepUntil(start + seconds(1));  // already past: nothing to show
      progress.Hide();
      waitClock().SleepUntil(start + seconds(3));
      EXPECT_EQ(progress.Now(), clock.Now());
      out << "b" << std::flush;
    }
    EXPECT_EQ(screen, c.screen);
    EXPECT_EQ(err.str(), "");
    // Every sleep reached the clock underneath, shown or not.
    EXPECT_EQ(clock.Sleeps(),
              (std::vector<milliseconds>{seconds(1), seconds(2), seconds(1), seconds(3)}));
    EXPECT_EQ(&waitClock(), &clock);
  }
}

}  // namespace
}  // namespace kelv::cmd
