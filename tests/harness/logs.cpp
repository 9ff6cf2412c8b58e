// The levelled logger's messages, collected for a test.
#include "tests/harness/logs.h"

namespace kelv::testing {

LogCapture::LogCapture(std::optional<int> verbosity) {
  if (verbosity) {
    // Saved only when changed, so the destructor otherwise leaves FLAGS_v alone.
    savedVerbosity_ = FLAGS_v;
    FLAGS_v = *verbosity;
  }
  google::AddLogSink(this);
}

LogCapture::~LogCapture() {
  // glog holds a plain pointer to this sink, so it is removed before the members are destroyed.
  google::RemoveLogSink(this);
  if (savedVerbosity_) FLAGS_v = *savedVerbosity_;
}

void LogCapture::send(google::LogSeverity, const char*, const char*, int,
                      const google::LogMessageTime&, const char* message, std::size_t length) {
  messages.emplace_back(message, length);
}

}  // namespace kelv::testing
