// Whole-file reads, and whole-file replacement through a temporary file and a rename.
#include "pkg/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace kelv::files {
namespace {

namespace fs = std::filesystem;

// Symbolic links followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

Err pathError(std::string op, std::string path, int errorNumber) {
  return std::make_shared<PathError>(std::move(op), std::move(path), errorNumber);
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failing close can be reported; returns its errno or 0.
  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// What a file that is not a regular one is, as it is named in a refusal.
std::string kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

Err notRegular(std::string op, std::string path, mode_t mode) {
  return std::make_shared<RefusedError>(std::move(op), std::move(path),
                                        "not a regular file but " + kindOf(mode));
}

Err tooLarge(std::string path, std::size_t limit) {
  return std::make_shared<RefusedError>(
      "read", std::move(path), "larger than the limit of " + std::to_string(limit) + " bytes");
}

// Refuses, for a read of regular files only, what is neither a regular file nor a
// directory (whose read fails on its own, with "Is a directory").
Err refuseKind(const std::string& path, mode_t mode) {
  if (S_ISREG(mode) || S_ISDIR(mode)) return nullptr;
  return notRegular("read", path, mode);
}

std::string parentOf(const std::string& path) {
  std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

struct Target {
  std::string path;
  Err err;
};

// Follows symbolic links from `path` to the file that is to be replaced, which may not
// exist yet.
Target resolveLinks(std::string path) {
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return {path, nullptr};
    std::string link(static_cast<std::size_t>(info.st_size) + 1, '\0');
    ssize_t size = ::readlink(path.c_str(), link.data(), link.size());
    if (size < 0) return {"", pathError("readlink", path, errno)};
    link.resize(static_cast<std::size_t>(size));
    path = link.front() == '/' ? link : (fs::path(parentOf(path)) / link).string();
  }
  return {"", pathError("open", path, ELOOP)};
}

// Creates `dir` and its missing parents with mode 0700; existing directories are left as
// they are.
Err makeDirectories(const std::string& dir) {
  struct stat info;
  if (::stat(dir.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? nullptr : pathError("mkdir", dir, ENOTDIR);
  }
  if (errno != ENOENT) return pathError("mkdir", dir, errno);
  std::string parent = parentOf(dir);
  if (parent != dir) {
    if (Err err = makeDirectories(parent)) return err;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    if (errno == EEXIST) return makeDirectories(dir);  // made meanwhile by another process
    return pathError("mkdir", dir, errno);
  }
  // The mode is set again because the file-creation mask may have taken bits away.
  if (::chmod(dir.c_str(), 0700) != 0) return pathError("chmod", dir, errno);
  return nullptr;
}

// What the replacement takes from the file it replaces: the permission bits (or the
// given ones), and the owner and group when there is an old file.
struct Kept {
  mode_t mode = 0;
  bool hasOwner = false;
  uid_t uid = 0;
  gid_t gid = 0;
  Err err;
};

Kept keptFrom(const std::string& path, const ReplaceOptions& options) {
  Kept kept;
  kept.mode = options.mode;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    // Nothing there (or no directory to hold it, which the creation reports): a new file.
    if (errno != ENOENT && errno != ENOTDIR) kept.err = pathError("stat", path, errno);
    return kept;
  }
  if (options.existing == ReplaceOptions::ExistingMode::Keep) kept.mode = info.st_mode & 07777;
  kept.hasOwner = true;
  kept.uid = info.st_uid;
  kept.gid = info.st_gid;
  return kept;
}

Err writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t wrote = ::write(fd, data.data(), data.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return pathError("write", path, errno);
    data.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return nullptr;
}

// Gives the temporary file the old file's owner and group. The owner comes first: a
// change of owner clears set-id bits, which the mode then sets again.
Err chownLike(int fd, const std::string& path, const Kept& kept) {
  if (!kept.hasOwner) return nullptr;
  struct stat info;
  if (::fstat(fd, &info) != 0) return pathError("stat", path, errno);
  if (info.st_uid == kept.uid && info.st_gid == kept.gid) return nullptr;
  if (::fchown(fd, kept.uid, kept.gid) != 0) {
    return std::make_shared<RefusedError>(
        "replace", path,
        "cannot give the new file the owner " + std::to_string(kept.uid) + " and group " +
            std::to_string(kept.gid) + " of the old one: " + std::strerror(errno) +
            "; the file is left as it was");
  }
  return nullptr;
}

// Writes the temporary file completely and durably; it stays open.
Err fillTemporary(const Fd& fd, std::string_view data, const std::string& path, const Kept& kept) {
  if (Err err = chownLike(fd.get(), path, kept)) return err;
  if (::fchmod(fd.get(), kept.mode) != 0) return pathError("chmod", path, errno);
  if (Err err = writeAll(fd.get(), data, path)) return err;
  if (::fsync(fd.get()) != 0) return pathError("sync", path, errno);
  return nullptr;
}

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = "";
  if (::gethostname(name, sizeof name) != 0) return "";
  name[HOST_NAME_MAX] = '\0';
  return name;
}

// The start of the names of temporary files beside `path`: ".<name>.tmp-".
std::string temporaryPrefix(const std::string& path) {
  return "." + fs::path(path).filename().string() + ".tmp-";
}

// The name a temporary file is given beside `path` for the rename: the prefix, the process
// id and host name of its writer, and six random characters, as mkostemp makes them:
// ".config.tmp-1234-box-a8Xk2Q".
std::string temporaryTemplate(const std::string& dir, const std::string& path) {
  return (fs::path(dir) /
          (temporaryPrefix(path) + std::to_string(::getpid()) + "-" + hostName() + "-XXXXXX"))
      .string();
}

// Whether `entry` is the name of a temporary file beside `path` that a process of this host
// left when it was killed, between naming its file and renaming it, and that no longer runs.
bool leftByEndedProcess(const std::string& entry, const std::string& path) {
  const std::string prefix = temporaryPrefix(path);
  const std::string tail = "-" + hostName() + "-XXXXXX";
  if (entry.size() <= prefix.size() + tail.size() || entry.rfind(prefix, 0) != 0) return false;
  const std::string pid = entry.substr(prefix.size(), entry.size() - prefix.size() - tail.size());
  if (pid.size() > 9 ||
      !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  if (entry.compare(prefix.size() + pid.size(), tail.size() - 6, tail, 0, tail.size() - 6) != 0) {
    return false;
  }
  const pid_t writer = static_cast<pid_t>(std::stol(pid));
  return writer > 0 && writer != ::getpid() && ::kill(writer, 0) != 0 && errno == ESRCH;
}

// Removes the temporary files beside `path` that ended processes of this host left. Only
// regular files are removed; a failure changes nothing for the write that was made.
void removeStaleTemporaries(const std::string& dir, const std::string& path) {
  DIR* entries = ::opendir(dir.c_str());
  if (entries == nullptr) return;
  while (const dirent* entry = ::readdir(entries)) {
    if (!leftByEndedProcess(entry->d_name, path)) continue;
    const std::string stale = (fs::path(dir) / entry->d_name).string();
    struct stat info;
    if (::lstat(stale.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(stale.c_str());
  }
  ::closedir(entries);
}

// The replacement while it is written. Preferably an unnamed file (O_TMPFILE), which
// vanishes with the process should it be killed, and is given a name only once it is
// whole, just before the rename; on a file system without unnamed files, a named one.
struct Temporary {
  std::unique_ptr<Fd> fd;
  std::string name;  // empty while the file has no name
  bool unnamed = false;
  Err err;
};

Temporary openTemporary(const std::string& dir, const std::string& path) {
  Temporary temporary;
  temporary.fd = std::make_unique<Fd>(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (temporary.fd->get() >= 0) {
    temporary.unnamed = true;
    return temporary;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    temporary.err = pathError("open", path, errno);
    return temporary;
  }
  temporary.name = temporaryTemplate(dir, path);
  temporary.fd = std::make_unique<Fd>(::mkostemp(temporary.name.data(), O_CLOEXEC));
  if (temporary.fd->get() < 0) {
    temporary.err = pathError("open", path, errno);
    temporary.name.clear();
  }
  return temporary;
}

// Gives the whole unnamed file a name beside the target, through its /proc/self/fd link.
Err nameTemporary(Temporary& temporary, const std::string& dir, const std::string& path) {
  if (!temporary.unnamed) return nullptr;
  const std::string link = "/proc/self/fd/" + std::to_string(temporary.fd->get());
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporaryTemplate(dir, path);
    unsigned char random[6];
    if (::getentropy(random, sizeof random) != 0) return pathError("open", path, errno);
    for (std::size_t i = 0; i < sizeof random; ++i) {
      name[name.size() - sizeof random + i] = kLetters[random[i] % (sizeof kLetters - 1)];
    }
    if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary.name = std::move(name);
      return nullptr;
    }
    if (errno != EEXIST) return pathError("link", path, errno);
  }
  return pathError("link", path, EEXIST);
}

// Replaces the file at `path` (no link) by one holding `data`: the data goes to a new file
// in the same directory, which is then renamed over the old one.
Err replaceTarget(const std::string& path, std::string_view data, const Kept& kept) {
  std::string dir = parentOf(path);
  Temporary temporary = openTemporary(dir, path);
  if (temporary.err) return temporary.err;
  Err err = fillTemporary(*temporary.fd, data, path, kept);
  if (!err && !temporary.unnamed) {
    if (int closeErrno = temporary.fd->close()) err = pathError("close", path, closeErrno);
  }
  // The name and the rename follow each other directly, so that a killed process leaves a
  // named temporary file only when killed in that instant; the next write removes it.
  if (!err) err = nameTemporary(temporary, dir, path);
  if (!err && ::rename(temporary.name.c_str(), path.c_str()) != 0) {
    err = pathError("rename", path, errno);
  }
  if (err) {
    if (!temporary.name.empty()) ::unlink(temporary.name.c_str());
    return err;
  }
  // The data is synced: a failing close of the unnamed file loses nothing.
  if (temporary.unnamed) temporary.fd->close();
  removeStaleTemporaries(dir, path);
  // The rename itself is made durable with the directory; a failure here loses nothing.
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
  return nullptr;
}

}  // namespace

PathError::PathError(std::string op, std::string path, int errorNumber)
    : op_(std::move(op)), path_(std::move(path)), errno_(errorNumber) {}

std::string PathError::Text() const { return op_ + " " + path_ + ": " + std::strerror(errno_); }

RefusedError::RefusedError(std::string op, std::string path, std::string reason)
    : op_(std::move(op)), path_(std::move(path)), reason_(std::move(reason)) {}

std::string RefusedError::Text() const { return op_ + " " + path_ + ": " + reason_; }

ChunkReader::ChunkReader(const std::string& path, const ReadOptions& options)
    : maxBytes_(options.maxBytes) {
  struct stat info;
  int flags = O_RDONLY | O_CLOEXEC;
  if (options.regularOnly) {
    if (::stat(path.c_str(), &info) == 0 && refuseKind(path, info.st_mode)) {
      failed_ = true;
      return;
    }
    flags |= O_NONBLOCK | O_NOCTTY;
  }
  fd_ = ::open(path.c_str(), flags);
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
    failed_ = true;
    return;
  }
  if ((options.regularOnly && refuseKind(path, info.st_mode)) ||
      (S_ISREG(info.st_mode) && maxBytes_ != 0 &&
       static_cast<std::size_t>(info.st_size) > maxBytes_)) {
    failed_ = true;
  }
}

ChunkReader::~ChunkReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t ChunkReader::Read(char* buffer, std::size_t size) {
  if (failed_ || ended_ || size == 0) return 0;
  ssize_t got;
  do {
    got = ::read(fd_, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    failed_ = true;
    return 0;
  }
  if (got == 0) {
    ended_ = true;
    return 0;
  }
  read_ += static_cast<std::size_t>(got);
  // A file that grows while it is read is held to the limit too.
  if (maxBytes_ != 0 && read_ > maxBytes_) {
    failed_ = true;
    return 0;
  }
  return static_cast<std::size_t>(got);
}

bool ChunkReader::ReadToTheEnd() {
  char buffer[1 << 16];
  while (Read(buffer, sizeof buffer) > 0) {
  }
  return !failed_ && ended_;
}

ReadResult ReadFile(const std::string& path, const ReadOptions& options) {
  struct stat info;
  int flags = O_RDONLY | O_CLOEXEC;
  if (options.regularOnly) {
    // A device is not even opened (opening some has effects of its own); the check after
    // the open is the one that holds should the file change in between.
    if (::stat(path.c_str(), &info) == 0) {
      if (Err err = refuseKind(path, info.st_mode)) return {"", err};
    }
    flags |= O_NONBLOCK | O_NOCTTY;
  }
  Fd fd(::open(path.c_str(), flags));
  if (fd.get() < 0) return {"", pathError("open", path, errno)};
  std::string bytes;
  if (::fstat(fd.get(), &info) != 0) {
    if (options.regularOnly) return {"", pathError("stat", path, errno)};
  } else {
    if (options.regularOnly) {
      if (Err err = refuseKind(path, info.st_mode)) return {"", err};
    }
    if (S_ISREG(info.st_mode)) {
      const auto size = static_cast<std::size_t>(info.st_size);
      if (options.maxBytes != 0 && size > options.maxBytes) {
        return {"", tooLarge(path, options.maxBytes)};
      }
      bytes.reserve(size);
    }
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {"", pathError("read", path, errno)};
    if (got == 0) return {std::move(bytes), nullptr};
    // A file that grows while it is read is held to the limit too.
    if (options.maxBytes != 0 && bytes.size() + static_cast<std::size_t>(got) > options.maxBytes) {
      return {"", tooLarge(path, options.maxBytes)};
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

Err ReplaceFile(const std::string& path, std::string_view data, const ReplaceOptions& options) {
  Target target = resolveLinks(path);
  if (target.err) return target.err;
  // A rename over a device or a FIFO would put a regular file in its place. A directory
  // is left to the rename, which refuses it.
  struct stat info;
  if (::lstat(target.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
      !S_ISDIR(info.st_mode)) {
    return notRegular("replace", target.path, info.st_mode);
  }
  if (options.parents == ReplaceOptions::Parents::Made) {
    if (Err err = makeDirectories(parentOf(target.path))) return err;
  }
  Kept kept = keptFrom(target.path, options);
  if (kept.err) return kept.err;
  return replaceTarget(target.path, data, kept);
}

}  // namespace kelv::files
