// kelv kubeconfig: an ordinary group of four commands under the root.
#include "cmd/kubeConfig_testutil.h"

#include <gtest/gtest.h>

#include <string>

namespace kelv::cmd {
namespace {

using namespace kubetest;

// An explicit -h, the bare alias, an unknown subcommand and the help command given the alias must
// all print the same group help, with status 0 and nothing on standard error. Only the opening and
// the closing line are compared, so text between them may change without breaking this test.
TEST(KubeConfigGroup, ShowsItsUsageAliasAndCommands) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"kubeconfig", "-h"}, {"kc"}, {"kubeconfig", "nosuch"}, {"help", "kc"}}) {
    // {"kc"} has a single word, so the size check keeps words[1] in range.
    SCOPED_TRACE(words[0] + " " + (words.size() > 1 ? words[1] : ""));
    testing::RunResult run = KelvKube(words, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string opening =
        "Manage Kubernetes client (e.g. kubectl) configurations\n\n"
        "Usage:\n  kelv kubeconfig [command]\n\n"
        "Aliases:\n  kubeconfig, kc\n\n"
        "Available Commands:\n"
        "  get         Get kubectl configurations\n"
        "  remove      Remove context data from the Kubernetes client configuration\n"
        "  set         Set the current context\n"
        "  update      Update kubectl configurations\n\n";
    EXPECT_EQ(run.out.substr(0, opening.size()), opening) << run.out;
    const std::string closing =
        "\nUse \"kelv kubeconfig [command] --help\" for more information about a command.\n";
    // This has to be an ASSERT: with a shorter output the subtraction below would wrap around as
    // an unsigned value and substr would throw.
    ASSERT_GE(run.out.size(), closing.size());
    EXPECT_EQ(run.out.substr(run.out.size() - closing.size()), closing);
  }
}

TEST(KubeConfigGroup, IsListedAndSuggestedByTheRoot) {
  testing::RunResult run = KelvKube({}, "");
  // Padded to the width of the longest command name, environments.
  EXPECT_NE(
      run.out.find("\n  kubeconfig   Manage Kubernetes client (e.g. kubectl) configurations\n"),
      std::string::npos)
      << run.out;
  // A word that is only the beginning of a command name is not run as that command: the status is
  // 1, and both the message and the suggestion are expected on standard output.
  run = KelvKube({"kube"}, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "unknown command \"kube\" for \"kelv\"\n\nDid you mean this?\n\tkubeconfig\n\n");
}

// Each command takes --file, whose help names the default that is used; update also takes
// --remove.
TEST(KubeConfigGroup, CommandsTakeTheFileOption) {
  const std::string fileFlag =
      "  -f, --file string   the KubeConfig YAML file (defaults to $KUBECONFIG or "
      "$HOME/.kube/config)\n";
  struct Case {
    std::string command;
    std::string usage;  // how the help continues after the short help
    std::string flags;
  };
  // The third case asks through the alias rm, yet its help must name remove. The update case
  // spells out the --file line itself because the longer --remove option widens the column, so
  // fileFlag would not match.
  const Case cases[] = {
      {"get", "Usage:\n  kelv kubeconfig get [flags]\n\n",
       "Flags:\n" + fileFlag + "  -h, --help          help for get\n"},
      {"set", "Usage:\n  kelv kubeconfig set <context> [flags]\n\n",
       "Flags:\n" + fileFlag + "  -h, --help          help for set\n"},
      {"rm", "Usage:\n  kelv kubeconfig remove <name> [flags]\n\nAliases:\n  remove, rm\n\n",
       "Flags:\n" + fileFlag + "  -h, --help          help for remove\n"},
      {"update", "Usage:\n  kelv kubeconfig update [flags]\n\n",
       "Flags:\n"
       "  -f, --file string     the KubeConfig YAML file (defaults to $KUBECONFIG or "
       "$HOME/.kube/config)\n"
       "  -h, --help            help for update\n"
       "      --remove string   remove a context\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    testing::RunResult run = KelvKube({"kubeconfig", c.command, "--help"}, "");
    EXPECT_EQ(run.status, 0);
    const size_t usage = run.out.find("\n\nUsage:");
    // Going on with npos would wrap usage + 2 round to 1 and compare unrelated text.
    ASSERT_NE(usage, std::string::npos) << run.out;
    // The + 2 skips the two line breaks that the search matched, so the comparison starts at
    // "Usage:".
    EXPECT_EQ(run.out.substr(usage + 2, c.usage.size() + c.flags.size()), c.usage + c.flags)
        << run.out;
  }
}

}  // namespace
}  // namespace kelv::cmd
