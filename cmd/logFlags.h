// The options of the levelled logger: the start-up pre-parse and the root's persistent copies.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "pkg/cli/cli.h"

namespace kelv::cmd {

// The seven settings of the logger, as the command line gives them.
struct LogOptions {
  bool logtostderr = false;
  bool alsologtostderr = false;
  int v = 0;
  int stderrthreshold = 2;     // ERROR
  std::string vmodule;         // pattern=N,...
  std::string logBacktraceAt;  // file:line
  std::string logDir;
};

enum class PreParse { Done, Failed };

// Parses the logger's options at the front of `args` (the arguments after the program
// name) into `options`, with the single-dash grammar: -name or --name, -name=value or
// -name value (a boolean takes no separate value but accepts -name=false). Parsing stops at
// the first argument that does not begin with "-", at a lone "-", and after "--". On
// failure it writes one of these lines, then the usage, to `err` and returns Failed:
//   "flag provided but not defined: -NAME", "flag needs an argument: -NAME",
//   "invalid value \"X\" for flag -NAME: parse error",
//   "invalid boolean value \"X\" for -NAME: parse error", "bad flag syntax: ARG".
// -h, -help and --help write the usage alone and return Failed.
PreParse preParseLogFlags(const std::vector<std::string>& args, const std::string& program,
                          LogOptions& options, std::ostream& err);

// "Usage of PROGRAM:" and the seven options with their help texts, sorted by name.
std::string logUsage(const std::string& program);

// Prepares the logger for one run of `argv` (argv[0] is the program path): resets its
// settings to their defaults, pre-parses the command line, applies what it found (the
// logger always writes to standard error) and initialises the logger once per process.
// Returns 0, or 2 when the pre-parse failed or was asked for help.
int initLogging(const std::vector<std::string>& argv, std::ostream& err);

// Adds the seven options to the root's persistent options, with the values of the
// pre-parse as their defaults; all are hidden from help except -v/--v. A value given
// after the first command word goes to the logger at once.
void addLogFlags(cli::Command& root);

}  // namespace kelv::cmd
