// What the cluster and provider commands share: groups and suggestions. Their refusals
// before any request are in the table of cmd/commandLines_test.cpp.
#include "tests/harness/run.h"
#include "tests/harness/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

// The "Global Flags:" section as every command below the root shows it.
std::string GlobalFlags() {
  // Taken from the help of another command, so a new global flag does not break the cases below;
  // they check only that the section is the same in both places.
  const std::string help = testing::RunKelv({"version", "-h"}).out;
  // The search includes the line break before the heading, so it matches only at the start of a
  // line, and + 1 then skips that break. The rest of the help is kept to its end, so "version"
  // must show nothing after this section. Without the heading, npos + 1 wraps to 0 and the whole
  // help is returned.
  return help.substr(help.find("\nGlobal Flags:\n") + 1);
}

TEST(ClusterCommands, GroupsShowTheirCommands) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // A group alone, or followed by a word that names none of its commands, shows its help.
  const std::string createHelp =
      "Create a Kubernetes cluster\n\n"
      "Usage:\n  kelv clusters create [command]\n\n"
      "Available Commands:\n"
      "  gke         Create a Google Kubernetes Engine (GKE) cluster\n\n"
      "Flags:\n  -h, --help   help for create\n\n" +
      GlobalFlags() +
      "\nUse \"kelv clusters create [command] --help\" for more information about a command.\n";
  const Case cases[] = {
      {{"clusters", "create"}, createHelp},
      {{"cluster", "create", "aks"}, createHelp},
      {{"clu"},
       "manage Kubernetes clusters\n\n"
       "Usage:\n  kelv clusters [command]\n\n"
       "Aliases:\n  clusters, clu, cluster\n\n"
       "Available Commands:\n"
       "  create      Create a Kubernetes cluster\n"
       "  delete      Delete a Kubernetes cluster\n"
       "  get         Retrieve cluster information\n\n"
       "Flags:\n  -h, --help   help for clusters\n\n" +
           GlobalFlags() +
           "\nUse \"kelv clusters [command] --help\" for more information about a command.\n"},
      {{"prov"},
       "view available cloud providers\n\n"
       "Usage:\n  kelv providers [command]\n\n"
       "Aliases:\n  providers, pro, prov, provider\n\n"
       "Available Commands:\n"
       "  get         Retrieve cloud provider information\n\n"
       "Flags:\n  -h, --help   help for providers\n\n" +
           GlobalFlags() +
           "\nUse \"kelv providers [command] --help\" for more information about a command.\n"},
      {{"clusters", "create", "GKE", "-h"},
       "Create a Google Kubernetes Engine (GKE) cluster\n\n"
       "Usage:\n  kelv clusters create gke <name> [flags]\n\n"
       "Aliases:\n  gke, GKE\n\n"
       "Flags:\n"
       "      --cloud-provider string       cloud provider settings for the cluster\n"
       "      --disk-size int               the worker node disk size in gigabytes (GB) "
       "(default 60)\n"
       "  -h, --help                        help for gke\n"
       "      --kubernetes-version string   the Kubernetes version (default \"1.15.9-gke.26\")\n"
       "      --node-count int              the worker node count (default 1)\n"
       "      --node-type string            the worker node type (default \"n1-standard-2\")\n"
       "      --region string               the region for the cluster (default "
       "\"us-central1-a\")\n\n" +
           GlobalFlags()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kelv " + testing::Joined(c.args));
    testing::RunResult run = testing::RunKelv(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

TEST(ClusterCommands, RootHelpAndSuggestionsNameTheGroups) {
  const std::string rootHelp = testing::RunKelv({}).out;
  // The line breaks at both ends pin the complete line with its padding, while the rest of the
  // root help stays free to change.
  EXPECT_NE(rootHelp.find("\n  clusters     manage Kubernetes clusters\n"), std::string::npos)
      << rootHelp;
  EXPECT_NE(rootHelp.find("\n  providers    view available cloud providers\n"), std::string::npos)
      << rootHelp;
  struct Case {
    std::string typed;
    std::string suggested;
  };
  // "clustrs" lacks one letter and "provder" two. "CLUSTER" differs from the alias "cluster" only
  // in letter case and is still refused, so command words are matched with case, while the
  // suggestion is found despite it.
  const Case cases[] = {{"clustrs", "clusters"}, {"CLUSTER", "clusters"}, {"provder", "providers"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    testing::RunResult run = testing::RunKelv({c.typed});
    // The same text is expected on both streams: standard output adds one line break, and the
    // error stream puts "Error: " before it and the usage hint after it.
    const std::string text = "unknown command \"" + c.typed +
                             "\" for \"kelv\"\n\nDid you mean this?\n\t" + c.suggested + "\n";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, text + "\n");
    EXPECT_EQ(run.err, "Error: " + text + "\nRun 'kelv --help' for usage.\n");
  }
}

}  // namespace
}  // namespace kelv::cmd
