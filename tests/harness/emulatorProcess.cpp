// The built kelvora-emulator as a child of the test, on a free loopback port.
#include "tests/harness/emulatorProcess.h"

#include <algorithm>
#include <cstdlib>

#include "tests/harness/run.h"

namespace kelv::testing {

namespace {

ChildOptions emulatorOptions(const std::vector<std::string>& args, const std::string& logPath) {
  // Port 0 has the system pick a free port, so the real one is known only from the line the
  // program prints.
  ChildOptions options{.path = EmulatorBinary(), .args = {"--port", "0"}};
  options.args.insert(options.args.end(), args.begin(), args.end());
  const char* path = std::getenv("PATH");
  options.env = {std::string("PATH=") + (path ? path : "/usr/bin:/bin")};
  options.out = Stdio::Pipe();
  if (!logPath.empty()) options.err = Stdio::File(logPath);
  return options;
}

}  // namespace

EmulatorProcess::EmulatorProcess(const std::vector<std::string>& args, const std::string& logPath)
    : child_(emulatorOptions(args, logPath)) {
  failure_ = child_.Failure();
  // Without a child Out() holds -1, which poll ignores, so reading on would wait the full 10 s.
  if (!failure_.empty()) return;
  const std::string prefix = "kelvora-emulator listening on ";
  std::string seen;
  // Both waits share this deadline: if the first line takes 7 s, the second has 3 s left.
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (seen.find('\n') == std::string::npos && AwaitReadable(child_.Out().Get(), deadline) &&
         ReadOnce(child_.Out().Get(), seen)) {
  }
  std::string line = seen.substr(0, seen.find('\n'));
  // The newline proves the line is whole; a read could end inside the port, giving 80 for 8080.
  if (seen.find('\n') != std::string::npos && line.rfind(prefix, 0) == 0) {
    address_ = line.substr(prefix.size());
  } else {
    failure_ = "no address line from the emulator within 10 s; seen: \"" + seen + "\"";
    return;
  }
  if (std::find(args.begin(), args.end(), "--tls") == args.end()) return;
  const std::string authority = "kelvora-emulator CA certificate: ";
  // One read may have returned both lines, so the search starts with what followed the first
  // newline.
  std::string rest = seen.substr(seen.find('\n') + 1);
  while (rest.find('\n') == std::string::npos && AwaitReadable(child_.Out().Get(), deadline) &&
         ReadOnce(child_.Out().Get(), rest)) {
  }
  line = rest.substr(0, rest.find('\n'));
  if (rest.find('\n') != std::string::npos && line.rfind(authority, 0) == 0) {
    authorityFile_ = line.substr(authority.size());
  } else {
    // Keeps Address() empty whenever Failure() is set; the child runs on until Stop() or the
    // destructor.
    address_.clear();
    failure_ = "no CA certificate line from the emulator within 10 s; seen: \"" + rest + "\"";
  }
}

// A repeated call signals nothing and returns the first result, since the child is already reaped.
Exit EmulatorProcess::Stop() { return child_.Stop(std::chrono::seconds(10)); }

}  // namespace kelv::testing
