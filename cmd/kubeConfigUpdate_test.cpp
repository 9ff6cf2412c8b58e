// kelv kubeconfig update against the fake platform: the merge into the file, --remove, and
// the file left as it was on every failure.
#include "cmd/kubeConfig_testutil.h"
#include "tests/harness/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using namespace kubetest;

// The platform's document: c1 again with a new server and skipped verification, a new
// cluster, context and user for c1-dev, and certificate data for the local user u1. The
// certificate path, the exec user and the preferences are not the model's: none of them
// may reach the file.
const char kFetched[] =
    "apiVersion: v1\n"
    "kind: Config\n"
    "current-context: c1-dev\n"
    "clusters:\n"
    "- name: c1\n"
    "  cluster:\n"
    "    server: https://new.example:6443\n"
    "    insecure-skip-tls-verify: true\n"
    "    certificate-authority: /etc/platform.crt\n"
    "- name: c1-dev\n"
    "  cluster:\n"
    "    server: https://dev.example\n"
    "    certificate-authority-data: Q0E=\n"
    "contexts:\n"
    "- name: c1-dev\n"
    "  context:\n"
    "    cluster: c1-dev\n"
    "    user: dev\n"
    "users:\n"
    "- name: dev\n"
    "  user:\n"
    "    token: dev-token\n"
    "    exec:\n"
    "      command: /bin/platform-helper\n"
    "      apiVersion: client.authentication.k8s.io/v1\n"
    "- name: u1\n"
    "  user:\n"
    "    client-certificate-data: Q0VSVA==\n"
    "    client-key-data: S0VZ\n"
    "preferences:\n"
    "  colors: true\n";

// kTwoContextsAsKubectlWrote after the merge of kFetched.
kubeconfig::Config mergedTwoContexts(kubeconfig::Config config) {
  // A reference into config.Clusters, so its last use must come before the push_back below, which
  // may move the entries.
  kubeconfig::Cluster& c1 = config.getCluster("c1").entry->Details;
  // Only the two fields that the platform sends and the model knows change. The local certificate
  // path of c1 stays in the entry as it was read.
  c1.Server = "https://new.example:6443";
  c1.InsecureSkipTLSVerify = true;
  kubeconfig::ClusterWithName dev;
  dev.Name = "c1-dev";
  dev.Details.Server = "https://dev.example";
  // The model holds certificate and key data decoded, while kFetched carries them as base64, so
  // plain text is expected here and for u1 below.
  dev.Details.CertificateAuthorityData = "CA";
  // New entries go to the end, giving c1, c2, c1-dev; the comparison with the file depends on this
  // order.
  config.Clusters.push_back(dev);
  kubeconfig::ContextWithName context;
  context.Name = "c1-dev";
  context.Details.Cluster = "c1-dev";
  context.Details.User = "dev";
  config.Contexts.push_back(context);
  // u1 exists on both sides: it keeps its local token t1 and gains the certificate and key, which
  // shows that a user is merged by field and not replaced.
  kubeconfig::User& u1 = config.getUser("u1").entry->Details;
  u1.ClientCertificateData = "CERT";
  u1.ClientKeyData = "KEY";
  kubeconfig::UserWithName user;
  user.Name = "dev";
  // The token is all that is expected of this user, although kFetched also gives it an exec
  // section.
  user.Details.Token = "dev-token";
  config.Users.push_back(user);
  // The fetched current context is not empty, so it replaces the local b.
  config.CurrentContext = "c1-dev";
  return config;
}

