// kelv environments apps run (create) against the fake platform: the flag checks, the help,
// each source's request and messages, and the order file, catalog, Git.
#include "cmd/environmentApps_testutil.h"
#include "tests/harness/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using namespace catalogtest;
using namespace envappstest;

// E1 is the ID in the lookup's answer for dev, so a request to this path shows that the name was
// resolved first.
const char* const kCreateApplication = "/environments/api/Environment/E1/createApplication";
// This path names neither the environment nor the application; the catalog form sends both in the
// body.
const char* const kRun = "/catalog/api/run";

std::vector<std::string> followedBy(std::vector<std::string> words,
                                    const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// Refused before the handler: the framework's report, and nothing sent (the platform has
// no routes, so any request would fail the test).
TEST(EnvironmentAppsRun, FlagsAndArgumentsAreCheckedFirst) {
  const std::string noEnvironment =
      "Flag -e <environment> | --environment <environment> is required";
  const std::string noSource =
      "Allowed flags: --git-repository <url> | --application <name> --catalog <name> | "
      "--file <file>";
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const Case cases[] = {
      {{"web"}, noEnvironment},
      {{"web", "-e", ""}, noEnvironment},
      {{"web", "-f", "app.yaml", "-a", "nginx", "-g", "https://g"}, noEnvironment},
      {{"web", "-e", "dev"}, noSource},
      {{"web", "-e", "dev", "-c", "c1"}, noSource},
      {{"web", "--environment=dev", "-f", "", "-a", "", "-g", ""}, noSource},
      {{"-e", "dev", "-f", "app.yaml"}, "accepts 1 arg(s), received 0"},
      {{"web", "api", "-e", "dev", "-f", "app.yaml"}, "accepts 1 arg(s), received 2"},
  };
  for (const char* verb : {"run", "create"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(verb) + " " + c.text + " " + std::to_string(c.args.size()));
      fake::Platform platform;
      testing::RunResult run = Kelv(platform, followedBy({"environments", "apps", verb}, c.args));
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, c.text + "\n");
      EXPECT_EQ(run.err.rfind("Error: " + c.text +
                                  "\nUsage:\n  kelv environments apps run "
                                  "<name> [flags]\n\nAliases:\n  run, create\n",
                              0),
                0u)
          << run.err;
      EXPECT_TRUE(platform.Requests().empty());
    }
  }
}

const char* const kHelp =
    "Run an application in a environment.\n"
    "  Run a catalog application:       create <name> --environment <env> --catalog <catalog> "
    "--application <app>\n"
    "  Run from a YAML File:            create <name> --environment <env> --file <path>\n"
    "  Run and watch a Git repository:  create <name> --environment <env> --git-repository "
    "<url>\n"
    "\n";

// This stops at the heading of the global flags because it is compared as a prefix; a new global
// flag does not break the test. The command's own flags appear in alphabetical order, not in the
// order they are registered.
const char* const kUsage =
    "Usage:\n"
    "  kelv environments apps run <name> [flags]\n"
    "\n"
    "Aliases:\n"
    "  run, create\n"
    "\n"
    "Flags:\n"
    "  -a, --application string      the catalog application name\n"
    "  -c, --catalog string          the catalog name\n"
    "  -e, --environment string      the environment name\n"
    "  -f, --file string             the application YAML file\n"
    "  -g, --git-repository string   the Git repository URL\n"
    "  -h, --help                    help for run\n"
    "\n"
    "Global Flags:\n";

// The three forms, then the framework's usage on the error stream; no check and no request,
// even when the command line would fail them.
TEST(EnvironmentAppsRun, HelpShowsTheThreeFormsThenTheUsage) {
  // The second line goes through aliases only and the last through the help command. The third has
  // one argument too many, no environment and no source, so it would fail every check if help did
  // not come first.
  const std::vector<std::string> lines[] = {
      {"environments", "apps", "run", "--help"},
      {"env", "app", "create", "-h"},
      {"environments", "apps", "run", "web", "extra", "-c", "c1", "-h"},
      {"help", "environments", "apps", "create"},
  };
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(args[2] + " " + args.back());
    fake::Platform platform;
    testing::RunResult run = Kelv(platform, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kHelp);
    EXPECT_EQ(run.err.rfind(kUsage, 0), 0u) << run.err;
    EXPECT_TRUE(platform.Requests().empty());
  }
  // The labels are padded so that the forms start in one column.
  const std::string help = kHelp;
  std::vector<size_t> columns;
  // Searching again from at + 1 steps past the form just found; from at it would find the same one
  // forever.
  for (size_t at = help.find("create <name>"); at != std::string::npos;
       at = help.find("create <name>", at + 1)) {
    // The distance to the line break before the form, less one, is its column counted from 0. The
    // help's first line holds no form, so there is such a line break for each. In the catalog
    // line, 2 blanks, a label of 26 characters and 7 blanks make 35.
    columns.push_back(at - help.rfind('\n', at) - 1);
  }
  // Comparing the whole list also fixes the number of forms at three.
  EXPECT_EQ(columns, (std::vector<size_t>{35, 35, 35}));
}

