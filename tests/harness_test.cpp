// Shows that each piece of the test harness does what its header promises.
#include "tests/fake/platform.h"
#include "tests/harness/child.h"
#include "tests/harness/env.h"
#include "tests/harness/run.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <string>

namespace kelv {
namespace {

using testing::Echo;
using testing::KelvBinary;
using testing::PtyResult;
using testing::RunBinary;
using testing::RunKelv;
using testing::RunOptions;
using testing::RunPty;
using testing::RunResult;
using testing::ScopedEnv;
using testing::TempDir;

// Matched with regex_match, so the whole output has to be these four lines and nothing else. The
// version number is spelled out here and changes with the program's. The in-process and the
// whole-process tests share it, which holds both ways of running kelv to one output.
const std::regex kVersionLines(
    "Version: 2\\.10\\.0\nTime: [0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}:[0-9]{2}:[0-9]{2}[AP]M\n"
    "Build Number: [^\n]+\nGit commit ID: [0-9a-f]{40}\n");
// An unknown command is reported on both streams in different wording: the bare message on
// standard output, the "Error: " form with the usage hint on standard error.
const char kUnknownFooOut[] = "unknown command \"foo\" for \"kelv\"\n";
const char kUnknownFooErr[] =
    "Error: unknown command \"foo\" for \"kelv\"\nRun 'kelv --help' for usage.\n";

// The variable's value, or nullopt when it is not set.
std::optional<std::string> env(const char* name) {
  // Copied into a string because a later setenv or unsetenv may invalidate what getenv returned.
  // Null and "" stay distinct, which the tests of unset variables depend on.
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(ScopedEnv, SetsAndUnsetsThenRestoresEachVariable) {
  // Two variables start set and one unset, so that the restore is checked both for bringing back a
  // value and for removing a name that was not there before.
  setenv("KELV_TEST_SET", "before", 1);
  setenv("KELV_TEST_UNSET", "before", 1);
  unsetenv("KELV_TEST_NEW");
  {
    ScopedEnv one("KELV_TEST_SET", "one");
    EXPECT_EQ(env("KELV_TEST_SET"), "one");
    {
      // Nested inside `one`, this covers the three kinds of change at once: a value replaced, a
      // variable removed and a new one added.
      ScopedEnv several(
          {{"KELV_TEST_SET", "two"}, {"KELV_TEST_UNSET", std::nullopt}, {"KELV_TEST_NEW", ""}});
      EXPECT_EQ(env("KELV_TEST_SET"), "two");
      EXPECT_EQ(env("KELV_TEST_UNSET"), std::nullopt);
      EXPECT_EQ(env("KELV_TEST_NEW"), "");  // set and empty, not unset
      // A second change of a name keeps the value from before the first one.
      several.Set("KELV_TEST_NEW", "again");
      several.Set("KELV_TEST_NEW", std::nullopt);
      EXPECT_EQ(env("KELV_TEST_NEW"), std::nullopt);
    }
    // The inner scope goes back to what it found, "one", and not to the "before" that the outer
    // scope saved.
    EXPECT_EQ(env("KELV_TEST_SET"), "one");
    EXPECT_EQ(env("KELV_TEST_UNSET"), "before");
    // This name went from unset to "", then "again", then unset. A restore that used the value
    // seen by the latest change would leave "again" here.
    EXPECT_EQ(env("KELV_TEST_NEW"), std::nullopt);
  }
  EXPECT_EQ(env("KELV_TEST_SET"), "before");
  unsetenv("KELV_TEST_SET");
  unsetenv("KELV_TEST_UNSET");
}

TEST(ScopedTimeZone, LocalTimeFollowsTheZoneUntilTheScopeEnds) {
  // Fixes the starting zone, so the hours below do not depend on the machine's own setting.
  testing::ScopedTimeZone outer("UTC");
  // 43200 seconds after the epoch, which is 12:00 UTC on 1 January 1970.
  const std::time_t noon = 12 * 3600;
  auto hour = [&] {
    // localtime_r, unlike localtime, need not look at TZ again. A new zone shows here once tzset
    // has run, so setting the variable alone would not be enough.
    std::tm local{};
    localtime_r(&noon, &local);
    return local.tm_hour;
  };
  EXPECT_EQ(hour(), 12);
  {
    // In a POSIX TZ string the offset is what must be added to local time to get UTC, so -5:30
    // lies east of Greenwich: 12:00 UTC becomes 17:30, and tm_hour is 17.
    testing::ScopedTimeZone zone("IST-5:30");
    EXPECT_EQ(env("TZ"), "IST-5:30");
    EXPECT_EQ(hour(), 17);
  }
  // Back to the enclosing scope's zone, both in the variable and in what the C library computes
  // from it.
  EXPECT_EQ(env("TZ"), "UTC");
  EXPECT_EQ(hour(), 12);
}

TEST(RunKelv, VersionAndUnknownCommand) {
  RunResult version = RunKelv({"version"});
  // PrintToString picks up the harness's PrintTo, so a failure shows the status, both streams and
  // the log lines together.
  EXPECT_EQ(version.status, 0) << ::testing::PrintToString(version);
  EXPECT_TRUE(std::regex_match(version.out, kVersionLines)) << version.out;
  EXPECT_EQ(version.err, "");

  RunResult foo = RunKelv({"foo"});
  EXPECT_EQ(foo.status, 1);
  EXPECT_EQ(foo.out, kUnknownFooOut);
  EXPECT_EQ(foo.err, kUnknownFooErr);
}

TEST(RunKelv, ShellCredentialsDoNotReachTheRunAndAreRestored) {
  // As a developer's shell might have it.
  ScopedEnv url("KELVORA_URL", "http://from-the-shell.invalid");
  const char* homeBefore = std::getenv("HOME");

  // The help of a command shows the default of --url, which KELVORA_URL replaces.
  RunResult isolated = RunKelv({"version", "--help"});
  EXPECT_EQ(isolated.status, 0);
  // RunKelv adds an unset entry for KELVORA_URL when the options do not name it, so the help falls
  // back to kelv's own default.
  EXPECT_EQ(isolated.out.find("from-the-shell"), std::string::npos) << isolated.out;

  // An entry given in the options wins over the unset default, because WithoutShellSettings adds
  // its entries with try_emplace, which leaves existing names alone.
  RunResult chosen =
      RunKelv({"version", "--help"}, {.env = {{"KELVORA_URL", "http://chosen.invalid"}}});
  EXPECT_NE(chosen.out.find("http://chosen.invalid"), std::string::npos) << chosen.out;

  // The run's own ScopedEnv has ended by now, so the value set at the top of this test is visible
  // again.
  EXPECT_STREQ(std::getenv("KELVORA_URL"), "http://from-the-shell.invalid");
  EXPECT_EQ(homeBefore ? std::string(homeBefore) : "",
            std::getenv("HOME") ? std::string(std::getenv("HOME")) : "");
}

TEST(StderrCapture, TakesEveryWriteToDescriptorTwoAndRestoresIt) {
  testing::StderrCapture capture;
  // Three routes to descriptor 2: C stdio, iostreams and a bare system call. The first two are
  // unbuffered by default, so the three texts land in the file in the order of the statements.
  std::fputs("through stdio\n", stderr);
  std::cerr << "through iostream\n";
  // 14 is the length of the text with its newline. A short write would make the comparison below
  // meaningless, hence the ASSERT.
  ASSERT_EQ(write(2, "through write\n", 14), 14);
  EXPECT_EQ(capture.Finish(), "through stdio\nthrough iostream\nthrough write\n");
  EXPECT_EQ(capture.Finish(), "");

  // Descriptor 2 is the old one again: a second capture sees only its own writes.
  testing::StderrCapture second;
  std::fputs("later\n", stderr);
  EXPECT_EQ(second.Finish(), "later\n");
}

TEST(RunBinary, BuiltKelvVersionAndUnknownCommand) {
  // Needs the built program: KelvBinary looks in $KELV_BINARY_DIR, or in the current directory
  // without it.
  RunResult version = RunBinary(KelvBinary(), {"version"});
  EXPECT_EQ(version.status, 0) << ::testing::PrintToString(version);
  EXPECT_TRUE(std::regex_match(version.out, kVersionLines)) << version.out;
  // A separate process has no log field of its own, its log lines arrive in `err`. Empty therefore
  // also means that nothing was logged.
  EXPECT_EQ(version.err, "");

  RunResult foo = RunBinary(KelvBinary(), {"foo"});
  EXPECT_EQ(foo.status, 1);
  EXPECT_EQ(foo.out, kUnknownFooOut);
  EXPECT_EQ(foo.err, kUnknownFooErr);
}

TEST(RunBinary, SeparatesStreamsAndReportsHowTheProcessEnded) {
  // `status` and `termSignal` are checked separately because a death by signal N shows in both, as
  // 128 + N and as N, while a plain exit leaves the signal 0.
  struct Case {
    const char* name;
    std::string script;
    std::string stdinText;
    int status, termSignal;
    std::string out, err;
  };
  // In the first case cat ends only at the end of its input, so the run also shows that the pipe
  // is closed after the text. In the second, $$ is the shell's own id: SIGTERM is 15, the status
  // 143, and what was printed before the signal is still collected.
  const Case cases[] = {
      {"streams and status", "cat; echo oops >&2; exit 3", "typed\n", 3, 0, "typed\n", "oops\n"},
      {"killed by a signal", "echo before; kill -TERM $$", "", 128 + SIGTERM, SIGTERM, "before\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = RunBinary("/bin/sh", {"-c", c.script}, {.stdinText = c.stdinText});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.termSignal, c.termSignal);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(run.timedOut);
  }

  // No child exists here, so RunBinary returns before it feeds or reads a pipe. Only the start of
  // the message is compared, as the system's reason follows it.
  RunResult missing = RunBinary("/nonexistent/kelv", {});
  EXPECT_EQ(missing.status, 127);
  EXPECT_NE(missing.err.find("cannot start /nonexistent/kelv"), std::string::npos);
}

// More than a pipe holds on every stream at once: a runner that reads one stream to its
// end before the other, or writes all input before reading, would hang here.
TEST(RunBinary, MovesLargeStreamsWithoutDeadlock) {
  // 3 << 20 is 3145728 bytes, far beyond the 64 KiB that a Linux pipe holds by default.
  std::string input(3 << 20, 'i');
  // head fills standard error in the background while cat copies input to output, so all three
  // pipes are busy together. The final wait keeps the shell until head is done, and without
  // operands it returns 0, the status expected below.
  RunResult run = RunBinary("/bin/sh", {"-c", "head -c 2000000 /dev/zero >&2 & cat; wait"},
                            {.stdinText = input});
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.out.size(), input.size());
  EXPECT_TRUE(run.out == input);  // not printed: three megabytes
  EXPECT_EQ(run.err, std::string(2000000, '\0'));
}

TEST(RunBinary, EnvironmentIsExactlyPathHomeAndTheOptions) {
  // Set in the test process only. The exact comparison below would show it if the child inherited
  // anything beyond what RunBinary passes.
  ScopedEnv leak("KELVORA_TOKEN", "from-the-shell");
  TempDir home;
  // env without arguments prints its environment. The entries come in name order, HOME, PATH, X,
  // because the harness builds them from a std::map. PATH is given so that the expected text does
  // not depend on this process's value.
  RunResult run = RunBinary("/usr/bin/env", {},
                            {.env = {{"X", "1"}, {"PATH", "/usr/bin:/bin"}}, .home = home.Path()});
  EXPECT_EQ(run.out, "HOME=" + home.Path() + "\nPATH=/usr/bin:/bin\nX=1\n");

  // The options are applied after the defaults, so nullopt takes away the HOME that was already
  // filled in.
  RunResult unset = RunBinary("/usr/bin/env", {}, {.env = {{"HOME", std::nullopt}}});
  EXPECT_EQ(unset.out.find("HOME="), std::string::npos) << unset.out;
  // rfind with position 0 tests for a prefix: with HOME gone, PATH sorts first.
  EXPECT_EQ(unset.out.rfind("PATH=", 0), 0u) << unset.out;
}

TEST(RunBinary, KillsAChildThatOutlivesItsTimeout) {
  // exec turns the shell into sleep, so the process that is killed is the one that sleeps. A
  // forked sleep would outlive its shell. The one-second deadline covers both the reading and the
  // wait for the exit.
  RunResult run =
      RunBinary("/bin/sh", {"-c", "echo started; exec sleep 30"}, {.timeoutSeconds = 1});
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.termSignal, SIGKILL);
  // Output that arrived before the deadline is kept, even though the run was cut short.
  EXPECT_EQ(run.out, "started\n");
}

// Everything `fd` gives until `text` has been read, its end, or five seconds.
std::string readUntil(int fd, const std::string& text) {
  std::string seen;
  // One deadline for the whole loop, not a fresh five seconds for each read.
  auto deadline = testing::Clock::now() + std::chrono::seconds(5);
  // The text is looked for before each wait, so a match returns without blocking for more.
  // ReadOnce takes what is there, so the result may run past `text`. A text that never comes makes
  // this collect everything up to the end of the stream.
  while (seen.find(text) == std::string::npos && testing::AwaitReadable(fd, deadline) &&
         testing::ReadOnce(fd, seen)) {
  }
  return seen;
}

TEST(Child, StopsByItsIdAndKillsAChildThatIgnoresTheRequest) {
  using std::chrono::milliseconds;
  // `grace` is the time Stop leaves between its request to end and the kill.
  struct Case {
    const char* name;
    std::string script;
    milliseconds grace;
    int status, termSignal;
    bool timedOut;
  };
  // First, sleep dies of SIGTERM (15), status 143. Second, the sleep runs in the background
  // because a shell interrupts wait to run a trap but would let a foreground command finish first;
  // the trap ends that sleep by $! and exits 7, so no signal is reported. Third, an ignored signal
  // stays ignored across exec, so only SIGKILL (9) ends it, with status 137 and `timedOut` set.
  // The ten-second graces are upper limits, not waits.
  const Case cases[] = {
      {"ends on SIGTERM", "echo ready; exec sleep 30", milliseconds(10000), 128 + SIGTERM, SIGTERM,
       false},
      {"handles SIGTERM", "trap 'kill $!; exit 7' TERM; echo ready; sleep 30 & wait",
       milliseconds(10000), 7, 0, false},
      // No grace at all: the kill follows the request at once.
      {"ignores SIGTERM", "trap '' TERM; echo ready; exec sleep 30", milliseconds(0), 128 + SIGKILL,
       SIGKILL, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Child child({.path = "/bin/sh",
                          .args = {"-c", c.script},
                          .env = {"PATH=/usr/bin:/bin"},
                          .out = testing::Stdio::Pipe()});
    ASSERT_EQ(child.Failure(), "");
    EXPECT_GT(child.Pid(), 0);
    // The shell has set its trap once it says so.
    ASSERT_EQ(readUntil(child.Out().Get(), "ready\n"), "ready\n");
    testing::Exit exit = child.Stop(c.grace);
    EXPECT_EQ(exit.status, c.status);
    EXPECT_EQ(exit.termSignal, c.termSignal);
    EXPECT_EQ(exit.timedOut, c.timedOut);
    // Once the child has been reaped the id is cleared, which is what makes the Signal call below
    // return false.
    EXPECT_EQ(child.Pid(), -1);
    EXPECT_FALSE(child.Signal(SIGTERM));  // reaped: its id may belong to another process
  }
}

TEST(Child, ConnectsFilesAndPipesAndReportsAProgramThatCannotStart) {
  TempDir dir;
  // Under mask 022 a file created with 0666 would end up 0644. The 0600 checked below therefore
  // comes from the mode the harness creates output files with, not from the mask.
  testing::ScopedUmask mask(022);
  ASSERT_TRUE(testing::WriteFile(dir.File("in"), "from a file\n"));
  testing::Child child({.path = "sh",  // found on PATH
                        .args = {"-c", "cat; echo oops >&2; echo $X >&2"},
                        .env = {"X=set"},
                        .in = testing::Stdio::File(dir.File("in")),
                        .out = testing::Stdio::File(dir.File("out")),
                        .err = testing::Stdio::Pipe()});
  ASSERT_EQ(child.Failure(), "");
  // Only a stream connected with Stdio::Pipe has an end on this side. Those connected to files
  // give -1.
  EXPECT_EQ(child.In().Get(), -1);
  EXPECT_EQ(child.Out().Get(), -1);
  // The text asked for never appears, so this reads until the child's standard error closes and
  // returns both lines.
  EXPECT_EQ(readUntil(child.Err().Get(), "end of file"), "oops\nset\n");
  // Waiting first matters: the output file is complete only once the child has ended.
  EXPECT_EQ(child.Wait(testing::Clock::now() + std::chrono::seconds(5)).status, 0);
  EXPECT_EQ(testing::ReadFileText(dir.File("out")), "from a file\n");
  EXPECT_EQ(testing::FileMode(dir.File("out")), 0600);

  struct Case {
    const char* name;
    testing::ChildOptions options;
    std::string failure;
  };
  // Both failures read "cannot start <path>: <reason>". In the second the program exists and the
  // output file cannot be created, yet the message still names the program.
  const Case cases[] = {
      {"no such program",
       {.path = "/nonexistent/program"},
       "cannot start /nonexistent/program: No such file or directory"},
      {"output file in a missing directory",
       {.path = "/bin/true", .out = testing::Stdio::File(dir.File("none/out"))},
       "cannot start /bin/true: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Child failed(c.options);
    EXPECT_EQ(failed.Failure(), c.failure);
    EXPECT_EQ(failed.Pid(), -1);
    // Waiting for a child that was never started returns status -1 instead of blocking.
    EXPECT_EQ(failed.Wait(testing::Clock::now()).status, -1);
  }
}

TEST(TempDir, IsPrivateAndRemovedWithItsContent) {
  // Declared outside the block so that the path can still be examined after the directory is gone.
  std::string path;
  {
    TempDir dir;
    path = dir.Path();
    EXPECT_EQ(testing::FileMode(path), 0700);
    // Neither `a` nor `a/b` exists yet: WriteFile makes the missing parents.
    ASSERT_TRUE(testing::WriteFile(dir.File("a/b/c.txt"), "text"));
    EXPECT_EQ(testing::ReadFileText(dir.File("a/b/c.txt")), "text");
    ASSERT_TRUE(testing::WriteFile(dir.File("a/B.txt"), ""));
    // Names sort by byte value, so "B.txt" comes before "b" ('B' is 66, 'b' is 98). The
    // subdirectory is listed like a file.
    EXPECT_EQ(testing::EntryNames(dir.File("a")), (std::vector<std::string>{"B.txt", "b"}));
    EXPECT_EQ(testing::EntryNames(dir.File("missing")), std::vector<std::string>{});
    // With mode 0 an ordinary user can neither list nor enter `a`, so the destructor has to give
    // itself access before it can remove the content.
    ASSERT_EQ(chmod(dir.File("a").c_str(), 0), 0);  // unreadable, still removed
  }
  EXPECT_EQ(testing::FileMode(path), -1);
  EXPECT_EQ(testing::ReadFileText(path + "/a/b/c.txt"), "");
}

TEST(ScopedUmaskAndChdir, ChangeTheProcessForTheScopeOnly) {
  TempDir dir;
  const std::string before = std::filesystem::current_path().string();
  // umask can be read only by setting it, so this call both fixes a known mask and keeps the one
  // to put back.
  mode_t outer = umask(022);
  {
    testing::ScopedUmask mask(077);
    testing::ScopedChdir inDir(dir.Path());
    EXPECT_EQ(std::filesystem::current_path().string(), dir.Path());
    ASSERT_TRUE(testing::WriteFile("relative.txt", "x"));  // lands in dir, mode 0644 & ~077
  }
  // Checked through the absolute path after both scopes have ended, which shows that the relative
  // name was resolved inside `dir`.
  EXPECT_EQ(testing::FileMode(dir.File("relative.txt")), 0600);
  EXPECT_EQ(std::filesystem::current_path().string(), before);
  // Does two jobs: the returned mask shows that ScopedUmask restored 022, and the call puts back
  // the mask from before the test.
  EXPECT_EQ(umask(outer), 022);
}

// The URL carries scheme, address and port, which suits the plain HTTP tests. The TLS and IPv6
// tests build their own clients.
httplib::Client clientOf(const fake::Platform& platform) { return httplib::Client(platform.URL()); }

TEST(FakePlatform, AnswersFromRoutesSequencesAndCallbacks) {
  fake::Platform platform;
  platform.Route("GET", "/fixed", {200, R"({"a":1})", "application/json", {{"X-Extra", "e"}}});
  platform.RouteSequence("GET", "/seq", {{500, "first"}, {202, "second"}, {200, "last"}});
  platform.RouteFunc("POST", "/echo", [](const fake::Request& r) {
    return fake::Response{201, r.method + " " + r.path + " " + r.Query("q") + " " + r.body,
                          "text/plain"};
  });
  httplib::Client client = clientOf(platform);

  // Asked twice to show that a fixed route is not used up by its first answer.
  for (int i = 0; i < 2; ++i) {
    auto fixed = client.Get("/fixed");
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->status, 200);
    EXPECT_EQ(fixed->body, R"({"a":1})");
    EXPECT_EQ(fixed->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(fixed->get_header_value("X-Extra"), "e");
  }
  std::vector<std::pair<int, std::string>> sequence;
  // Four requests against three answers: the last answer repeats once the sequence has run out.
  for (int i = 0; i < 4; ++i) {
    auto answer = client.Get("/seq");
    ASSERT_TRUE(answer);
    sequence.emplace_back(answer->status, answer->body);
  }
  EXPECT_EQ(sequence, (std::vector<std::pair<int, std::string>>{
                          {500, "first"}, {202, "second"}, {200, "last"}, {200, "last"}}));
  // The callback sees the query value decoded, so a%20b comes back as "a b" in the answer.
  auto echoed = client.Post("/echo?q=a%20b", "body", "text/plain");
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->status, 201);
  EXPECT_EQ(echoed->body, "POST /echo a b body");

  EXPECT_EQ(platform.Hits("GET", "/fixed"), 2u);
  EXPECT_EQ(platform.Hits("GET", "/seq"), 4u);
  EXPECT_EQ(platform.Hits("POST", "/echo"), 1u);
  // Hits are counted by method and path together: /fixed was asked for, but not with POST.
  EXPECT_EQ(platform.Hits("POST", "/fixed"), 0u);
}

TEST(FakePlatform, UnroutedRequestsAndUnusedRoutes) {
  fake::Platform platform;
  // Declares the stray PUT below, which would otherwise fail this test.
  platform.ExpectUnrouted();
  platform.Route("GET", "/used", {});
  platform.Route("DELETE", "/never", {});
  platform.AllowUnused("DELETE", "/never");
  // A second Route for the same method and path replaces the first, and the replaced one is not
  // listed as unused.
  platform.Route("GET", "/replaced", {200, "old"});
  platform.Route("GET", "/replaced", {200, "new"});
  httplib::Client client = clientOf(platform);

  ASSERT_TRUE(client.Get("/used"));
  auto replaced = client.Get("/replaced");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->body, "new");
  auto missing = client.Put("/used", "x", "text/plain");  // right path, wrong method
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "no route");

