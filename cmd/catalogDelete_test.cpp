// kelv catalogs delete against the fake platform.
#include "cmd/catalog_testutil.h"

#include <gtest/gtest.h>

namespace kelv::cmd {
namespace {

using namespace catalogtest;

// Runs the delete command against a fake platform and checks the output together with the exact
// list of requests. The command looks the name up and deletes the catalog whose identifier came
// back, so a DELETE may follow only a lookup with a single match. Cases stop before the lookup,
// after it, or after the deletion was answered.
TEST(CatalogDelete, LooksTheNameUpThenDeletes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    fake::Response lookup;
    fake::Response deletion;
    int status;
    std::string out;
    // In the order sent. A list holding just the lookup proves that nothing was deleted, as with
    // two catalogs of the same name.
    std::vector<std::string> requests;  // "METHOD target"
  };
  const std::string lookup = std::string("GET ") + kCatalogs;
  const std::string deletion = "DELETE /catalog/api/Catalog/C1";
  const std::string found = List({Catalog("C1", "c1")});
  // A lookup error starts on a new line, while a refused deletion is joined to the name without a
  // space. The texts are compared exactly, so both forms have to stay as they are.
  const Case cases[] = {
      {"deleted; a second name is ignored",
       {"c1", "c2"},
       {200, found},
       {200, "ok"},
       0,
       "Deleting catalog c1\nCatalog c1 has been deleted",
       {lookup, deletion}},
      {"no catalog with the name",
       {"c9"},
       {200, "[]"},
       {200, ""},
       1,
       "Deleting catalog c9\nError - ErrorInternal: Failed to find catalogs with name c9 in "
       "service catalog",
       {lookup}},
      {"two with the name",
       {"c1"},
       {200, List({Catalog("C1", "c1"), Catalog("C2", "c1")})},
       {200, ""},
       1,
       "Deleting catalog c1\nError - ErrorInternal: Multiple catalogs instances with name c1 in "
       "service catalog",
       {lookup}},
      {"deletion refused: the message continues the first line",
       {"c1"},
       {200, found},
       {403, "not yours"},
       1,
       "Deleting catalog c1Error - failed to delete catalog c1: ErrorHTTP: 403 Forbidden: not "
       "yours",
       {lookup, deletion}},
      {"no name at all", {}, {200, found}, {200, ""}, 1, "A catalog name is required\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kCatalogs, c.lookup);
    platform.Route("DELETE", "/catalog/api/Catalog/C1", c.deletion);
    AllowUnusedAfter(platform, c.requests.size(),
                     {{"GET", kCatalogs}, {"DELETE", "/catalog/api/Catalog/C1"}});
    // The case's own words are appended, so the last case runs the command with no name at all.
    std::vector<std::string> args{"catalogs", "delete"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::RunResult run = Kelv(platform, args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> seen = platform.RequestLog("KELVORA-API T");
    EXPECT_EQ(seen, c.requests);
    // The case without a name sends no request and has no first argument, so both [0] below would
    // be out of range for it.
    if (!seen.empty()) {
      // The filter holds the first argument alone, which shows that a second name has no influence
      // on the lookup.
      EXPECT_EQ(platform.Requests()[0].Query("query"), R"({"name" : ")" + c.args[0] + "\"}");
    }
  }
}

}  // namespace
}  // namespace kelv::cmd
