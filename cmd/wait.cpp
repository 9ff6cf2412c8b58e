// The clock of the handlers' waits and the written form of a waited time.
#include "cmd/wait.h"

#include "pkg/client/process.h"

namespace kelv::cmd {

client::PollClock& waitClock() { return client::Process().Clock(); }

// SetClock hands back the clock it replaces, and saved_ keeps that one for the destructor.
ScopedWaitClock::ScopedWaitClock(client::PollClock& clock)
    : saved_(client::Process().SetClock(&clock)) {}

// Scopes must end in the reverse order of their creation, as nested blocks do. Each puts back the
// clock its own constructor found, so an outer scope ending first would have its clock reinstalled
// by the inner one, perhaps after that clock is gone.
ScopedWaitClock::~ScopedWaitClock() { client::Process().SetClock(saved_); }

void pauseFor(std::chrono::milliseconds pause) {
  // One reference serves both calls below, so the deadline is computed and slept out on the same
  // clock.
  client::PollClock& clock = waitClock();
  clock.SleepUntil(clock.Now() + pause);
}

std::chrono::nanoseconds elapsedSince(client::PollClock::TimePoint start) {
  return waitClock().Now() - start;
}

std::string durationText(std::chrono::nanoseconds elapsed) {
  using std::chrono::nanoseconds;
  const bool negative = elapsed < nanoseconds::zero();
  const nanoseconds magnitude = negative ? -elapsed : elapsed;
  // Dividing durations drops the fraction, so half a second is added first: 59.499 s gives 59 and
  // 59.5 s gives 60, later written "1m0s". Rounding the magnitude sends negative halves away from
  // zero too: -500 ms becomes 1, written "-1s".
  const long long seconds = (magnitude + std::chrono::milliseconds(500)) / std::chrono::seconds(1);
  const long long hours = seconds / 3600;
  // Minutes left over after the whole hours: 93599 s is 1559 whole minutes, and 1559 % 60 leaves
  // 59 beside 25 hours.
  const long long minutes = seconds / 60 % 60;
  // The sign depends on the rounded value, so -400 ms, which rounds to 0, is written "0s" and not
  // "-0s".
  std::string text = negative && seconds > 0 ? "-" : "";
  if (hours > 0) text += std::to_string(hours) + "h";
  // Once hours are written, zero minutes must be too: 3605 s gives "1h0m5s".
  if (hours > 0 || minutes > 0) text += std::to_string(minutes) + "m";
  return text + std::to_string(seconds % 60) + "s";
}

}  // namespace kelv::cmd
