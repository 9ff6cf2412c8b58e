// The built kelv killed (SIGKILL) at random moments while `kubeconfig set`, `kubeconfig
// update` and `login` replace their file, and run under a file-size limit that makes the
// write fail: the file left behind is always the old one or the new one, whole, and no
// temporary file is left beside it.
#include "pkg/cfg/cfg.h"
#include "pkg/kubeconfig/kubeconfig.h"
#include "tests/fake/platform.h"
#include "tests/harness/child.h"
#include "tests/harness/env.h"
#include "tests/harness/files.h"
#include "tests/harness/run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kelv {
namespace {

using testing::Child;
using testing::Clock;
using testing::Fd;
using testing::RunResult;
using testing::Stdio;
using testing::TempDir;

// Runs of each command killed at a random moment. Each run takes about 10 to 20 ms, so each
// command stays within about 20 s on two cores.
constexpr int kRuns = 1000;
// The seed of the kill moments, fixed so that a failure can be replayed.
constexpr unsigned kSeed = 20261220;

constexpr char kEmail[] = "ann@example.io";
constexpr char kUserPath[] = "/users/api/user";
constexpr char kKubeConfigPath[] = "/environments/api/kubeconfig";

// Contexts a and b (current b), clusters c1 and c2, users u1 and u2.
constexpr char kTwoTokenContexts[] =
    "apiVersion: v1\n"
    "clusters:\n"
    "- cluster:\n"
    "    server: https://c1.example:6443\n"
    "  name: c1\n"
    "- cluster:\n"
    "    server: https://c2.example:6443\n"
    "  name: c2\n"
    "contexts:\n"
    "- context:\n"
    "    cluster: c1\n"
    "    namespace: ns-a\n"
    "    user: u1\n"
    "  name: a\n"
    "- context:\n"
    "    cluster: c2\n"
    "    user: u2\n"
    "  name: b\n"
    "current-context: b\n"
    "kind: Config\n"
    "preferences: {}\n"
    "users:\n"
    "- name: u1\n"
    "  user:\n"
    "    token: t1\n"
    "- name: u2\n"
    "  user:\n"
    "    token: t2\n";

// The platform's document for `kubeconfig update`: context, cluster and user env1.
constexpr char kFetchedAnswer[] =
    R"({"yaml":"apiVersion: v1\nkind: Config\ncurrent-context: env1\nclusters:\n- name: env1\n)"
    R"(  cluster: {server: 'https://env1.example:6443'}\ncontexts:\n- name: env1\n)"
    R"(  context: {cluster: env1, user: env1}\nusers:\n- name: env1\n  user: {token: e1}\n"})";

// What the runs of one command left behind. A file that is empty, missing, unparseable,
// missing an entry or torn (parsed, but none of the whole texts a run can write) is a
// fault, and so is a temporary file; a lock is what a process killed while holding it
// must leave.
struct Tally {
  int killed = 0;    // ended by the signal
  int finished = 0;  // had exited before it
  int empty = 0, missing = 0, unparseable = 0, missingEntry = 0, torn = 0;
  int staleLocks = 0;
  // Named temporary files seen after a kill (a kill in the instant between naming the whole
  // file and renaming it), kept in place for the runs that follow to remove.
  std::set<std::string> temporaries;
  // Those still there once a run has ended on its own after all the kills.
  int temporariesLeft = 0;

  int Faults() const { return empty + missing + unparseable + missingEntry + torn; }
  std::string Text(const std::string& command) const {
    return command + ": " + std::to_string(killed + finished) + " runs, " + std::to_string(killed) +
           " killed, " + std::to_string(finished) + " finished first; empty " +
           std::to_string(empty) + ", missing " + std::to_string(missing) + ", unparseable " +
           std::to_string(unparseable) + ", missing an entry " + std::to_string(missingEntry) +
           ", torn " + std::to_string(torn) + "; stale locks removed " +
           std::to_string(staleLocks) + "; temporary files named when killed " +
           std::to_string(temporaries.size()) + ", left after a whole run " +
           std::to_string(temporariesLeft);
  }
};

std::vector<std::string> childEnvironment(const std::string& home) {
  const char* path = std::getenv("PATH");
  return {std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "HOME=" + home, "TMPDIR=" + home};
}

