// kelv catalogs get against the fake platform.
#include "cmd/catalogTestUtil.h"

#include <gtest/gtest.h>

namespace kelv::cmd {
namespace {

using namespace catalogtest;

const std::string kTwoCatalogs =
    std::string(R"([{"id":"C1","modelIndex":"Catalog","service":"catalog","name":"c1",)") +
    R"("applications":[{"name":"web"},{"name":"db"}],"createdBy":"admin","modifiedOn":)" +
    kModifiedMillis + R"(},{"name":"shared","createdBy":"ops"}])";

TEST(CatalogGet, PrintsTheCatalogsOrTheFailure) {
  testing::ScopedTimeZone utc("UTC");
  struct Case {
    const char* name;
    fake::Response answer;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"two catalogs, the second without a list or a date",
       {200, kTwoCatalogs},
       0,
       "\n"
       "Name      Applications    Created By    Last Modified                   \n"
       "----      ------------    ----------    -------------                   \n"
       "c1        2               admin         Wed Jun 10 2020 16:40:48 UTC    \n"
       "shared    --              ops           <nil>                           \n"},
      {"no catalog",
       {200, "[]"},
       0,
       "\n"
       "Name    Applications    Created By    Last Modified    \n"
       "----    ------------    ----------    -------------    \n"},
      {"server error",
       {500, "boom"},
       1,
       "Error - failed to get catalogs: ErrorHTTP: 500 Internal Server Error: boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kCatalogs, c.answer);
    testing::RunResult run = Kelv(platform, {"catalogs", "get"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    const std::vector<fake::Request> requests = platform.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, kCatalogs);
    EXPECT_EQ(requests[0].rawQuery, "");  // whole catalogs, so that the counts are there
    EXPECT_EQ(requests[0].Header("Authorization"), "KELVORA-API T");
  }
}

}  // namespace
}  // namespace kelv::cmd
