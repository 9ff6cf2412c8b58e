// kelv catalogs apps apply against the fake platform.
#include "cmd/catalog_testutil.h"
#include "tests/harness/files.h"

#include <gtest/gtest.h>

namespace kelv::cmd {
namespace {

using namespace catalogtest;

// Runs the apply command with real files in a temporary directory against a fake platform. The
// command looks up the catalog, then the definition in it, then reads the file and posts its text
// to the definition's import address. One test follows the successful path and checks all three
// requests; the other stops the run at successive points and checks the message and how many
// requests were made. That count is what shows where a run ended.
const char* const kDefinitions = "/catalog/api/Catalog/C1/applications";
const char* const kImport = "/catalog/api/Application/A1/import";

TEST(CatalogApply, PostsTheFileUnchangedToTheDefinition) {
  testing::TempDir dir;
  const std::string file = dir.File("web.yaml");
  // A file that could not be written would otherwise look like a failure of the command.
  ASSERT_TRUE(testing::WriteFile(file, kYaml));
  fake::Platform platform;
  RouteCatalogC1(platform);
  platform.Route("GET", kDefinitions, {200, List({Definition("A1", "web")})});
  platform.Route("POST", kImport, {200, R"({"status":0})"});
  testing::RunResult run =
      Kelv(platform, {"catalogs", "apps", "apply", "web", "-c", "c1", "-f", file});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Application web updated with YAML from " + file + "\n");
  EXPECT_EQ(run.err, "");
  const std::vector<fake::Request> requests = platform.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, kCatalogs);
  // Only the identity fields of the definitions with that name.
  EXPECT_EQ(requests[1].path, kDefinitions);
  EXPECT_EQ(requests[1].Query("fields"), kModelIDFields);
  EXPECT_EQ(requests[1].Query("query"), R"({"name" : "web"})");
  EXPECT_EQ(requests[2].method, "POST");
  EXPECT_EQ(requests[2].target, kImport);
  EXPECT_EQ(requests[2].Header("Content-Type"), "application/yaml");
  EXPECT_EQ(requests[2].Header("Authorization"), "KELVORA-API T");
  // Compared with the very text written to the file, so parsing and writing the YAML anew on the
  // way would show up here.
  EXPECT_EQ(requests[2].body, kYaml);
}

// Each failure is printed as its text and a line break, and nothing further is sent.
TEST(CatalogApply, Failures) {
  testing::TempDir dir;
  const std::string file = dir.File("web.yaml");
  ASSERT_TRUE(testing::WriteFile(file, kYaml));
  // This path lies in the fresh directory and is not created, so opening it fails for a known
  // reason.
  const std::string missing = dir.File("missing.yaml");
  struct Case {
    const char* name;
    fake::Response definitions;
    std::string file;
    // Reached in the last case alone; the others end before the import is sent.
    fake::Response import;
    std::string out;
    // Both lookups make 2; a third request means the import was posted.
    size_t requests;
  };
  const std::string found = List({Definition("A1", "web")});
  // Two definitions with one name are an error, and neither is updated. The case with the missing
  // file fixes the order: its count of 2 shows that both lookups ran before the file was opened,
  // so a wrong name is reported ahead of an unreadable file.
  const Case cases[] = {
      {"no definition with the name",
       {200, "[]"},
       file,
       {200, "{}"},
       "Application web not found in catalog c1\n",
       2},
      {"two with the name",
       {200, List({Definition("A1", "web"), Definition("A2", "web")})},
       file,
       {200, "{}"},
       "Multiple applications with name web in catalog c1\n",
       2},
      {"the definitions cannot be read",
       {500, "boom"},
       file,
       {200, "{}"},
       "ErrorHTTP: 500 Internal Server Error: boom\n",
       2},
      {"a definition without its identifier",
       {200, R"([{"name":"web"}])"},
       file,
       {200, "{}"},
       "Failed to parse ID. Missing attribute 'id' in map[name:web]\n",
       2},
      {"the file is read after both lookups",
       {200, found},
       missing,
       {200, "{}"},
       "open " + missing + ": No such file or directory\n",
       2},
      {"refused",
       {200, found},
       file,
       {422, "bad"},
       "ErrorHTTP: 422 Unprocessable Entity: bad\n",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    RouteCatalogC1(platform);
    platform.Route("GET", kDefinitions, c.definitions);
    platform.Route("POST", kImport, c.import);
    // With a count of 2 the import route is the one that stays unused.
    AllowUnusedAfter(platform, c.requests,
                     {{"GET", kCatalogs}, {"GET", kDefinitions}, {"POST", kImport}});
    testing::RunResult run =
        Kelv(platform, {"catalogs", "apps", "apply", "web", "-c", "c1", "-f", c.file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(platform.Requests().size(), c.requests);
  }
}

}  // namespace
}  // namespace kelv::cmd
