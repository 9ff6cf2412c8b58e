// A writer that waits at a FIFO in tests, so that a read which wrongly waits on the FIFO
// ends with the writer's text instead of hanging the test.
#pragma once

#include "pkg/files/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kelv::files::test {

// From construction to Stop (or destruction), a thread waits to open the FIFO at `path`
// for writing. Should a reader open it meanwhile, the thread writes `text` and closes it,
// so that the reader sees `text` and the end of the data. Stop ends the wait when no
// reader came. SIGPIPE is ignored from construction on (a reader may go away first).
class FifoWriter {
 public:
  FifoWriter(std::string path, std::string text) : path_(std::move(path)), text_(std::move(text)) {
    ::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this] {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      if (!stopping_) opened_ = true;
      (void)!::write(fd, text_.data(), text_.size());
      ::close(fd);
    });
  }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;
  ~FifoWriter() { Stop(); }

  // Releases and joins the thread; returns whether a reader opened the FIFO before.
  bool Stop() {
    if (thread_.joinable()) {
      stopping_ = true;
      // A reader of its own lets the writer's open return.
      const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      thread_.join();
      if (fd >= 0) ::close(fd);
    }
    return opened_;
  }

 private:
  std::string path_;
  std::string text_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> opened_{false};
  std::thread thread_;
};

// What a reader of settings refuses and a writer leaves alone, made in `dir` (an absolute
// path): a FIFO, a symbolic link to /dev/zero, a file one byte over kMaxSettingsBytes that
// takes no room on the disk, and a character device like /dev/null (a node of its own in
// `dir` for the superuser, who could replace /dev/null itself; /dev/null for anyone else).
struct SpecialFiles {
  std::string fifo;
  std::string zero;
  std::string huge;
  std::string device;
  bool made = false;  // false when one of them could not be made
};

inline SpecialFiles MakeSpecialFiles(const std::string& dir) {
  SpecialFiles files{dir + "/fifo", dir + "/zero", dir + "/huge", "/dev/null"};
  if (::geteuid() == 0) files.device = dir + "/null";
  if (::mkfifo(files.fifo.c_str(), 0600) != 0) return files;
  if (::symlink("/dev/zero", files.zero.c_str()) != 0) return files;
  const int fd = ::open(files.huge.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return files;
  const bool sized = ::ftruncate(fd, static_cast<off_t>(kMaxSettingsBytes) + 1) == 0;
  ::close(fd);
  if (!sized) return files;
  if (::geteuid() == 0 && ::mknod(files.device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    return files;
  }
  files.made = true;
  return files;
}

// A special file and the error a reader of settings files gives for it.
struct RefusedRead {
  std::string path;
  std::string error;
};

// What each reader of settings files refuses among `files`: the FIFO, the link to /dev/zero
// (read whole, it would fill the memory) and the file one byte over the limit.
inline std::vector<RefusedRead> RefusedReads(const SpecialFiles& files) {
  return {
      {files.fifo, "read " + files.fifo + ": not a regular file but a FIFO"},
      {files.zero, "read " + files.zero + ": not a regular file but a character device"},
      {files.huge, "read " + files.huge + ": larger than the limit of 67108864 bytes"},
  };
}

// A special file that a writer of settings files leaves as it is: the path written, what
// stands there (a link's target), that file's type, which must survive, and the error.
struct RefusedReplace {
  std::string path;
  std::string target;
  mode_t type;
  std::string error;
};

// What each writer of settings files refuses among `files`: the FIFO, and `linkToDevice`, a
// symbolic link to the character device (the link is followed, and the device kept).
inline std::vector<RefusedReplace> RefusedReplaces(const SpecialFiles& files,
                                                   const std::string& linkToDevice) {
  return {
      {files.fifo, files.fifo, S_IFIFO,
       "replace " + files.fifo + ": not a regular file but a FIFO"},
      {linkToDevice, files.device, S_IFCHR,
       "replace " + files.device + ": not a regular file but a character device"},
  };
}

}  // namespace kelv::files::test
