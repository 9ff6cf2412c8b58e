// The built kelv on a pseudo-terminal creating an environment on a running kelvora-emulator
// whose environments take a second to become ready: the terminal shows the waiting notes,
// and without them it holds exactly the command's standard output.
#include "tests/harness/emulatorProcess.h"
#include "tests/harness/files.h"
#include "tests/harness/run.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace kelv {
namespace {

const char kKey[] = "ann-key-5d0e8c1b7a294f63";

const char kSeed[] = R"({
  "users": [{"email": "ann@example.com", "name": "Ann", "apiKey": "ann-key-5d0e8c1b7a294f63"}],
  "objects": [
    {"service": "cluster", "modelIndex": "HostCluster", "name": "lab"},
    {"service": "environments", "modelIndex": "EnvironmentResourceType", "name": "small",
     "resourceLimits": {"limits.cpu": "2"}}
  ]
})";

// A waiting note followed by its erasure: backspaces, blanks, backspaces.
const std::regex kErasedNote(" \\(waiting for [a-z ]+: [0-9]+s\\)\b+ +\b+");

TEST(WaitProgressTerminal, EnvironmentsCreateShowsTheWaitOnATerminalAndNothingElseChanges) {
  testing::TempDir files("kelv-progress");
  ASSERT_TRUE(testing::WriteFile(files.File("seed.json"), kSeed));
  std::optional<testing::EmulatorProcess> emulator;
  emulator.emplace(
      std::vector<std::string>{"--seed", files.File("seed.json"), "--ready-delay", "1"},
      files.File("emulator.log"));
  ASSERT_EQ(emulator->Failure(), "");
  const std::string kubeConfig = files.File("kubeconfig");

  testing::PtyResult pty =
      testing::RunPty(testing::KelvBinary(),
                      {"environments", "create", "qa", "--cluster", "lab", "--type", "small"}, {},
                      {.env = {{"KELVORA_URL", emulator->Address()},
                               {"KELVORA_TOKEN", std::string(kKey)},
                               {"KUBECONFIG", kubeConfig}}});

  EXPECT_EQ(pty.failure, "");
  EXPECT_EQ(pty.status, 0) << pty.transcript;
  // Each wait sleeps at least once before it looks: the readiness polls and the pause
  // before the first credentials attempt.
  for (const char* wait : {"readiness", "credentials"}) {
    EXPECT_TRUE(std::regex_search(
        pty.transcript, std::regex(std::string(" \\(waiting for ") + wait + ": [0-9]+s\\)")))
        << wait << " in " << pty.transcript;
  }
  std::string shown = std::regex_replace(pty.transcript, kErasedNote, "");
  shown = std::regex_replace(shown, std::regex("\r\n"), "\n");
  shown = std::regex_replace(shown, std::regex(" in [0-9]+s!"), " in <t>!");
  EXPECT_EQ(shown,
            "Creating environment qa\n"
            "Checking environment state...ready!\n"
            "Created environment qa of type small on cluster lab in <t>!\n"
            "Fetching Kubernetes credentials\n"
            "Current KubeConfig context is set to lab-qa\n"
            "Updated KubeConfig file " +
                kubeConfig +
                "\n"
                "Updated KubeConfig in <t>!\n"
                "Environment qa is ready for use. You can use \"kubectl\" or \"kelv\" to manage "
                "workloads.\n");
  EXPECT_EQ(emulator->Stop().status, 0) << testing::ReadFileText(files.File("emulator.log"));
}

}  // namespace
}  // namespace kelv
