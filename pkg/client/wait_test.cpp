#include "pkg/client/wait.h"

#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace kelv::client {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kTick(40);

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

TEST(WaitForState, PollsEachTickUntilAMatch) {
  int polls = 0;
  std::ostringstream out;
  Clock::time_point start = Clock::now();
  ErrorPtr err = waitForState([&] { return StateCheck{++polls == 3, nullptr}; }, "isReady", true,
                              milliseconds(5000), ".", out, kTick);
  Clock::duration took = Clock::now() - start;
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(polls, 3);
  // One mark for the start and one for each poll that did not match.
  EXPECT_EQ(out.str(), "...");
  // The first poll waits one tick; three polls take three ticks.
  EXPECT_GE(took, 3 * kTick);
}

TEST(WaitForState, TimesOutWithoutPollingWhenTheLimitIsShorterThanATick) {
  int polls = 0;
  std::ostringstream out;
  ErrorPtr err = waitForState([&] { return StateCheck{++polls > 0, nullptr}; }, "isReady", true,
                              kTick / 2, "", out, kTick);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Text(), "ErrorInternal: Timed out on isReady = true");
  EXPECT_EQ(polls, 0);
  EXPECT_EQ(out.str(), "");
}

TEST(WaitForState, AFailingPollEndsTheWaitAtOnce) {
  int polls = 0;
  std::ostringstream out;
  ErrorPtr gone = NewError(kErrorHTTP, "404 Not Found: gone");
  ErrorPtr err = waitForState(
      [&] { return ++polls == 3 ? StateCheck{false, gone} : StateCheck{false, nullptr}; }, "n",
      number(3), milliseconds(5000), "", out, kTick);
  EXPECT_EQ(err, gone);
  EXPECT_EQ(polls, 3);
}

TEST(WaitForState, TimeOutNamesTheFieldAndValue) {
  int polls = 0;
  std::ostringstream out;
  ErrorPtr err = waitForState([&] {
    ++polls;
    return StateCheck{};
  }, "size",
                              number(3), 5 * kTick / 2, "x", out, kTick);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Text(), "ErrorInternal: Timed out on size = 3");
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(out.str(), "xxx");
}

TEST(WaitForState, ASlowPollIsFollowedByOneTickAtOnce) {
  // Ticks every 100 ms; the first poll (at 100) takes 350 ms. The tick of 400 that passed
  // meanwhile is taken at once (about 450), and the ticks before it are not stored up, so
  // the third poll waits for the tick of 500.
  constexpr milliseconds kSlowTick(100);
  std::vector<Clock::time_point> calls;
  std::ostringstream out;
  Clock::time_point start = Clock::now();
  waitForState(
      [&] {
        calls.push_back(Clock::now());
        if (calls.size() == 1) std::this_thread::sleep_for(kSlowTick * 7 / 2);
        return StateCheck{calls.size() == 3, nullptr};
      },
      "f", true, milliseconds(5000), "", out, kSlowTick);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_LT(calls[1] - calls[0], kSlowTick * 39 / 10);
  EXPECT_GE(calls[2] - start, 5 * kSlowTick);
}

}  // namespace
}  // namespace kelv::client
