// The written form of a waited time, and the clock that handlers wait on.
#include "cmd/wait.h"

#include "pkg/client/fakeClock_testutil.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kelv::cmd {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(DurationText, RoundsToWholeSecondsAndLeavesOutLeadingZeroUnits) {
  struct Case {
    nanoseconds elapsed;
    const char* text;
  };
  const Case cases[] = {
      {nanoseconds(0), "0s"},
      {milliseconds(499), "0s"},
      {nanoseconds(499'999'999), "0s"},
      {milliseconds(500), "1s"},  // a half goes away from zero
      {milliseconds(1499), "1s"},
      {milliseconds(1500), "2s"},
      {seconds(45), "45s"},
      {milliseconds(59'499), "59s"},
      {milliseconds(59'500), "1m0s"},  // rounding carries into the minutes
      {minutes(2), "2m0s"},
      {seconds(65), "1m5s"},
      {seconds(600), "10m0s"},
      {seconds(3599), "59m59s"},
      {hours(1), "1h0m0s"},
      {hours(1) + seconds(5), "1h0m5s"},
      {hours(1) + minutes(1), "1h1m0s"},
      {hours(25) + minutes(59) + seconds(59), "25h59m59s"},
      {milliseconds(-400), "0s"},
      {milliseconds(-500), "-1s"},  // away from zero on this side too
      {seconds(-65), "-1m5s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(durationText(c.elapsed), c.text);
  }
}

TEST(WaitClock, IsTheSteadyClockOutsideAScopedClockAndTheScopedOneWithin) {
  EXPECT_EQ(&waitClock(), &client::SteadyClock());
  client::FakeClock outer;
  {
    ScopedWaitClock useOuter(outer);
    EXPECT_EQ(&waitClock(), &outer);
    const client::PollClock::TimePoint start = waitClock().Now();
    pauseFor(milliseconds(1500));
    EXPECT_EQ(elapsedSince(start), milliseconds(1500));
    {
      client::FakeClock inner;
      ScopedWaitClock useInner(inner);
      EXPECT_EQ(&waitClock(), &inner);
      pauseFor(seconds(1));
      EXPECT_EQ(inner.Elapsed(), seconds(1));
    }
    EXPECT_EQ(&waitClock(), &outer);  // the inner scope gives the outer clock back
    EXPECT_EQ(outer.Elapsed(), milliseconds(1500));
    EXPECT_EQ(outer.Sleeps(), std::vector<milliseconds>{milliseconds(1500)});
  }
  EXPECT_EQ(&waitClock(), &client::SteadyClock());
}

}  // namespace
}  // namespace kelv::cmd
