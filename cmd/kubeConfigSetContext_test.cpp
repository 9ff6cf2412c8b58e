// kelv kubeconfig set: the current context changed in the file, or the file left as it was.
#include "cmd/kubeConfig_testutil.h"
#include "tests/harness/files.h"

#include <gtest/gtest.h>

#include <string>

namespace kelv::cmd {
namespace {

using namespace kubetest;

// Runs the set command on kubeconfig files in temporary directories, and checks that a success
// changes the current context alone and that a failure leaves the file's bytes as they were.
// Success is judged on the parsed document, because the command may lay the text out anew, while
// failure is judged on the raw text. The remaining tests cover the log lines and the file chosen
// when HOME is unset. Each table case has its own directory, so no case sees a file left by
// another.
TEST(KubeConfigSet, ChangesOnlyTheCurrentContext) {
  struct Case {
    const char* name;
    std::string text;
    std::string context;
  };
  // Choosing b again is a success with the same message, not a special case. The last text has no
  // current-context key, so there the command has to add the member rather than replace it.
  const Case cases[] = {
      {"another context", kTwoContextsAsKubectlWrote, "a"},
      {"the current one again", kTwoContextsAsKubectlWrote, "b"},
      {"a file of kubectl's without a current context",
       "apiVersion: v1\nclusters: null\ncontexts:\n- context:\n    cluster: c\n    user: u\n"
       "  name: x\nkind: Config\nusers: null\n",
       "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    const std::string file = home.File(".kube/config");
    ASSERT_TRUE(testing::WriteFile(file, c.text));
    // The expected document is the one read before the run with a single member changed. Comparing
    // whole documents then catches a change to any other member.
    kubeconfig::Config expected = ReadConfig(file);
    expected.CurrentContext = c.context;
    testing::RunResult run = KelvKube({"kubeconfig", "set", c.context}, home.Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "Updated current context to " + c.context + " in KubeConfig file " + file + "\n");
    EXPECT_EQ(run.err, "");
    // Everything else as it was, the members the model lacks included.
    EXPECT_EQ(ReadConfig(file), expected);
    EXPECT_EQ(testing::FileMode(file + ".lock"), -1);
  }
}

// Every failure leaves the file byte for byte as it was.
TEST(KubeConfigSet, FailsWithoutTouchingTheFile) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::vector<std::string> args;
    std::string out;  // FILE stands for the file's path
    std::string err;
  };
  // A missing file counts as a document without contexts, so it gives "not found" rather than a
  // read error. A wrong number of names is refused before the file is looked at.
  const Case cases[] = {
      {"no such context", kTwoContextsAsKubectlWrote, {"nosuch"}, "Context nosuch not found\n", ""},
      {"names differ in letter case",
       kTwoContextsAsKubectlWrote,
       {"A"},
       "Context A not found\n",
       ""},
      {"no file: no context at all", std::nullopt, {"a"}, "Context a not found\n", ""},
      {"not YAML",
       kNotYAML,
       {"a"},
       "\nFailed to read Kubeconfig file FILE: yaml: line 2, column 1: did not find expected "
       "node content\n",
       ""},
      {"no name",
       kTwoContextsAsKubectlWrote,
       {},
       "accepts 1 arg(s), received 0\n",
       "Error: accepts 1 arg(s), received 0\nUsage:\n  kelv kubeconfig set <context> [flags]\n"},
      {"two names",
       kTwoContextsAsKubectlWrote,
       {"a", "b"},
       "accepts 1 arg(s), received 2\n",
       "Error: accepts 1 arg(s), received 2\nUsage:\n  kelv kubeconfig set <context> [flags]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    const std::string file = home.File("k.yaml");
    if (c.text) {
      ASSERT_TRUE(testing::WriteFile(file, *c.text));
    }
    std::vector<std::string> args{"kubeconfig", "set", "--file", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::RunResult run = KelvKube(args, home.Path());
    EXPECT_EQ(run.status, 1);
    std::string out = c.out;
    // The path is known only once the directory exists, so it is filled in here. One replacement
    // is enough, as no expected text holds FILE twice.
    if (size_t at = out.find("FILE"); at != std::string::npos) out.replace(at, 4, file);
    EXPECT_EQ(run.out, out);
    // Compares the beginning only, since more usage text may follow. Where the expected text is
    // empty this compares two empty strings.
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    // The file exists after the run exactly when the case created it: a failed set must not leave
    // a new file behind.
    EXPECT_EQ(testing::FileMode(file) == -1, !c.text.has_value());
    if (c.text) {
      EXPECT_EQ(testing::ReadFileText(file), *c.text);
    }
    EXPECT_EQ(testing::FileMode(file + ".lock"), -1);
  }
}

TEST(KubeConfigSet, LogsTheChangeAtVerbosityOne) {
  testing::TempDir home;
  const std::string file = home.File("k.yaml");
  ASSERT_TRUE(testing::WriteFile(file, kTwoContextsAsKubectlWrote));
  testing::RunResult run = KelvKube({"kubeconfig", "set", "a", "-f", file, "--v=1"}, home.Path());
  EXPECT_EQ(run.status, 0);
  // The second line names the old context as well, b in this file, so it can only be logged after
  // the file has been read.
  for (const std::string& line :
       std::vector<std::string>{"Loading KubeConfig from " + file + "\n",
                                "Changing current context from b to a in " + file + "\n"}) {
    EXPECT_NE(run.log.find(line), std::string::npos) << line << run.log;
  }
}

// With HOME unset the line on it comes first, then kubeConfig.yaml of the current directory
// is used.
TEST(KubeConfigSet, WorksInTheCurrentDirectoryWithoutHome) {
  testing::TempDir dir;
  ASSERT_TRUE(testing::WriteFile(dir.File("kubeConfig.yaml"), kTwoContextsAsKubectlWrote));
  testing::ScopedChdir inDir(dir.Path());
  // No value for HOME means unset, which is not the same as empty. The run then has to find the
  // file through the working directory, so the path in the message is relative.
  testing::RunResult run = KelvKube({"kubeconfig", "set", "a"}, "", {{"HOME", std::nullopt}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(
      run.out,
      "$HOME is not defined\nUpdated current context to a in KubeConfig file kubeConfig.yaml\n");
  // Read by its full path, to show that the file changed is the one in this directory.
  EXPECT_EQ(ReadConfig(dir.File("kubeConfig.yaml")).CurrentContext, "a");
}

}  // namespace
}  // namespace kelv::cmd
