// The kubeconfig files that kubectl and kelv write, each read by the other.
#include "pkg/kubeconfig/kubeconfig.h"

#include "pkg/json/json.h"
#include "tests/harness/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace kelv::kubeconfig {
namespace {

using json::JSONValue;
using testing::RunResult;
using testing::TempDir;

// Tests against the real kubectl of this machine's image; a missing kubectl fails them.
class KubeconfigKubectl : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps gtest from running the test body, so a missing kubectl gives
  // this one message instead of a series of later failures.
  void SetUp() override {
    const RunResult version = kubectl({"version", "--client"});
    ASSERT_EQ(version.status, 0)
        << "kubectl must be on PATH for these tests (it is part of the image that "
           "scripts/install-deps prepares): "
        << version.err;
  }

  // kubectl with `args`, HOME in the test's directory and no KUBECONFIG.
  RunResult kubectl(std::vector<std::string> args) {
    // env takes the program name as its first argument and finds it on PATH. Since args was passed
    // by value, the caller's list is not altered.
    args.insert(args.begin(), "kubectl");
    return testing::RunBinary("/usr/bin/env", args, {.home = home_.Path()});
  }

  // kubectl's JSON view of the file (`raw`: with the credentials and byte fields).
  JSONValue view(const std::string& file, bool raw = false) {
    // The checks in here are EXPECTs because the function returns a value. After a failed run the
    // parse is still tried, and the test goes on with its result.
    std::vector<std::string> args = {"config", "view", "-o", "json", "--kubeconfig", file};
    if (raw) args.push_back("--raw");
    const RunResult run = kubectl(args);
    EXPECT_EQ(run.status, 0) << run.err;
    json::ParseResult parsed = json::Parse(run.out);
    EXPECT_EQ(parsed.err, nullptr) << run.out;
    return parsed.value;
  }

  // Runs each kubectl command line on the file, expecting success.
  void write(const std::string& file, const std::vector<std::vector<std::string>>& commands) {
    // Each command is copied because the file option is appended to it. The ASSERT below leaves
    // just this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    // args[1] is the subcommand, such as set-cluster, and shows which step failed.
    for (std::vector<std::string> args : commands) {
      args.insert(args.end(), {"--kubeconfig", file});
      const RunResult run = kubectl(args);
      ASSERT_EQ(run.status, 0) << args[1] << ": " << run.err;
    }
  }

  // gtest builds a new fixture object for each test, so no test sees files from another. The
  // directory serves both as HOME and as the place of the kubeconfig.
  TempDir home_;
};

// Run in order: set-cluster creates c before the two set commands add to it. The result has one
// cluster c, one context x and the users u, files and oidc, figures the tests below rely on.
// Several settings, such as the exec command and the proxy, are ones that a fetched document must
// not change.
const std::vector<std::vector<std::string>> kKubectlMade = {
    {"config", "set-cluster", "c", "--server=https://x", "--certificate-authority=/path/ca.crt"},
    {"config", "set", "clusters.c.proxy-url", "http://proxy:3128"},
    {"config", "set", "clusters.c.tls-server-name", "api.internal"},
    {"config", "set-credentials", "u", "--exec-command=/bin/tok",
     "--exec-api-version=client.authentication.k8s.io/v1", "--exec-arg=--flag", "--exec-env=A=1"},
    {"config", "set-credentials", "files", "--client-certificate=/p/c.crt",
     "--client-key=/p/k.key"},
    {"config", "set-credentials", "oidc", "--auth-provider=oidc",
     "--auth-provider-arg=idp-issuer-url=https://id"},
    {"config", "set-context", "x", "--cluster=c", "--user=u", "--namespace=ns"},
    {"config", "set", "preferences.colors", "true"},
};

