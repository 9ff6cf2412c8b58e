/*
 * Exercises ReadFile and ReplaceFile against a real file system: each test builds a small tree in
 * a TempDir, makes the call, then checks the error text, the bytes, the mode or owner, and often
 * the directory's whole list of names. That list is how a leftover temporary file is noticed. Many
 * tests walk a table of cases, and SCOPED_TRACE tells which case failed. Some outcomes depend on
 * the user: permission checks need an ordinary user and ownership checks need the superuser, so a
 * single run cannot cover both. The umask, the file size limit and the user id belong to the whole
 * process, so they are changed within a scope or in a child process.
 */
#include "pkg/files/files.h"

#include "pkg/files/files_testutil.h"
#include "tests/harness/files.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace kelv::files {
namespace {

namespace fs = std::filesystem;
using testing::FileMode;
using testing::ReadFileText;
using testing::ScopedFileSizeLimit;
using testing::ScopedUmask;
using testing::TempDir;

using Options = ReplaceOptions;
using Existing = ReplaceOptions::ExistingMode;
using Parents = ReplaceOptions::Parents;

// A null Err means success and gives a fixed text, so one string comparison can check both
// outcomes and shows the unexpected error when it fails.
std::string errText(const Err& err) { return err ? err->Text() : "<no error>"; }

std::string octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(mode));
  return text;
}

// Every byte value, over and over, up to `size` bytes.
std::string everyByte(std::size_t size) {
  // The factor 7 is odd, so each full run of 256 bytes holds every value once, and i / 256 shifts
  // each run against the one before. Byte 0 is 0, byte 1 is 7 and byte 256 is (1792 + 1) % 256 =
  // 1.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) % 256);
  return bytes;
}