// The names of the temporary files beside `name` in `dir`.
std::vector<std::string> temporariesIn(const std::string& dir, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& entry : testing::EntryNames(dir)) {
    if (entry.rfind("." + name + ".tmp-", 0) == 0) found.push_back(entry);
  }
  return found;
}

// Removes the lock that a killed process may leave beside `file` in its directory and
// counts it; notes its temporary files, which are left for the next runs to remove.
// Anything else there fails the test.
void removeLeftovers(const std::string& dir, const std::string& name, Tally& tally) {
  const std::string temporaryPrefix = "." + name + ".tmp-";
  for (const std::string& entry : testing::EntryNames(dir)) {
    const std::string path = dir + "/" + entry;
    if (entry == name) continue;
    if (entry == name + ".lock") {
      ++tally.staleLocks;
      unlink(path.c_str());
    } else if (entry.rfind(temporaryPrefix, 0) == 0) {
      tally.temporaries.insert(entry);
    } else {
      ADD_FAILURE() << "unexpected file " << path;
      unlink(path.c_str());
    }
  }
}

// Counts what is wrong with the file as `check` sees it: parsed whole, or one fault.
enum class Verdict { Whole, Empty, Missing, Unparseable, MissingEntry, Torn };
void count(Verdict verdict, Tally& tally, int run) {
  switch (verdict) {
    case Verdict::Whole: return;
    case Verdict::Empty: ++tally.empty; break;
    case Verdict::Missing: ++tally.missing; break;
    case Verdict::Unparseable: ++tally.unparseable; break;
    case Verdict::MissingEntry: ++tally.missingEntry; break;
    case Verdict::Torn: ++tally.torn; break;
  }
  ADD_FAILURE() << "run " << run << " left the file " << static_cast<int>(verdict);
}

// A started kelv and, for login, the master side of its terminal with the answers typed.
struct Started {
  std::optional<Child> child;
  Fd master, slave;
};

// Starts `kelv args...` (or `program args...`) with HOME `home`, its output to /dev/null;
// with `typed`, on a new pseudo-terminal into which `typed` is already written.
std::unique_ptr<Started> start(const std::vector<std::string>& args, const std::string& home,
                               const std::optional<std::string>& typed = std::nullopt,
                               const std::string& program = testing::KelvBinary()) {
  auto started = std::make_unique<Started>();
  testing::ChildOptions options{.path = program, .args = args, .env = childEnvironment(home)};
  if (typed) {
    int master = -1, slave = -1;
    char name[256] = "";
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return started;
    }
    started->master = Fd(master);
    // The slave stays open here until the child has gone, so that what is typed is kept.
    started->slave = Fd(slave);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    EXPECT_EQ(write(master, typed->data(), typed->size()), static_cast<ssize_t>(typed->size()));
    options.terminal = name;
  }
  started->child.emplace(options);
  EXPECT_EQ(started->child->Failure(), "");
  return started;
}

// Runs `kelv args...` to its end (at most 30 s) and returns its status. What it writes to a
// terminal fits in the terminal's buffer, so nobody need read it.
int runWhole(const std::vector<std::string>& args, const std::string& home,
             const std::optional<std::string>& typed = std::nullopt) {
  auto started = start(args, home, typed);
  if (!started->child) return -1;
  return started->child->Wait(Clock::now() + std::chrono::seconds(30)).status;
}

// The median time of three whole runs: the window in which the kills are spread.
std::chrono::microseconds calibrate(const std::function<void()>& wholeRun) {
  std::vector<std::chrono::microseconds> times;
  for (int i = 0; i < 3; ++i) {
    auto begin = Clock::now();
    wholeRun();
    times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin));
  }
  std::sort(times.begin(), times.end());
  return times[1];
}

