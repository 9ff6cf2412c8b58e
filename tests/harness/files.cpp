// Temporary directories, whole-file helpers, working directory and file-creation mask.
#include "tests/harness/files.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

namespace kelv::testing {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, hence the
  // writable, null-terminated buffer below.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    std::perror("TempDir: mkdtemp");
    std::abort();
  }
  std::error_code ec;
  // Symbolic links are resolved, so the path matches what the system reports as the working
  // directory; if that fails, the unresolved name still serves.
  path_ = fs::canonical(buffer.data(), ec).string();
  if (ec) path_ = buffer.data();
}

TempDir::~TempDir() {
  // An empty path marks a moved-from object, which owns no directory.
  if (path_.empty()) return;
  std::error_code ec;
  // A test may leave a directory without write or search permission behind.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A directory gets its permissions here before the increment descends into it. Links are
    // skipped because changing permissions follows them and could alter a target outside this
    // tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
}

// The exchange guarantees that the source is left empty, so just one object removes the directory.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, "")) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    // The directory held so far moves into a local, whose destructor removes it at the end of this
    // block.
    TempDir old(std::move(*this));
    path_ = std::exchange(other.path_, "");
  }
  return *this;
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

bool WriteFile(const std::string& path, const std::string& text) {
  std::error_code ec;
  fs::path parent = fs::path(path).parent_path();
  // An error here is not checked by itself: without the parent, opening the file fails and gives
  // false.
  if (!parent.empty()) fs::create_directories(parent, ec);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file << text;
  // Closing flushes the buffer, so a late write error, such as a full disk, shows in the stream
  // state before it is returned.
  file.close();
  return static_cast<bool>(file);
}

std::string ReadFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "";
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> EntryNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

int FileMode(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return -1;
  // The mask drops the file type bits: a regular file's 0100644 becomes 0644.
  return static_cast<int>(info.st_mode & 07777);
}

ScopedUmask::ScopedUmask(mode_t mask) : old_(umask(mask)) {}

ScopedUmask::~ScopedUmask() { umask(old_); }

ScopedFileSizeLimit::ScopedFileSizeLimit(rlim_t bytes) {
  if (getrlimit(RLIMIT_FSIZE, &old_) != 0) {
    std::perror("ScopedFileSizeLimit: getrlimit");
    std::abort();
  }
  // The signal is ignored before the limit drops, so no write can end the process in between.
  oldHandler_ = signal(SIGXFSZ, SIG_IGN);
  // Copying the old limits keeps the hard one unchanged, which lets the destructor raise the soft
  // one again without privileges.
  struct rlimit lower = old_;
  lower.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &lower) != 0) {
    std::perror("ScopedFileSizeLimit: setrlimit");
    std::abort();
  }
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &old_);
  signal(SIGXFSZ, oldHandler_);
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  std::error_code ec;
  // The way back is recorded first; if it cannot be read, the directory is not changed and the
  // program aborts.
  old_ = fs::current_path(ec).string();
  if (!ec) fs::current_path(dir, ec);
  if (ec) {
    std::fprintf(stderr, "ScopedChdir: %s: %s\n", dir.c_str(), ec.message().c_str());
    std::abort();
  }
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  fs::current_path(old_, ec);
  if (ec) {
    std::fprintf(stderr, "ScopedChdir: back to %s: %s\n", old_.c_str(), ec.message().c_str());
    std::abort();
  }
}

}  // namespace kelv::testing
