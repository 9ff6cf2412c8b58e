// kelv environments apps: the group's help and the argument and option rules of its commands.
#include "cmd/environmentApps_testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using namespace catalogtest;

// The framework refuses these before the handler: its report, and nothing sent.
TEST(EnvironmentApps, ArgumentsAndRequiredOptionsAreCheckedFirst) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
    std::string usage;  // the use line of the usage that follows the error
  };
  const Case cases[] = {
      {{"get", "dev"}, "accepts 0 arg(s), received 1", "get [flags]"},
      {{"apply", "-e", "dev", "-f", "a.yaml"},
       "accepts 1 arg(s), received 0",
       "apply <application name> [flags]"},
      {{"apply", "web", "-e", "dev"},
       R"(required flag(s) "file" not set)",
       "apply <application name> [flags]"},
      {{"apply", "web"},
       R"(required flag(s) "environment", "file" not set)",
       "apply <application name> [flags]"},
      {{"delete", "web"},
       R"(required flag(s) "environment" not set)",
       "delete <application name> [flags]"},
      {{"delete", "web", "api", "-e", "dev"},
       "accepts 1 arg(s), received 2",
       "delete <application name> [flags]"},
      {{"export", "web"},
       R"(required flag(s) "environment" not set)",
       "export <application name> [flags]"},
      {{"export", "-e", "dev"},
       "accepts 1 arg(s), received 0",
       "export <application name> [flags]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + ": " + c.text);
    fake::Platform platform;
    std::vector<std::string> args{"environments", "apps"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::RunResult run = Kelv(platform, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.text + "\n");
    EXPECT_EQ(
        run.err.rfind("Error: " + c.text + "\nUsage:\n  kelv environments apps " + c.usage, 0), 0u)
        << run.err;
    EXPECT_TRUE(platform.Requests().empty());
  }
}

// An ordinary group: its commands listed in its help, the group listed under environments,
// shown for a word that names none of its commands, and environments offered for a
// mistyped word at the root.
TEST(EnvironmentApps, IsAnOrdinaryGroup) {
  const std::string commands =
      "Available Commands:\n"
      "  apply       Update a running application\n"
      "  delete      Delete a running application\n"
      "  export      Export a running application as YAML\n"
      "  get         Retrieve applications in an environment\n"
      "  run         Run an application in a environment\n"
      "\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"environments", "apps"},
        std::vector<std::string>{"env", "application", "nosuch"},
        std::vector<std::string>{"help", "vc", "app"}}) {
    SCOPED_TRACE(args.back());
    testing::RunResult run = testing::RunKelv(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Manage applications running in a environment\n\nUsage:\n"
                            "  kelv environments apps [command]\n",
                            0),
              0u)
        << run.out;
    EXPECT_NE(run.out.find("\n\n" + commands), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
  testing::RunResult environments = testing::RunKelv({"environments"});
  EXPECT_NE(environments.out.find("\n  apps "), std::string::npos) << environments.out;
  testing::RunResult root = testing::RunKelv({});
  EXPECT_NE(root.out.find("\n  environments "), std::string::npos) << root.out;

  testing::RunResult typo = testing::RunKelv({"enviroments"});
  EXPECT_EQ(typo.status, 1);
  EXPECT_EQ(
      typo.out,
      "unknown command \"enviroments\" for \"kelv\"\n\nDid you mean this?\n\tenvironments\n\n");
}

}  // namespace
}  // namespace kelv::cmd