TEST(ReadFile, ReturnsEveryByteOfTheFile) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The sizes sit at the edges of a 64 KiB buffer: nothing, exactly one buffer, and three buffers
  // with 17 bytes more, 196625 in all. The text with NUL bytes is given its length of 5, because a
  // string built from the bare literal would end after "a".
  const Case cases[] = {
      {"empty", ""},
      {"one line", "address: x\n"},
      {"NUL bytes inside and at the end", std::string("a\0b\0\0", 5)},
      {"exactly one read buffer", everyByte(64 * 1024)},
      {"several read buffers and a part", everyByte(3 * 64 * 1024 + 17)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("file");
    ASSERT_TRUE(testing::WriteFile(path, c.bytes));
    ReadResult read = ReadFile(path);
    ASSERT_EQ(read.err, nullptr) << errText(read.err);
    EXPECT_EQ(read.bytes.size(), c.bytes.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print up to 196625 bytes of binary
    // data; the size check before it still reports useful numbers.
    EXPECT_TRUE(read.bytes == c.bytes);
  }
}

TEST(ReadFile, FailsWithTheOperationThePathAndTheReason) {
  TempDir dir;
  const std::string plain = dir.File("plain");
  ASSERT_TRUE(testing::WriteFile(plain, "x"));
  const std::string sub = dir.File("sub");
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);

  struct Case {
    std::string path;
    std::string op;
    int errorNumber;
    std::string text;
  };
  // The operation tells how far the call came. A directory can be opened for reading, so it fails
  // only at the read, while a missing file or a plain file used as a directory fails at the open.
  std::vector<Case> cases = {
      {dir.File("missing"), "open", ENOENT,
       "open " + dir.File("missing") + ": No such file or directory"},
      {sub, "read", EISDIR, "read " + sub + ": Is a directory"},
      {plain + "/inside", "open", ENOTDIR, "open " + plain + "/inside: Not a directory"},
  };
  // The path is declared outside the branch, but the case is added only for an ordinary user. The
  // superuser would read a file of mode 0 without an error.
  const std::string locked = dir.File("locked");
  if (::geteuid() != 0) {  // permissions do not bind the superuser
    ASSERT_TRUE(testing::WriteFile(locked, "secret"));
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    cases.push_back({locked, "open", EACCES, "open " + locked + ": Permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ReadResult read = ReadFile(c.path);
    // A failed read hands back no bytes, so a caller cannot mistake part of a file for the whole.
    EXPECT_EQ(read.bytes, "");
    EXPECT_EQ(errText(read.err), c.text);
    // Err points to the base error type; the cast reaches the operation, path and errno that
    // PathError carries. It gives null for another kind of error, hence the ASSERT before the
    // pointer is used.
    auto failed = std::dynamic_pointer_cast<const PathError>(read.err);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->Op(), c.op);
    EXPECT_EQ(failed->Path(), c.path);
    EXPECT_EQ(failed->Errno(), c.errorNumber);
  }
}

// A socket bound at `path`; false when it cannot be made (a path too long for one).
bool makeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The array must also hold the closing NUL, so a path as long as the array is already too long:
  // with 108 bytes, 107 characters are the most that fit. The copy below takes size() + 1 bytes
  // for that reason.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  // Binding is what creates the socket's name in the file system. Closing the descriptor does not
  // remove that name, so the tests still find a socket there afterwards.
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// Covers the kSettingsFile options: what is not a regular file is refused by its type, and a
// regular file may be as long as the limit but not one byte longer.
TEST(ReadFile, ASettingsFileIsARegularFileWithinTheLimit) {
  TempDir dir;
  const test::SpecialFiles special = test::MakeSpecialFiles(dir.Path());
  ASSERT_TRUE(special.made);
  const std::string& fifo = special.fifo;
  const std::string& zero = special.zero;
  const std::string& huge = special.huge;
  // The link's target is the bare name "fifo", which is resolved from the link's own directory.
  // The error expected for it names the link that was asked for, not the FIFO behind it.
  const std::string toFifo = dir.File("to-fifo");
  fs::create_symlink("fifo", toFifo);
  const std::string socket = dir.File("socket");
  const bool haveSocket = makeSocket(socket);
  const std::string folder = dir.File("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string full = dir.File("full");
  ASSERT_TRUE(testing::WriteFile(full, ""));
  // Growing the empty file by truncate gives it exactly kMaxSettingsBytes without writing any
  // data. It is the largest length accepted, next to the huge file, which is one byte over.
  ASSERT_EQ(::truncate(full.c_str(), kMaxSettingsBytes), 0);

  struct Case {
    std::string path;
    std::string text;  // empty: read whole
    bool fifo = false;
  };
  std::vector<Case> cases = {
      {fifo, "read " + fifo + ": not a regular file but a FIFO", true},
      {toFifo, "read " + toFifo + ": not a regular file but a FIFO", true},
      {zero, "read " + zero + ": not a regular file but a character device"},
      {folder, "read " + folder + ": Is a directory"},
      {huge, "read " + huge + ": larger than the limit of 67108864 bytes"},
      {full, ""},
  };
  // A long temporary directory can make the socket's path too long to bind. The case is then left
  // out and the test does not fail.
  if (haveSocket) cases.push_back({socket, "read " + socket + ": not a regular file but a socket"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A writer at the FIFO ends a read that waits on it with its text, rather than never.
    std::optional<test::FifoWriter> writer;
    // The writer has to be waiting before ReadFile is called. It opens the FIFO itself, also in
    // the case that reads through the link, since both lead to the same FIFO.
    if (c.fifo) writer.emplace(fifo, "address: x\n");
    ReadResult read = ReadFile(c.path, kSettingsFile);
    EXPECT_EQ(errText(read.err), c.text.empty() ? "<no error>" : c.text);
    // A refusal must come with no bytes at all, even for the huge file, of which a part could have
    // been read before the limit was noticed.
    EXPECT_EQ(read.bytes.size(), c.text.empty() ? kMaxSettingsBytes : 0);
    if (writer) {
      // Any open for reading, even one that does not block, would release the waiting writer and
      // make Stop return true. So the type has to be found out before the FIFO is opened.
      EXPECT_FALSE(writer->Stop()) << "the FIFO was opened";
    }
  }
  // The limit is the caller's.
  EXPECT_EQ(errText(ReadFile(full, {.maxBytes = 1000}).err),
            "read " + full + ": larger than the limit of 1000 bytes");

  // Without the options a device reads as it always did (a request body from /dev/stdin).
  ReadResult null = ReadFile("/dev/null");
  EXPECT_EQ(null.err, nullptr);
  EXPECT_EQ(null.bytes, "");
}

TEST(ReplaceFile, LeavesWhatIsNotARegularFileAsItIs) {
  TempDir dir;
  const test::SpecialFiles special = test::MakeSpecialFiles(dir.Path());
  ASSERT_TRUE(special.made);
  const std::string& fifo = special.fifo;
  const std::string& device = special.device;
  const std::string toFifo = dir.File("to-fifo");
  fs::create_symlink("fifo", toFifo);
  const std::string toDevice = dir.File("to-device");
  fs::create_symlink(device, toDevice);
  const std::string socket = dir.File("socket");
  const bool haveSocket = makeSocket(socket);

  struct Case {
    std::string path;
    std::string target;
    std::string text;
  };
  // Links are followed before the type is judged, so the errors name the target. This differs from
  // ReadFile, whose errors name the path as it was given.
  std::vector<Case> cases = {
      {fifo, fifo, "replace " + fifo + ": not a regular file but a FIFO"},
      {toFifo, fifo, "replace " + fifo + ": not a regular file but a FIFO"},
      {toDevice, device, "replace " + device + ": not a regular file but a character device"},
  };
  if (haveSocket) {
    cases.push_back({socket, socket, "replace " + socket + ": not a regular file but a socket"});
  }
  // Taken once everything is set up, so that each later comparison shows both a lost name and a
  // temporary file left behind.
  const std::vector<std::string> before = testing::EntryNames(dir.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat old;
    // lstat looks at the name itself. If the node had been exchanged for a link, stat would follow
    // it and could hide the change.
    ASSERT_EQ(::lstat(c.target.c_str(), &old), 0);
    for (Parents parents : {Parents::Required, Parents::Made}) {
      EXPECT_EQ(errText(ReplaceFile(c.path, "x", {.parents = parents})), c.text);
      struct stat now;
      ASSERT_EQ(::lstat(c.target.c_str(), &now), 0);
      // The type alone would not reveal a node removed and made again, so the inode number is
      // compared too, and the device number shows that a device still refers to the same one.
      EXPECT_EQ(now.st_mode & S_IFMT, old.st_mode & S_IFMT);
      EXPECT_EQ(now.st_ino, old.st_ino);
      EXPECT_EQ(now.st_rdev, old.st_rdev);
      EXPECT_EQ(testing::EntryNames(dir.Path()), before);
    }
  }
  EXPECT_TRUE(fs::is_symlink(toFifo));
  EXPECT_TRUE(fs::is_symlink(toDevice));
}

TEST(ReplaceFile, WritesTheWholeDataAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.File("config");
  // A longer old file shows that nothing of it is left after a shorter one.
  const std::string contents[] = {everyByte(200 * 1024), "short\n", "", std::string("\0x", 2)};
  // All the contents go to one path in turn, so each pass after the first replaces an existing
  // file, including by an empty one.
  for (const std::string& data : contents) {
    SCOPED_TRACE(data.size());
    ASSERT_EQ(ReplaceFile(path, data), nullptr);
    EXPECT_TRUE(ReadFileText(path) == data);
    EXPECT_EQ(testing::EntryNames(dir.Path()), std::vector<std::string>{"config"});
  }
}

TEST(ReplaceFile, ANewFileGetsExactlyTheGivenMode) {
  struct Case {
    mode_t mask;
    mode_t mode;
  };
  // Some masks take away bits that the mode asks for: creating a file with 0600 under umask 0277
  // would give 0400, and 0644 under 077 would give 0600. The exact mode therefore cannot come from
  // the creation alone.
  const Case cases[] = {{022, 0600}, {077, 0644}, {0, 0640}, {0277, 0600}, {022, 0755}};
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("umask " + octal(c.mask) + ", mode " + octal(c.mode));
    ScopedUmask mask(c.mask);
    const std::string path = dir.File("new" + std::to_string(n++));
    // With no old file there is no mode to keep, so both settings must give the same result. The
    // file is removed before each call so that the second one also makes a new file.
    for (Existing existing : {Existing::Keep, Existing::Replace}) {
      fs::remove(path);
      ASSERT_EQ(ReplaceFile(path, "x", {.mode = c.mode, .existing = existing}), nullptr);
      EXPECT_EQ(FileMode(path), static_cast<int>(c.mode));
    }
  }
}

TEST(ReplaceFile, AnExistingFileKeepsItsModeOrTakesTheGivenOne) {
  struct Case {
    mode_t old;
    Existing existing;
    mode_t mode;
    mode_t result;
  };
  // Keep ignores the given mode and Replace ignores the old one. The 0400 case works because the
  // rename needs write permission on the directory and not on the file it replaces.
  const Case cases[] = {
      {0644, Existing::Keep, 0600, 0644},    {0755, Existing::Keep, 0600, 0755},
      {0400, Existing::Keep, 0600, 0400},    {0644, Existing::Replace, 0600, 0600},
      {0600, Existing::Replace, 0640, 0640},
  };
  TempDir dir;
  const std::string path = dir.File("kubeconfig");
  for (const Case& c : cases) {
    SCOPED_TRACE("old " + octal(c.old) + ", given " + octal(c.mode));
    fs::remove(path);  // a read-only file of the case before cannot be written again
    ASSERT_TRUE(testing::WriteFile(path, "old"));
    ASSERT_EQ(::chmod(path.c_str(), c.old), 0);
    ASSERT_EQ(ReplaceFile(path, "new", {.mode = c.mode, .existing = c.existing}), nullptr);
    EXPECT_EQ(FileMode(path), static_cast<int>(c.result));
    EXPECT_EQ(ReadFileText(path), "new");
  }
}

// The comparison operator lets EXPECT_EQ check user and group in one step.
struct Owner {
  uid_t uid;
  gid_t gid;
  bool operator==(const Owner&) const = default;
};

Owner ownerOf(const std::string& path) {
  // Zeroed first so that a failed stat returns defined values; the failure itself is recorded by
  // the EXPECT below.
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_uid, info.st_gid};
}

// User and group "nobody" (65534), numerically, as no name lookup is needed.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

TEST(ReplaceFile, KeepsTheOwnerAndGroupOfTheOldFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs the superuser";
  struct Case {
    const char* name;
    Owner owner;
    Existing existing;
  };
  // The third case shows that mode and owner are handled apart: Existing::Replace changes the mode
  // to the given one, yet the old owner is still kept.
  const Case cases[] = {
      {"another owner and group", {kNobody, kNoGroup}, Existing::Keep},
      {"another group only", {0, kNoGroup}, Existing::Keep},
      {"another owner, the mode replaced", {kNobody, 0}, Existing::Replace},
      {"the writer's own", {0, 0}, Existing::Keep},
  };
  TempDir dir;
  const std::string path = dir.File("config");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testing::WriteFile(path, "old"));
    ASSERT_EQ(::chown(path.c_str(), c.owner.uid, c.owner.gid), 0);
    // The old mode 0640 differs from the 0600 passed below, so the result shows which of the two
    // was used.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(ReplaceFile(path, "new", {.mode = 0600, .existing = c.existing}), nullptr);
    EXPECT_EQ(ownerOf(path), c.owner);
    EXPECT_EQ(FileMode(path), c.existing == Existing::Keep ? 0640 : 0600);
    EXPECT_EQ(ReadFileText(path), "new");
  }
  // A new file is the writer's.
  ASSERT_EQ(ReplaceFile(dir.File("new"), "x"), nullptr);
  // The parentheses around Owner{0, 0} stop the macro from taking the comma inside the braces as
  // one between its arguments.
  EXPECT_EQ(ownerOf(dir.File("new")), (Owner{0, 0}));
}

