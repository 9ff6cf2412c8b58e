// Ctrl-C while the built kelv waits in `environments create` or `environments delete
// --force`: the process ends at once by SIGINT (status 130 to the shell) and the kubeconfig
// file stays as it was, without a lock left behind. The platform is the in-process fake,
// which never becomes ready, never has credentials or never removes the applications, so
// the child is always inside a wait when the signal comes.
#include "tests/fake/platform.h"
#include "tests/harness/child.h"
#include "tests/harness/files.h"
#include "tests/harness/run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

namespace kelv {
namespace {

using testing::Clock;

nlohmann::json object(const std::string& uuid, const std::string& model, const std::string& name) {
  return {{"id", uuid}, {"modelIndex", model}, {"service", "environments"}, {"name", name}};
}

// SIGINT at its default action in this process, and so in the children it starts, for the
// lifetime of the object: a test run from a shell's background job inherits it ignored.
class DefaultSigint {
 public:
  DefaultSigint() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &saved_);
  }
  ~DefaultSigint() { sigaction(SIGINT, &saved_, nullptr); }
  DefaultSigint(const DefaultSigint&) = delete;
  DefaultSigint& operator=(const DefaultSigint&) = delete;

 private:
  struct sigaction saved_ {};
};

const char kConfig[] =
    "apiVersion: v1\n"
    "clusters:\n"
    "- cluster:\n"
    "    server: https://a.example\n"
    "  name: a\n"
    "contexts:\n"
    "- context:\n"
    "    cluster: a\n"
    "    user: a\n"
    "  name: a\n"
    "current-context: a\n"
    "kind: Config\n"
    "users:\n"
    "- name: a\n"
    "  user:\n"
    "    token: a-token\n";

// Runs the built kelv with `args` and HOME `home` until it has printed `marker`, then sends
// it SIGINT and waits (up to 10 s) until it ends. Fails the test when the marker does not
// come within 20 s.
testing::Exit interruptWhenPrinted(const std::vector<std::string>& args, const std::string& home,
                                   const std::string& marker) {
  DefaultSigint defaultSigint;
  testing::Child child({.path = testing::KelvBinary(),
                        .args = args,
                        .env = {"HOME=" + home},
                        .out = testing::Stdio::Pipe()});
  EXPECT_EQ(child.Failure(), "");
  std::string out;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (out.find(marker) == std::string::npos &&
         testing::AwaitReadable(child.Out().Get(), deadline) &&
         testing::ReadOnce(child.Out().Get(), out)) {
  }
  EXPECT_NE(out.find(marker), std::string::npos) << out;
  EXPECT_TRUE(child.Signal(SIGINT));
  return child.Wait(Clock::now() + std::chrono::seconds(10));
}

TEST(EnvironmentCreateInterrupt, CtrlCDuringAWaitEndsTheProcessAndLeavesTheKubeConfig) {
  struct Case {
    const char* name;
    bool ready;          // the environment is ready at the first poll
    std::string marker;  // printed once the child is in the wait
  };
  const Case cases[] = {
      {"waiting until the environment is ready", false, "Checking environment state..."},
      {"pausing between credential attempts", true, "Waiting for credentials..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    const std::string file = home.Path() + "/.kube/config";
    ASSERT_TRUE(testing::WriteFile(file, kConfig));
    fake::Platform platform;
    platform.Route("GET", "/environments/api/Cluster",
                   {200, nlohmann::json::array({object("K1", "Cluster", "c1")}).dump()});
    platform.Route("GET", "/environments/api/Cluster/K1",
                   {200, object("K1", "Cluster", "c1").dump()});
    nlohmann::json environment = object("E1", "Environment", "dev");
    environment["isReady"] = c.ready;
    platform.Route("POST", "/environments/api/environments", {201, environment.dump()});
    platform.Route("GET", "/environments/api/Environment/E1", {200, environment.dump()});
    platform.Route("GET", "/environments/api/kubeconfig", {404, "no credentials yet"});
    // The signal may come before the first poll.
    platform.AllowUnused("GET", "/environments/api/Environment/E1");
    if (!c.ready) platform.AllowUnused("GET", "/environments/api/kubeconfig");

    const testing::Exit exit =
        interruptWhenPrinted({"environments", "create", "dev", "--cluster", "c1", "--type", "small",
                              "--url", platform.URL(), "--token", "T"},
                             home.Path(), c.marker);

    EXPECT_FALSE(exit.timedOut);
    EXPECT_EQ(exit.termSignal, SIGINT);
    EXPECT_EQ(exit.status, 130);
    EXPECT_EQ(testing::ReadFileText(file), kConfig);
    EXPECT_EQ(testing::EntryNames(home.Path() + "/.kube"), std::vector<std::string>{"config"});
  }
}

TEST(EnvironmentDeleteInterrupt, CtrlCWhileWaitingForTheApplicationsLeavesTheEnvironment) {
  testing::TempDir home;
  const std::string file = home.Path() + "/.kube/config";
  ASSERT_TRUE(testing::WriteFile(file, kConfig));
  fake::Platform platform;
  platform.Route("GET", "/environments/api/Environment",
                 {200, nlohmann::json::array({object("E1", "Environment", "dev")}).dump()});
  // An application that the platform never removes.
  platform.Route("GET", "/environments/api/Environment/E1/applications",
                 {200, nlohmann::json::array({object("A1", "Application", "web")}).dump()});
  platform.Route("DELETE", "/environments/api/Application/A1", {200, ""});

  const testing::Exit exit = interruptWhenPrinted(
      {"environments", "delete", "dev", "--force", "--url", platform.URL(), "--token", "T"},
      home.Path(), "Waiting for 1 applications to be deleted\n");

  EXPECT_FALSE(exit.timedOut);
  EXPECT_EQ(exit.termSignal, SIGINT);
  EXPECT_EQ(exit.status, 130);
  EXPECT_EQ(platform.Hits("DELETE", "/environments/api/Environment/E1"), 0u);
  EXPECT_TRUE(platform.Unrouted().empty());
  EXPECT_EQ(testing::ReadFileText(file), kConfig);
}

}  // namespace
}  // namespace kelv
