// kelv catalogs apps get against the fake platform: one catalog by name, or every catalog.
#include "cmd/catalog_testutil.h"

#include <gtest/gtest.h>

namespace kelv::cmd {
namespace {

using namespace catalogtest;

// Runs the get command with and without a catalog name and compares its whole output, its exit
// status and the requests it sends. A named catalog takes a lookup and one read of definitions;
// without a name the catalogs are listed first and then read one after another until one fails.
// kWeb is the platform's answer and kWebTable the table it must become, so the two have to change
// together. Tests that expect a table set the time zone to UTC first, because the expected date is
// written in it.
const std::string kWeb = std::string(R"([{"id":"A1","modelIndex":"Application",)") +
                         R"("service":"catalog","name":"web","createdBy":"ann","modifiedOn":)" +
                         kModifiedMillis + "}]";
// Every column, the last included, is padded to its widest cell plus four spaces, so the trailing
// spaces are part of the expected text. The date has 28 characters, which makes the last column 32
// wide.
const std::string kWebTable =
    "\n"
    "Application    Created By    Last Modified                   \n"
    "-----------    ----------    -------------                   \n"
    "web            ann           Wed Jun 10 2020 16:40:48 UTC    \n";
// Without rows the last column shrinks to its heading, 13 characters plus four spaces, so this is
// not simply kWebTable with its row removed.
const std::string kEmptyTable =
    "\n"
    "Application    Created By    Last Modified    \n"
    "-----------    ----------    -------------    \n";

// The name is looked up as typed, and a quote or backslash in it stays inside the filter's
// value; extra words change nothing.
TEST(CatalogAppGet, NamedCatalogTakesTheLookupAndOneRead) {
  testing::ScopedTimeZone utc("UTC");
  for (const std::string name : {"c1", R"(a"b\c)"}) {
    SCOPED_TRACE(name);
    fake::Platform platform;
    platform.Route("GET", kCatalogs, {200, List({Catalog("C1", name)})});
    platform.Route("GET", "/catalog/api/Catalog/C1/applications", {200, kWeb});
    testing::RunResult run =
        Kelv(platform, {"catalogs", "apps", "get", "extra", "words", "-c", name});
    EXPECT_EQ(run.status, 0);
    // The heading shows the name raw, without the escapes that the filter below needs.
    EXPECT_EQ(run.out, "\nCatalog: " + name + "\n" + kWebTable);
    EXPECT_EQ(run.err, "");
    const std::vector<fake::Request> requests = platform.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, kCatalogs);
    EXPECT_EQ(requests[0].Query("fields"), kLookupFields);
    // The filter is JSON, so the quote and the backslash of a"b\c each gain a backslash and arrive
    // as a\"b\\c. The expected values are written out by hand rather than built with the escaping
    // under test.
    EXPECT_EQ(requests[0].Query("query"),
              name == "c1" ? R"({"name" : "c1"})" : R"({"name" : "a\"b\\c"})");
    EXPECT_EQ(requests[1].path, "/catalog/api/Catalog/C1/applications");
    // The choice of the three shown columns is made while decoding and is not sent, so this
    // request has no query at all.
    EXPECT_EQ(requests[1].rawQuery, "");
    platform.RequestLog("KELVORA-API T");  // every request carries the token
  }
}