// Replaces `path` as user and group nobody, in a child process; returns the error's text.
std::string replaceAsNobody(const std::string& path) {
  // Giving up the superuser's identity cannot be undone, so it happens in a child. The error text
  // comes back through this pipe, because the child's memory is not shared with the test.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string text = "cannot become nobody";
    // The order matters: once setuid has succeeded, the process may no longer change its groups.
    // If any step fails, the replacement is not tried and the starting text is sent instead.
    if (::setgroups(0, nullptr) == 0 && ::setgid(kNoGroup) == 0 && ::setuid(kNobody) == 0) {
      text = errText(ReplaceFile(path, "new"));
    }
    // The child sends its text and then ends with _exit, so it neither returns into the test nor
    // runs the exit handlers it inherited from the parent.
    [[maybe_unused]] ssize_t wrote = ::write(pipeFds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[512];
  // The loop ends when read returns 0, which needs every write end closed: the parent has just
  // closed its own, and the child's goes when it exits. Reading before waitpid also keeps the
  // child from blocking on a full pipe.
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

TEST(ReplaceFile, LeavesTheFileAsItWasWhereItsOwnerCannotBeKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs the superuser";
  // Nobody may write the directory and the file, which belongs to the superuser: a new file
  // made by nobody could not be given to the superuser.
  TempDir dir;
  // The shared directory is given to nobody so that new files can be made in it, and the directory
  // above is opened to 0755 so that nobody can pass through it.
  const std::string shared = dir.File("shared"), path = shared + "/config";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chown(shared.c_str(), kNobody, kNoGroup), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_TRUE(testing::WriteFile(path, "old"));
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  // Only the superuser may give a file to another user, so the change of owner fails with EPERM.
  // The whole replacement is then given up rather than leaving a file with a different owner.
  EXPECT_EQ(replaceAsNobody(path),
            "replace " + path +
                ": cannot give the new file the owner 0 and group 0 of the old "
                "one: Operation not permitted; the file is left as it was");
  EXPECT_EQ(ReadFileText(path), "old");
  EXPECT_EQ(ownerOf(path), (Owner{0, 0}));
  EXPECT_EQ(testing::EntryNames(shared), std::vector<std::string>{"config"});
}

// The process id of a child that has ended (reaped).
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  // Reaping matters here: an ended child that has not been waited for still holds its process id
  // and would look like a running process.
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return child;
}

std::string thisHost() {
  // The buffer starts out zeroed and the call is given one byte less than its size, so the name
  // ends in a NUL even if it was cut short.
  char name[256] = "";
  EXPECT_EQ(::gethostname(name, sizeof name - 1), 0);
  return name;
}

// A process killed between naming its whole file and the rename leaves a name behind; the
// next replacement of the file removes it, and only it.
TEST(ReplaceFile, RemovesTheTemporaryFilesOfEndedWriters) {
  TempDir dir;
  const std::string path = dir.File("config");
  ASSERT_TRUE(testing::WriteFile(path, "old"));
  const std::string ended = std::to_string(endedProcess());
  const std::string host = thisHost();
  // The name is made of a dot, the file's name, ".tmp-", the writer's process id, its host and six
  // closing characters. The id and the host together tell whether the writer can be known to have
  // ended.
  const std::string stale = ".config.tmp-" + ended + "-" + host + "-a8Xk2Q";
  // Each name departs from the stale one in a single respect, so a clean-up that skips one of its
  // checks deletes exactly the matching entry. Process 1 stands for a running writer, and "a8Xk2"
  // has five characters where six are needed.
  const std::vector<std::string> kept = {
      ".config.tmp-1-" + host + "-a8Xk2Q",                   // a process that runs
      ".config.tmp-" + ended + "-other" + host + "-a8Xk2Q",  // another host's
      ".config.tmp-" + ended + "-" + host + "-a8Xk2",        // not a name it makes
      ".other.tmp-" + ended + "-" + host + "-a8Xk2Q",        // another file's
      "config.tmp-" + ended + "-" + host + "-a8Xk2Q",        // not hidden
  };
  ASSERT_TRUE(testing::WriteFile(dir.File(stale), "credentials"));
  for (const std::string& name : kept) ASSERT_TRUE(testing::WriteFile(dir.File(name), "x"));
  // Its name fits the pattern completely, with an ended process on this host, so only its being a
  // directory keeps it from removal.
  const std::string staleDirectory = ".config.tmp-" + ended + "-" + host + "-Zz9Zz9";
  ASSERT_EQ(::mkdir(dir.File(staleDirectory).c_str(), 0700), 0);  // not a file: left alone

  ASSERT_EQ(ReplaceFile(path, "new"), nullptr);
  std::vector<std::string> expected = kept;
  expected.push_back("config");
  expected.push_back(staleDirectory);
  // The vectors are compared element by element, so the expected names must stand in the sorted
  // order of the listing.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testing::EntryNames(dir.Path()), expected);
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir.File("config");
  ASSERT_EQ(ReplaceFile(path, "old contents\n"), nullptr);

  // A file size limit makes the write of a large text fail part of the way through.
  Err err;
  {
    // The text of 4096 bytes is well over the limit of 512, so the write cannot finish. The limit
    // lives only in this inner block and does not affect the checks that follow.
    ScopedFileSizeLimit limit(512);
    err = ReplaceFile(path, std::string(4096, 'n'));
  }

  // The error names the file the caller asked for, although the bytes were going to a temporary
  // one.
  EXPECT_EQ(errText(err), "write " + path + ": File too large");
  auto failed = std::dynamic_pointer_cast<const PathError>(err);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->Op(), "write");
  EXPECT_EQ(failed->Errno(), EFBIG);
  EXPECT_EQ(ReadFileText(path), "old contents\n");
  EXPECT_EQ(testing::EntryNames(dir.Path()), std::vector<std::string>{"config"});
}