// kRuns runs of `args`: each started, given a random delay of up to 3/4 of `window`,
// killed with SIGKILL by its process id and reaped; then `check` judges the file and
// `between` prepares the next run (removing leftovers in `dir` for the file `name`).
Tally killRepeatedly(const std::function<std::vector<std::string>(int)>& args,
                     const std::string& home, std::chrono::microseconds window,
                     const std::function<std::optional<std::string>(int)>& typed,
                     const std::function<Verdict()>& check, const std::string& dir,
                     const std::string& name, const std::function<void(int)>& between) {
  Tally tally;
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<long> delay(0, window.count() * 3 / 4);
  for (int run = 0; run < kRuns; ++run) {
    between(run);
    auto started = start(args(run), home, typed(run));
    if (!started->child) break;
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    started->child->Signal(SIGKILL);
    testing::Exit exit = started->child->Wait(Clock::now() + std::chrono::seconds(30));
    if (exit.termSignal == SIGKILL) {
      ++tally.killed;
    } else {
      ++tally.finished;
      EXPECT_EQ(exit.status, 0) << "run " << run << " ended on its own and failed";
    }
    started.reset();
    removeLeftovers(dir, name, tally);
    count(check(), tally, run);
  }
  return tally;
}

// The kubeconfig file judged against the whole texts a run can leave.
Verdict checkKubeConfig(const std::string& file, const std::set<std::string>& wholeTexts,
                        const std::vector<std::string>& contexts) {
  if (testing::FileMode(file) == -1) return Verdict::Missing;
  const std::string text = testing::ReadFileText(file);
  if (text.empty()) return Verdict::Empty;
  kubeconfig::ReadResult read = kubeconfig::ReadFile(file);
  if (read.err) return Verdict::Unparseable;
  for (const std::string& name : contexts) {
    const auto& list = read.config.Contexts;
    if (std::none_of(list.begin(), list.end(), [&](const auto& c) { return c.Name == name; })) {
      return Verdict::MissingEntry;
    }
  }
  if (!wholeTexts.contains(text)) return Verdict::Torn;
  return Verdict::Whole;
}

void report(const std::string& command, const Tally& tally) {
  std::printf("crash safety: %s\n", tally.Text(command).c_str());
  ::testing::Test::RecordProperty("tally", tally.Text(command));
  EXPECT_EQ(tally.Faults(), 0) << tally.Text(command);
  // The kills must land while the program runs, not only before it starts or after it ends.
  EXPECT_GT(tally.killed, kRuns / 10) << tally.Text(command);
  // The file is written unnamed and named only to be renamed at once, and the next write
  // removes a name that a kill in that instant left: no temporary file holding credentials
  // outlives the runs that follow. (A lock that a killed run held stays, by nature.)
  EXPECT_EQ(tally.temporariesLeft, 0) << tally.Text(command);
}

TEST(CrashSafety, KubeConfigSetKilledAtRandomLeavesAWholeFile) {
  TempDir home;
  const std::string dir = home.File(".kube"), file = dir + "/config";
  ASSERT_TRUE(testing::WriteFile(file, kTwoTokenContexts));
  // The whole texts: the original, and each context made current (b as the original is
  // written again, which may be the original's bytes).
  std::set<std::string> whole{kTwoTokenContexts};
  for (const char* name : {"a", "b"}) {
    ASSERT_EQ(runWhole({"kubeconfig", "set", name}, home.Path()), 0);
    whole.insert(testing::ReadFileText(file));
  }
  ASSERT_GE(whole.size(), 2u);
  auto window = calibrate([&] { runWhole({"kubeconfig", "set", "a"}, home.Path()); });
  Tally tally = killRepeatedly(
      [](int run) {
        return std::vector<std::string>{"kubeconfig", "set", run % 2 ? "a" : "b"};
      },
      home.Path(), window, [](int) { return std::nullopt; },
      [&] {
        return checkKubeConfig(file, whole, {"a", "b"});
      },
      dir, "config", [](int) {});
  ASSERT_EQ(runWhole({"kubeconfig", "set", "a"}, home.Path()), 0);
  tally.temporariesLeft = static_cast<int>(temporariesIn(dir, "config").size());
  report("kubeconfig set", tally);
}

