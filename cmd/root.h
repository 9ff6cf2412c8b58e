// The root command: runs one command line and returns its exit status.
#pragma once

#include <string>
#include <vector>

#include "pkg/cli/cli.h"

namespace kelv::cmd {

// Runs the command line `argv` (argv[0] is the program path as invoked) with the given
// streams and returns the exit status: 0 success or help shown, 1 a handler or the
// framework failed, 2 the logging pre-parse failed or was asked for help. Every call builds
// the command tree anew and resets every option variable, so in-process runs are
// independent of each other.
int Execute(const std::vector<std::string>& argv, cli::IO& io);

}  // namespace kelv::cmd
