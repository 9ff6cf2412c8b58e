// kelv kubeconfig remove (rm): a context and what only it used go; the file is rewritten.
#include "cmd/kubeConfig_testutil.h"
#include "tests/harness/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using namespace kubetest;

// Runs the remove command end to end on kubeconfig files in a temporary home, and checks the exit
// status, the printed text, the log and what is then on disk. The successful runs compare the
// rewritten file with a copy parsed beforehand, or with an exact expected text. The failing runs
// check that an unreadable file keeps its text and that nothing is created for a path that cannot
// be written. This constant is the text written for a document without content: the members are
// still there, as null or an empty string.
const std::string kEmptyDocument =
    "apiVersion: \"\"\nclusters: null\ncontexts: null\ncurrent-context: \"\"\nkind: \"\"\n"
    "users: null\n";

TEST(KubeConfigRemove, RemovesTheContextAndWhatOnlyItUsed) {
  struct Case {
    const char* name;
    std::string command;  // remove or rm
    std::string context;
    // The names expected to be left, compared as ordered lists.
    std::vector<std::string> contexts, clusters, users;
  };
  // Both contexts name c1, so it outlives the removal of either one. No context names c2, yet it
  // stays in every case: removal looks at what the removed context named, and does not clear out
  // entries that were unused before.
  const Case cases[] = {
      // c1 is still b's: only u1 goes with a.
      {"a context that shares its cluster", "rm", "a", {"b"}, {"c1", "c2"}, {"u2"}},
      {"the current context; current-context keeps naming it",
       "remove",
       "b",
       {"a"},
       {"c1", "c2"},
       {"u1"}},
      {"a name no context has: nothing goes",
       "rm",
       "nosuch",
       {"a", "b"},
       {"c1", "c2"},
       {"u1", "u2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    const std::string file = home.File(".kube/config");
    ASSERT_TRUE(testing::WriteFile(file, kTwoContextsAsKubectlWrote));
    // Read before the run, because the command rewrites the file in place.
    const kubeconfig::Config before = ReadConfig(file);
    testing::RunResult run = KelvKube({"kubeconfig", c.command, c.context}, home.Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "\nRemoving context " + c.context + " from KubeConfig file " + file + "\n");
    EXPECT_EQ(run.err, "");
    const kubeconfig::Config after = ReadConfig(file);
    EXPECT_EQ(Names(after.Contexts), c.contexts);
    EXPECT_EQ(Names(after.Clusters), c.clusters);
    EXPECT_EQ(Names(after.Users), c.users);
    // Holds in all three cases, also after b itself is removed: the file then names a current
    // context that it no longer has.
    EXPECT_EQ(after.CurrentContext, "b");
    // What stays is unchanged, the exec user and the certificate path included.
    for (const auto& user : after.Users) EXPECT_EQ(user, *before.getUser(user.Name).entry);
    // The loop goes over what is left, since a removed entry has nothing to be compared with.
    for (const auto& cluster : after.Clusters) {
      EXPECT_EQ(cluster, *before.getCluster(cluster.Name).entry);
    }
    EXPECT_EQ(after.Extra, before.Extra);
    // A mode of -1 stands for a file that is not there: the lock is gone once the command has
    // ended.
    EXPECT_EQ(testing::FileMode(file + ".lock"), -1);
  }
}

// A file is written in every successful case: the normal form of a file that kept its
// contexts, the empty document for a file that did not exist.
TEST(KubeConfigRemove, RewritesOrCreatesTheFile) {
  struct Case {
    const char* name;
    // Without a value the file is not created at all, which is a different case from an empty
    // text.
    std::optional<std::string> text;
    std::string written;
  };
  // No case has a context x, so each run writes the file without removing anything. In the first
  // one current-context keeps its x although contexts is null.
  const Case cases[] = {
      {"keys sorted, members kept",
       "users:\n- user: {token: t}\n  name: u\nkind: Config\ncurrent-context: x\n"
       "preferences: {colors: true}\n",
       "apiVersion: \"\"\nclusters: null\ncontexts: null\ncurrent-context: x\nkind: Config\n"
       "preferences:\n  colors: true\nusers:\n- name: u\n  user:\n    token: t\n"},
      {"no file, its directory there", std::nullopt, kEmptyDocument},
      {"an empty file", "", kEmptyDocument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    const std::string file = home.File(".kube/config");
    // Writing a neighbour creates the .kube directory. The command does not create directories, so
    // without this the case with no file would end in a write error.
    ASSERT_TRUE(testing::WriteFile(home.File(".kube/other"), ""));
    if (c.text) {
      ASSERT_TRUE(testing::WriteFile(file, *c.text));
    }
    testing::RunResult run = KelvKube({"kubeconfig", "remove", "x"}, home.Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "\nRemoving context x from KubeConfig file " + file + "\n");
    EXPECT_EQ(testing::ReadFileText(file), c.written);
    // A new file is private; an old one keeps its mode.
    EXPECT_EQ(testing::FileMode(file), c.text ? 0644 : 0600);
  }
}

// Covers a file that cannot be parsed, a path whose directory is missing, and a missing argument.
TEST(KubeConfigRemove, FailsWithoutTouchingTheFile) {
  testing::TempDir home;
  const std::string file = home.File("k.yaml");
  ASSERT_TRUE(testing::WriteFile(file, kNotYAML));
  testing::RunResult run = KelvKube({"kubeconfig", "rm", "a", "--file", file}, home.Path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "\nRemoving context a from KubeConfig file " + file +
                         "\n\nFailed to read file " + file +
                         ": yaml: line 2, column 1: did not find expected node content\n");
  EXPECT_EQ(testing::ReadFileText(file), kNotYAML);

  const std::string missing = home.File("no/such/dir/config");
  run = KelvKube({"kubeconfig", "rm", "a", "--file", missing}, home.Path());
  EXPECT_EQ(run.status, 1);
  // A missing file reads as an empty document and the lock does not fail here either, so the
  // missing directory first shows when the file is written.
  EXPECT_EQ(run.out, "\nRemoving context a from KubeConfig file " + missing +
                         "\nError - failed to write KubeConfig file " + missing + ": open " +
                         missing + ": No such file or directory\n");
  // Not even the topmost missing directory was made.
  EXPECT_EQ(testing::FileMode(home.File("no")), -1);

  run = KelvKube({"kubeconfig", "rm"}, home.Path());
  EXPECT_EQ(run.status, 1);
  // The argument count is checked before the command runs, hence no "Removing context" line.
  EXPECT_EQ(run.out, "accepts 1 arg(s), received 0\n");
}

TEST(KubeConfigRemove, LogsItsStepsAtVerbosityOneAndTwo) {
  testing::TempDir home;
  const std::string file = home.File("k.yaml");
  ASSERT_TRUE(testing::WriteFile(file, kTwoContextsAsKubectlWrote));
  testing::RunResult run = KelvKube({"kubeconfig", "rm", "a", "-f", file, "--v=2"}, home.Path());
  EXPECT_EQ(run.status, 0);
  for (const std::string& line :
       std::vector<std::string>{"Loading KubeConfig from " + file + "\n", "Removed context a\n",
                                "Removed user u1\n", "Writing KubeConfig to " + file + "\n"}) {
    // Each line is searched for on its own, so the order of the lines is not checked.
    EXPECT_NE(run.log.find(line), std::string::npos) << line << run.log;
  }
  // b still names c1, so removing a takes only u1 with it.
  EXPECT_EQ(run.log.find("Removed cluster"), std::string::npos) << run.log;
}

}  // namespace
}  // namespace kelv::cmd
