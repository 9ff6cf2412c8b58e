// What every catalog command shares: the framework's argument rules and required options,
// the missing credentials, and the texts of help.
#include "cmd/catalog_testutil.h"
#include "tests/harness/words.h"

#include <gtest/gtest.h>

namespace kelv::cmd {
namespace {

using namespace catalogtest;

// Refused by the framework: its text on standard output (and with the usage on the error
// stream), status 1, and not one request.
TEST(CatalogCommands, ArgumentCountsAndRequiredOptionsAreRefusedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"catalogs", "get", "apps"}, "accepts 0 arg(s), received 1\n"},
      {{"catalogs", "create"}, "accepts 1 arg(s), received 0\n"},
      {{"catalogs", "create", "a", "b"}, "accepts 1 arg(s), received 2\n"},
      {{"catalogs", "apps", "create", "-f", "x.yaml"}, "accepts 1 arg(s), received 0\n"},
      {{"catalogs", "apps", "create", "a", "b", "-f", "x.yaml"}, "accepts 1 arg(s), received 2\n"},
      {{"catalogs", "apps", "apply", "-f", "x.yaml"}, "accepts 1 arg(s), received 0\n"},
      {{"catalogs", "apps", "apply", "a", "b", "-f", "x.yaml"}, "accepts 1 arg(s), received 2\n"},
      {{"catalogs", "apps", "export"}, "accepts 1 arg(s), received 0\n"},
      {{"catalogs", "apps", "export", "a", "b"}, "accepts 1 arg(s), received 2\n"},
      {{"catalogs", "apps", "delete"}, "accepts 1 arg(s), received 0\n"},
      {{"catalogs", "apps", "delete", "a", "b"}, "accepts 1 arg(s), received 2\n"},
      {{"catalogs", "apps", "run", "-e", "dev"}, "accepts 1 arg(s), received 0\n"},
      {{"catalogs", "apps", "run", "a", "b", "-e", "dev"}, "accepts 1 arg(s), received 2\n"},
      {{"catalogs", "apps", "create", "web", "-c", "c1"}, "required flag(s) \"file\" not set\n"},
      {{"catalogs", "apps", "apply", "web"}, "required flag(s) \"file\" not set\n"},
      {{"catalogs", "apps", "run", "web", "-c", "c1"},
       "required flag(s) \"environment\" not set\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kelv " + testing::Joined(c.args));
    fake::Platform platform;
    testing::RunResult run = Kelv(platform, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err.rfind("Error: " + c.out, 0), 0u) << run.err;
    EXPECT_TRUE(platform.Requests().empty());
  }
}

// No token anywhere and no configuration file: the message, status 1, no request.
TEST(CatalogCommands, MissingCredentialsEndEveryCommand) {
  const std::vector<std::string> commands[] = {
      {"catalogs", "get"},
      {"catalogs", "create", "c1"},
      {"catalogs", "delete", "c1"},
      {"catalogs", "apps", "get"},
      {"catalogs", "apps", "create", "web", "-f", "web.yaml"},
      {"catalogs", "apps", "apply", "web", "-f", "web.yaml"},
      {"catalogs", "apps", "export", "web"},
      {"catalogs", "apps", "delete", "web"},
      {"catalogs", "apps", "run", "web", "-e", "dev"},
  };
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE("kelv " + testing::Joined(args));
    fake::Platform platform;
    args.insert(args.end(), {"--url", platform.URL()});
    testing::RunResult run = testing::RunKelv(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Error - missing credentials. Use \"kelv login -h\" for sign in options.\n");
    EXPECT_TRUE(platform.Requests().empty());
  }
}

// The section of a help text that begins with `heading`, up to the blank line after it.
std::string section(const std::string& help, const std::string& heading) {
  const size_t start = help.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  const size_t end = help.find("\n\n", start + 1);
  return help.substr(start + 1, end == std::string::npos ? std::string::npos : end - start);
}

TEST(CatalogCommands, HelpListsTheCommandsAndTheirOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string heading;
    std::string text;
  };
  const Case cases[] = {
      {{"catalogs", "-h"},
       "Available Commands:",
       "Available Commands:\n"
       "  apps        Manage application definitions in a catalog\n"
       "  create      Create a new catalog\n"
       "  delete      Delete a catalog\n"
       "  get         Retrieve catalogs\n"},
      {{"catalogs", "apps", "-h"},
       "Available Commands:",
       "Available Commands:\n"
       "  apply       Apply YAML to an application definition in a catalog\n"
       "  create      Create a new applicaton definition in a catalog\n"
       "  delete      Delete an applicaton definition from a catalog\n"
       "  export      Export applicaton definition as YAML\n"
       "  get         Retrieve applicaton definitions from a catalog\n"
       "  run         Run an application in an environment\n"},
      {{"catalogs", "delete", "-h"}, "Usage:", "Usage:\n  kelv catalogs delete <name> [flags]\n"},
      {{"catalogs", "apps", "delete", "-h"},
       "Usage:",
       "Usage:\n  kelv catalogs apps delete <application> [flags]\n"},
      {{"catalogs", "apps", "apply", "-h"},
       "Flags:",
       "Flags:\n"
       "  -c, --catalog string   the catalog name\n"
       "  -f, --file string      the application YAML file\n"
       "  -h, --help             help for apply\n"},
      {{"catalogs", "apps", "run", "-h"},
       "Flags:",
       "Flags:\n"
       "  -c, --catalog string       the catalog name\n"
       "  -e, --environment string   the environment name\n"
       "  -h, --help                 help for run\n"},
      {{"catalogs", "apps", "get", "-h"},
       "Flags:",
       "Flags:\n"
       "  -c, --catalog string   the catalog name\n"
       "  -h, --help             help for get\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kelv " + testing::Joined(c.args));
    testing::RunResult run = testing::RunKelv(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(section(run.out, c.heading), c.text) << run.out;
  }
}

}  // namespace
}  // namespace kelv::cmd
