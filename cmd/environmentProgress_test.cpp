// The waiting note of environments create and environments delete --force, run in-process
// on a fake clock with standard output, standard error and the note all written to one
// file, as they reach one terminal: the note frames each sleep and is erased before the
// next message, and without a terminal the file holds standard output alone.
#include "cmd/environmentCreate_testutil.h"
#include "cmd/heldOutput_testutil.h"
#include "cmd/root.h"
#include "pkg/client/client.h"
#include "tests/harness/env.h"
#include "tests/harness/files.h"
#include "tests/harness/run.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using namespace envtest;

struct Screen {
  int status = -1;
  std::string text;  // everything that reached file descriptor 2, in order
  std::string err;   // the framework's error stream on its own
};

// `kelv args... --url <platform> --token T` in-process with HOME `home`, KUBECONFIG unset,
// waits on `clock`, standard output written to descriptor 2 and standard error said to be
// a terminal or not.
Screen runOnScreen(const fake::Platform& platform, std::vector<std::string> args,
                   const std::string& home, client::FakeClock& clock, bool terminal) {
  testing::ScopedEnv env(testing::WithoutShellSettings({{"HOME", home}, {"KUBECONFIG", {}}}));
  ScopedWaitClock useClock(clock);
  std::vector<std::string> argv{"kelv"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--url", platform.URL(), "--token", "T"});
  std::istringstream in;
  // Standard output goes to descriptor 2 as on a terminal, held until flushed as std::cout
  // holds it.
  HeldBuffer held([](std::string_view text) {
    return ::write(STDERR_FILENO, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  });
  std::ostream out(&held);
  std::ostringstream err;
  cli::IO io{in, out, err};
  io.stdoutIsTerminal = terminal;
  io.stderrIsTerminal = terminal;

  Screen screen;
  testing::StderrCapture capture;
  screen.status = Execute(argv, io);
  out.flush();
  client::CloseConnections();
  screen.text = capture.Finish();
  screen.err = err.str();
  return screen;
}

// The note " (<label>: <elapsed>)" and its erasure.
std::string note(const std::string& label, const std::string& elapsed) {
  const std::string text = " (" + label + ": " + elapsed + ")";
  const std::string back(text.size(), '\b');
  return text + back + std::string(text.size(), ' ') + back;
}

// Only the notes' text when `terminal` holds.
std::string shown(bool terminal, const std::string& notes) { return terminal ? notes : ""; }

TEST(EnvironmentProgress, CreateShowsTheWaitedTimeOnlyOnATerminal) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "no terminal");
    testing::TempDir home;
    ASSERT_TRUE(std::filesystem::create_directory(home.Path() + "/.kube"));
    fake::Platform platform;
    platform.Route("GET", "/environments/api/Cluster",
                   {200, List({Object("K1", "Cluster", "environments", "c1")})});
    platform.Route("GET", "/environments/api/Cluster/K1",
                   {200, Object("K1", "Cluster", "environments", "c1").dump()});
    nlohmann::json environment = Object("E1", "Environment", "environments", "dev");
    environment["isReady"] = false;
    platform.Route("POST", "/environments/api/environments", {201, environment.dump()});
    nlohmann::json ready = environment;
    ready["isReady"] = true;
    platform.RouteSequence(
        "GET", "/environments/api/Environment/E1",
        {{200, environment.dump()}, {200, environment.dump()}, {200, ready.dump()}});
    platform.RouteSequence("GET", "/environments/api/kubeconfig",
                           {{404, "not yet"}, {200, kubetest::AnswerWith(kDevDocument)}});
    client::FakeClock clock;

    const Screen screen = runOnScreen(
        platform, {"environments", "create", "dev", "--cluster", "c1", "--type", "small"},
        home.Path(), clock, terminal);

    EXPECT_EQ(screen.status, 0);
    const std::string readiness = "waiting for readiness";
    const std::string credentials = "waiting for credentials";
    EXPECT_EQ(
        screen.text,
        "Creating environment dev\n"
        "Checking environment state..." +
            shown(terminal, note(readiness, "0s") + note(readiness, "1s") + note(readiness, "2s")) +
            "ready!\n"
            "Created environment dev of type small on cluster c1 in 3s!\n"
            "Fetching Kubernetes credentials" +
            shown(terminal, note(credentials, "0s")) + "\nWaiting for credentials..." +
            shown(terminal, note(credentials, "1s")) +
            "\nCurrent KubeConfig context is set to c1-dev"
            "\nUpdated KubeConfig file " +
            KubeConfigIn(home) +
            "\nUpdated KubeConfig in 2s!"
            "\nEnvironment dev is ready for use. You can use \"kubectl\" or \"kelv\" to "
            "manage workloads.\n");
    EXPECT_EQ(screen.err, "");
  }
}

TEST(EnvironmentProgress, DeleteForceShowsTheWaitForTheApplicationsOnlyOnATerminal) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "no terminal");
    testing::TempDir home;
    ASSERT_TRUE(testing::WriteFile(KubeConfigIn(home), kDevDocument));
    fake::Platform platform;
    platform.Route("GET", "/environments/api/Environment",
                   {200, List({Object("E1", "Environment", "environments", "dev")})});
    const std::string web = List({Object("A1", "Application", "environments", "web")});
    platform.RouteSequence("GET", "/environments/api/Environment/E1/applications",
                           {{200, web}, {200, web}, {200, web}, {200, "[]"}});
    platform.Route("DELETE", "/environments/api/Application/A1", {200, ""});
    platform.Route("GET", "/environments/api/Environment/E1/cluster",
                   {200, List({Object("K1", "Cluster", "environments", "c1")})});
    platform.Route("DELETE", "/environments/api/Environment/E1", {200, ""});
    platform.Route("GET", "/environments/api/Cluster/K1",
                   {200, Object("K1", "Cluster", "environments", "c1").dump()});
    client::FakeClock clock;

    const Screen screen = runOnScreen(platform, {"environments", "delete", "dev", "--force"},
                                      home.Path(), clock, terminal);

    EXPECT_EQ(screen.status, 0);
    const std::string apps = "waiting for applications to go";
    EXPECT_EQ(screen.text,
              "Deleting environment dev"
              "\nDeleting application web\n"
              "Waiting for 1 applications to be deleted\n" +
                  shown(terminal, note(apps, "0s")) + "Waiting for 1 applications to be deleted\n" +
                  shown(terminal, note(apps, "1s")) +
                  "\nEnvironment dev has been deleted\nCleaning up KubeConfig"
                  "\nRemoving context c1-dev from KubeConfig file " +
                  KubeConfigIn(home) + "\n\nDone!\n");
    EXPECT_EQ(screen.err, "");
  }
}

}  // namespace
}  // namespace kelv::cmd
