// The levelled logger's messages, collected for a test.
//
//   kelv::testing::LogCapture logs(3);   // verbosity 3 while `logs` lives
//   ... code that logs ...
//   EXPECT_EQ(logs.messages, (std::vector<std::string>{"GET http://..."}));
#pragma once

#include <glog/logging.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelv::testing {

// Installs itself as a log sink for its lifetime and keeps each message's text (without
// the severity, time and position prefix). With a verbosity, FLAGS_v is set to it for the
// lifetime and put back afterwards. Use from one thread at a time.
class LogCapture : public google::LogSink {
 public:
  explicit LogCapture(std::optional<int> verbosity = std::nullopt);
  ~LogCapture() override;
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  using google::LogSink::send;
  void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&,
            const char* message, std::size_t length) override;

  std::vector<std::string> messages;

 private:
  std::optional<int> savedVerbosity_;
};

}  // namespace kelv::testing