TEST(CrashSafety, KubeConfigUpdateKilledAtRandomLeavesAWholeFile) {
  fake::Platform platform;
  platform.Route("GET", kKubeConfigPath,
                 {200, kFetchedAnswer, "application/json", {{"Connection", "close"}}});
  TempDir home;
  const std::string dir = home.File(".kube"), file = dir + "/config";
  const std::vector<std::string> args{"kubeconfig",   "update",  "--url",
                                      platform.URL(), "--token", "T"};
  ASSERT_TRUE(testing::WriteFile(file, kTwoTokenContexts));
  ASSERT_EQ(runWhole(args, home.Path()), 0);
  const std::set<std::string> whole{kTwoTokenContexts, testing::ReadFileText(file)};
  ASSERT_EQ(whole.size(), 2u);
  auto window = calibrate([&] {
    ASSERT_TRUE(testing::WriteFile(file, kTwoTokenContexts));
    runWhole(args, home.Path());
  });
  // Each run starts from the original file, so that every kill can fall into the merge.
  Tally tally = killRepeatedly(
      [&](int) { return args; }, home.Path(), window, [](int) { return std::nullopt; },
      [&] {
        return checkKubeConfig(file, whole, {"a", "b"});
      },
      dir, "config", [&](int) { ASSERT_TRUE(testing::WriteFile(file, kTwoTokenContexts)); });
  ASSERT_EQ(runWhole(args, home.Path()), 0);
  tally.temporariesLeft = static_cast<int>(temporariesIn(dir, "config").size());
  report("kubeconfig update", tally);
}

// The configuration file judged: it must unseal to one of the configurations a run writes.
Verdict checkConfiguration(const std::string& file, const std::string& address,
                           const std::set<std::string>& keys) {
  if (testing::FileMode(file) == -1) return Verdict::Missing;
  if (testing::ReadFileText(file).empty()) return Verdict::Empty;
  cfg::ReadResult read = cfg::ReadFile(file);
  if (read.err) return Verdict::Unparseable;
  if (read.config.Address.empty() || read.config.Email.empty() || read.config.Token.empty()) {
    return Verdict::MissingEntry;
  }
  if (read.config.Address != address || read.config.Email != kEmail ||
      !keys.contains(read.config.Token)) {
    return Verdict::Torn;
  }
  return Verdict::Whole;
}

// The answers typed at login's prompts: the default address (--url), the e-mail, the key.
std::string typedLogin(const std::string& key) {
  return std::string("\n") + kEmail + "\n" + key + "\n";
}

// The platform's user lookup: the user whose key is the one the request carries.
void routeUser(fake::Platform& platform) {
  platform.RouteFunc("GET", kUserPath, [](const fake::Request& request) {
    std::string key = request.Header("Authorization");
    key.erase(0, std::string("KELVORA-API ").size());
    return fake::Response{
        200,
        R"([{"id":"U1","email":")" + std::string(kEmail) + R"(","apiKey":")" + key + R"("}])",
        "application/json",
        {{"Connection", "close"}}};
  });
}

TEST(CrashSafety, LoginKilledAtRandomLeavesAWholeConfiguration) {
  testing::ScopedEnv sealing("KELVORA_TOKEN_SEALING_KEY", std::nullopt);
  fake::Platform platform;
  routeUser(platform);
  TempDir home;
  const std::string dir = home.File(".kelvora"), file = dir + "/config";
  const std::vector<std::string> args{"login", "--url", platform.URL()};
  const std::string keys[] = {"key-one", "key-two"};
  ASSERT_EQ(runWhole(args, home.Path(), typedLogin(keys[0])), 0);
  ASSERT_EQ(checkConfiguration(file, platform.URL(), {keys[0]}), Verdict::Whole);
  auto window = calibrate([&] { runWhole(args, home.Path(), typedLogin(keys[1])); });
  Tally tally =
      killRepeatedly([&](int) { return args; }, home.Path(), window,
                     [&](int run) { return std::optional<std::string>(typedLogin(keys[run % 2])); },
                     [&] {
                       return checkConfiguration(file, platform.URL(), {keys[0], keys[1]});
                     },
                     dir, "config", [](int) {});
  ASSERT_EQ(runWhole(args, home.Path(), typedLogin(keys[0])), 0);
  tally.temporariesLeft = static_cast<int>(temporariesIn(dir, "config").size());
  report("login", tally);
}

// ---- a full disk ----

// The limits a write meets: nothing can be written, one byte, part of the file, all but
// its last byte.
std::vector<rlim_t> limitsBelow(size_t newSize) { return {0, 1, newSize / 2, newSize - 1}; }