  EXPECT_EQ(platform.Unrouted(), std::vector<std::string>{"PUT /used"});
  EXPECT_EQ(platform.UnusedRoutes(), std::vector<std::string>{"DELETE /never"});
  // The log also holds the request that no route answered: GET /used, GET /replaced and PUT /used.
  EXPECT_EQ(platform.Requests().size(), 3u);
}

// One platform's life: the routes GET /used and DELETE /never, a request to /used, and a
// PUT to /used?x=1 that no route answers; `declare` runs first.
void strayRequestAndUnusedRoute(const std::function<void(fake::Platform&)>& declare) {
  // Local on purpose: whether a route stayed unused is known only when the platform's life ends,
  // and that has to happen inside the statement whose failures the caller collects.
  fake::Platform platform;
  declare(platform);
  platform.Route("GET", "/used", {});
  platform.Route("DELETE", "/never", {});
  httplib::Client client = clientOf(platform);
  // ASSERT returns from this helper only, and needs it to return void. If it failed, the fatal
  // failure would not satisfy a caller that expects a non-fatal one.
  ASSERT_TRUE(client.Get("/used"));
  auto stray = client.Put("/used?x=1", "", "text/plain");
  ASSERT_TRUE(stray);
  EXPECT_EQ(stray->status, 404);
}

TEST(FakePlatform, FailsTheTestOnWhatTheTestDidNotDeclare) {
  const std::string unrouted = "fake::Platform: no route for PUT /used?x=1";
  const std::string unused = "fake::Platform: route never used: DELETE /never";
  // EXPECT_NONFATAL_FAILURE wants exactly one failure containing the text. Each call therefore
  // declares one of the two problems and leaves the other as the only failure: here the unused
  // route is allowed and the stray PUT remains.
  EXPECT_NONFATAL_FAILURE(strayRequestAndUnusedRoute([](fake::Platform& platform) {
                            platform.AllowUnused("DELETE", "/never");
                          }),
                          unrouted);
  EXPECT_NONFATAL_FAILURE(
      strayRequestAndUnusedRoute([](fake::Platform& platform) { platform.ExpectUnrouted(); }),
      unused);
  // Allowing another route, or the same path for another method, does not cover it.
  EXPECT_NONFATAL_FAILURE(strayRequestAndUnusedRoute([](fake::Platform& platform) {
                            platform.ExpectUnrouted();
                            platform.AllowUnused("GET", "/never");
                          }),
                          unused);
  // Both declared: no failure.
  strayRequestAndUnusedRoute([](fake::Platform& platform) {
    platform.ExpectUnrouted();
    platform.AllowUnused("DELETE", "/never");
  });
}

TEST(FakePlatform, LogsEveryPartOfTheRequest) {
  fake::Platform platform;
  // The route is given as a decoded path and answers requests sent with a%20b.
  platform.Route("PATCH", "/catalog/api/catalogs/a b", {204, ""});
  httplib::Client client = clientOf(platform);
  client.set_keep_alive(true);
  // Headers is a multimap, so X-Twice goes out as two header lines. The log joins them as "1, 2".
  httplib::Headers headers{{"Authorization", "KELVORA-API T"}, {"X-Twice", "1"}, {"X-Twice", "2"}};
  // The first value decodes to {"name":"c&d"}. Its %26 has to be decoded after the query is split
  // at "&", or the value would break off after "c". `fields` is repeated to show that both values
  // are kept.
  ASSERT_TRUE(
      client.Patch("/catalog/api/catalogs/a%20b?query=%7B%22name%22%3A%22c%26d%22%7D"
                   "&fields=id&fields=name",
                   headers, R"({"x":1})", "application/json"));
  // Sent without Authorization and with an empty body. The checks of the request log further down
  // rely on the difference.
  ASSERT_TRUE(client.Patch("/catalog/api/catalogs/a%20b", "", "text/plain"));

  std::vector<fake::Request> requests = platform.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Refers into the local copy `requests`, which stays unchanged to the end of the test.
  const fake::Request& r = requests[0];
  EXPECT_EQ(r.method, "PATCH");
  EXPECT_EQ(r.path, "/catalog/api/catalogs/a b");
  EXPECT_EQ(r.rawQuery, "query=%7B%22name%22%3A%22c%26d%22%7D&fields=id&fields=name");
  EXPECT_EQ(r.target, "/catalog/api/catalogs/a%20b?" + r.rawQuery);
  EXPECT_EQ(r.Query("query"), R"({"name":"c&d"})");
  EXPECT_EQ(r.query.count("fields"), 2u);
  EXPECT_EQ(r.Query("absent"), "");
  EXPECT_EQ(r.Header("authorization"), "KELVORA-API T");
  EXPECT_EQ(r.Header("AUTHORIZATION"), "KELVORA-API T");
  EXPECT_EQ(r.Header("x-twice"), "1, 2");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_FALSE(r.HasHeader("remote_addr"));  // the server library's pseudo-header
  EXPECT_FALSE(r.HasHeader("absent"));
  EXPECT_EQ(r.body, R"({"x":1})");
  EXPECT_EQ(r.remoteAddr, "127.0.0.1");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(platform.Connections(), 1u);  // kept alive

  // The request log fails the test once for each request without the Authorization asked for.
  std::vector<std::string> log;
  // Only the second request lacks this Authorization, so there is exactly one failure. The log is
  // still returned in full, with both requests in it.
  EXPECT_NONFATAL_FAILURE(log = platform.RequestLog("KELVORA-API T"),
                          "PATCH /catalog/api/catalogs/a b");
  EXPECT_EQ(log, std::vector<std::string>(2, "PATCH /catalog/api/catalogs/a b"));
  // This time the failure is about the first request. Logged::Target lists what was sent, still
  // percent-encoded and with its query, instead of the decoded path.
  EXPECT_NONFATAL_FAILURE(log = platform.RequestLog("", fake::Logged::Target),
                          "PATCH /catalog/api/catalogs/a%20b?query=");
  EXPECT_EQ(log,
            (std::vector<std::string>{"PATCH " + r.target, "PATCH /catalog/api/catalogs/a%20b"}));

  // A separate client opens a connection of its own, which raises the count to 2.
  httplib::Client second = clientOf(platform);
  ASSERT_TRUE(second.Patch("/catalog/api/catalogs/a%20b", "", "text/plain"));
  EXPECT_EQ(platform.Connections(), 2u);
}

TEST(FakePlatform, ServesTlsWithACertificateForTheLoopbackNames) {
  fake::Platform platform({.scheme = fake::Scheme::Https});
  platform.Route("GET", "/ping", {200, "pong"});
  ASSERT_EQ(platform.URL(), "https://127.0.0.1:" + std::to_string(platform.Port()));
  EXPECT_EQ(testing::ReadFileText(platform.CertificatePath()), platform.CertificatePEM());
  EXPECT_EQ(platform.CertificatePEM().rfind("-----BEGIN CERTIFICATE-----", 0), 0u);

  // Each client trusts just the platform's certificate and checks the name it connected to, so the
  // certificate has to be valid for both the address and the host name.
  for (std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    httplib::SSLClient trusting(host, platform.Port());
    trusting.set_ca_cert_path(platform.CertificatePath().c_str());
    trusting.enable_server_certificate_verification(true);
    auto answer = trusting.Get("/ping");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->body, "pong");
  }
  // Without the certificate as a trust anchor the server cannot be verified.
  httplib::SSLClient strict("127.0.0.1", platform.Port());
  strict.set_ca_cert_path("/nonexistent");
  strict.enable_server_certificate_verification(true);
  EXPECT_FALSE(strict.Get("/ping"));
  // Two hits from the two trusted names. The refused client gave up during the handshake, so its
  // request never reached a route.
  EXPECT_EQ(platform.Hits("GET", "/ping"), 2u);
}

