// Runs one kelv command line in the test process with a controlled environment.
#include "tests/harness/run.h"

#include <cstdlib>
#include <sstream>

#include "cmd/root.h"
#include "pkg/client/client.h"

namespace kelv::testing {

namespace {

// Variables that would give a run credentials or settings from the developer's shell.
const char* const kUnsetByDefault[] = {
    "KELVORA_URL", "KELVORA_TOKEN", "URL", "TOKEN", "KELVORA_INSECURE_CONNECTION",
    "KELVORA_TOKEN_SEALING_KEY",
};

// Sets environment variables for its lifetime and puts back what was there before.
class EnvironmentScope {
 public:
  void Set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  ~EnvironmentScope() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace

RunResult RunKelv(std::vector<std::string> args, const RunOptions& options) {
  std::optional<TempDir> scratchHome;
  if (options.home.empty()) scratchHome.emplace("kelv-home");
  EnvironmentScope environment;
  environment.Set("HOME", options.home.empty() ? scratchHome->Path() : options.home);
  for (const char* name : kUnsetByDefault) environment.Set(name, std::nullopt);
  for (const auto& [name, value] : options.env) environment.Set(name, value);

  std::vector<std::string> argv{"kelv"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::istringstream in(options.stdinText);
  std::ostringstream out, err;
  cli::IO io{in, out, err, options.stdinIsTerminal};

  RunResult result;
  StderrCapture capture;
  result.status = cmd::Execute(argv, io);
  // The transport keeps its connection for the next request of a process; a test's fake
  // platform would otherwise wait for that idle connection when it stops.
  client::CloseConnections();
  result.log = capture.Finish();
  result.out = out.str();
  result.err = err.str();
  return result;
}

}  // namespace kelv::testing