TEST(KubeConfigUpdate, MergesThePlatformsDocumentIntoTheFile) {
  testing::TempDir home;
  const std::string file = home.File(".kube/config");
  ASSERT_TRUE(testing::WriteFile(file, kTwoContextsAsKubectlWrote));
  const kubeconfig::Config expected = mergedTwoContexts(ReadConfig(file));
  fake::Platform platform;
  platform.Route("GET", kKubeConfigPath, {200, AnswerWith(kFetched)});
  testing::RunResult run = KelvKubeAt(platform, {"kubeconfig", "update"}, home.Path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Updated KubeConfig file " + file + "\n");
  EXPECT_EQ(run.err, "");
  // Local entries first and merged field by field, the new ones appended; the local exec
  // user, certificate path and preferences kept; nothing of the platform's beyond the model.
  EXPECT_EQ(ReadConfig(file), expected);
  const std::string text = testing::ReadFileText(file);
  for (const char* foreign : {"/etc/platform.crt", "/bin/platform-helper", "colors"}) {
    EXPECT_EQ(text.find(foreign), std::string::npos) << foreign;
  }
  ASSERT_EQ(platform.Requests().size(), 1u);
  EXPECT_EQ(platform.Requests()[0].method, "GET");
  EXPECT_EQ(platform.Requests()[0].target, kKubeConfigPath);
  EXPECT_EQ(platform.Requests()[0].body, "");
  EXPECT_EQ(platform.Requests()[0].Header("Authorization"), "KELVORA-API T");
  EXPECT_EQ(testing::FileMode(file + ".lock"), -1);
}

TEST(KubeConfigUpdate, KeepsTheLocalCurrentContextWhenTheFetchedOneIsEmpty) {
  testing::TempDir home;
  const std::string file = home.File("k.yaml");
  ASSERT_TRUE(testing::WriteFile(file, kTwoContextsAsKubectlWrote));
  fake::Platform platform;
  platform.Route("GET", kKubeConfigPath,
                 {200, AnswerWith("contexts:\n- name: n\n  context: {cluster: c, user: u}\n")});
  testing::RunResult run = KelvKubeAt(platform, {"kubeconfig", "update", "-f", file}, home.Path());
  EXPECT_EQ(run.status, 0);
  const kubeconfig::Config after = ReadConfig(file);
  EXPECT_EQ(after.CurrentContext, "b");
  EXPECT_EQ(Names(after.Contexts), (std::vector<std::string>{"a", "b", "n"}));
}

// --remove takes a context out after the merge, in the same write; --file keeps its meaning.
TEST(KubeConfigUpdate, RemovesTheContextNamedByRemoveAfterTheMerge) {
  struct Case {
    const char* name;
    std::string context;
    std::vector<std::string> contexts, clusters, users;
  };
  const Case cases[] = {
      // The last entry of a list takes the place of the one removed.
      {"a local context", "a", {"c1-dev", "b"}, {"c1", "c2", "c1-dev"}, {"dev", "u2"}},
      {"a context the platform just sent", "c1-dev", {"a", "b"}, {"c1", "c2"}, {"u1", "u2"}},
      {"a context nobody has",
       "nosuch",
       {"a", "b", "c1-dev"},
       {"c1", "c2", "c1-dev"},
       {"u1", "u2", "dev"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    ASSERT_TRUE(testing::WriteFile(dir.File("k.yaml"), kTwoContextsAsKubectlWrote));
    testing::ScopedChdir inDir(dir.Path());
    fake::Platform platform;
    platform.Route("GET", kKubeConfigPath, {200, AnswerWith(kFetched)});
    testing::RunResult run =
        KelvKubeAt(platform, {"kubeconfig", "update", "--remove", c.context, "--file", "./k.yaml"},
                   dir.Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "\nRemoving context " + c.context +
                           " from KubeConfig file ./k.yaml\nUpdated KubeConfig file ./k.yaml\n");
    const kubeconfig::Config after = ReadConfig(dir.File("k.yaml"));
    EXPECT_EQ(Names(after.Contexts), c.contexts);
    EXPECT_EQ(Names(after.Clusters), c.clusters);
    EXPECT_EQ(Names(after.Users), c.users);
    EXPECT_EQ(after.CurrentContext, "c1-dev");
  }
}

// A failure before the write leaves the file byte for byte as it was.
TEST(KubeConfigUpdate, FailsWithoutTouchingTheFile) {
  const std::string fetchFailed = "\nFailed to fetch Kubeconfig file: ";
  struct Case {
    const char* name;
    fake::Response answer;
    std::string out;
  };
  const std::string numberYAML = "the member yaml holds a JSON number, not a text";
  const std::string arrayBody = "the answer is a JSON array, not an object";
  const Case cases[] = {
      {"no document yet", {200, "{}"}, fetchFailed + "404: not found\n"},
      {"a null document", {200, R"({"yaml":null,"other":1})"}, fetchFailed + "404: not found\n"},
      {"not found", {404, "nope"}, fetchFailed + "ErrorHTTP: 404 Not Found: nope\n"},
      {"server error", {500, "boom"}, fetchFailed + "ErrorHTTP: 500 Internal Server Error: boom\n"},
      {"a list, not an object", {200, "[]"}, arrayBody + "\n" + fetchFailed + arrayBody + "\n"},
      {"yaml not a text",
       {200, R"({"yaml":5})"},
       "Failed to parse YAML: 1 bytes\n" + numberYAML + "\n" + fetchFailed + numberYAML + "\n"},
      {"yaml not YAML",
       {200, AnswerWith(kNotYAML)},
       "Failed to parse YAML: 12 bytes\nyaml: line 2, column 1: did not find expected node "
       "content\n" +
           fetchFailed + "yaml: line 2, column 1: did not find expected node content\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    const std::string file = home.File(".kube/config");
    ASSERT_TRUE(testing::WriteFile(file, kTwoContextsAsKubectlWrote));
    fake::Platform platform;
    platform.Route("GET", kKubeConfigPath, c.answer);
    testing::RunResult run = KelvKubeAt(platform, {"kubeconfig", "update"}, home.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(testing::ReadFileText(file), kTwoContextsAsKubectlWrote);
    EXPECT_EQ(platform.Hits("GET", kKubeConfigPath), 1u);
    EXPECT_EQ(testing::FileMode(file + ".lock"), -1);
  }
}

// A document the platform sends holds credentials: when it cannot be read, neither the
// output, nor the log, nor the error shows any of it.
TEST(KubeConfigUpdate, NeverPrintsAFetchedDocumentItCannotRead) {
  // Each document carries the marker token and breaks in its own way: an unclosed list, a mapping
  // in place of a text, a quoted and a plain text in place of a boolean, a text tagged as an
  // integer, data that is not base64, and a missing comma. The parser words and quotes its errors
  // differently for these, and withoutQuotedText has to cover them all.
  const char* const documents[] = {
      "users:\n- name: u\n  user:\n    token: s3cret-token\n  broken: [\n",
      "users:\n- name: u\n  user:\n    token: s3cret-token\n    password: {a: s3cret-token}\n",
      "clusters:\n- name: c\n  cluster:\n    insecure-skip-tls-verify: \"s3cret-token\"\n",
      "clusters:\n- name: c\n  cluster:\n    insecure-skip-tls-verify: s3cret-token\n",
      "users:\n- name: u\n  user:\n    token: !!int s3cret-token\n",
      "clusters:\n- name: c\n  cluster:\n    certificate-authority-data: s3cret-token\n",
      "{\"users\": [{\"name\": \"s3cret-token\" \"user\": {}}]}\n",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    testing::TempDir home;
    fake::Platform platform;
    platform.Route("GET", kKubeConfigPath, {200, AnswerWith(document)});
    // A verbosity of 9 brings out log lines far beyond level 1, so that the check of the log
    // covers more than the command's own steps.
    testing::RunResult run = KelvKubeAt(platform, {"kubeconfig", "update", "--v=9"}, home.Path());
    EXPECT_EQ(run.status, 1);
    // The size is that of the YAML text itself, not of the JSON answer around it, where line
    // breaks and quotes are escaped.
    const std::string opening =
        "Failed to parse YAML: " + std::to_string(std::string(document).size()) + " bytes\n";
    // Only the opening is compared, because the parser's message after it differs from document to
    // document.
    EXPECT_EQ(run.out.substr(0, opening.size()), opening) << run.out;
    EXPECT_NE(run.out.find("\nFailed to fetch Kubeconfig file: "), std::string::npos);
    // Looks for the beginning of the marker only, so a token that was cut short in a message would
    // be found too.
    EXPECT_EQ(run.out.find("s3cret"), std::string::npos) << run.out;
    EXPECT_EQ(run.log.find("s3cret"), std::string::npos) << run.log;
    // No kubeconfig existed before the run. The first read accepts that as an empty document, and
    // the failed fetch must not create the file.
    EXPECT_EQ(testing::FileMode(home.File(".kube/config")), -1);
  }
}

// The three runs share one platform, so its hit count adds up over the test: 0 after the first two
// runs, 1 after the third.
TEST(KubeConfigUpdate, FailsBeforeOrAfterTheRequest) {
  const std::string missingCredentials =
      "Error - missing credentials. Use \"kelv login -h\" for sign in options.";
  testing::TempDir home;
  fake::Platform platform;
  platform.Route("GET", kKubeConfigPath, {200, AnswerWith(kFetched)});

  // No credentials: nothing is asked.
  testing::RunResult run = KelvKube({"kubeconfig", "update"}, home.Path());
  EXPECT_EQ(run.status, 1);
  // The text comes twice, first from newPlatformClient and then behind the command's prefix. Of
  // the two line breaks, one ends the first message and the other opens the second.
  EXPECT_EQ(run.out, missingCredentials +
                         "\n\nFailed to fetch Kubeconfig file: " + missingCredentials + "\n");

  // A local file that cannot be read fails before the request.
  const std::string file = home.File("k.yaml");
  ASSERT_TRUE(testing::WriteFile(file, kNotYAML));
  run = KelvKubeAt(platform, {"kubeconfig", "update", "-f", file}, home.Path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "\nFailed to read Kubeconfig file " + file +
                         ": yaml: line 2, column 1: did not find expected node content\n");
  EXPECT_EQ(testing::ReadFileText(file), kNotYAML);
  // The read before the request already fails on kNotYAML, so the platform is not asked, although
  // this run has an address and a token.
  EXPECT_EQ(platform.Hits("GET", kKubeConfigPath), 0u);

  // A file that cannot be written fails after it.
  const std::string missing = home.File("no/such/config");
  // The missing file passes both reads as an empty document, so the run gets as far as the write.
  run = KelvKubeAt(platform, {"kubeconfig", "update", "-f", missing}, home.Path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "\nFailed to write file " + missing + ": open " + missing +
                         ": No such file or directory");
  // Neither the lock nor the write creates the missing parent directories.
  EXPECT_EQ(testing::FileMode(home.File("no")), -1);
  EXPECT_EQ(platform.Hits("GET", kKubeConfigPath), 1u);
}

TEST(KubeConfigUpdate, LogsItsStepsAtVerbosityOne) {
  testing::TempDir home;
  const std::string file = home.File(".kube/config");
  fake::Platform platform;
  // A null member takes the branch of documentOf that logs the whole answer; the extra member
  // shows that the others are logged along with it.
  platform.Route("GET", kKubeConfigPath, {200, R"({"yaml":null,"status":"pending"})"});
  testing::RunResult run = KelvKubeAt(platform, {"kubeconfig", "update", "--v=1"}, home.Path());
  EXPECT_EQ(run.status, 1);
  // The second line ends in a space because no --environment is given and flagEnvironment is
  // empty. The third shows the form json::Text gives an answer: status comes before yaml, and null
  // is written as <nil>.
  for (const std::string& line : std::vector<std::string>{
           "Loading KubeConfig from " + file + "\n", std::string("Fetching KubeConfig for \n"),
           std::string("Failed to retrieve KubeConfig data: map[status:pending yaml:<nil>]\n")}) {
    // Each line is searched for on its own, so the logger's prefixes and other lines do not
    // matter, and the order is not checked.
    EXPECT_NE(run.log.find(line), std::string::npos) << line << run.log;
  }
}

}  // namespace
}  // namespace kelv::cmd
