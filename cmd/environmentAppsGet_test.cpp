// kelv environments apps get against the fake platform: one block per environment.
#include "cmd/environmentApps_testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using namespace catalogtest;
using namespace envappstest;

// The path that lists the environments. It is not kEnvironmentLookup, the name query that apply,
// delete and export start with, so a lookup by name would find no route in these tests.
const char* const kEnvironments = "/environments/api/environments";
const char* const kTestApplications = "/environments/api/Environment/E2/applications";

// "name" and "run" differ on purpose: a column that read the wrong member would show web-7f3
// instead of web. modifiedOn is a number of milliseconds that must come out as the date in
// kDevBlock.
const std::string kWebRecord =
    std::string(R"({"id":"A1","modelIndex":"Application","service":"environments",)") +
    R"("name":"web-7f3","run":"web","state":"running","executionState":"RUNNING",)" +
    R"("createdBy":"ann","modifiedOn":)" + kModifiedMillis + "}";
// The Application column shows the run name, not "name"; a missing member leaves its cell
// empty, and the date column shows an absent date as <nil>.
const std::string kApiRecord =
    R"({"id":"A2","modelIndex":"Application","service":"environments","name":"api-1",)"
    R"("run":"api","state":"pending","createdBy":"bo"})";
// Each column is as wide as its widest cell plus four spaces, the last one included: State takes 7
// + 4 = 11 characters here because of "running".
const std::string kDevBlock =
    "\nEnvironment: dev\n"
    "\n"
    "Application    State      Execution State    Created By    Last Modified                 "
    "  \n"
    "-----------    -----      ---------------    ----------    -------------                 "
    "  \n"
    "web            running    RUNNING            ann           Wed Jun 10 2020 16:40:48 UTC  "
    "  \n"
    "api            pending                       bo            <nil>                         "
    "  \n";
// Without rows the headings alone set the widths, so State takes 5 + 4 = 9 characters. The leading
// line break separates this block from the one before it.
const std::string kEmptyBlock =
    "\nEnvironment: test\n"
    "\n"
    "Application    State    Execution State    Created By    Last Modified    \n"
    "-----------    -----    ---------------    ----------    -------------    \n";

// Every environment in the platform's order, each with the read of its applications; an
// --environment changes nothing, and extra options are no filter.
TEST(EnvironmentAppsGet, PrintsABlockPerEnvironment) {
  // The expected date is spelled in UTC, so the zone is fixed here and not taken from the machine.
  testing::ScopedTimeZone utc("UTC");
  // The two option rows name different environments, so a filter on either spelling would drop one
  // of the blocks and fail the comparison.
  const std::vector<std::string> options[] = {{}, {"-e", "dev"}, {"--environment", "test"}};
  for (const std::vector<std::string>& option : options) {
    SCOPED_TRACE(option.empty() ? "no option" : option[1]);
    fake::Platform platform;
    platform.Route("GET", kEnvironments,
                   {200, List({Environment("E1", "dev"), Environment("E2", "test")})});
    platform.Route("GET", kDevApplications, {200, List({kWebRecord, kApiRecord})});
    platform.Route("GET", kTestApplications, {200, "[]"});
    std::vector<std::string> args{"environments", "apps", "get"};
    args.insert(args.end(), option.begin(), option.end());
    testing::RunResult run = Kelv(platform, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kDevBlock + kEmptyBlock);
    EXPECT_EQ(run.err, "");
    // The exact list shows that --environment adds no name lookup and that the applications are
    // read in the order of the environments.
    EXPECT_EQ(platform.RequestLog("KELVORA-API T", fake::Logged::Target),
              (std::vector<std::string>{"GET " + std::string(kEnvironments),
                                        "GET " + std::string(kDevApplications),
                                        "GET " + std::string(kTestApplications)}));
  }
}

// A failure goes to standard output after the blocks already printed, with status 1 and nothing on
// standard error.
TEST(EnvironmentAppsGet, FailuresKeepTheBlocksBefore) {
  testing::ScopedTimeZone utc("UTC");
  const std::string both = List({Environment("E1", "dev"), Environment("E2", "test")});
  struct Case {
    const char* name;
    fake::Response environments;
    fake::Response testApplications;
    int status;
    std::string out;
    // How many of the three routed requests are made, in the order list, dev, test.
    size_t requests;
  };
  // The record without "id" fails only when its turn comes: the list and dev's applications make 2
  // requests, and dev's block is already out. An empty list is no failure, so its status is 0.
  const Case cases[] = {
      {"no environment", {200, "[]"}, {200, "[]"}, 0, "0 environments available.", 1},
      {"the list fails",
       {500, "boom"},
       {200, "[]"},
       1,
       "Error - failed to get environments: ErrorHTTP: 500 Internal Server Error: boom",
       1},
      {"the second environment has no identifier",
       {200, List({Environment("E1", "dev"), R"({"name":"test"})"})},
       {200, "[]"},
       1,
       kDevBlock + "Error - Failed to parse ID. Missing attribute 'id' in map[name:test]",
       2},
      {"the second environment's applications fail",
       {200, both},
       {403, "not yours"},
       1,
       kDevBlock +
           "Error - failed to get applications for environment: ErrorHTTP: 403 Forbidden: not "
           "yours",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kEnvironments, c.environments);
    platform.Route("GET", kDevApplications, {200, List({kWebRecord, kApiRecord})});
    platform.Route("GET", kTestApplications, c.testApplications);
    // The routes stand in the order the command uses them. With 2 requests, the applications of
    // test are the route that may stay unused.
    AllowUnusedAfter(
        platform, c.requests,
        {{"GET", kEnvironments}, {"GET", kDevApplications}, {"GET", kTestApplications}});
    testing::RunResult run = Kelv(platform, {"environments", "apps", "get"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(platform.Requests().size(), c.requests);
  }
}

}  // namespace
}  // namespace kelv::cmd
