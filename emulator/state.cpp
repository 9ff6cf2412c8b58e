// Dumping the store in the seed format, and writing it atomically.
#include "emulator/state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelv::emulator {
namespace {

Err failure(const std::string& path, const std::string& reason) {
  return NewError("cannot write the state " + path + ": " + reason);
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

std::string DumpState(const Store& store) {
  // Each object is encoded where it lies: copying thousands of them into one document
  // first would take longer than the writing.
  std::string users, objects;
  for (const auto& [model, object] : store.All()) {
    std::string& list = model->service == "users" ? users : objects;
    if (!list.empty()) list += ',';
    list += json::Encode(*object);
  }
  // The wire form's order of keys: "objects" before "users".
  return "{\"objects\":[" + objects + "],\"users\":[" + users + "]}";
}

Err WriteStateFile(const std::string& path, const std::string& text) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return failure(path, std::strerror(errno));
  const bool written = writeAll(fd, text) && fsync(fd) == 0;
  const int saved = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int reason = !written ? saved : errno;
    ::unlink(temporary.c_str());
    return failure(path, std::strerror(reason));
  }
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return nullptr;
}

}  // namespace kelv::emulator
