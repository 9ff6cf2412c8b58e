// kelv catalogs create against the fake platform.
#include "cmd/catalog_testutil.h"

#include <gtest/gtest.h>

namespace kelv::cmd {
namespace {

using namespace catalogtest;

// Runs the create command against a fake platform, one fresh platform for each case, and checks
// that the name typed becomes the single member of a JSON body posted to the catalogs address. The
// same request is expected whether the platform accepts or refuses it; the answer decides just the
// exit status and the message.
TEST(CatalogCreate, PostsTheNameAndReportsTheOutcome) {
  struct Case {
    const char* name;
    std::string catalog;
    fake::Response answer;
    int status;
    std::string out;
    std::string body;
  };
  const Case cases[] = {
      {"accepted", "c1", {201, R"({"id":"C1"})"}, 0, "Created catalog c1", R"({"name":"c1"})"},
      {"the name is sent as typed, also empty",
       "",
       {200, "{}"},
       0,
       "Created catalog ",
       R"({"name":""})"},
      {"markup and quotes stay inside the one member",
       R"(<a&"b">)",
       {200, "{}"},
       0,
       R"(Created catalog <a&"b">)",
       R"({"name":"\u003ca\u0026\"b\"\u003e"})"},
      {"refused",
       "c1",
       {409, "exists"},
       1,
       "Error - failed to create catalog: ErrorHTTP: 409 Conflict: exists",
       R"({"name":"c1"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("POST", kCatalogs, c.answer);
    // The empty name is still passed as an argument, which is not the same as leaving the argument
    // out.
    testing::RunResult run = Kelv(platform, {"catalogs", "create", c.catalog});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    const std::vector<fake::Request> requests = platform.Requests();
    // Exactly one request: the command does not look for an existing catalog first, so a duplicate
    // name comes to light through the platform's refusal, such as the 409 above.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, kCatalogs);
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].Header("Authorization"), "KELVORA-API T");
    EXPECT_EQ(requests[0].body, c.body);
  }
}

}  // namespace
}  // namespace kelv::cmd