TEST(ReplaceFile, AReadOnlyDirectoryKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  const std::string sub = dir.File("ro");
  const std::string path = sub + "/config";
  ASSERT_EQ(ReplaceFile(path, "old", {.parents = Parents::Made}), nullptr);
  // Without write permission no new name can be made in the directory, so the replacement fails
  // before any data is written. The permission is given back right after the call.
  ASSERT_EQ(::chmod(sub.c_str(), 0500), 0);
  EXPECT_EQ(errText(ReplaceFile(path, "new")), "open " + path + ": Permission denied");
  ::chmod(sub.c_str(), 0700);
  EXPECT_EQ(ReadFileText(path), "old");
  EXPECT_EQ(testing::EntryNames(sub), std::vector<std::string>{"config"});
}

TEST(ReplaceFile, FollowsSymbolicLinksAndReplacesTheirTarget) {
  TempDir dir;
  const std::string real = dir.File("real");
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  ASSERT_TRUE(testing::WriteFile(real + "/config", "old"));
  ASSERT_EQ(::chmod((real + "/config").c_str(), 0640), 0);
  // config -> chain -> real/config, both relative to the directory of the link.
  fs::create_symlink("real/config", dir.File("chain"));
  fs::create_symlink("chain", dir.File("config"));

  ASSERT_EQ(ReplaceFile(dir.File("config"), "new"), nullptr);
  // Both links must still be links with their old text. A rename onto the given path would have
  // put a regular file in place of the first link and left the real file old.
  EXPECT_EQ(fs::read_symlink(dir.File("config")), "chain");
  EXPECT_EQ(fs::read_symlink(dir.File("chain")), "real/config");
  EXPECT_EQ(ReadFileText(real + "/config"), "new");
  EXPECT_EQ(FileMode(real + "/config"), 0640);  // the target's own mode is kept
  EXPECT_EQ(testing::EntryNames(real), std::vector<std::string>{"config"});
  EXPECT_EQ(testing::EntryNames(dir.Path()), (std::vector<std::string>{"chain", "config", "real"}));

  // A dangling link gets its target made; the directories only when they are to be made.
  const std::string dangling = dir.File("dangling");
  const std::string target = dir.File("later/deeper/config");
  fs::create_symlink(target, dangling);
  // The error names the target that could not be made, not the link, and the check after it shows
  // that the failed call made no directory on the way.
  EXPECT_EQ(errText(ReplaceFile(dangling, "x")), "open " + target + ": No such file or directory");
  EXPECT_FALSE(fs::exists(dir.File("later")));
  ASSERT_EQ(ReplaceFile(dangling, "x", {.parents = Parents::Made}), nullptr);
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(ReadFileText(target), "x");
  EXPECT_EQ(FileMode(target), 0600);

  // A link to itself never reaches a file, so following it has to end with ELOOP instead of going
  // round forever.
  const std::string loop = dir.File("loop");
  fs::create_symlink("loop", loop);
  EXPECT_EQ(errText(ReplaceFile(loop, "x")),
            "open " + loop + ": Too many levels of symbolic links");
}

