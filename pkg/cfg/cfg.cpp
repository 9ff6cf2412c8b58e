// The local configuration file: its path, its YAML form and its whole-file replacement.
#include "pkg/cfg/cfg.h"

#include "pkg/cfg/base64.h"
#include "pkg/json/json.h"
#include "pkg/yaml/yaml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kelv::cfg {
namespace {

namespace fs = std::filesystem;

// Symbolic links followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

// "<op> <path>: <reason>", the reason in lower case as the rest of the texts are.
Err pathError(std::string_view op, const std::string& path, int errorNumber) {
  std::string reason = std::strerror(errorNumber);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  return NewError(std::string(op) + " " + path + ": " + reason);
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

struct Text {
  std::string text;
  Err err;
};

Text readWhole(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {"", pathError("open", path, errno)};
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {"", pathError("read", path, errno)};
    if (got == 0) return {std::move(text), nullptr};
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// A scalar's text: strings as they are, null as empty, booleans and numbers in the form
// they were most likely written in (8080, 1.5, true). Lists and mappings are refused.
Text scalarText(const json::JSONValue& value, const std::string& key, const std::string& path) {
  if (value.is_string()) return {value.get<std::string>(), nullptr};
  if (value.is_null()) return {"", nullptr};
  if (value.is_boolean()) return {value.get<bool>() ? "true" : "false", nullptr};
  if (value.is_number()) {
    double number = value.get<double>();
    if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0) {
      return {std::to_string(static_cast<long long>(number)), nullptr};
    }
    return {json::FormatNumber(number), nullptr};
  }
  return {"", NewError(path + ": the value of \"" + key + "\" is not a text")};
}

ReadResult parseConfig(const std::string& text, const std::string& path) {
  yaml::ParseResult parsed = yaml::Parse(text);
  if (parsed.err) return {{}, parsed.err};
  ReadResult result;
  if (parsed.value.is_null()) return result;  // an empty file holds no settings
  if (!parsed.value.is_object()) {
    return {{}, NewError(path + ": the configuration is not a YAML mapping")};
  }
  struct Field { const char* key; std::string Config::*member; };
  for (const Field& field : {Field{"address", &Config::Address}, Field{"email", &Config::Email},
                             Field{"token", &Config::Token}}) {
    auto found = parsed.value.find(field.key);
    if (found == parsed.value.end()) continue;
    Text scalar = scalarText(*found, field.key, path);
    if (scalar.err) return {{}, scalar.err};
    result.config.*field.member = std::move(scalar.text);
  }
  return result;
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

Err writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t wrote = ::write(fd, data.data(), data.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return pathError("write", path, errno);
    data.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return nullptr;
}

// Writes the temporary file completely and durably, then closes it.
Err fillTemporary(Fd& fd, std::string_view data, const std::string& path) {
  if (::fchmod(fd.get(), 0600) != 0) return pathError("chmod", path, errno);
  if (Err err = writeAll(fd.get(), data, path)) return err;
  if (::fsync(fd.get()) != 0) return pathError("sync", path, errno);
  if (int closeErrno = fd.close()) return pathError("close", path, closeErrno);
  return nullptr;
}

// Replaces the file at `path` by one holding `data` with mode 0600: the data goes to a
// new file in the same directory, which is then renamed over the old one, so a failure
// leaves the old file whole and no temporary file behind.
Err replaceFile(const std::string& path, std::string_view data) {
  std::string dir = parentOf(path);
  std::string temporary =
      (fs::path(dir) / ("." + fs::path(path).filename().string() + ".tmp-XXXXXX")).string();
  Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return pathError("open", path, errno);
  Err err = fillTemporary(fd, data, path);
  if (!err && ::rename(temporary.c_str(), path.c_str()) != 0) err = pathError("rename", path, errno);
  if (err) {
    ::unlink(temporary.c_str());
    return err;
  }
  // The rename itself is made durable with the directory; a failure here loses nothing.
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
  return nullptr;
}

}  // namespace

std::string GetPath(std::ostream& out) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    out << "$HOME is not defined\n";
    return ".kelvora/config";
  }
  return (fs::path(home) / ".kelvora" / "config").lexically_normal().string();
}

ReadResult ReadFile(const std::string& path) {
  Text file = readWhole(path);
  if (file.err) return {{}, file.err};
  ReadResult result = parseConfig(file.text, path);
  if (result.err) return result;
  Bytes sealed = decodeBase64(result.config.Token);
  if (sealed.err) return {{}, sealed.err};
  Bytes token = decrypt(sealed.bytes);
  if (token.err) return {{}, token.err};
  result.config.Token = std::move(token.bytes);
  return result;
}

Err WriteFile(const std::string& path, const Config& config) {
  // Sealing comes first so that a bad sealing key leaves the disk untouched.
  Bytes sealed = encrypt(config.Token);
  if (sealed.err) return sealed.err;
  Target target = resolveLinks(path);
  if (target.err) return target.err;
  if (Err err = makeDirectories(parentOf(target.path))) return err;
  json::JSONValue document = json::JSONValue::object();
  document["address"] = config.Address;
  document["email"] = config.Email;
  document["token"] = encodeBase64(sealed.bytes);
  return replaceFile(target.path, yaml::Emit(document));
}

}  // namespace kelv::cfg