// Runs `kelv args...` with the file-size limit `limit` (set in this process only while the
// child starts, which inherits it) and returns its status; `typed` as for start().
int runLimited(rlim_t limit, const std::vector<std::string>& args, const std::string& home,
               const std::optional<std::string>& typed = std::nullopt) {
  std::unique_ptr<Started> started;
  {
    testing::ScopedFileSizeLimit full(limit);
    started = start(args, home, typed);
  }
  if (!started->child) return -1;
  return started->child->Wait(Clock::now() + std::chrono::seconds(30)).status;
}

TEST(CrashSafety, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
  testing::ScopedEnv sealing("KELVORA_TOKEN_SEALING_KEY", std::nullopt);
  fake::Platform platform;
  platform.Route("GET", kKubeConfigPath,
                 {200, kFetchedAnswer, "application/json", {{"Connection", "close"}}});
  routeUser(platform);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string dir;     // under HOME
    std::string before;  // the file's text before; empty: a first login writes it
    std::optional<std::string> typed;
  };
  const Case cases[] = {
      {"kubeconfig set", {"kubeconfig", "set", "a"}, ".kube", kTwoTokenContexts, std::nullopt},
      {"kubeconfig update",
       {"kubeconfig", "update", "--url", platform.URL(), "--token", "T"},
       ".kube",
       kTwoTokenContexts,
       std::nullopt},
      {"login", {"login", "--url", platform.URL()}, ".kelvora", "", typedLogin("key-new")},
  };
  int failedWrites = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The size of the file a run writes without a limit.
    TempDir probe;
    const std::string probeFile = probe.File(c.dir + "/config");
    if (!c.before.empty()) {
      ASSERT_TRUE(testing::WriteFile(probeFile, c.before));
    }
    ASSERT_EQ(runWhole(c.args, probe.Path(), c.typed), 0);
    const size_t newSize = testing::ReadFileText(probeFile).size();
    ASSERT_GT(newSize, 2u);
    for (rlim_t limit : limitsBelow(newSize)) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      TempDir home;
      const std::string dir = home.File(c.dir), file = dir + "/config";
      if (c.before.empty()) {
        ASSERT_EQ(runWhole({"login", "--url", platform.URL()}, home.Path(), typedLogin("key-old")),
                  0);
      } else {
        ASSERT_TRUE(testing::WriteFile(file, c.before));
      }
      const std::string before = testing::ReadFileText(file);
      EXPECT_EQ(runLimited(limit, c.args, home.Path(), c.typed), 1);
      EXPECT_EQ(testing::ReadFileText(file), before);
      // Nothing beside it: no temporary file, no lock.
      EXPECT_EQ(testing::EntryNames(dir), std::vector<std::string>{"config"});
      if (c.before.empty()) {
        EXPECT_EQ(checkConfiguration(file, platform.URL(), {"key-old"}), Verdict::Whole);
      }
      ++failedWrites;
    }
  }
  std::printf("crash safety: a full disk: %d failed writes checked\n", failedWrites);
}

// ---- the owner of a replaced file ----

TEST(CrashSafety, AReplacedFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs the superuser";
  testing::ScopedEnv sealing("KELVORA_TOKEN_SEALING_KEY", std::nullopt);
  fake::Platform platform;
  platform.Route("GET", kKubeConfigPath,
                 {200, kFetchedAnswer, "application/json", {{"Connection", "close"}}});
  routeUser(platform);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string dir;
    std::optional<std::string> typed;
  };
  const Case cases[] = {
      {"kubeconfig set", {"kubeconfig", "set", "a"}, ".kube", std::nullopt},
      {"kubeconfig update",
       {"kubeconfig", "update", "--url", platform.URL(), "--token", "T"},
       ".kube",
       std::nullopt},
      {"login", {"login", "--url", platform.URL()}, ".kelvora", typedLogin("key-new")},
  };
  // nobody:nogroup, then back to the superuser's.
  const std::pair<uid_t, gid_t> owners[] = {{65534, 65534}, {0, 65534}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const std::string file = home.File(c.dir + "/config");
    if (c.typed) {
      ASSERT_EQ(runWhole({"login", "--url", platform.URL()}, home.Path(), typedLogin("key-old")),
                0);
    } else {
      ASSERT_TRUE(testing::WriteFile(file, kTwoTokenContexts));
    }
    for (const auto& [uid, gid] : owners) {
      SCOPED_TRACE(std::to_string(uid) + ":" + std::to_string(gid));
      ASSERT_EQ(chown(file.c_str(), uid, gid), 0);
      ASSERT_EQ(runWhole(c.args, home.Path(), c.typed), 0);
      struct stat info {};
      ASSERT_EQ(stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, uid);
      EXPECT_EQ(info.st_gid, gid);
    }
  }
}

