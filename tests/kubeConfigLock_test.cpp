// The lock around every change of a kubeconfig file: a lock held by another program makes a
// change fail clearly and leaves the file alone; kelv processes changing one file at once
// lose nothing.
#include "cmd/kubeConfig_testutil.h"
#include "pkg/kubeconfig/kubeconfig.h"
#include "tests/fake/platform.h"
#include "tests/harness/files.h"
#include "tests/harness/run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace kelv {
namespace {

using cmd::kubetest::FakeLockClock;
using cmd::kubetest::KelvKube;
using cmd::kubetest::kTwoContextsAsKubectlWrote;
using cmd::kubetest::Names;
using cmd::kubetest::ReadConfig;

std::string lockHeld(const std::string& file) {
  return "cannot lock " + file + ": " + file +
         ".lock exists: another program is changing the file, or one that stopped left the "
         "lock behind (remove " +
         file + ".lock if no other program is running)\n";
}

TEST(KubeConfigLock, AHeldLockFailsTheChangeAndLeavesTheFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string before;  // printed before the lock's failure
  };
  fake::Platform platform;
  platform.Route("GET", cmd::kubetest::kKubeConfigPath, {200, R"({"yaml":"contexts: []\n"})"});
  const Case cases[] = {
      {"set", {"kubeconfig", "set", "a"}, ""},
      {"remove", {"kubeconfig", "rm", "a"}, "\nRemoving context a from KubeConfig file FILE\n"},
      {"update", {"kubeconfig", "update", "--url", platform.URL(), "--token", "T"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    const std::string file = home.File(".kube/config");
    ASSERT_TRUE(testing::WriteFile(file, kTwoContextsAsKubectlWrote));
    ASSERT_TRUE(testing::WriteFile(file + ".lock", "held by another program"));
    FakeLockClock clock;
    testing::RunResult run = KelvKube(c.args, home.Path());
    EXPECT_EQ(run.status, 1);
    std::string before = c.before;
    if (size_t at = before.find("FILE"); at != std::string::npos) before.replace(at, 4, file);
    EXPECT_EQ(run.out, before + lockHeld(file));
    EXPECT_EQ(testing::ReadFileText(file), kTwoContextsAsKubectlWrote);
    // The other program's lock is not ours to remove; it was waited for, not slept on.
    EXPECT_EQ(testing::ReadFileText(file + ".lock"), "held by another program");
    EXPECT_GE(clock.Slept(), std::chrono::milliseconds(5000));
  }
}

// A lock that goes while the command waits is taken, and the change is made.
TEST(KubeConfigLock, ALockReleasedWhileWaitingIsTaken) {
  testing::TempDir home;
  const std::string file = home.File(".kube/config");
  ASSERT_TRUE(testing::WriteFile(file, kTwoContextsAsKubectlWrote));
  ASSERT_TRUE(testing::WriteFile(file + ".lock", ""));
  FakeLockClock clock;
  kubeconfig::LockOptions& options = cmd::kubeConfigLockOptions();
  auto advance = options.sleep;
  int pauses = 0;
  options.sleep = [&](std::chrono::milliseconds pause) {
    advance(pause);
    if (++pauses == 3) unlink((file + ".lock").c_str());
  };
  testing::RunResult run = KelvKube({"kubeconfig", "set", "a"}, home.Path());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(ReadConfig(file).CurrentContext, "a");
  EXPECT_EQ(testing::FileMode(file + ".lock"), -1);
}

// Eight kelv processes change one file at once: four switch the current context, four
// remove a context each. Every change is kept: the removed contexts (with the user only
// each used) are gone, every other context is there, and no lock is left behind.
TEST(KubeConfigLock, ConcurrentProcessesLoseNoChange) {
  constexpr int kEach = 4;
  std::string text =
      "apiVersion: v1\nkind: Config\ncurrent-context: keep0\nclusters:\n"
      "- name: shared\n  cluster: {server: 'https://c.example'}\ncontexts:\n";
  std::vector<std::string> kept, all;
  for (const char* prefix : {"keep", "gone", "stay"}) {
    for (int i = 0; i < kEach; ++i) {
      const std::string name = prefix + std::to_string(i);
      text += "- name: " + name + "\n  context: {cluster: shared, user: " + name + "}\n";
      all.push_back(name);
      if (std::string(prefix) != "gone") kept.push_back(name);
    }
  }
  text += "users:\n";
  for (const std::string& name : all) text += "- name: " + name + "\n  user: {token: t}\n";

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testing::TempDir home;
    const std::string file = home.File("k.yaml");
    ASSERT_TRUE(testing::WriteFile(file, text));
    std::vector<testing::RunResult> runs(2 * kEach);
    std::latch start(2 * kEach);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2 * kEach; ++i) {
      threads.emplace_back([&, i] {
        const std::vector<std::string> args =
            i < kEach ? std::vector<std::string>{"kubeconfig", "set", "keep" + std::to_string(i),
                                                 "-f", file}
                      : std::vector<std::string>{"kubeconfig", "rm",
                                                 "gone" + std::to_string(i - kEach), "-f", file};
        testing::RunOptions options;
        options.home = home.Path();
        start.arrive_and_wait();
        runs[i] = testing::RunBinary(testing::KelvBinary(), args, options);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const testing::RunResult& run : runs) EXPECT_EQ(run.status, 0) << run.out << run.err;

    const kubeconfig::Config after = ReadConfig(file);
    std::vector<std::string> contexts = Names(after.Contexts), users = Names(after.Users);
    std::sort(contexts.begin(), contexts.end());
    std::sort(users.begin(), users.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(contexts, expected);
    EXPECT_EQ(users, expected);
    EXPECT_EQ(Names(after.Clusters), std::vector<std::string>{"shared"});
    EXPECT_NE(std::find(kept.begin(), kept.begin() + kEach, after.CurrentContext),
              kept.begin() + kEach)
        << after.CurrentContext;
    EXPECT_EQ(testing::FileMode(file + ".lock"), -1);
  }
}

}  // namespace
}  // namespace kelv
