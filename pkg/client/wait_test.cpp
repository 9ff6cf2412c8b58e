#include "pkg/client/wait.h"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/client/fakeClock_testutil.h"

namespace kelv::client {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

json::JSONValue number(double n) { return json::JSONValue(n); }

TEST(StateMatches, SameKindAndValue) {
  struct Case {
    const char* name;
    std::optional<json::JSONValue> actual;  // nullopt: the member is absent
    json::JSONValue expected;
    bool match;
  };
  const Case cases[] = {
      {"true", json::JSONValue(true), true, true},
      {"false vs true", json::JSONValue(false), true, false},
      {"string true vs boolean", json::JSONValue("true"), true, false},
      {"3.0 vs 3", number(3.0), 3, true},
      {"3 vs 3.0", json::JSONValue(3), number(3.0), true},
      {"3 vs string 3", number(3), "3", false},
      {"string 3 vs 3", json::JSONValue("3"), 3, false},
      {"strings", json::JSONValue("ready"), "ready", true},
      {"null vs null", json::JSONValue(nullptr), json::JSONValue(nullptr), false},
      {"absent vs null", std::nullopt, json::JSONValue(nullptr), false},
      {"lists", json::JSONValue::array({1}), json::JSONValue::array({1}), false},
      {"objects", json::JSONValue::object(), json::JSONValue::object(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stateMatches(c.actual ? &*c.actual : nullptr, c.expected), c.match);
  }
}

TEST(WaitForState, PollsOnTheTicksUntilAMatchAFailureOrTheTimeOut) {
  struct Case {
    const char* name;
    milliseconds timeout;
    std::vector<milliseconds> pollTakes;  // how long each poll runs; none: no time
    size_t matchAt;                       // the poll that matches, from 1; 0: none
    size_t failAt;                        // the poll that fails, from 1; 0: none
    std::vector<milliseconds> polledAt;   // since the call
    milliseconds endedAt;
    std::string err;  // "" for success
    std::string out;
  };
  const std::string timedOut = "ErrorInternal: Timed out on size = 3";
  const std::string gone = "ErrorHTTP: 404 Not Found: gone";
  const Case cases[] = {
      // One mark for the start and one for each poll that did not match.
      {"a match at the third tick", 5s, {}, 3, 0, {1s, 2s, 3s}, 3s, "", "..."},
      {"a limit shorter than a tick", 500ms, {}, 0, 0, {}, 500ms, timedOut, "."},
      {"a failing poll ends the wait at once", 5s, {}, 0, 3, {1s, 2s, 3s}, 3s, gone, "..."},
      {"the time-out between two ticks", 2500ms, {}, 0, 0, {1s, 2s}, 2500ms, timedOut, "..."},
      {"the time-out on a tick comes first", 2s, {}, 0, 0, {1s}, 2s, timedOut, ".."},
      // The tick of 4 s passed during the slow first poll: it is taken at once, the ticks
      // of 2 s and 3 s are not stored up, and the third poll waits for the tick of 5 s.
      {"a slow poll is followed by one tick at once",
       10s,
       {3500ms},
       3,
       0,
       {1s, 4500ms, 5s},
       5s,
       "",
       "..."},
      {"a poll that ends on a tick", 10s, {1s}, 3, 0, {1s, 2s, 3s}, 3s, "", "..."},
      // The limit is looked at only while waiting: a poll that runs past it is not cut.
      {"a poll that runs past the limit", 1500ms, {2s}, 0, 0, {1s}, 3s, timedOut, ".."},
  };
  const ErrorPtr goneErr = NewError(kErrorHTTP, "404 Not Found: gone");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    std::vector<milliseconds> polledAt;
    auto check = [&] {
      polledAt.push_back(clock.Elapsed());
      const size_t poll = polledAt.size();
      if (poll <= c.pollTakes.size()) clock.Advance(c.pollTakes[poll - 1]);
      if (poll == c.failAt) return StateCheck{false, goneErr};
      return StateCheck{poll == c.matchAt, nullptr};
    };
    std::ostringstream out;
    ErrorPtr err = waitForState(check, "size", number(3), c.timeout, ".", out, clock);
    EXPECT_EQ(err ? err->Text() : "", c.err);
    if (c.failAt != 0) {
      EXPECT_EQ(err, goneErr) << "the poll's own error";
    }
    EXPECT_EQ(polledAt, c.polledAt);
    EXPECT_EQ(clock.Elapsed(), c.endedAt);
    EXPECT_EQ(out.str(), c.out);
  }
}

TEST(WaitForState, AnEmptyMessageWritesNothing) {
  FakeClock clock;
  std::ostringstream out;
  int polls = 0;
  ErrorPtr err = waitForState(
      [&] {
        return StateCheck{++polls == 2, nullptr};
      },
      "isReady", true, 5s, "", out, clock);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(clock.Sleeps(), (std::vector<milliseconds>{1s, 2s}));
}

}  // namespace
}  // namespace kelv::client
