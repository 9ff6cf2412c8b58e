// Runs one kelv command line in the test process with a controlled environment.
#include "tests/harness/run.h"

#include <sstream>

#include "cmd/root.h"
#include "pkg/client/client.h"
#include "tests/harness/env.h"

namespace kelv::testing {

namespace {

// Variables that would give a run credentials or settings from the developer's shell.
const char* const kUnsetByDefault[] = {
    "KELVORA_URL",
    "KELVORA_TOKEN",
    "URL",
    "TOKEN",
    "KELVORA_INSECURE_CONNECTION",
    "KELVORA_TOKEN_SEALING_KEY",
    "KELVORA_CONFIG",
};

}  // namespace

std::map<std::string, std::optional<std::string>> WithoutShellSettings(
    std::map<std::string, std::optional<std::string>> env) {
  for (const char* name : kUnsetByDefault) env.try_emplace(name, std::nullopt);
  return env;
}

RunResult RunKelv(std::vector<std::string> args, const RunOptions& options) {
  std::optional<TempDir> scratchHome;
  if (options.home.empty()) scratchHome.emplace("kelv-home");
  std::map<std::string, std::optional<std::string>> variables = WithoutShellSettings(options.env);
  variables.try_emplace("HOME", options.home.empty() ? scratchHome->Path() : options.home);
  ScopedEnv environment(variables);

  std::vector<std::string> argv{"kelv"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::istringstream in(options.stdinText);
  std::ostringstream out, err;
  cli::IO io{.in = in,
             .out = out,
             .err = err,
             .stdinIsTerminal = options.stdinIsTerminal,
             .stdoutIsTerminal = options.stdoutIsTerminal,
             .stderrIsTerminal = options.stderrIsTerminal};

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
