// What every catalog command shares: the texts of help. Their refusals before any request
// are in the table of cmd/commandLines_test.cpp.
#include "tests/harness/run.h"
#include "tests/harness/words.h"

#include <gtest/gtest.h>

namespace kelv::cmd {
namespace {

// The section of a help text that begins with `heading`, up to the blank line after it.
std::string section(const std::string& help, const std::string& heading) {
  // The line breaks on both sides make the heading match a full line rather than words inside a
  // description. The position found is that of the break before the heading, so the section itself
  // starts one further on.
  const size_t start = help.find("\n" + heading + "\n");
  // No case expects an empty text, so a missing heading fails the comparison.
  if (start == std::string::npos) return "";
  // The end is the first of the two line breaks. Counting end - start characters from start + 1
  // takes that break in, so with start 1 and end 13 the section is characters 2 to 13 and closes
  // with a single line break. Without a blank line the rest of the help is taken.
  const size_t end = help.find("\n\n", start + 1);
  return help.substr(start + 1, end == std::string::npos ? std::string::npos : end - start);
}

// Whole sections are compared, so adding a command or a flag, or rewording a description, means
// changing the expected text here. Commands are listed alphabetically, not in the order in which
// addCatalogApps adds them.
TEST(CatalogCommands, HelpListsTheCommandsAndTheirOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string heading;
    // The expected section includes its heading line.
    std::string text;
  };
  // Descriptions line up behind the longest flag of their own section, so --environment widens the
  // column for every flag of run.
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
    // Help is answered without any request, so no fake platform is set up.
    testing::RunResult run = testing::RunKelv(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(section(run.out, c.heading), c.text) << run.out;
  }
}

}  // namespace
}  // namespace kelv::cmd
