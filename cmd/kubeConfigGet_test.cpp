// kelv kubeconfig get: the table of contexts, which file is read, and read failures.
#include "cmd/kubeConfig_testutil.h"
#include "tests/harness/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using namespace kubetest;

// The output starts with an empty line, and each column is as wide as its widest cell plus four
// spaces. Current takes 7 + 4 = 11 characters, which is why a row without the mark begins with 11
// spaces; Name takes 4 + 4 = 8, so "a" is followed by 7.
const std::string kTitles =
    "\nCurrent    Name    Cluster    User    Namespace    \n"
    "-------    ----    -------    ----    ---------    \n";

TEST(KubeConfigGet, ListsTheContextsAndMarksTheCurrentOne) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file at all
    std::string out;
  };
  const Case cases[] = {
      {"no file: the empty table", std::nullopt, kTitles},
      {"an empty file", "", kTitles},
      {"b is current", kTwoContextsAsKubectlWrote,
       kTitles + "           a       c1         u1      ns-a         \n"
                 "*          b       c1         u2                   \n"},
      {"a current context that names no context marks no row",
       "current-context: x\ncontexts:\n- name: a\n  context: {cluster: c, user: u}\n"
       "- name: x2\n  context: {cluster: c, user: u}\n",
       "\nCurrent    Name    Cluster    User    Namespace    \n"
       "-------    ----    -------    ----    ---------    \n"
       "           a       c          u                    \n"
       "           x2      c          u                    \n"},
      {"names compared exactly: A is not a",
       "current-context: A\ncontexts:\n- name: a\n  context: {cluster: c, user: u}\n",
       kTitles + "           a       c          u                    \n"},
      {"wide cells widen their columns",
       "current-context: a-long-context\ncontexts:\n- name: a-long-context\n"
       "  context: {cluster: cluster-one, user: someone, namespace: n}\n",
       "\nCurrent    Name              Cluster        User       Namespace    \n"
       "-------    ----              -------        ----       ---------    \n"
       "*          a-long-context    cluster-one    someone    n            \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    const std::string file = home.File(".kube/config");
    if (c.file) {
      ASSERT_TRUE(testing::WriteFile(file, *c.file));
    }
    testing::RunResult run = KelvKube({"kubeconfig", "get"}, home.Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    // Reading never writes, and never creates a file or a lock.
    EXPECT_EQ(testing::FileMode(file) == -1, !c.file.has_value());
    if (c.file) {
      EXPECT_EQ(testing::ReadFileText(file), *c.file);
    }
    EXPECT_EQ(testing::FileMode(file + ".lock"), -1);
  }
}

// --file first, then the first path of KUBECONFIG, then $HOME/.kube/config; without HOME,
// kubeConfig.yaml in the current directory after a line on the missing HOME.
TEST(KubeConfigGet, ReadsTheFileChosenByOptionEnvironmentOrHome) {
  // Names as wide as the Name title, so that the titles read the same for all.
  auto withContext = [](const std::string& name) {
    return "contexts:\n- name: " + name + "\n  context: {cluster: c, user: u}\n";
  };
  testing::TempDir dir;
  ASSERT_TRUE(testing::WriteFile(dir.File("one.yaml"), withContext("opt1")));
  ASSERT_TRUE(testing::WriteFile(dir.File("two.yaml"), withContext("env2")));
  ASSERT_TRUE(testing::WriteFile(dir.File("home/.kube/config"), withContext("home")));
  ASSERT_TRUE(testing::WriteFile(dir.File("kubeConfig.yaml"), withContext("cwd4")));
  // Lets ./one.yaml and the fallback kubeConfig.yaml be found by their relative paths.
  testing::ScopedChdir inDir(dir.Path());
  // The leading colon makes the first element empty. Getting env2 from two.yaml shows that the
  // empty element is skipped and that one.yaml, further back, is not used.
  const std::string list = ":" + dir.File("two.yaml") + ":" + dir.File("one.yaml");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Env env;
    std::string before;  // what the output holds before the table
    std::string context;
  };
  const Case cases[] = {
      {"--file wins over KUBECONFIG",
       {"--file", dir.File("one.yaml")},
       {{"KUBECONFIG", list}},
       "",
       "opt1"},
      {"-f, relative to the current directory", {"-f", "./one.yaml"}, {}, "", "opt1"},
      {"the first path KUBECONFIG names", {}, {{"KUBECONFIG", list}}, "", "env2"},
      {"an empty KUBECONFIG counts as unset", {}, {{"KUBECONFIG", ""}}, "", "home"},
      {"KUBECONFIG that names no path", {}, {{"KUBECONFIG", "::"}}, "", "home"},
      {"HOME with a trailing slash", {}, {{"HOME", dir.File("home/")}}, "", "home"},
      {"no HOME", {}, {{"HOME", std::nullopt}}, "$HOME is not defined\n", "cwd4"},
      {"an empty HOME", {}, {{"HOME", ""}}, "$HOME is not defined\n", "cwd4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Env env = c.env;
    // emplace does not overwrite, so a case that sets HOME itself keeps its value, be it a path,
    // an empty string or nullopt for unset. The other cases get the directory whose file holds the
    // context "home".
    env.emplace("HOME", dir.File("home"));
    std::vector<std::string> args{"kubeconfig", "get"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // HOME is passed in env here, so that single cases can change or unset it; the home argument
    // stays empty.
    testing::RunResult run = KelvKube(args, "", env);
    EXPECT_EQ(run.status, 0);
    // The 11 spaces are the empty Current cell, as none of these files names a current context.
    // Four spaces after the name fit because each name has exactly four letters, the width of the
    // title.
    EXPECT_EQ(run.out, c.before + kTitles + "           " + c.context +
                           "    c          u                    \n");
  }
}

// The three texts fail at different depths: as YAML, as a document of the wrong shape, and in one
// value, where the error gives the path to it, clusters[0] being the first cluster.
TEST(KubeConfigGet, ReportsAFileItCannotRead) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"not YAML", kNotYAML, "yaml: line 2, column 1: did not find expected node content"},
      {"a list for the document", "- a\n", "kubeconfig: expected a mapping, found a list"},
      {"bad base64", "clusters:\n- name: c\n  cluster:\n    certificate-authority-data: abc\n",
       "kubeconfig: clusters[0].cluster.certificate-authority-data: illegal base64 data at "
       "input byte 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    const std::string file = home.File("k.yaml");
    ASSERT_TRUE(testing::WriteFile(file, c.text));
    testing::RunResult run = KelvKube({"kubeconfig", "get", "-f", file}, home.Path());
    EXPECT_EQ(run.status, 1);
    // The handler returns as soon as loading fails, so the output is the message alone, with no
    // table titles after it.
    EXPECT_EQ(run.out, "\nFailed to read Kubeconfig file " + file + ": " + c.error + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(testing::ReadFileText(file), c.text);
  }
}

TEST(KubeConfigGet, LogsTheFileAtVerbosityOne) {
  testing::TempDir home;
  testing::RunResult run = KelvKube({"kubeconfig", "get", "-v", "1"}, home.Path());
  EXPECT_EQ(run.status, 0);
  // The line is logged although no file was created in this home, so it reports the chosen path
  // and not a successful read. The log is searched, not compared whole, which leaves room for
  // other lines; on failure it is printed in full.
  EXPECT_NE(run.log.find("Loading KubeConfig from " + home.File(".kube/config") + "\n"),
            std::string::npos)
      << run.log;
}

}  // namespace
}  // namespace kelv::cmd
