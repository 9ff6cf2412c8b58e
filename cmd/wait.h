// Waiting in the command handlers: the clock that times and paces every wait, a pause on
// it, and how a waited time is written.
#pragma once

#include <chrono>
#include <string>

#include "pkg/client/wait.h"

namespace kelv::cmd {

// The clock of every wait a handler makes: the state polls of the clients that
// newPlatformClient opens (Client::WaitForState), and the handlers' own pauses and
// elapsed times. The process's clock (client::Process), which is the steady clock
// (client::SteadyClock) unless a ScopedWaitClock is alive.
client::PollClock& waitClock();

// For the lifetime of the object waitClock() is `clock`, which must outlive it; the clock
// before it comes back afterwards. For tests, which pass a client::FakeClock so that no
// wait takes real time. Not thread-safe: a handler runs on one thread.
class ScopedWaitClock {
 public:
  explicit ScopedWaitClock(client::PollClock& clock);
  ~ScopedWaitClock();
  ScopedWaitClock(const ScopedWaitClock&) = delete;
  ScopedWaitClock& operator=(const ScopedWaitClock&) = delete;

 private:
  client::PollClock* saved_;
};

// Sleeps on waitClock() for `pause` from now.
void pauseFor(std::chrono::milliseconds pause);

// The time since `start` on waitClock().
std::chrono::nanoseconds elapsedSince(client::PollClock::TimePoint start);

// The time rounded to the nearest whole second, halves away from zero, written as hours,
// minutes and seconds, each number followed by its unit letter and no spaces: zero hours
// are left out, and zero minutes when there are no hours. 0.4 s gives "0s", 44.5 s "45s",
// 120 s "2m0s", 65 s "1m5s", 3605 s "1h0m5s"; a negative time is written so with a
// leading "-".
std::string durationText(std::chrono::nanoseconds elapsed);

}  // namespace kelv::cmd
