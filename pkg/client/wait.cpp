/*
 * Waiting for a state is a loop of sleeping until a tick and running the caller's check, with time
 * taken from a PollClock so that the loop itself holds no real-time calls. stateMatches is the
 * comparison of a read value with the wanted one.
 */
#include "pkg/client/wait.h"

#include <algorithm>
#include <string>
#include <thread>

namespace kelv::client {

bool stateMatches(const json::JSONValue* actual, const json::JSONValue& expected) {
  if (!actual || actual->is_null()) return false;
  if (actual->is_boolean() && expected.is_boolean()) {
    return actual->get<bool>() == expected.get<bool>();
  }
  // Comparing as doubles lets an integer 3 match 3.0.
  if (actual->is_number() && expected.is_number()) {
    return actual->get<double>() == expected.get<double>();
  }
  if (actual->is_string() && expected.is_string()) {
    return actual->get_ref<const std::string&>() == expected.get_ref<const std::string&>();
  }
  return false;
}

PollClock& SteadyClock() {
  class Steady final : public PollClock {
   public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void SleepUntil(TimePoint when) override { std::this_thread::sleep_until(when); }
  };
  // Created on the first call and kept until the process ends, so the returned reference stays
  // valid.
  static Steady clock;
  return clock;
}

ErrorPtr waitForState(const std::function<StateCheck()>& check, std::string_view field,
                      const json::JSONValue& value, std::chrono::milliseconds timeout,
                      std::string_view message, std::ostream& out, PollClock& clock) {
  using TimePoint = PollClock::TimePoint;
  const TimePoint start = clock.Now();
  const TimePoint deadline = start + timeout;
  // Ticks fall at start + k * kPollInterval; a tick that passed while a check ran is taken
  // at once, and the ticks before it are dropped, as a ticker with room for one tick does.
  long long lastTick = 0;
  for (;;) {
    if (!message.empty()) out << message << std::flush;
    const TimePoint now = clock.Now();
    // If the check at 1 s takes 3.5 s, now is 4.5 s: max(2, 4) gives tick 4, already past and run
    // at once, and the next pass gives tick 5.
    const long long dueTick =
        std::max(lastTick + 1, static_cast<long long>((now - start) / kPollInterval));
    const TimePoint tickAt = start + dueTick * kPollInterval;
    // With equality the time-out wins: a 2 s limit ends at 2 s without running that tick's check.
    if (deadline <= std::max(now, tickAt)) {
      clock.SleepUntil(deadline);
      return NewError(kErrorInternal,
                      "Timed out on " + std::string(field) + " = " + json::Text(value));
    }
    clock.SleepUntil(tickAt);
    lastTick = dueTick;
    StateCheck result = check();
    if (result.err) return result.err;
    if (result.matched) return nullptr;
  }
}

}  // namespace kelv::client
