// kelv catalogs apps create against the fake platform, and the choice of the catalog that
// every command on definitions makes.
#include "cmd/catalog_testutil.h"
#include "tests/harness/files.h"

#include <gtest/gtest.h>

namespace kelv::cmd {
namespace {

using namespace catalogtest;

const char* const kCreate = "/catalog/api/Catalog/C1/createApplication";

TEST(CatalogAppCreate, PostsTheFileUnchangedToTheChosenCatalog) {
  testing::TempDir dir;
  const std::string file = dir.File("web.yaml");
  ASSERT_TRUE(testing::WriteFile(file, kYaml));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string lookupPath;
    std::string lookupFields;
    std::string out;
  };
  const Case cases[] = {
      {"named catalog",
       {"-c", "c1"},
       kCatalogs,
       kLookupFields,
       "Created application web&x=1 in catalog c1\n"},
      // The only catalog is taken without a name, and the message shows the name empty.
      {"the only catalog",
       {},
       "/catalog/api/Catalogs",
       kModelIDFields,
       "Created application web&x=1 in catalog \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", c.lookupPath, {200, List({Catalog("C1", "c1")})});
    platform.Route("POST", kCreate, {201, R"({"id":"A1","name":"web"})"});
    std::vector<std::string> args{"catalogs", "apps", "create", "web&x=1", "-f", file, "-v", "6"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::RunResult run = Kelv(platform, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.log.find("] Received response map[id:A1 name:web]\n"), std::string::npos)
        << run.log;
    const std::vector<fake::Request> requests = platform.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, c.lookupPath);
    EXPECT_EQ(requests[0].Query("fields"), c.lookupFields);
    EXPECT_EQ(requests[0].query.count("query"), c.args.empty() ? 0u : 1u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, std::string(kCreate) + "?name=web%26x%3D1");
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/yaml");
    EXPECT_EQ(requests[1].Header("Authorization"), "KELVORA-API T");
    EXPECT_EQ(requests[1].body, kYaml);
  }
}

// Every failure of the choice is printed as its text and a line break, after one request.
TEST(CatalogAppCreate, CatalogChoiceFailures) {
  testing::TempDir dir;
  const std::string file = dir.File("web.yaml");
  ASSERT_TRUE(testing::WriteFile(file, kYaml));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string path;
    fake::Response answer;
    std::string out;
  };
  const Case cases[] = {
      {"several catalogs",
       {},
       "/catalog/api/Catalogs",
       {200, List({Catalog("C1", "a"), Catalog("C2", "b")})},
       "Flag -c <catalog> | --catalog <catalog> is required.\nCatalogs: a, b\n"},
      {"several, one name not a text",
       {},
       "/catalog/api/Catalogs",
       {200, List({Catalog("C1", "a"), R"({"id":"C2","modelIndex":"Catalog","name":7})"})},
       "Flag -c <catalog> | --catalog <catalog> is required.\nCatalogs: a, \n"},
      {"no catalog",
       {},
       "/catalog/api/Catalogs",
       {200, "[]"},
       "0 catalogs available. Please contact your Kelvora adminsitator to access a catalog.\n"},
      {"the only catalog lacks its identifier",
       {},
       "/catalog/api/Catalogs",
       {200, R"([{"name":"a","service":"catalog"}])"},
       "Failed to parse ID. Missing attribute 'id' in map[name:a service:catalog]\n"},
      {"the catalogs cannot be read",
       {},
       "/catalog/api/Catalogs",
       {500, "boom"},
       "ErrorHTTP: 500 Internal Server Error: boom\n"},
      {"no catalog with the name",
       {"-c", "c9"},
       kCatalogs,
       {200, "[]"},
       "ErrorInternal: Failed to find catalogs with name c9 in service catalog\n"},
      {"two catalogs with the name",
       {"-c", "c9"},
       kCatalogs,
       {200, List({Catalog("C1", "c9"), Catalog("C2", "c9")})},
       "ErrorInternal: Multiple catalogs instances with name c9 in service catalog\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", c.path, c.answer);
    platform.Route("POST", kCreate, {201, "{}"});
    AllowUnusedAfter(platform, 1, {{"GET", c.path}, {"POST", kCreate}});
    std::vector<std::string> args{"catalogs", "apps", "create", "web", "-f", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::RunResult run = Kelv(platform, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    ASSERT_EQ(platform.Requests().size(), 1u);
    EXPECT_EQ(platform.Requests()[0].path, c.path);
  }
}

TEST(CatalogAppCreate, FailuresAfterTheChoice) {
  testing::TempDir dir;
  const std::string file = dir.File("web.yaml");
  ASSERT_TRUE(testing::WriteFile(file, kYaml));
  const std::string missing = dir.File("missing.yaml");
  struct Case {
    const char* name;
    std::string appName;
    std::string file;
    fake::Response answer;
    std::string out;
    size_t requests;
  };
  const Case cases[] = {
      {"the file is read after the catalog lookup",
       "web",
       missing,
       {201, "{}"},
       "Unable to read file " + missing + ": open " + missing + ": No such file or directory\n",
       1},
      {"a directory in place of the file",
       "web",
       dir.Path(),
       {201, "{}"},
       "Unable to read file " + dir.Path() + ": read " + dir.Path() + ": Is a directory\n",
       1},
      {"refused",
       "web",
       file,
       {400, "bad yaml"},
       "Error - failed to create application: ErrorHTTP: 400 Bad Request: bad yaml",
       2},
      {"an empty name stops before any request",
       "",
       file,
       {201, "{}"},
       "An application name is required\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    RouteCatalogC1(platform);
    platform.Route("POST", kCreate, c.answer);
    AllowUnusedAfter(platform, c.requests, {{"GET", kCatalogs}, {"POST", kCreate}});
    testing::RunResult run =
        Kelv(platform, {"catalogs", "apps", "create", c.appName, "-c", "c1", "-f", c.file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(platform.Requests().size(), c.requests);
  }
}

}  // namespace
}  // namespace kelv::cmd
