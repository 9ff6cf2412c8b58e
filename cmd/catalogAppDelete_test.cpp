// kelv catalogs apps delete against the fake platform.
#include "cmd/catalog_testutil.h"

#include <gtest/gtest.h>

namespace kelv::cmd {
namespace {

using namespace catalogtest;

const char* const kDefinitions = "/catalog/api/Catalog/C1/applications";
const char* const kDefinition = "/catalog/api/Application/A1";

TEST(CatalogAppDelete, DeletesTheDefinitionOfTheName) {
  struct Case {
    const char* name;
    std::vector<std::string> catalogOption;
    std::string catalogsPath;
    std::string out;
  };
  const Case cases[] = {
      {"named catalog", {"-c", "c1"}, kCatalogs, "Deleted application web from catalog c1\n"},
      {"the only catalog", {}, "/catalog/api/Catalogs", "Deleted application web from catalog \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", c.catalogsPath, {200, List({Catalog("C1", "c1")})});
    platform.Route("GET", kDefinitions, {200, List({Definition("A1", "web")})});
    platform.Route("DELETE", kDefinition, {200, "not json"});
    std::vector<std::string> args{"catalogs", "apps", "delete", "web"};
    args.insert(args.end(), c.catalogOption.begin(), c.catalogOption.end());
    testing::RunResult run = Kelv(platform, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    const std::vector<fake::Request> requests = platform.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, c.catalogsPath);
    EXPECT_EQ(requests[1].path, kDefinitions);
    EXPECT_EQ(requests[1].Query("query"), R"({"name" : "web"})");
    EXPECT_EQ(requests[2].method, "DELETE");
    EXPECT_EQ(requests[2].target, kDefinition);
    EXPECT_EQ(requests[2].Header("Authorization"), "KELVORA-API T");
  }
}

TEST(CatalogAppDelete, Failures) {
  struct Case {
    const char* name;
    std::string appName;
    fake::Response definitions;
    fake::Response deletion;
    std::string out;
    size_t requests;
  };
  const std::string found = List({Definition("A1", "web")});
  const Case cases[] = {
      {"an empty name stops before any request",
       "",
       {200, found},
       {200, ""},
       "An application name is required\n",
       0},
      {"no definition with the name",
       "web",
       {200, "[]"},
       {200, ""},
       "Application web not found in catalog c1\n",
       2},
      {"refused",
       "web",
       {200, found},
       {409, "running"},
       "Error - failed to delete application web: ErrorHTTP: 409 Conflict: running",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    RouteCatalogC1(platform);
    platform.Route("GET", kDefinitions, c.definitions);
    platform.Route("DELETE", kDefinition, c.deletion);
    AllowUnusedAfter(platform, c.requests,
                     {{"GET", kCatalogs}, {"GET", kDefinitions}, {"DELETE", kDefinition}});
    testing::RunResult run = Kelv(platform, {"catalogs", "apps", "delete", c.appName, "-c", "c1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(platform.Requests().size(), c.requests);
  }
}

}  // namespace
}  // namespace kelv::cmd