TEST(FakePlatform, ServesOnIpv6Loopback) {
  fake::Platform platform({.loopback = fake::Loopback::V6});
  platform.Route("GET", "/ping", {200, "pong"});
  // An IPv6 address needs brackets in a URL to set its colons apart from the port's. The client
  // below takes address and port separately, hence the bare "::1".
  ASSERT_EQ(platform.URL(), "http://[::1]:" + std::to_string(platform.Port()));
  httplib::Client client("::1", platform.Port());
  auto answer = client.Get("/ping");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->body, "pong");
  EXPECT_EQ(platform.Requests().at(0).remoteAddr, "::1");
}

TEST(RunPty, PlaysADialogueOnAControllingTerminal) {
  // The three tests check that input, output and error are terminals, and opening /dev/tty works
  // only with a controlling terminal. If one of them fails the shell ends with a status other than
  // 0.
  PtyResult run = RunPty("/bin/sh",
                         {"-c",
                          "test -t 0 && test -t 1 && test -t 2 && : </dev/tty || exit 9; "
                          "printf 'Name: '; read x; echo got:$x"},
                         {{"Name: ", "bob\n"}});
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.transcript, "Name: bob\r\ngot:bob\r\n");  // "bob" echoed by the terminal
}

TEST(RunPty, EchoOffKeepsASecretOutOfTheTranscript) {
  // The prompt is printed before stty turns echo off, so typing at the prompt could still be
  // echoed. Echo::Off waits for the change. ${#s} prints the length, 7 for "hunter2", which shows
  // that the shell received the text although the transcript lacks it.
  PtyResult run =
      RunPty("/bin/sh",
             {"-c", "printf 'Secret: '; stty -echo; read s; stty echo; echo; echo length:${#s}"},
             {{"Secret: ", "hunter2\n", Echo::Off}});
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.transcript, "Secret: \r\nlength:7\r\n");
}

