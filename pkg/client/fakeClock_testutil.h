// A stand-in for the poll clock in tests: time stands still until the code sleeps, and a
// sleep moves it on to the time asked at once. Used from one thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include "pkg/client/wait.h"

namespace kelv::client {

class FakeClock final : public PollClock {
 public:
  TimePoint Now() override { return now_; }

  void SleepUntil(TimePoint when) override {
    sleeps_.push_back(since(when));
    now_ = std::max(now_, when);
  }

  // Lets time pass, as a slow poll would.
  void Advance(std::chrono::milliseconds by) { now_ += by; }

  // The time since the clock was made.
  std::chrono::milliseconds Elapsed() const { return since(now_); }

  // Each time slept until, as time since the clock was made, in order.
  const std::vector<std::chrono::milliseconds>& Sleeps() const { return sleeps_; }

 private:
  std::chrono::milliseconds since(TimePoint when) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(when - start_);
  }

  // Any start will do; not the clock's epoch, so that a wait which took it for zero shows.
  const TimePoint start_ = TimePoint(std::chrono::hours(100));
  TimePoint now_ = start_;
  std::vector<std::chrono::milliseconds> sleeps_;
};

}  // namespace kelv::client