// The file's bytes go unchanged to the environment's createApplication path, with the run
// name as both name and run; `create` is the same command.
TEST(EnvironmentAppsRun, FromAFilePostsItUnchanged) {
  testing::TempDir dir;
  const std::string file = dir.File("app.yaml");
  ASSERT_TRUE(testing::WriteFile(file, kYaml));
  for (const char* verb : {"run", "create"}) {
    SCOPED_TRACE(verb);
    fake::Platform platform;
    platform.Route("GET", kEnvironmentLookup, {200, kDev});
    platform.Route("POST", kCreateApplication, {200, R"({"id":"A1"})"});
    testing::RunResult run =
        Kelv(platform, {"environments", "apps", verb, "web", "-e", "dev", "-f", file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Application web is running in environment dev");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(platform.RequestLog("KELVORA-API T"),
              (std::vector<std::string>{"GET /environments/api/Environment",
                                        "POST " + std::string(kCreateApplication)}));
    const std::vector<fake::Request> requests = platform.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Query("query"), R"({"name" : "dev"})");
    EXPECT_EQ(requests[0].Query("fields"), kLookupFields);
    EXPECT_EQ(requests[1].target, std::string(kCreateApplication) + "?name=web&run=web");
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/yaml");
    EXPECT_EQ(requests[1].body, kYaml);
  }
}

// Each failure of the file form stops the command: the Git source given with it is not run.
// The environment is looked up before the file is opened.
TEST(EnvironmentAppsRun, FromAFileFailures) {
  testing::TempDir dir;
  const std::string file = dir.File("app.yaml");
  ASSERT_TRUE(testing::WriteFile(file, kYaml));
  const std::string missing = dir.File("missing.yaml");
  // The lookup and creation fields are the platform's answers. The requests field is 1 when the
  // lookup or the reading of the file fails, and 2 when the creation itself was sent.
  struct Case {
    const char* name;
    std::string path;
    fake::Response lookup;
    fake::Response creation;
    std::string out;
    size_t requests;
  };
  // In the second case both the environment and the file are missing, and only the environment is
  // reported: that fixes the order of the two steps. A directory can be opened but not read, hence
  // "read" in its message where the missing file has "open".
  const Case cases[] = {
      {"no environment of the name", file, {200, "[]"}, {200, "{}"}, kNoDev, 1},
      {"no environment and no file", missing, {200, "[]"}, {200, "{}"}, kNoDev, 1},
      {"two environments of the name",
       file,
       {200, List({Environment("E1", "dev"), Environment("E2", "dev")})},
       {200, "{}"},
       "Error - ErrorInternal: Multiple Environment instances with name dev in service "
       "environments",
       1},
      {"the lookup fails",
       file,
       {503, "down"},
       {200, "{}"},
       "Error - ErrorHTTP: 503 Service Unavailable: down",
       1},
      {"the file cannot be read",
       missing,
       {200, kDev},
       {200, "{}"},
       "Error - open " + missing + ": No such file or directory",
       1},
      {"the file is a directory",
       dir.Path(),
       {200, kDev},
       {200, "{}"},
       "Error - read " + dir.Path() + ": Is a directory",
       1},
      {"the platform refuses the file",
       file,
       {200, kDev},
       {422, "bad yaml"},
       "Error - failed to run application: ErrorHTTP: 422 Unprocessable Entity: bad yaml",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kEnvironmentLookup, c.lookup);
    platform.Route("POST", kCreateApplication, c.creation);
    // The Git form's route exists although it should stay unused, so that a Git source started by
    // mistake would be answered and counted by the Hits check below.
    platform.Route("POST", kDevApplications, {200, "{}"});
    AllowUnusedAfter(platform, c.requests,
                     {{"GET", kEnvironmentLookup}, {"POST", kCreateApplication}});
    platform.AllowUnused("POST", kDevApplications);
    testing::RunResult run = Kelv(platform, {"environments", "apps", "run", "web", "-e", "dev",
                                             "-f", c.path, "-g", "https://git.example/web"});
    // The Git source on this command line would succeed, so a status of 1 also shows that it did
    // not cover up the file's failure.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(platform.Requests().size(), c.requests);
    EXPECT_EQ(platform.Hits("POST", kDevApplications), 0u);
  }
}