// The built kelv's sign-in on a terminal: the key typed at the hidden prompt never shows.
TEST(RunPty, LoginKeepsTheKeyOffTheTerminal) {
  fake::Platform platform;
  platform.Route("GET", "/users/api/user",
                 {200, R"([{"email":"a@b.io","apiKey":"k3y-typed-here","id":"1"}])"});
  TempDir home;
  // The empty line accepts the address offered in brackets. The last step types nothing: it only
  // waits until kelv says that it wrote the configuration.
  PtyResult run = RunPty(KelvBinary(), {"login", "--url", platform.URL()},
                         {{"Enter Kelvora address [" + platform.URL() + "]: ", "\n"},
                          {"Enter email: ", "a@b.io\n"},
                          {"Enter API key: ", "k3y-typed-here\n", Echo::Off},
                          {"Wrote configuration to ", ""}},
                         {.home = home.Path()});
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.status, 0) << run.transcript;
  EXPECT_EQ(run.transcript.find("k3y-typed-here"), std::string::npos) << run.transcript;
  EXPECT_NE(run.transcript.find("Enter API key: *** redacted ***\r\n"), std::string::npos)
      << run.transcript;
  // The hidden key did arrive: the single request of the sign-in carries it in its Authorization
  // header.
  ASSERT_EQ(platform.Requests().size(), 1u);
  EXPECT_EQ(platform.Requests()[0].Header("Authorization"), "KELVORA-API k3y-typed-here");
  EXPECT_EQ(testing::FileMode(home.File(".kelvora/config")), 0600);
}

TEST(RunPty, AMissedExpectationFailsWithWhatWasSeen) {
  // The first step matches and types nothing, the second waits for a prompt that never comes. The
  // final 1 is the time-out of each step in seconds, well below the 30 that the whole run may
  // take.
  PtyResult run = RunPty("/bin/sh", {"-c", "echo hello; exec sleep 30"},
                         {{"hello", ""}, {"Password: ", "x\n"}}, {}, 1);
  // `seen` quotes the whole transcript, including the text that the first step had already
  // matched.
  EXPECT_EQ(run.failure,
            "step 2: expected \"Password: \" within 1 s after the output matched so far; "
            "seen: \"hello\r\n\"");
  // After a failed step RunPty kills the program at once instead of waiting for the sleep to end:
  // SIGKILL is 9, so the status is 137.
  EXPECT_EQ(run.status, 128 + SIGKILL);
}

}  // namespace
}  // namespace kelv
