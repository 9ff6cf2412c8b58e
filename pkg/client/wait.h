// The polling loop behind Client::WaitForState, apart from the client so that its timing
// can be tested with a stand-in clock.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string_view>

#include "pkg/client/error.h"
#include "pkg/json/json.h"

namespace kelv::client {

// The time of a wait: now, and sleeping until a later time. Abstract so that tests can
// stand in a clock whose sleep moves the time on at once.
class PollClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~PollClock() = default;
  virtual TimePoint Now() = 0;
  // Returns at once when the time has passed.
  virtual void SleepUntil(TimePoint when) = 0;
};

// The process's steady clock and the thread's real sleep.
PollClock& SteadyClock();

// How often waitForState runs its check.
inline constexpr std::chrono::milliseconds kPollInterval = std::chrono::seconds(1);

struct StateCheck {
  bool matched = false;
  ErrorPtr err;
};

// Writes message to out, then waits for the next tick (every kPollInterval from the call)
// or the time-out, whichever comes first. On a tick runs check: an error or a match ends
// the loop with that result; otherwise the loop goes on. A tick missed while check runs is
// taken at once, and ticks are not stored up beyond one. The time-out fails with
// "ErrorInternal" "Timed out on <field> = <%v of value>", no cause; it is looked at only
// while waiting. Time is read from and slept on the clock.
ErrorPtr waitForState(const std::function<StateCheck()>& check, std::string_view field,
                      const json::JSONValue& value, std::chrono::milliseconds timeout,
                      std::string_view message, std::ostream& out,
                      PollClock& clock = SteadyClock());

// True when actual is present (not null) and of the same kind as expected (boolean, number,
// string) with an equal value; numbers compare as doubles. Lists and objects never match.
bool stateMatches(const json::JSONValue* actual, const json::JSONValue& expected);

}  // namespace kelv::client