// The Git form posts a JSON application whose parent is the environment, always on the
// branch master; the URL's & < > are escaped as in every JSON body.
TEST(EnvironmentAppsRun, FromGitPostsTheUpstream) {
  struct Case {
    const char* name;
    fake::Response answer;
    int status;
    std::string out;
  };
  // A 201 counts as success just like the 200 of the other tests. The refusal names the
  // application and the environment, which the file form's message does not.
  const Case cases[] = {
      {"running", {201, R"({"id":"A1"})"}, 0, "Application web is running in dev\n"},
      {"refused",
       {409, "exists"},
       1,
       "Error - failed to run application web in environment dev: ErrorHTTP: 409 Conflict: "
       "exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kEnvironmentLookup, {200, kDev});
    platform.Route("POST", kDevApplications, c.answer);
    testing::RunResult run =
        Kelv(platform, {"environments", "apps", "run", "web", "-e", "dev", "--git-repository",
                        "https://git.example/a?x=1&y=<2>"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    const std::vector<fake::Request> requests = platform.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, kEnvironmentLookup);
    EXPECT_EQ(requests[0].Query("query"), R"({"name" : "dev"})");
    EXPECT_EQ(requests[1].method, "POST");
    // The target has no query: here the run name travels in the body, where the file form puts it
    // in parameters.
    EXPECT_EQ(requests[1].target, kDevApplications);
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/yaml");
    EXPECT_EQ(requests[1].body,
              R"({"gitUpstream":{"branch":"master","name":"web","repository":)"
              R"("https://git.example/a?x=1\u0026y=\u003c2\u003e"},"name":"web",)"
              R"("parent":{"id":"E1","modelIndex":"Environment","service":"environments"},)"
              R"("run":"web","upstreamType":"git"})");
  }
}

// The catalog form is the catalog's run request with the run name of its own; an
// application without a catalog is accepted and sends the catalog as empty. No lookup.
TEST(EnvironmentAppsRun, FromACatalogSendsTheRunName) {
  struct Case {
    std::vector<std::string> catalogOption;
    std::string out;
    std::string body;
  };
  const Case cases[] = {
      {{"-c", "c1"},
       "Application nginx from catalog c1 is running in dev\n",
       R"({"application":"nginx","catalog":"c1","environment":"dev","run":"web"})"},
      {{},
       "Application nginx is running in dev\n",
       R"({"application":"nginx","catalog":"","environment":"dev","run":"web"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    fake::Platform platform;
    platform.Route("POST", kRun, {200, "{}"});
    testing::RunResult run = Kelv(
        platform,
        followedBy({"env", "apps", "create", "web", "-e", "dev", "-a", "nginx"}, c.catalogOption));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(platform.RequestLog("KELVORA-API T"),
              (std::vector<std::string>{"POST /catalog/api/run"}));
    EXPECT_EQ(platform.Requests()[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(platform.Requests()[0].body, c.body);
  }
}

// Every source given runs, file then catalog then Git, whatever the order of the options;
// the first failure stops the rest and leaves the earlier ones done.
TEST(EnvironmentAppsRun, SourcesRunInTheOrderFileCatalogGit) {
  testing::TempDir dir;
  const std::string file = dir.File("app.yaml");
  ASSERT_TRUE(testing::WriteFile(file, kYaml));
  const std::string fileDone = "Application web is running in environment dev";
  const std::string catalogDone = "Application nginx from catalog c1 is running in dev\n";
  const std::string lookup = "GET /environments/api/Environment";
  const std::vector<std::string> all = {lookup, "POST " + std::string(kCreateApplication),
                                        "POST /catalog/api/run", lookup,
                                        "POST " + std::string(kDevApplications)};
  struct Case {
    const char* name;
    fake::Response file, catalog, git;
    int status;
    std::string out;
    size_t requests;
  };
  const Case cases[] = {
      {"all three run",
       {200, "{}"},
       {200, "{}"},
       {200, "{}"},
       0,
       fileDone + catalogDone + "Application web is running in dev\n",
       5},
      {"the file fails",
       {500, "boom"},
       {200, "{}"},
       {200, "{}"},
       1,
       "Error - failed to run application: ErrorHTTP: 500 Internal Server Error: boom",
       2},
      {"the catalog fails",
       {200, "{}"},
       {400, "no"},
       {200, "{}"},
       1,
       fileDone +
           "Error - failed to run application c1/nginx in environment dev: ErrorHTTP: 400 Bad "
           "Request: no",
       3},
      {"Git fails",
       {200, "{}"},
       {200, "{}"},
       {500, "boom"},
       1,
       fileDone + catalogDone +
           "Error - failed to run application web in environment dev: ErrorHTTP: 500 Internal "
           "Server Error: boom",
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kEnvironmentLookup, {200, kDev});
    platform.Route("POST", kCreateApplication, c.file);
    platform.Route("POST", kRun, c.catalog);
    platform.Route("POST", kDevApplications, c.git);
    AllowUnusedAfter(platform, c.requests,
                     {{"GET", kEnvironmentLookup},
                      {"POST", kCreateApplication},
                      {"POST", kRun},
                      {"GET", kEnvironmentLookup},
                      {"POST", kDevApplications}});
    testing::RunResult run =
        Kelv(platform, {"environments", "apps", "run", "web", "-g", "https://git.example/web", "-a",
                        "nginx", "-c", "c1", "-f", file, "-e", "dev"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(platform.RequestLog("KELVORA-API T"),
              std::vector<std::string>(all.begin(), all.begin() + c.requests));
  }
}

}  // namespace
}  // namespace kelv::cmd
