/*
 * Checks LockFile and FileLock against real files under a TempDir while a fake clock stands in for
 * time, so a five-second wait costs no real waiting. FakeTime hands LockFile its clock and sleep
 * callbacks, and the pauses it records show how often LockFile tried again. Other holders are
 * imitated by writing the lock file directly, and heldText gives the refusal expected unless the
 * holder is known to have ended. One test runs on the real clock with a zero wait, and one forks a
 * child to get the id of an ended process.
 */
#include "pkg/kubeconfig/lock.h"

#include "tests/harness/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelv::kubeconfig {
namespace {

using std::chrono::milliseconds;
using testing::TempDir;

// A clock that moves only when the lock sleeps, recording every pause.
struct FakeTime {
  std::chrono::steady_clock::time_point now{};
  std::vector<milliseconds> sleeps;
  std::function<void()> onSleep;  // runs after each pause (the holder letting go, say)

  // The callbacks capture this object, so it must outlive the LockFile call that uses the options.
  // Time moves by exactly the pause asked for, which makes the number and length of the pauses
  // predictable.
  LockOptions Options(milliseconds wait = milliseconds(5000),
                      milliseconds interval = milliseconds(100)) {
    return {wait, interval, [this] { return now; },
            [this](milliseconds pause) {
              sleeps.push_back(pause);
              now += pause;
              // Called last, so the callback sees a sleeps count that already includes the current
              // pause.
              if (onSleep) onSleep();
            }};
  }
};

// Uses lstat so that a symbolic link counts as present even when its target is missing, just as
// O_EXCL refuses one.
bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The refusal for a lock whose holder is not known to be dead; a dead holder on this host gets the
// stale lock text instead.
std::string heldText(const std::string& path) {
  return "cannot lock " + path + ": " + path + ".lock exists: another program is changing the " +
         "file, or one that stopped left the lock behind (remove " + path +
         ".lock if no other program is running)";
}

TEST(KubeconfigLock, MakesTheLockFileAndRemovesItWhenReleased) {
  TempDir dir;
  const std::string path = dir.File("config");
  FakeTime time;
  {
    LockResult taken = LockFile(path, time.Options());
    ASSERT_EQ(taken.err, nullptr);
    EXPECT_TRUE(taken.lock.Held());
    EXPECT_EQ(taken.lock.Path(), path + ".lock");
    EXPECT_TRUE(exists(path + ".lock"));
    EXPECT_FALSE(exists(path));  // the lock makes no kubeconfig
    EXPECT_EQ(testing::FileMode(path + ".lock"), 0600);
    taken.lock.Release();
    EXPECT_FALSE(taken.lock.Held());
    EXPECT_FALSE(exists(path + ".lock"));
    taken.lock.Release();  // again: nothing to do
  }
  {
    // Taking the same path again succeeds only because the release above really removed the file.
    LockResult taken = LockFile(path, time.Options());
    ASSERT_EQ(taken.err, nullptr);
    EXPECT_TRUE(exists(path + ".lock"));
  }
  EXPECT_FALSE(exists(path + ".lock"));  // released by the destructor
  EXPECT_TRUE(time.sleeps.empty());
}

TEST(KubeconfigLock, WaitsForAHeldLockThenNamesIt) {
  struct Case {
    const char* name;
    milliseconds wait;
    milliseconds interval;
    std::vector<milliseconds> sleeps;
  };
  // With a wait of 250 ms and an interval of 100 ms, the time left before each pause is 250, 150
  // and 50, so the pauses are 100, 100 and 50. With no wait, the deadline has passed at the first
  // refusal and nothing sleeps. The defaults give 5000 / 100 = 50 pauses.
  const Case cases[] = {
      {"pauses of the interval, the last one cut to the time left",
       milliseconds(250),
       milliseconds(100),
       {milliseconds(100), milliseconds(100), milliseconds(50)}},
      {"no time to wait", milliseconds(0), milliseconds(100), {}},
      {"the default wait", LockOptions().wait, LockOptions().interval,
       std::vector<milliseconds>(50, milliseconds(100))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("config");
    ASSERT_TRUE(testing::WriteFile(path, "kept: yes\n"));
    // An empty lock file names no holder, so the general refusal is expected rather than the stale
    // one.
    ASSERT_TRUE(testing::WriteFile(path + ".lock", ""));
    FakeTime time;
    const LockResult refused = LockFile(path, time.Options(c.wait, c.interval));
    ASSERT_NE(refused.err, nullptr);
    EXPECT_EQ(refused.err->Text(), heldText(path));
    EXPECT_FALSE(refused.lock.Held());
    EXPECT_EQ(time.sleeps, c.sleeps);
    // The other holder's lock and the file are left as they are.
    EXPECT_TRUE(exists(path + ".lock"));
    EXPECT_EQ(testing::ReadFileText(path), "kept: yes\n");
  }
}

TEST(KubeconfigLock, RefusesALockThatThisProcessHolds) {
  TempDir dir;
  const std::string path = dir.File("config");
  FakeTime time;
  LockResult first = LockFile(path, time.Options());
  ASSERT_EQ(first.err, nullptr);
  // Exclusive creation ignores who made the file, so the same process is refused too. The lock
  // names a running process, hence the general text, and 300 ms at the default 100 ms interval
  // gives three pauses.
  const LockResult second = LockFile(path, time.Options(milliseconds(300)));
  ASSERT_NE(second.err, nullptr);
  EXPECT_EQ(second.err->Text(), heldText(path));
  EXPECT_EQ(time.sleeps.size(), 3u);
  EXPECT_TRUE(first.lock.Held());
  EXPECT_TRUE(exists(path + ".lock"));  // the refused attempt removed nothing
}

std::string thisHost() {
  char name[256] = "";
  // Passing one byte less than the buffer keeps the final zero in place, so the name is terminated
  // even if it was cut short.
  EXPECT_EQ(::gethostname(name, sizeof name - 1), 0);
  return name;
}

// The id of a process that has ended: a child that exits at once, reaped.
pid_t endedProcess() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and buffered output that the child copied from the test process.
  if (child == 0) ::_exit(0);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return child;
}

TEST(KubeconfigLock, WritesItsHolderAndNamesAHolderThatNoLongerRuns) {
  TempDir dir;
  const std::string path = dir.File("config");
  FakeTime time;
  {
    LockResult taken = LockFile(path, time.Options());
    ASSERT_EQ(taken.err, nullptr);
    EXPECT_EQ(testing::ReadFileText(path + ".lock"),
              std::to_string(::getpid()) + " " + thisHost() + "\n");
  }
  const std::string ended = std::to_string(endedProcess());
  struct Case {
    const char* name;
    std::string holder;  // the lock file's content
    std::string error;
  };
  // Only the first case passes every check in deadHolder. Signalling init gives success or EPERM,
  // and neither is ESRCH, so it counts as running. The host is compared before the process is
  // probed, so an ended id from another host proves nothing. A missing host or a non-numeric id
  // fails to parse.
  const Case cases[] = {
      {"a process of this host that has ended", ended + " " + thisHost() + "\n",
       "stale lock " + path + ".lock left by process " + ended +
           ", which no longer runs: remove it if no other program is writing the file"},
      {"a process that runs", std::to_string(::getpid()) + " " + thisHost() + "\n", heldText(path)},
      {"the init process, which may not be signalled", "1 " + thisHost() + "\n", heldText(path)},
      {"a process of another host", ended + " not-" + thisHost() + "\n", heldText(path)},
      {"no holder (kubectl's lock)", "", heldText(path)},
      {"no host", ended + "\n", heldText(path)},
      {"not a process id", "x " + thisHost() + "\n", heldText(path)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testing::WriteFile(path + ".lock", c.holder));
    // The clock carries on from the previous case, but each call sets its deadline from the
    // current time, so each one waits its full 200 ms.
    const LockResult refused = LockFile(path, time.Options(milliseconds(200)));
    ASSERT_NE(refused.err, nullptr);
    EXPECT_EQ(refused.err->Text(), c.error);
    // The stale lock is named, never removed: another program may have taken it meanwhile.
    EXPECT_EQ(testing::ReadFileText(path + ".lock"), c.holder);
  }
}

TEST(KubeconfigLock, TakesTheLockOnceTheHolderLetsGo) {
  TempDir dir;
  const std::string path = dir.File("config");
  ASSERT_TRUE(testing::WriteFile(path + ".lock", ""));
  FakeTime time;
  time.onSleep = [&] {
    // The file goes during the third pause, so the fourth attempt creates the lock, 300 ms into
    // the default 5000 ms wait.
    if (time.sleeps.size() == 3) std::filesystem::remove(path + ".lock");
  };
  LockResult taken = LockFile(path, time.Options());
  ASSERT_EQ(taken.err, nullptr);
  EXPECT_TRUE(taken.lock.Held());
  EXPECT_EQ(time.sleeps.size(), 3u);
  EXPECT_TRUE(exists(path + ".lock"));
}

TEST(KubeconfigLock, RealClockWithNoWaitFailsAtOnce) {
  TempDir dir;
  const std::string path = dir.File("config");
  ASSERT_TRUE(testing::WriteFile(path + ".lock", ""));
  // The now and sleep callbacks stay empty, so LockFile falls back to the steady clock. That clock
  // never runs backwards, so a zero wait is over by the first refusal.
  LockOptions options;
  options.wait = milliseconds(0);
  const LockResult refused = LockFile(path, options);
  ASSERT_NE(refused.err, nullptr);
  EXPECT_EQ(refused.err->Text(), heldText(path));
}

TEST(KubeconfigLock, HoldsNothingWhereNoFileCanBeMade) {
  TempDir dir;
  ASSERT_TRUE(testing::WriteFile(dir.File("file"), ""));
  struct Case {
    const char* name;
    std::string path;
  };
  // These paths fail with ENOENT and ENOTDIR. Only EEXIST is waited on, so both return at once
  // with neither a lock nor an error.
  const Case cases[] = {
      {"a missing directory", dir.File("missing/config")},
      {"a file where the directory should be", dir.File("file/config")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTime time;
    LockResult none = LockFile(c.path, time.Options());
    EXPECT_EQ(none.err, nullptr);
    EXPECT_FALSE(none.lock.Held());
    EXPECT_EQ(none.lock.Path(), "");
    EXPECT_TRUE(time.sleeps.empty());
  }
  EXPECT_FALSE(exists(dir.File("missing")));
}

TEST(KubeconfigLock, ReportsOtherFailures) {
  TempDir dir;
  // A name of 300 bytes exceeds the usual limit of 255. The resulting ENAMETOOLONG is not among
  // the errors left for the later write to report, so LockFile returns it itself.
  const std::string path = dir.File(std::string(300, 'k'));
  FakeTime time;
  const LockResult failed = LockFile(path, time.Options());
  ASSERT_NE(failed.err, nullptr);
  EXPECT_EQ(failed.err->Text(), "cannot lock " + path + ": File name too long");
  EXPECT_FALSE(failed.lock.Held());
}

TEST(KubeconfigLock, MovesWithItsOwnerAndLeavesAReplacedLockAlone) {
  TempDir dir;
  FakeTime time;
  const std::string a = dir.File("a");
  const std::string b = dir.File("b");
  LockResult first = LockFile(a, time.Options());
  ASSERT_EQ(first.err, nullptr);
  // The move empties the source's path and sets its descriptor to -1, so exactly one object is
  // left to remove the file.
  FileLock moved(std::move(first.lock));
  EXPECT_FALSE(first.lock.Held());
  EXPECT_TRUE(moved.Held());
  first.lock.Release();  // the moved-from lock removes nothing
  EXPECT_TRUE(exists(a + ".lock"));

  LockResult second = LockFile(b, time.Options());
  ASSERT_EQ(second.err, nullptr);
  moved = std::move(second.lock);  // releases a's lock, takes b's
  EXPECT_FALSE(exists(a + ".lock"));
  EXPECT_EQ(moved.Path(), b + ".lock");

  // Someone removed the lock and another program took it: its lock stays.
  ASSERT_TRUE(std::filesystem::remove(b + ".lock"));
  // The descriptor still open in moved keeps the deleted file's inode in use, so this new file
  // must get a different one. Release compares device and inode, sees the mismatch and skips the
  // unlink.
  ASSERT_TRUE(testing::WriteFile(b + ".lock", "other"));
  moved.Release();
  EXPECT_EQ(testing::ReadFileText(b + ".lock"), "other");
}

}  // namespace
}  // namespace kelv::kubeconfig
