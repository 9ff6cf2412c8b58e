// kelv catalogs apps run and the run request it shares with the environment commands.
#include "cmd/catalogShared.h"
#include "cmd/catalog_testutil.h"
#include "pkg/client/client.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kelv::cmd {
namespace {

using namespace catalogtest;

// Checks that starting a catalog application sends one POST with four JSON members and prints the
// matching outcome. The first test drives the whole command line against the fake platform, so
// option parsing, headers, body and exit status are covered together. The second calls
// runCatalogApplication directly, because the command passes its one argument as both definition
// and run name and so cannot tell the two apart. Both compare the body as text, so member order
// and spacing count as well.
const char* const kRun = "/catalog/api/run";

// One request and no lookup: the platform resolves the names.
TEST(CatalogRun, PostsTheFourNames) {
  struct Case {
    const char* name;
    std::vector<std::string> catalogOption;
    fake::Response answer;
    int status;
    std::string out;
    std::string body;
  };
  const Case cases[] = {
      {"named catalog",
       {"-c", "c1"},
       {200, R"({"id":"R1"})"},
       0,
       "Application web from catalog c1 is running in dev\n",
       R"({"application":"web","catalog":"c1","environment":"dev","run":"web"})"},
      {"no catalog",
       {},
       {200, "{}"},
       0,
       "Application web is running in dev\n",
       R"({"application":"web","catalog":"","environment":"dev","run":"web"})"},
      {"refused without a catalog",
       {},
       {400, "no such environment"},
       1,
       "Error - failed to run application /web in environment dev: ErrorHTTP: 400 Bad Request: "
       "no such environment",
       R"({"application":"web","catalog":"","environment":"dev","run":"web"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("POST", kRun, c.answer);
    std::vector<std::string> args{"catalogs", "apps", "run", "web", "-e", "dev"};
    // An empty catalogOption adds nothing, so --catalog keeps its default empty text; the body
    // must then still carry "catalog":"" instead of leaving the member out.
    args.insert(args.end(), c.catalogOption.begin(), c.catalogOption.end());
    testing::RunResult run = Kelv(platform, args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    const std::vector<fake::Request> requests = platform.Requests();
    // A wrong count ends the test here, because the checks below index requests[0].
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, kRun);
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].Header("Authorization"), "KELVORA-API T");
    EXPECT_EQ(requests[0].body, c.body);
  }
}

// The running application may get a name of its own; the messages name the definition.
TEST(RunCatalogApplication, SendsTheRunNameApartFromTheDefinition) {
  fake::Platform platform;
  // Answers 201 where the cases above use 200: it must count as success too.
  platform.Route("POST", kRun, {201, "{}"});
  std::unique_ptr<client::Client> api = client::NewClient(platform.URL(), "T", false);
  std::ostringstream out;
  // The four names are all strings, so swapped arguments would still compile; four different
  // values make a swap show up in the body.
  EXPECT_EQ(runCatalogApplication(*api, "c1", "web", "web-2", "dev", out), nullptr);
  client::CloseConnections();
  EXPECT_EQ(out.str(), "Application web from catalog c1 is running in dev\n");
  ASSERT_EQ(platform.Requests().size(), 1u);
  EXPECT_EQ(platform.Requests()[0].body,
            R"({"application":"web","catalog":"c1","environment":"dev","run":"web-2"})");
}

}  // namespace
}  // namespace kelv::cmd