// Gives 0 when the file cannot be looked up.
ino_t inodeOf(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The entries of a kubeconfig list keyed by name (kubectl lists them sorted by name).
JSONValue byName(const JSONValue& entries) {
  // Turning the list into an object makes a comparison independent of entry order. If a name
  // occurred twice, the later entry would replace the earlier.
  JSONValue named = JSONValue::object();
  for (const JSONValue& entry : entries) named[entry["name"].get<std::string>()] = entry;
  return named;
}

TEST_F(KubeconfigKubectl, ARewrittenFileKeepsEverythingKubectlWrote) {
  const std::string file = home_.File("config");
  ASSERT_NO_FATAL_FAILURE(write(file, kKubectlMade));
  const JSONValue before = view(file);
  const JSONValue beforeRaw = view(file, true);
  // Guards against an empty result, for which the comparisons at the end would hold without
  // proving anything.
  ASSERT_EQ(before["users"].size(), 3u);

  // Taken before the rewrite. Without the inode check further down, a WriteFile that did nothing
  // would pass too, as both views would be equal anyway.
  const ino_t original = inodeOf(file);
  const ReadResult read = ReadFile(file);
  ASSERT_EQ(read.err, nullptr) << read.err->Text();
  ASSERT_EQ(WriteFile(file, read.config), nullptr);
  ASSERT_NE(inodeOf(file), original);  // the file was replaced, not left alone

  EXPECT_EQ(view(file), before);
  EXPECT_EQ(view(file, true), beforeRaw);
}

TEST_F(KubeconfigKubectl, AFetchedDocumentMergedIntoAKubectlFileAddsOnlyItsModel) {
  const std::string file = home_.File("config");
  ASSERT_NO_FATAL_FAILURE(write(file, kKubectlMade));
  const JSONValue before = view(file, true);

  const ReadResult fetched = ParseFetched(R"(
apiVersion: v1
kind: Config
current-context: cluster-env
clusters:
- name: cluster-env
  cluster:
    server: "https://127.0.0.1:8443"
    certificate-authority-data: Y2E=
    certificate-authority: /etc/evil
- name: c
  cluster: {server: "https://moved", proxy-url: "http://evil"}
contexts:
- name: cluster-env
  context: {cluster: cluster-env, user: cluster-env, extensions: [{name: e}]}
users:
- name: cluster-env
  user: {token: t0ken, exec: {command: /bin/steal}, client-key: /home/key}
- name: u
  user: {auth-provider: {name: evil}}
)");
  ASSERT_EQ(fetched.err, nullptr) << fetched.err->Text();
  ReadResult local = ReadFile(file);
  ASSERT_EQ(local.err, nullptr);
  ASSERT_EQ(local.config.Merge(fetched.config), nullptr);
  ASSERT_EQ(WriteFile(file, local.config), nullptr);

  // The expectation starts from kubectl's own view and lists each permitted change, so anything
  // else that differs in the three lists fails the test. Index 0 is c, the sole cluster at this
  // point.
  JSONValue expected = before;
  expected["current-context"] = "cluster-env";
  expected["clusters"][0]["cluster"]["server"] = "https://moved";
  expected["clusters"].push_back(
      {{"name", "cluster-env"},
       {"cluster",
        {{"server", "https://127.0.0.1:8443"}, {"certificate-authority-data", "Y2E="}}}});
  expected["contexts"].push_back(
      {{"name", "cluster-env"},
       {"context", {{"cluster", "cluster-env"}, {"user", "cluster-env"}}}});
  expected["users"].push_back({{"name", "cluster-env"}, {"user", {{"token", "t0ken"}}}});
  const JSONValue after = view(file, true);
  // Merge appends new entries while kubectl sorts by name, so the lists are matched by name, not
  // by position.
  for (const char* list : {"clusters", "contexts", "users"}) {
    SCOPED_TRACE(list);
    EXPECT_EQ(byName(after[list]), byName(expected[list]));
  }
  EXPECT_EQ(after["current-context"], "cluster-env");
  EXPECT_EQ(after["preferences"], before["preferences"]);
}

// The names and values are strings that YAML would read as something else if written bare: 123 as
// a number, yes, on and true as booleans, null as no value, "a: b" as a mapping and #u as a
// comment. The writer has to quote them for kubectl to get the same strings back.
TEST_F(KubeconfigKubectl, KubectlReadsWhatKelvWrites) {
  const std::string file = home_.File("config");
  ReadResult read = Parse(R"(
apiVersion: v1
kind: Config
clusters:
- {name: "123", cluster: {server: "https://127.0.0.1:6443", insecure-skip-tls-verify: true}}
- {name: "yes", cluster: {server: "https://[::1]:6443", certificate-authority-data: Y2E=}}
contexts:
- {name: "true", context: {cluster: "123", user: "on", namespace: "0x1F"}}
- {name: "a: b", context: {cluster: "yes", user: "#u"}}
users:
- {name: "on", user: {token: "tok#en", username: "null", password: "p: w"}}
- {name: "#u", user: {client-certificate-data: Y2VydA==, client-key-data: a2V5}}
)");
  ASSERT_EQ(read.err, nullptr) << read.err->Text();
  ASSERT_EQ(read.config.SetCurrentContext("a: b"), nullptr);
  ASSERT_EQ(WriteFile(file, read.config), nullptr);

  const JSONValue seen = view(file, true);
  const JSONValue written = json::Parse(R"({
    "clusters": [
      {"name": "123",
       "cluster": {"server": "https://127.0.0.1:6443", "insecure-skip-tls-verify": true}},
      {"name": "yes",
       "cluster": {"server": "https://[::1]:6443", "certificate-authority-data": "Y2E="}}],
    "contexts": [
      {"name": "true", "context": {"cluster": "123", "user": "on", "namespace": "0x1F"}},
      {"name": "a: b", "context": {"cluster": "yes", "user": "#u"}}],
    "users": [
      {"name": "on", "user": {"token": "tok#en", "username": "null", "password": "p: w"}},
      {"name": "#u",
       "user": {"client-certificate-data": "Y2VydA==", "client-key-data": "a2V5"}}]})")
                                .value;
  for (const char* list : {"clusters", "contexts", "users"}) {
    SCOPED_TRACE(list);
    EXPECT_EQ(byName(seen[list]), byName(written[list]));
  }
  const RunResult current = kubectl({"config", "current-context", "--kubeconfig", file});
  EXPECT_EQ(current.status, 0) << current.err;
  // The newline comes from kubectl's output and is not part of the name.
  EXPECT_EQ(current.out, "a: b\n");
}

TEST_F(KubeconfigKubectl, KubectlRefusesToWriteWhileKelvHoldsTheLock) {
  const std::string file = home_.File("config");
  ASSERT_NO_FATAL_FAILURE(write(file, kKubectlMade));
  const std::string before = testing::ReadFileText(file);
  {
    // The lock has to be a named variable, since it is held until the end of this block. The write
    // after the block succeeds because the lock is gone by then.
    LockResult lock = LockFile(file);
    ASSERT_EQ(lock.err, nullptr);
    const RunResult refused =
        kubectl({"config", "set-context", "y", "--cluster=c", "--kubeconfig", file});
    EXPECT_NE(refused.status, 0);
    // The message names the lock file, which shows that the refusal came from the lock and not
    // from some other error.
    EXPECT_NE(refused.err.find(file + ".lock"), std::string::npos) << refused.err;
    EXPECT_EQ(testing::ReadFileText(file), before);
  }
  ASSERT_NO_FATAL_FAILURE(write(file, {{"config", "set-context", "y", "--cluster=c"}}));
  // These are x from the setup commands and y from the write that went through; the refused
  // attempt left no entry.
  EXPECT_EQ(view(file)["contexts"].size(), 2u);
}

}  // namespace
}  // namespace kelv::kubeconfig
