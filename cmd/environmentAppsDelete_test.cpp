// kelv environments apps delete against the fake platform.
#include "cmd/environmentApps_testutil.h"

#include <gtest/gtest.h>

#include <string>

namespace kelv::cmd {
namespace {

using namespace catalogtest;
using namespace envappstest;

// A DELETE of the application itself, without the deleteFromCluster parameter.
TEST(EnvironmentAppsDelete, DeletesTheApplicationFound) {
  struct Case {
    const char* name;
    fake::Response answer;
    int status;
    std::string out;
  };
  // The refused answer's expected text ends without a line break, since reportedAsError writes
  // none; the success line has one.
  const Case cases[] = {
      {"deleted", {200, ""}, 0, "Deleted application web in environment dev\n"},
      {"refused", {409, "still running"}, 1, "Error - ErrorHTTP: 409 Conflict: still running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kEnvironmentLookup, {200, kDev});
    platform.Route("GET", kDevApplications, {200, List({RunningApp("A1", "web")})});
    platform.Route("DELETE", kWeb, c.answer);
    testing::RunResult run = Kelv(platform, {"env", "apps", "delete", "web", "-e", "dev"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    // A refused delete is reported on `out` as well, so this stays empty in both cases.
    EXPECT_EQ(run.err, "");
    const std::vector<fake::Request> requests = platform.Requests();
    // The environment lookup, the applications read and the DELETE, refused or not. ASSERT ends
    // the test here on fewer requests, before requests[2] would be read past the end.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].method, "DELETE");
    EXPECT_EQ(requests[2].target, kWeb);
    EXPECT_EQ(requests[2].Header("Authorization"), "KELVORA-API T");
  }
}

}  // namespace
}  // namespace kelv::cmd
