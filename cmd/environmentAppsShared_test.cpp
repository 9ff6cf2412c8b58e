// The lookup of a running application by its run name, as apply, delete and export use it.
#include "cmd/environmentAppsShared.h"
#include "cmd/environmentApps_testutil.h"
#include "pkg/client/client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using namespace catalogtest;
using namespace envappstest;

// The environment by name, then its applications with the identity fields whose "run" is
// the name asked for; the platform does the matching.
TEST(GetRunningApplication, FiltersTheEnvironmentsApplicationsOnTheRunName) {
  fake::Platform platform;
  platform.Route("GET", kEnvironmentLookup, {200, kDev});
  platform.Route("GET", kDevApplications, {200, List({RunningApp("A1", "we\"b")})});
  std::unique_ptr<client::Client> api = client::NewClient(platform.URL(), "T", false);
  auto [application, err] = getRunningApplication(*api, "dev", "we\"b");
  client::CloseConnections();
  ASSERT_EQ(err, nullptr) << err->Text();
  EXPECT_EQ(application->ID()->UUID(), "A1");
  EXPECT_EQ(application->ID()->ModelIndex(), "Application");
  EXPECT_EQ(application->GetString("run"), "we\"b");
  const std::vector<fake::Request> requests = platform.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, kEnvironmentLookup);
  EXPECT_EQ(requests[0].Query("query"), R"({"name" : "dev"})");
  EXPECT_EQ(requests[1].path, kDevApplications);
  EXPECT_EQ(requests[1].Query("fields"), kModelIDFields);
  EXPECT_EQ(requests[1].Query("query"), R"({"run" : "we\"b"})");
}

// Each failure of the lookup is printed by apply, delete and export as "Error - <text>" and
// stops them before their own request (whose route is left unused).
TEST(GetRunningApplication, FailuresStopEveryCommandOnOneApplication) {
  struct Case {
    const char* name;
    fake::Response lookup;
    fake::Response applications;
    std::string out;
    size_t requests;
  };
  const Case cases[] = {
      {"no environment", {200, "[]"}, {200, "[]"}, kNoDev, 1},
      {"the environment lookup fails",
       {500, "boom"},
       {200, "[]"},
       "Error - ErrorHTTP: 500 Internal Server Error: boom",
       1},
      {"no application of the run name",
       {200, kDev},
       {200, "[]"},
       "Error - application web not found in environment dev",
       2},
      {"two applications of the run name",
       {200, kDev},
       {200, List({RunningApp("A1", "web"), RunningApp("A2", "web")})},
       "Error - Multiple applications web found in environment dev",
       2},
      {"the one record has no identifier",
       {200, kDev},
       {200, R"([{"run":"web"}])"},
       "Error - Failed to parse ID. Missing attribute 'id' in map[run:web]",
       2},
      {"the applications cannot be read",
       {200, kDev},
       {404, "gone"},
       "Error - ErrorHTTP: 404 Not Found: gone",
       2},
  };
  testing::TempDir dir;
  const std::string file = dir.File("app.yaml");
  ASSERT_TRUE(testing::WriteFile(file, kYaml));
  struct Command {
    std::vector<std::string> args;
    std::string method;
    std::string path;
  };
  const Command commands[] = {
      {{"apply", "web", "-e", "dev", "-f", file}, "POST", std::string(kWeb) + "/import"},
      // The lookup is reported, not the file that does not exist.
      {{"apply", "web", "-e", "dev", "-f", dir.File("missing.yaml")},
       "POST",
       std::string(kWeb) + "/import"},
      {{"delete", "web", "-e", "dev"}, "DELETE", kWeb},
      {{"export", "web", "-e", "dev"}, "GET", std::string(kWeb) + "/export"},
  };
  for (const Command& command : commands) {
    for (const Case& c : cases) {
      SCOPED_TRACE(command.args[0] + " " + command.args.back() + ": " + c.name);
      fake::Platform platform;
      platform.Route("GET", kEnvironmentLookup, c.lookup);
      platform.Route("GET", kDevApplications, c.applications);
      platform.Route(command.method, command.path, {200, "{}"});
      AllowUnusedAfter(platform, c.requests,
                       {{"GET", kEnvironmentLookup}, {"GET", kDevApplications}});
      platform.AllowUnused(command.method, command.path);
      std::vector<std::string> args{"environments", "apps"};
      args.insert(args.end(), command.args.begin(), command.args.end());
      testing::RunResult run = Kelv(platform, args);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(platform.Requests().size(), c.requests);
    }
  }
}

}  // namespace
}  // namespace kelv::cmd