// ---- the file-size limit a user sets ----

// A kubeconfig of about 1.2 MB: contexts a and b, and many clusters with certificate data.
std::string largeKubeConfig() {
  std::string text = kTwoTokenContexts;
  text += "x-clusters-of-the-lab:\n";
  const std::string certificate(2000, 'Q');
  for (int i = 0; text.size() < 1200 * 1000; ++i) {
    text +=
        "- name: lab" + std::to_string(i) + "\n  certificate-authority-data: " + certificate + "\n";
  }
  return text;
}

// The limit set by the shell, as a user sets it (`ulimit -f` counts blocks of 1024 bytes),
// before kelv starts with SIGXFSZ at its default action; kelv itself must ignore it.
std::vector<std::string> underUlimit(int blocks, const std::vector<std::string>& args) {
  std::vector<std::string> wrapped = {
      "-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"",
      testing::KelvBinary()};
  wrapped.insert(wrapped.end(), args.begin(), args.end());
  return wrapped;
}

TEST(CrashSafety, AFileSizeLimitEndsTheWriteWithAnErrorAndLeavesNothingBehind) {
  // The test process must hand on SIGXFSZ's default action, or kelv's own handling goes
  // untested (ScopedFileSizeLimit ignores it only within its scope).
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &current), 0);
  ASSERT_EQ(current.sa_handler, SIG_DFL);
  testing::ScopedEnv sealing("KELVORA_TOKEN_SEALING_KEY", std::nullopt);
  fake::Platform platform;
  platform.Route("GET", kKubeConfigPath,
                 {200, kFetchedAnswer, "application/json", {{"Connection", "close"}}});
  routeUser(platform);
  const std::string large = largeKubeConfig();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int blocks;
    std::string dir;  // under HOME; its file "config" is there before (login writes it first)
    std::optional<std::string> typed;
  };
  const Case cases[] = {
      {"kubeconfig set", {"kubeconfig", "set", "a"}, 100, ".kube", std::nullopt},
      {"kubeconfig update",
       {"kubeconfig", "update", "--url", platform.URL(), "--token", "T"},
       100,
       ".kube",
       std::nullopt},
      {"login", {"login", "--url", platform.URL()}, 0, ".kelvora", typedLogin("key-new")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const std::string dir = home.File(c.dir), file = dir + "/config";
    if (c.typed) {
      ASSERT_EQ(runWhole({"login", "--url", platform.URL()}, home.Path(), typedLogin("key-old")),
                0);
    } else {
      ASSERT_TRUE(testing::WriteFile(file, large));
    }
    const std::string before = testing::ReadFileText(file);
    testing::RunOptions options;
    options.home = home.Path();
    options.env["KELVORA_TOKEN_SEALING_KEY"] = std::nullopt;
    std::string output;
    int status = -1;
    if (c.typed) {
      testing::PtyResult run =
          testing::RunPty("/bin/bash", underUlimit(c.blocks, c.args), {{"", *c.typed}}, options);
      status = run.status;
      output = run.transcript;
    } else {
      RunResult run = testing::RunBinary("/bin/bash", underUlimit(c.blocks, c.args), options);
      status = run.status;
      output = run.out + run.err;
    }
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("ile too large"), std::string::npos) << output;
    EXPECT_EQ(testing::ReadFileText(file), before);
    // Neither the lock nor a temporary file is left.
    EXPECT_EQ(testing::EntryNames(dir), std::vector<std::string>{"config"});
  }
}

}  // namespace
}  // namespace kelv
