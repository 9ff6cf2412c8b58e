// kelv environments apps apply against the fake platform.
#include "cmd/environmentApps_testutil.h"
#include "tests/harness/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using namespace catalogtest;
using namespace envappstest;

const std::string kImport = std::string(kWeb) + "/import";

// The file's bytes go unchanged to the application's import path once it was found.
TEST(EnvironmentApply, PostsTheFileToTheApplicationsImport) {
  testing::TempDir dir;
  const std::string file = dir.File("app.yaml");
  ASSERT_TRUE(testing::WriteFile(file, kYaml));
  // The requests field is how many requests the command should send: the environment lookup, the
  // application list and the import make 3; a file that cannot be read stops it after 2.
  struct Case {
    const char* name;
    std::string path;
    fake::Response answer;
    int status;
    std::string out;
    size_t requests;
  };
  const Case cases[] = {
      {"updated", file, {200, "{}"}, 0, "Application web in environment dev has been updated", 3},
      {"refused",
       file,
       {400, "bad yaml"},
       1,
       "Error - failed to update application: ErrorHTTP: 400 Bad Request: bad yaml",
       3},
      {"the file cannot be read after the lookup",
       dir.File("missing.yaml"),
       {200, "{}"},
       1,
       "Error - open " + dir.File("missing.yaml") + ": No such file or directory",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kEnvironmentLookup, {200, kDev});
    platform.Route("GET", kDevApplications, {200, List({RunningApp("A1", "web")})});
    platform.Route("POST", kImport, c.answer);
    // The routes are listed in the order the command calls them, so with a count of 2 it is the
    // import that may stay unused.
    AllowUnusedAfter(platform, c.requests,
                     {{"GET", kEnvironmentLookup}, {"GET", kDevApplications}, {"POST", kImport}});
    testing::RunResult run =
        Kelv(platform, {"environments", "apps", "apply", "web", "-e", "dev", "-f", c.path});
    EXPECT_EQ(run.status, c.status);
    // The whole output is compared, which also fixes that neither the success line nor an error
    // ends with a line break.
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    const std::vector<fake::Request> requests = platform.Requests();
    // This must be an ASSERT: it ends the test before requests[2] could be read past the end.
    ASSERT_EQ(requests.size(), c.requests);
    // Only the runs that got as far as the import have a third request to look at.
    if (c.requests == 3) {
      EXPECT_EQ(requests[2].method, "POST");
      EXPECT_EQ(requests[2].target, kImport);
      EXPECT_EQ(requests[2].Header("Content-Type"), "application/yaml");
      EXPECT_EQ(requests[2].body, kYaml);
    }
  }
}

}  // namespace
}  // namespace kelv::cmd
