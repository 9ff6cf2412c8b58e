// The built kelvora-emulator as a child of the test, on a free loopback port.
//
//   kelv::testing::EmulatorProcess emulator({"--demo"});
//   ASSERT_EQ(emulator.Failure(), "");
//   ... requests to emulator.Address() ("http://127.0.0.1:PORT") ...
//   EXPECT_EQ(emulator.Stop().status, 0);
//
// Library: kelv_testing_base.
#pragma once

#include <string>
#include <vector>

#include "tests/harness/child.h"

namespace kelv::testing {

class EmulatorProcess {
 public:
  // Starts EmulatorBinary() with "--port 0" and `args`, an environment of PATH alone,
  // standard input /dev/null and standard error written to `logPath` (/dev/null when
  // empty), and waits up to 10 s for the line it prints once it listens,
  // "kelvora-emulator listening on ADDRESS".
  explicit EmulatorProcess(const std::vector<std::string>& args, const std::string& logPath = "");
  // A program still running is killed (SIGKILL).
  ~EmulatorProcess() = default;
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  // The ADDRESS of the line; empty when the program did not start or printed something
  // else first.
  const std::string& Address() const { return address_; }
  // With --tls, the CA certificate's file that the program names on its second line,
  // "kelvora-emulator CA certificate: FILE"; empty otherwise.
  const std::string& AuthorityFile() const { return authorityFile_; }
  // Why Address() is empty: the start's failure, or what the program printed instead of
  // the line. Empty when it listens.
  const std::string& Failure() const { return failure_; }
  // Sends SIGTERM to the program (by its id) and waits up to 10 s for it to end; then
  // SIGKILL and timedOut.
  Exit Stop();

 private:
  Child child_;
  std::string address_;
  std::string authorityFile_;
  std::string failure_;
};

}  // namespace kelv::testing
