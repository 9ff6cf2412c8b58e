// An environment's whole life with the built kelv against a running kelvora-emulator:
// created and waited for, its credentials merged so that kubectl sees its context,
// applications run in it from a file and from a catalog, exported, and everything deleted
// again, after which kubectl no longer sees the context.
#include "tests/harness/emulatorProcess.h"
#include "tests/harness/run.h"

#include <unistd.h>

#include <gtest/gtest.h>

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

const char kKey[] = "ann-key-71c0d9e2a4b65f38";

// Ann, the host cluster lab with the environment dev already ready on it, the type small,
// and a catalog whose definition echo is a pod asking for a quarter of a core.
const char kSeed[] = R"({
  "users": [{"email": "ann@example.com", "name": "Ann", "apiKey": "ann-key-71c0d9e2a4b65f38"}],
  "objects": [
    {"service": "cluster", "modelIndex": "HostCluster", "name": "lab"},
    {"service": "environments", "modelIndex": "EnvironmentResourceType", "name": "small",
     "resourceLimits": {"limits.cpu": "2", "limits.memory": "4Gi", "requests.cpu": "1",
                        "requests.memory": "2Gi"}},
    {"service": "environments", "modelIndex": "Environment", "name": "dev",
     "cluster": {"$ref": "cluster/HostCluster/lab"}, "isReady": true},
    {"service": "catalog", "modelIndex": "Catalog", "name": "base"},
    {"service": "catalog", "modelIndex": "Application", "name": "echo",
     "catalog": {"$ref": "catalog/Catalog/base"},
     "yaml": "kind: Pod\nmetadata:\n  name: echo\nspec:\n  containers:\n  - name: echo\n    resources:\n      requests: {cpu: 250m, memory: 64Mi}\n"}
  ]
})";

const char kEchoYaml[] =
    "kind: Pod\nmetadata:\n  name: echo\nspec:\n  containers:\n  - name: echo\n"
    "    resources:\n      requests: {cpu: 250m, memory: 64Mi}\n";

// Two replicas of half a core and 128Mi each, limited to twice that, and their service.
const char kWebYaml[] =
    "apiVersion: apps/v1\n"
    "kind: Deployment\n"
    "metadata:\n"
    "  name: web\n"
    "spec:\n"
    "  replicas: 2\n"
    "  template:\n"
    "    spec:\n"
    "      containers:\n"
    "      - name: web\n"
    "        image: nginx:1.25\n"
    "        resources:\n"
    "          requests: {cpu: 500m, memory: 128Mi}\n"
    "          limits: {cpu: '1', memory: 256Mi}\n"
    "---\n"
    "apiVersion: v1\n"
    "kind: Service\n"
    "metadata:\n"
    "  name: web\n";

// Dates of the run become "<now>" and waited times "<t>". The widths of table columns
// follow the width of the dates, so every run of blanks between cells becomes four and
// lines lose their trailing blanks: the cells and their order are compared, not the
// alignment.
std::string masked(const std::string& text) {
  static const std::regex date(
      "(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [0-9]{1,2} [0-9]{4} "
      "[0-9]{2}:[0-9]{2}:[0-9]{2} UTC");
  static const std::regex waited(" in [0-9]+s!");
  std::string out = std::regex_replace(text, date, "<now>");
  out = std::regex_replace(out, waited, " in <t>!");
  out = std::regex_replace(out, std::regex(" +\n"), "\n");
  return std::regex_replace(out, std::regex("  +"), "    ");
}

