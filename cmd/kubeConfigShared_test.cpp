// The update that environment creation runs (updateKubeConfig), against the fake platform.
#include "cmd/kubeConfigShared.h"

#include "cmd/kubeConfig_testutil.h"
#include "pkg/client/client.h"
#include "tests/harness/env.h"
#include "tests/harness/files.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kelv::cmd {
namespace {

using namespace kubetest;

// Runs updateKubeConfig inside the test process against a fake platform that serves one prepared
// answer, and checks the returned error, the exact output and the file. The helper update sets the
// environment, starts the platform, makes the call and hands back the error with the printed text.
// The tests then cover a merge into a file with contexts a and b, answers that bring no usable
// document, and files that cannot be read or written.
const char kKubeConfigPath[] = "/environments/api/kubeconfig";
// None of its names occurs among the contexts a and b of the file it is merged into, so the merge
// adds c1-dev and replaces neither.
const char kDevContext[] =
    "current-context: c1-dev\n"
    "clusters:\n- name: c1-dev\n  cluster: {server: 'https://dev.example'}\n"
    "contexts:\n- name: c1-dev\n  context: {cluster: c1-dev, user: dev}\n"
    "users:\n- name: dev\n  user: {token: dev-token}\n";

struct Updated {
  Err err;
  std::string out;
};

// updateKubeConfig(file) against a platform that answers `answer`, with HOME `home` and no
// KUBECONFIG.
Updated update(const fake::Response& answer, const std::string& file, const std::string& home) {
  // The call runs in this process and reads these variables itself. A KUBECONFIG from the outside
  // would otherwise win over the temporary HOME.
  testing::ScopedEnv env({{"HOME", home}, {"KUBECONFIG", std::nullopt}});
  fake::Platform platform;
  platform.Route("GET", kKubeConfigPath, answer);
  std::unique_ptr<client::Client> api = client::NewClient(platform.URL(), "T", false);
  std::ostringstream out;
  Err err = updateKubeConfig(out, file, *api);
  // Closes the client's connections while the platform still exists.
  client::CloseConnections();
  // One request per update, also on failure: trying again is left to the caller.
  EXPECT_EQ(platform.Hits("GET", kKubeConfigPath), 1u);
  return {err, out.str()};
}

TEST(UpdateKubeConfig, MergesAndAlwaysTakesTheFetchedCurrentContext) {
  struct Case {
    const char* name;
    std::string fetched;
    std::string current;
    std::vector<std::string> contexts;
  };
  // The file's current context is b before each run. The second answer has no current-context, so
  // the file ends up with an empty one although its old contexts are kept.
  const Case cases[] = {
      {"a new environment", kDevContext, "c1-dev", {"a", "b", "c1-dev"}},
      // Unlike `kubeconfig update`, an empty fetched current context clears the file's.
      {"no current context sent",
       "contexts:\n- name: n\n  context: {cluster: c, user: u}\n",
       "",
       {"a", "b", "n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    const std::string file = home.File(".kube/config");
    ASSERT_TRUE(testing::WriteFile(file, kTwoContextsAsKubectlWrote));
    const kubeconfig::Config before = ReadConfig(file);
    // With an empty file name the default path under HOME is used, which is why the file was
    // written to .kube/config.
    Updated updated = update({200, AnswerWith(c.fetched)}, "", home.Path());
    EXPECT_EQ(updated.err, nullptr);
    // The output ends without a line break. With an empty context the first line ends right after
    // "set to ".
    EXPECT_EQ(updated.out, "\nCurrent KubeConfig context is set to " + c.current +
                               "\nUpdated KubeConfig file " + file);
    const kubeconfig::Config after = ReadConfig(file);
    EXPECT_EQ(after.CurrentContext, c.current);
    EXPECT_EQ(Names(after.Contexts), c.contexts);
    // The local exec user as it was.
    EXPECT_EQ(*after.getUser("u2").entry, *before.getUser("u2").entry);
  }
}

// While the platform has no credentials the error holds "404", so that the caller tries
// again; nothing is printed and the file is not touched.
TEST(UpdateKubeConfig, TellsCredentialsNotReadyYetFromOtherFailures) {
  struct Case {
    const char* name;
    fake::Response answer;
    std::string error;
    std::string out;
  };
  // The first two errors hold "404" although only the second is an HTTP 404: an answer of {} gets
  // its error from the missing yaml member. The last document, a: [ and a line break, is the 5
  // bytes of the message, and its error has no quotes to cut.
  const Case cases[] = {
      {"no document", {200, "{}"}, "404: not found", ""},
      {"not found", {404, "later"}, "ErrorHTTP: 404 Not Found: later", ""},
      {"server error", {500, "boom"}, "ErrorHTTP: 500 Internal Server Error: boom", ""},
      {"not YAML",
       {200, AnswerWith("a: [\n")},
       "yaml: line 2, column 1: did not find expected node content",
       "Failed to parse YAML: 5 bytes\nyaml: line 2, column 1: did not find expected node "
       "content\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    const std::string file = home.File("k.yaml");
    ASSERT_TRUE(testing::WriteFile(file, kTwoContextsAsKubectlWrote));
    Updated updated = update(c.answer, file, home.Path());
    ASSERT_NE(updated.err, nullptr);
    EXPECT_EQ(updated.err->Text(), c.error);
    EXPECT_EQ(updated.out, c.out);
    // The fetch fails before the file is locked or read.
    EXPECT_EQ(testing::ReadFileText(file), kTwoContextsAsKubectlWrote);
  }
}

TEST(UpdateKubeConfig, ReportsTheFileItCannotReadOrWrite) {
  testing::TempDir home;
  const std::string file = home.File("k.yaml");
  ASSERT_TRUE(testing::WriteFile(file, kNotYAML));
  Updated updated = update({200, AnswerWith(kDevContext)}, file, home.Path());
  ASSERT_NE(updated.err, nullptr);
  // The fetch succeeded, but nothing of it is reported, because reading the file comes before the
  // merge and its message.
  EXPECT_EQ(updated.out,
            "\nFailed to read Kubeconfig file " + file + ": " + updated.err->Text() + "\n");
  EXPECT_EQ(testing::ReadFileText(file), kNotYAML);

  const std::string missing = home.File("no/such/config");
  updated = update({200, AnswerWith(kDevContext)}, missing, home.Path());
  ASSERT_NE(updated.err, nullptr);
  // A missing file reads as empty, so the merge goes through and the context line is already out
  // when the write fails on the missing directory.
  EXPECT_EQ(updated.out, "\nCurrent KubeConfig context is set to c1-dev\nFailed to write file " +
                             missing + ": open " + missing + ": No such file or directory");
}

}  // namespace
}  // namespace kelv::cmd
