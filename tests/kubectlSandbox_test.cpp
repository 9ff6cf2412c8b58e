// The real kubectl against the emulator's Kubernetes API: after kelv has created an
// environment and run an application in it, kubectl lists its namespaces, pods and
// deployments with the credentials kelv merged, and is refused a wrong token, another
// environment's token and every write.
#include "tests/harness/emulatorProcess.h"
#include "tests/harness/run.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kelv {
namespace {

using testing::KelvBinary;
using testing::ReadFileText;
using testing::RunBinary;
using testing::RunResult;
using testing::TempDir;

const char kKey[] = "ann-key-5d0e71f2b8a94c36";

// Ann, the host cluster lab with her environment dev already ready on it, and the type small.
const char kSeed[] = R"({
  "users": [{"email": "ann@example.com", "name": "Ann", "apiKey": "ann-key-5d0e71f2b8a94c36"}],
  "objects": [
    {"service": "cluster", "modelIndex": "HostCluster", "name": "lab"},
    {"service": "environments", "modelIndex": "EnvironmentResourceType", "name": "small",
     "resourceLimits": {"limits.cpu": "2", "limits.memory": "4Gi"}},
    {"service": "environments", "modelIndex": "Environment", "name": "dev",
     "cluster": {"$ref": "cluster/HostCluster/lab"}, "isReady": true}
  ]
})";

// Two replicas in the namespace default and a pod of its own in the namespace tools.
const char kWebYaml[] =
    "apiVersion: apps/v1\n"
    "kind: Deployment\n"
    "metadata:\n"
    "  name: web\n"
    "  labels: {app: web}\n"
    "spec:\n"
    "  replicas: 2\n"
    "  template:\n"
    "    metadata:\n"
    "      labels: {app: web}\n"
    "    spec:\n"
    "      containers:\n"
    "      - {name: web, image: nginx}\n"
    "---\n"
    "apiVersion: v1\n"
    "kind: Pod\n"
    "metadata: {name: debug, namespace: tools}\n"
    "spec:\n"
    "  containers:\n"
    "  - {name: shell, image: busybox}\n";

const char kExtraPod[] =
    "apiVersion: v1\nkind: Pod\nmetadata: {name: extra}\n"
    "spec:\n  containers:\n  - {name: c, image: busybox}\n";

bool onPath(const std::string& program) {
  std::stringstream dirs(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// kubectl's table with each age as <age> and the padding between cells as two blanks.
std::string tableOf(const std::string& text) {
  std::string out =
      std::regex_replace(text, std::regex("[0-9]+[smhdy]([0-9]+[smhd])?\n"), "<age>\n");
  return std::regex_replace(out, std::regex("  +"), "  ");
}

class KubectlSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("kubectl")) {
      GTEST_SKIP() << "kubectl is not on PATH: the scenario with the real kubectl is skipped";
    }
    ASSERT_TRUE(testing::WriteFile(files_.File("seed.json"), kSeed));
    ASSERT_TRUE(testing::WriteFile(files_.File("web.yaml"), kWebYaml));
    ASSERT_TRUE(testing::WriteFile(files_.File("extra.yaml"), kExtraPod));
    emulator_.emplace(
        std::vector<std::string>{"--seed", files_.File("seed.json"), "--ready-delay", "0"},
        files_.File("emulator.log"));
    ASSERT_NE(emulator_->Address(), "") << emulator_->Failure();
  }

  void TearDown() override {
    if (!emulator_) return;
    EXPECT_EQ(emulator_->Stop().status, 0) << ReadFileText(files_.File("emulator.log"));
  }

  RunResult Kelv(std::vector<std::string> args) {
    return RunBinary(KelvBinary(), std::move(args),
                     {.env = {{"KELVORA_URL", emulator_->Address()},
                              {"KELVORA_TOKEN", std::string(kKey)},
                              {"KUBECONFIG", files_.File("kubeconfig")}},
                      .home = home_.Path()});
  }

  // kubectl with the kubeconfig file kelv wrote, or another one; its cache stays in the
  // test's HOME.
  RunResult Kubectl(std::vector<std::string> args, const std::string& file = "") {
    args.insert(args.begin(), "--kubeconfig=" + (file.empty() ? files_.File("kubeconfig") : file));
    return RunBinary("kubectl", std::move(args),
                     {.env = {{"KUBECONFIG", std::nullopt}}, .home = home_.Path()});
  }

  std::string ConfigValue(const std::string& jsonPath) {
    RunResult run = Kubectl({"config", "view", "--raw", "-o", "jsonpath=" + jsonPath});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  // A kubeconfig file of one context: qa's server address with the given password.
  std::string KubeConfigWithPassword(const std::string& name, const std::string& password) {
    const std::string server = ConfigValue("{.clusters[?(@.name==\"lab-qa\")].cluster.server}");
    const size_t colon = server.find(':', sizeof "http://"), at = server.find('@');
    EXPECT_TRUE(colon != std::string::npos && at != std::string::npos) << server;
    const std::string changed = server.substr(0, colon + 1) + password + server.substr(at);
    const std::string file = files_.File(name);
    EXPECT_TRUE(testing::WriteFile(
        file, "apiVersion: v1\nkind: Config\nclusters:\n- name: c\n  cluster: {server: '" +
                  changed + "'}\nusers:\n- name: u\n  user: {token: '" + password +
                  "'}\ncontexts:\n- name: c\n  context: {cluster: c, user: u}\n"
                  "current-context: c\n"));
    return file;
  }

  TempDir home_{"kelv-kubectl-home"};
  TempDir files_{"kelv-kubectl"};
  std::optional<testing::EmulatorProcess> emulator_;
};