// The catalog heading is printed after the definitions were read in full, so none of these
// failures shows one. Lookup errors start with a line break and a failed read does not; no message
// ends with one, and the comparison is exact on both points.
TEST(CatalogAppGet, NamedCatalogFailures) {
  struct Case {
    const char* name;
    fake::Response lookup;
    fake::Response definitions;
    // A failed lookup stops at 1, because the path of the second request needs the identifier the
    // lookup returns.
    size_t requests;
    std::string out;
  };
  const Case cases[] = {
      {"no such catalog",
       {200, "[]"},
       {200, kWeb},
       1,
       "\nError - ErrorInternal: Failed to find catalogs with name c1 in service catalog"},
      {"two with the name",
       {200, List({Catalog("C1", "c1"), Catalog("C2", "c1")})},
       {200, kWeb},
       1,
       "\nError - ErrorInternal: Multiple catalogs instances with name c1 in service catalog"},
      {"lookup fails",
       {503, "later"},
       {200, kWeb},
       1,
       "\nError - ErrorHTTP: 503 Service Unavailable: later"},
      {"definitions fail",
       {200, List({Catalog("C1", "c1")})},
       {404, "gone"},
       2,
       "Error - failed to get applications: ErrorHTTP: 404 Not Found: gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kCatalogs, c.lookup);
    platform.Route("GET", "/catalog/api/Catalog/C1/applications", c.definitions);
    AllowUnusedAfter(platform, c.requests,
                     {{"GET", kCatalogs}, {"GET", "/catalog/api/Catalog/C1/applications"}});
    testing::RunResult run = Kelv(platform, {"catalogs", "apps", "get", "--catalog", "c1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(platform.Requests().size(), c.requests);
  }
}

// Without --catalog: the identity fields of every catalog, then each one's definitions in
// the platform's order, each under its heading.
TEST(CatalogAppGet, EveryCatalogInThePlatformsOrder) {
  testing::ScopedTimeZone utc("UTC");
  fake::Platform platform;
  // The order C3, C1, C2 is sorted neither by identifier nor by name, so any sorting by the
  // command would show in the output and in the requests.
  platform.Route("GET", kCatalogs,
                 {200, List({Catalog("C3", "c"), Catalog("C1", "a"), Catalog("C2", "b")})});
  platform.Route("GET", "/catalog/api/Catalog/C3/applications", {200, kWeb});
  platform.Route("GET", "/catalog/api/Catalog/C1/applications", {200, "[]"});
  platform.Route("GET", "/catalog/api/Catalog/C2/applications", {200, kWeb});
  testing::RunResult run = Kelv(platform, {"catalogs", "apps", "get"});
  EXPECT_EQ(run.status, 0);
  // Catalog a has no definitions but still gets its heading and the column titles.
  EXPECT_EQ(run.out, "\nCatalog: c\n" + kWebTable + "\nCatalog: a\n" + kEmptyTable +
                         "\nCatalog: b\n" + kWebTable);
  const std::vector<fake::Request> requests = platform.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, kCatalogs);
  EXPECT_EQ(requests[0].Query("fields"), kModelIDFields);
  // Every catalog is wanted, so no name filter may be sent.
  EXPECT_FALSE(requests[0].query.count("query"));
  EXPECT_EQ(requests[1].path, "/catalog/api/Catalog/C3/applications");
  EXPECT_EQ(requests[2].path, "/catalog/api/Catalog/C1/applications");
  EXPECT_EQ(requests[3].path, "/catalog/api/Catalog/C2/applications");
}

TEST(CatalogAppGet, EveryCatalogFailuresAndTheEmptyList) {
  testing::ScopedTimeZone utc("UTC");
  const std::string threeCatalogs =
      List({Catalog("C1", "a"), Catalog("C2", "b"), Catalog("C3", "c")});
  struct Case {
    const char* name;
    fake::Response catalogs;
    // C1 and C3 answer well in every case, so among the definitions reads this one alone can end
    // the listing.
    fake::Response second;  // the definitions of C2
    int status;
    std::string out;
    size_t requests;
  };
  // In the first case the error follows the table of a directly, with no heading for b, since b's
  // heading waits for its read to succeed. An empty list is a success with status 0. A catalog
  // without an identifier is refused before any definitions are requested, hence its single
  // request.
  const Case cases[] = {
      {"the second of three fails: the first table stays, the third is not read",
       {200, threeCatalogs},
       {500, "boom"},
       1,
       "\nCatalog: a\n" + kWebTable +
           "Error - failed to get applications for catakog: ErrorHTTP: 500 Internal Server "
           "Error: boom",
       3},
      {"no catalog",
       {200, "[]"},
       {200, kWeb},
       0,
       "0 catalogs available. Please contact your Kelvora adminsitator to access a catalog.",
       1},
      {"the catalogs cannot be read",
       {401, "who"},
       {200, kWeb},
       1,
       "Error - failed to get applications: ErrorHTTP: 401 Unauthorized: who",
       1},
      {"a catalog without its identifier",
       {200, R"([{"name":"x"}])"},
       {200, kWeb},
       1,
       "Error - Failed to parse ID. Missing attribute 'id' in map[name:x]",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kCatalogs, c.catalogs);
    platform.Route("GET", "/catalog/api/Catalog/C1/applications", {200, kWeb});
    platform.Route("GET", "/catalog/api/Catalog/C2/applications", c.second);
    platform.Route("GET", "/catalog/api/Catalog/C3/applications", {200, kWeb});
    AllowUnusedAfter(platform, c.requests,
                     {{"GET", kCatalogs},
                      {"GET", "/catalog/api/Catalog/C1/applications"},
                      {"GET", "/catalog/api/Catalog/C2/applications"},
                      {"GET", "/catalog/api/Catalog/C3/applications"}});
    testing::RunResult run = Kelv(platform, {"catalogs", "apps", "get"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(platform.Requests().size(), c.requests);
    // No case gets as far as the third catalog: the listing stops at the second or before the
    // first.
    EXPECT_EQ(platform.Hits("GET", "/catalog/api/Catalog/C3/applications"), 0u);
  }
}

}  // namespace
}  // namespace kelv::cmd