bool onPath(const std::string& program) {
  std::stringstream dirs(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

class EnvironmentsWorkflow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(onPath("kubectl")) << "kubectl shows the contexts: bash scripts/install-deps";
    ASSERT_TRUE(testing::WriteFile(files_.File("seed.json"), kSeed));
    ASSERT_TRUE(testing::WriteFile(files_.File("web.yaml"), kWebYaml));
    // Environments are ready when made, so the test waits for no clock of its own.
    emulator_.emplace(
        std::vector<std::string>{"--seed", files_.File("seed.json"), "--ready-delay", "0"},
        files_.File("emulator.log"));
    ASSERT_NE(emulator_->Address(), "") << emulator_->Failure();
  }

  void TearDown() override {
    if (!emulator_) return;
    EXPECT_EQ(emulator_->Stop().status, 0) << ReadFileText(files_.File("emulator.log"));
  }

  // The kubeconfig file that KUBECONFIG names, in the test's own directory.
  std::string KubeConfig() const { return files_.File("kubeconfig"); }

  RunResult Kelv(std::vector<std::string> args) {
    return RunBinary(KelvBinary(), std::move(args),
                     {.env = {{"TZ", "UTC"},
                              {"KELVORA_URL", emulator_->Address()},
                              {"KELVORA_TOKEN", std::string(kKey)},
                              {"KUBECONFIG", KubeConfig()}},
                      .home = home_.Path()});
  }

  // `kubectl config get-contexts -o name` on the file, one name per line.
  std::string KubectlContexts() {
    RunResult run = RunBinary("kubectl", {"config", "get-contexts", "-o", "name"},
                              {.env = {{"KUBECONFIG", KubeConfig()}}, .home = home_.Path()});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  TempDir home_{"kelv-envflow-home"};
  TempDir files_{"kelv-envflow"};
  std::optional<testing::EmulatorProcess> emulator_;
};

TEST_F(EnvironmentsWorkflow, CreateRunExportAndDeleteEverything) {
  // 1. Create qa on lab: it is ready at the first look, and its credentials are merged.
  RunResult create = Kelv({"environments", "create", "qa", "--cluster", "lab", "--type", "small"});
  EXPECT_EQ(create.status, 0) << ::testing::PrintToString(create);
  EXPECT_EQ(masked(create.out),
            "Creating environment qa\n"
            "Checking environment state...ready!\n"
            "Created environment qa of type small on cluster lab in <t>!\n"
            "Fetching Kubernetes credentials\n"
            "Current KubeConfig context is set to lab-qa\n"
            "Updated KubeConfig file " +
                KubeConfig() +
                "\n"
                "Updated KubeConfig in <t>!\n"
                "Environment qa is ready for use. You can use \"kubectl\" or \"kelv\" to manage "
                "workloads.\n");
  EXPECT_EQ(KubectlContexts(), "lab-dev\nlab-qa\n");
  RunResult current = RunBinary("kubectl", {"config", "current-context"},
                                {.env = {{"KUBECONFIG", KubeConfig()}}, .home = home_.Path()});
  EXPECT_EQ(current.out, "lab-qa\n");
  // kelv never wrote to the default file.
  EXPECT_EQ(testing::FileMode(home_.File(".kube/config")), -1);

  // 2. Run web from the file and echo from the catalog.
  RunResult fromFile =
      Kelv({"environments", "apps", "run", "web", "-e", "qa", "-f", files_.File("web.yaml")});
  EXPECT_EQ(fromFile.status, 0) << ::testing::PrintToString(fromFile);
  EXPECT_EQ(fromFile.out, "Application web is running in environment qa");
  RunResult fromCatalog =
      Kelv({"environments", "apps", "run", "echo", "-e", "qa", "-a", "echo", "-c", "base"});
  EXPECT_EQ(fromCatalog.status, 0) << ::testing::PrintToString(fromCatalog);
  EXPECT_EQ(fromCatalog.out, "Application echo from catalog base is running in qa\n");

  // 3. The environment's report shows both and what their containers take of the quota.
  RunResult report = Kelv({"environments", "get", "qa"});
  EXPECT_EQ(report.status, 0) << ::testing::PrintToString(report);
  EXPECT_EQ(masked(report.out),
            "\n"
            "Name:\t\tqa\n"
            "Created:\tby ann@example.com on <now>\n"
            "Alarms:\t\t\n"
            "\n"
            "Quotas:\t\n"
            "\tMemory Requests:\t320Mi/2Gi\n"
            "\tMemory Limits:\t\t512Mi/4Gi\n"
            "\tCPU Requests:\t\t1250m/1\n"
            "\tCPU Limits:\t\t2/2\n"
            "\n"
            "Applications:\t\n"
            "\n"
            "    Name    Created By    Last Modified    State\n"
            "    ----    ----------    -------------    -----\n"
            "    web    ann@example.com    <now>    Running\n"
            "    echo    ann@example.com    <now>    Running\n");
  RunResult pods = Kelv({"environments", "get", "pods", "all"});
  EXPECT_EQ(pods.status, 0);
  std::vector<std::string> podNames;
  std::istringstream podLines(pods.out);
  for (std::string line; std::getline(podLines, line);) {
    if (!line.empty()) podNames.push_back(line.substr(0, line.find(' ')));
  }
  EXPECT_EQ(podNames, (std::vector<std::string>{"Name", "----", "web-0", "web-1", "echo"}));

  // 4. The listing of running applications, and the exports: the file byte for byte.
  RunResult apps = Kelv({"environments", "apps", "get"});
  EXPECT_EQ(apps.status, 0);
  EXPECT_EQ(masked(apps.out),
            "\nEnvironment: dev\n"
            "\n"
            "Application    State    Execution State    Created By    Last Modified\n"
            "-----------    -----    ---------------    ----------    -------------\n"
            "\nEnvironment: qa\n"
            "\n"
            "Application    State    Execution State    Created By    Last Modified\n"
            "-----------    -----    ---------------    ----------    -------------\n"
            "web    Running    Running    ann@example.com    <now>\n"
            "echo    Running    Running    ann@example.com    <now>\n");
  RunResult exportWeb = Kelv({"environments", "apps", "export", "web", "-e", "qa"});
  EXPECT_EQ(exportWeb.status, 0);
  EXPECT_EQ(exportWeb.out, std::string(kWebYaml) + "\n");
  RunResult exportEcho = Kelv({"environments", "apps", "export", "echo", "-e", "qa"});
  EXPECT_EQ(exportEcho.status, 0);
  EXPECT_EQ(exportEcho.out, std::string(kEchoYaml) + "\n");

  // 5. The platform keeps an environment that runs applications; the context stays.
  RunResult refused = Kelv({"environments", "delete", "qa"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out,
            "Deleting environment qaError - failed to delete environment qa: ErrorHTTP: 409 "
            "Conflict: {\"message\":\"environment qa still runs 2 applications: delete them "
            "first\"}\n\nUse the `--force` flag to delete all applications and the environment");
  EXPECT_EQ(KubectlContexts(), "lab-dev\nlab-qa\n");

  // 6. --force deletes the applications first, then the environment and its context.
  RunResult forced = Kelv({"environments", "delete", "qa", "--force"});
  EXPECT_EQ(forced.status, 0) << ::testing::PrintToString(forced);
  EXPECT_EQ(forced.out,
            "Deleting environment qa\n"
            "Deleting application web\n"
            "\n"
            "Deleting application echo\n"
            "\n"
            "Environment qa has been deleted\n"
            "Cleaning up KubeConfig\n"
            "Removing context lab-qa from KubeConfig file " +
                KubeConfig() +
                "\n"
                "\n"
                "Done!\n");
  EXPECT_EQ(KubectlContexts(), "lab-dev\n");

  // 7. Nothing of qa is left on the platform.
  RunResult listed = Kelv({"environments", "get"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(masked(listed.out),
            "\n"
            "Name    Type    Apps    Created By    Last Modified\n"
            "----    ----    ----    ----------    -------------\n"
            "dev    0    ann@example.com    <now>\n");
  RunResult noPods = Kelv({"environments", "get", "pods", "all"});
  EXPECT_EQ(masked(noPods.out),
            "\nName    Created By    Last Modified\n----    ----------    -------------\n");
  RunResult lookup = Kelv({"environments", "apps", "export", "web", "-e", "qa"});
  EXPECT_EQ(lookup.status, 1);
  EXPECT_EQ(lookup.out,
            "Error - ErrorInternal: Failed to find Environment with name qa in service "
            "environments");
}

}  // namespace
}  // namespace kelv