TEST_F(KubectlSandbox, ReadsTheEnvironmentThatKelvMadeAndIsRefusedTheRest) {
  // 1. kelv makes qa, merges its credentials and runs web in it.
  RunResult create = Kelv({"environments", "create", "qa", "--cluster", "lab", "--type", "small"});
  ASSERT_EQ(create.status, 0) << ::testing::PrintToString(create);
  RunResult run =
      Kelv({"environments", "apps", "run", "web", "-e", "qa", "-f", files_.File("web.yaml")});
  ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run);

  // 2. kubectl reads qa, the current context: its namespaces, pods and deployments.
  struct Case {
    std::vector<std::string> args;
    std::string table;
  };
  const Case cases[] = {
      {{"get", "ns"}, "NAME  STATUS  AGE\ndefault  Active  <age>\ntools  Active  <age>\n"},
      {{"get", "pods"},
       "NAME  READY  STATUS  RESTARTS  AGE\nweb-0  1/1  Running  0  <age>\n"
       "web-1  1/1  Running  0  <age>\n"},
      {{"get", "pods", "-A", "-l", "app=web", "--field-selector", "metadata.name=web-1"},
       "NAMESPACE  NAME  READY  STATUS  RESTARTS  AGE\ndefault  web-1  1/1  Running  0  <age>\n"},
      {{"get", "pods", "-n", "tools"},
       "NAME  READY  STATUS  RESTARTS  AGE\ndebug  1/1  Running  0  <age>\n"},
      {{"get", "deploy"}, "NAME  READY  UP-TO-DATE  AVAILABLE  AGE\nweb  2/2  2  2  <age>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult get = Kubectl(c.args);
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(tableOf(get.out), c.table);
    EXPECT_EQ(get.err, "");
  }

  // 3. The pods of every namespace are those that kelv lists for the environment.
  RunResult json = Kubectl({"get", "pods", "-A", "-o", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  std::vector<std::string> fromKubectl;
  const nlohmann::json list = nlohmann::json::parse(json.out);
  for (const auto& item : list["items"]) {
    fromKubectl.push_back(item["metadata"]["name"]);
  }
  RunResult pods = Kelv({"environments", "get", "pods", "x"});
  ASSERT_EQ(pods.status, 0);
  std::vector<std::string> fromKelv;
  std::istringstream lines(pods.out);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(0, line.find(' '));
    if (!name.empty() && name != "Name" && name != "----") fromKelv.push_back(name);
  }
  // The API lists by namespace and then name; kelv in the order the YAML declares them.
  EXPECT_EQ(fromKubectl, (std::vector<std::string>{"web-0", "web-1", "debug"}));
  std::sort(fromKelv.begin(), fromKelv.end());
  std::sort(fromKubectl.begin(), fromKubectl.end());
  EXPECT_EQ(fromKubectl, fromKelv);

  // 4. A wrong token and dev's token on qa's address are refused.
  RunResult wrong = Kubectl({"get", "pods"}, KubeConfigWithPassword("wrong", "emulator-wrong"));
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("the server has asked for the client to provide credentials"),
            std::string::npos)
      << wrong.err;
  const std::string devToken = ConfigValue("{.users[?(@.name==\"lab-dev\")].user.token}");
  ASSERT_NE(devToken, "");
  RunResult other = Kubectl({"get", "pods"}, KubeConfigWithPassword("other", devToken));
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("Error from server (Forbidden): pods is forbidden: the token is that of "
                           "another environment"),
            std::string::npos)
      << other.err;
  EXPECT_EQ(other.out, "");

  // 5. A write is refused with the sandbox's text, and nothing changes.
  RunResult apply = Kubectl({"apply", "-f", files_.File("extra.yaml")});
  EXPECT_EQ(apply.status, 1);
  EXPECT_NE(apply.err.find("Error from server (MethodNotAllowed): error when creating"),
            std::string::npos)
      << apply.err;
  EXPECT_NE(apply.err.find("the kelvora-emulator sandbox is read-only"), std::string::npos)
      << apply.err;
  RunResult after = Kubectl({"get", "pods", "-o", "name"});
  EXPECT_EQ(after.out, "pod/web-0\npod/web-1\n");
}

}  // namespace
}  // namespace kelv