TEST(ReplaceFile, MakesMissingDirectoriesOnlyWhenAsked) {
  ScopedUmask mask(022);
  TempDir dir;
  const std::string path = dir.File("a/b/config");
  EXPECT_EQ(errText(ReplaceFile(path, "x")), "open " + path + ": No such file or directory");
  EXPECT_EQ(testing::EntryNames(dir.Path()), std::vector<std::string>{});

  ASSERT_EQ(ReplaceFile(path, "x", {.parents = Parents::Made}), nullptr);
  // Under umask 022 a directory made with the usual 0777 would come out as 0755. Both new levels
  // must be 0700, the outer one as well as the one that holds the file.
  EXPECT_EQ(FileMode(dir.File("a")), 0700);
  EXPECT_EQ(FileMode(dir.File("a/b")), 0700);
  EXPECT_EQ(ReadFileText(path), "x");

  // An existing directory is left as it is.
  const std::string shared = dir.File("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(ReplaceFile(shared + "/config", "x", {.parents = Parents::Made}), nullptr);
  EXPECT_EQ(FileMode(shared), 0755);
}

TEST(ReplaceFile, WhatStandsInTheWayIsNeitherReplacedNorLittered) {
  TempDir dir;
  const std::string blocker = dir.File("blocker");
  ASSERT_TRUE(testing::WriteFile(blocker, "kept"));
  const std::string inTheWay = dir.File("config");
  // WriteFile makes the missing parent here, so "config" becomes a directory with a file in it,
  // standing exactly where the replacement wants to put its own file.
  ASSERT_TRUE(testing::WriteFile(inTheWay + "/inside", "kept"));

  struct Case {
    std::string path;
    Parents parents;
    std::string text;
  };
  // With Parents::Made the failure comes from mkdir and names the first directory that cannot be
  // had; with Parents::Required it comes from the open. A directory at the path itself is noticed
  // only at the rename, when the new file is already written.
  const Case cases[] = {
      {blocker + "/sub/config", Parents::Made, "mkdir " + blocker + "/sub: Not a directory"},
      {blocker + "/config", Parents::Made, "mkdir " + blocker + ": Not a directory"},
      {blocker + "/config", Parents::Required, "open " + blocker + "/config: Not a directory"},
      {inTheWay, Parents::Made, "rename " + inTheWay + ": Is a directory"},
      {inTheWay, Parents::Required, "rename " + inTheWay + ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errText(ReplaceFile(c.path, "x", {.parents = c.parents})), c.text);
    EXPECT_EQ(ReadFileText(blocker), "kept");
    EXPECT_EQ(ReadFileText(inTheWay + "/inside"), "kept");
    // For the rename cases this also proves the clean-up, since the finished temporary file stood
    // in this directory and must be gone again.
    EXPECT_EQ(testing::EntryNames(dir.Path()), (std::vector<std::string>{"blocker", "config"}));
  }
}

}  // namespace
}  // namespace kelv::files
