// kelv providers get against the fake platform.
#include "cmd/cluster_testutil.h"

#include <gtest/gtest.h>

#include <string>

namespace kelv::cmd {
namespace {

using namespace clustertest;

TEST(ProvidersGet, PrintsTheCloudProvidersOrTheFailure) {
  struct Case {
    const char* name;
    fake::Response answer;
    int status;
    std::string out;
  };
  // Columns are as wide as their longest cell plus four blanks: "gcp-main" has 8 characters, so
  // State starts at column 12. A missing member leaves its cell blank, the number 7 prints as
  // text, and "id" is not shown. In the failing case the text stands alone, without headers or a
  // line break, because the rows are printed only once the whole read has succeeded.
  const Case cases[] = {
      {"no providers",
       {200, "[]"},
       0,
       "\n"
       "Name    State    Type    Created By    Description    \n"
       "----    -----    ----    ----------    -----------    \n"},
      {"two providers, one with members missing",
       {200, R"([{"name":"gcp-main","state":"ready","type":"GoogleCloudPlatform",)"
             R"("createdBy":"ops@example.com","description":"the main project","id":"P1"},)"
             R"({"name":"aws","type":"AmazonWebServices","description":7}])"},
       0,
       "\n"
       "Name        State    Type                   Created By         Description         \n"
       "----        -----    ----                   ----------         -----------         \n"
       "gcp-main    ready    GoogleCloudPlatform    ops@example.com    the main project    \n"
       "aws                  AmazonWebServices                         7                   \n"},
      {"the providers cannot be read",
       {500, "boom"},
       1,
       "Error - failed to get cloud providers: ErrorHTTP: 500 Internal Server Error: boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new platform for each case, so that the request count below covers this run alone.
    fake::Platform platform;
    platform.Route("GET", "/config/api/cloudProviders", c.answer);
    testing::RunResult run = Kelv(platform, {"providers", "get"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    // Without -o even the failure text belongs to standard output, so standard error stays empty
    // in every case.
    EXPECT_EQ(run.err, "");
    // Fatal, since the lines below index the first request. It also holds for the 500 answer,
    // which must not be asked for again.
    ASSERT_EQ(platform.Requests().size(), 1u);
    EXPECT_EQ(platform.Requests()[0].target, "/config/api/cloudProviders");
    EXPECT_EQ(platform.Requests()[0].Header("Authorization"), "KELVORA-API T");
  }
}

}  // namespace
}  // namespace kelv::cmd
