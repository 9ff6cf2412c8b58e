// kelv catalogs get against the fake platform.
#include "cmd/catalog_testutil.h"

#include "pkg/client/parse.h"
#include "pkg/client/restExchange.h"
#include "pkg/jsontabwriter/format.h"
#include "pkg/jsontabwriter/table.h"

#include <gtest/gtest.h>

#include <sstream>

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

// The table of the whole listing decoded at once and written in one go.
std::string wholeTable(const std::string& body) {
  auto [catalogs, err] = client::ParseCollection(body);
  EXPECT_EQ(err, nullptr);
  std::ostringstream out;
  jsontabwriter::NewWriter(out)
      ->Headers({"Name", "Applications", "Created By", "Last Modified"})
      .Fields({"name", "applications", "createdBy", "modifiedOn"})
      .Formatter(jsontabwriter::DateFormatter, {"modifiedOn"})
      .Formatter(jsontabwriter::CountFormatter, {"applications"})
      .Data(catalogs)
      .Write();
  return out.str();
}

// Catalogs are printed as they are decoded, one at a time: odd listings give the table of the
// whole decoding, and one that breaks after some catalogs prints only the failure.
TEST(CatalogGet, PrintsTheTableOfTheWholeListingOrOnlyItsFailure) {
  testing::ScopedTimeZone utc("UTC");
  const std::string okBodies[] = {
      // Repeated keys (the last wins), a count of a non-list, wrong kinds, a null catalog.
      R"([{"name":"a","name":"b","applications":3,"createdBy":{"x":[1,"y"]},"modifiedOn":"t"},)"
      R"(null,{"applications":[[],{"a":1},null],"modifiedOn":0,"createdBy":true},)"
      R"({"applications":[1],"applications":"none","modifiedOn":1591807248000.5}])",
      // Escapes and wide characters in names, keys spelled with escapes, deep skipped members.
      R"([{"n\u0061me":"caf\u00e9 \ud83d\ude00","createdBy":"tab\\there","x":[[[{"y":[]}]]]},)"
      "{\"name\":\"\xE6\x97\xA5\xE6\x9C\xAC\",\"applications\":[{\"id\":\"\xC3\xA9\"}]}]",
      // A number the quick reader leaves to the full decoding, after a first catalog.
      R"([{"name":"a"},{"name":"b","createdOn":1e-400,"applications":[1,2]},{"name":"c"}])",
  };
  for (const std::string& body : okBodies) {
    SCOPED_TRACE(body);
    fake::Platform platform;
    platform.Route("GET", kCatalogs, {200, body});
    testing::RunResult run = Kelv(platform, {"catalogs", "get"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, wholeTable(body));
    EXPECT_EQ(run.err, "");
  }
  struct Failure {
    std::string body;
    std::string cause;
  };
  const Failure failures[] = {
      {R"([{"name":"a"},{"name":"b"},7])",
       "json: cannot decode a number into an object (a list element)"},
      {R"([{"name":"a"},{"name":"b"})",
       "invalid JSON at line 1, column 27: unexpected end of input; expected ']'"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.body);
    fake::Platform platform;
    platform.Route("GET", kCatalogs, {200, f.body});
    testing::RunResult run = Kelv(platform, {"catalogs", "get"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Error - failed to get catalogs: ErrorHTTP: HTTP GET request " +
                           platform.URL() + kCatalogs + "\ncaused by: " + f.cause);
    EXPECT_EQ(run.err, "");
  }
}

// A listing long enough to arrive in many reads, decoded as it arrives: it prints the table of
// the whole listing, or, failing anywhere, only the failure the whole body gives (bad JSON at
// its end or in its middle, a body over the byte limit, a failing status with that body).
TEST(CatalogGet, ALongListingPrintsWhatItsWholeBodyGives) {
  testing::ScopedTimeZone utc("UTC");
  std::string listing = "[";
  for (int i = 0; i < 3000; ++i) {
    listing += std::string(i > 0 ? ",\n" : "") + R"({"id":"C)" + std::to_string(i) +
               R"(","name":"catalog-)" + std::to_string(i) +
               R"(","applications":[{"id":"A1","name":"web"}],"createdBy":"user)" +
               std::to_string(i % 7) + R"(@example.com","modifiedOn":)" +
               std::to_string(1591807248000 + i * 61000) + "}";
  }
  const std::string whole = listing + "]";
  std::string brokenInside = whole;
  brokenInside[whole.size() / 2] = '#';
  const std::string failedTo = "Error - failed to get catalogs: ErrorHTTP: ";
  const std::string limit = std::to_string(whole.size() - 1);
  struct Case {
    const char* name;
    fake::Response answer;
    std::string maxBytes;  // KELVORA_MAX_RESPONSE_BYTES; empty: unset
    std::string out;
  };
  auto decodeFailure = [&](const std::string& body) {
    auto [objects, err] = client::ParseCollection(body);
    EXPECT_NE(err, nullptr);
    return failedTo + "HTTP GET request {URL}/catalog/api/catalogs\ncaused by: " +
           (err ? err->Text() : "");
  };
  const Case cases[] = {
      {"whole", {200, whole}, "", wholeTable(whole)},
      {"bad JSON at its end", {200, whole + "x"}, "", decodeFailure(whole + "x")},
      {"cut before its end", {200, listing}, "", decodeFailure(listing)},
      {"bad JSON in its middle", {200, brokenInside}, "", decodeFailure(brokenInside)},
      {"over the byte limit",
       {200, whole},
       limit,
       failedTo + "HTTP GET request {URL}/catalog/api/catalogs\ncaused by: response of " +
           std::to_string(whole.size()) + " bytes larger than KELVORA_MAX_RESPONSE_BYTES (" +
           limit + " bytes)"},
      {"a failing status", {500, whole}, "", failedTo + "500 Internal Server Error: " +
                                                 client::quotedBody(whole)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kCatalogs, c.answer);
    testing::RunOptions options;
    options.env["KELVORA_MAX_RESPONSE_BYTES"] =
        c.maxBytes.empty() ? std::nullopt : std::optional(c.maxBytes);
    testing::RunResult run = Kelv(platform, {"catalogs", "get"}, options);
    std::string out = c.out;
    if (const size_t at = out.find("{URL}"); at != std::string::npos) {
      out.replace(at, 5, platform.URL());
    }
    EXPECT_EQ(run.status, c.name == std::string("whole") ? 0 : 1);
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(platform.Requests().size(), 1u);
  }
}

}  // namespace
}  // namespace kelv::cmd
