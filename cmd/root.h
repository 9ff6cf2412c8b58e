// The root command: runs one command line and returns its exit status.
#pragma once

#include <memory>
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

// Builds the whole command tree for one run: resets every option variable and the binder,
// declares the global options (the logger's, then --url, --token and --insecure, whose
// defaults are read from the environment now) and adds every command. Execute runs the
// logging pre-parse before it; tests may call it to run a tree of their own making. The
// binder (cmd/flags.h) refers to the tree's options, so use it only while the tree lives.
std::unique_ptr<cli::Command> NewRootCommand();

// The tree that the command line `args` (without the program) needs: when its first word
// names a top-level command (by its name or an alias) that runs without its siblings, the
// root with its global options and that command's subtree alone; otherwise the whole tree
// of NewRootCommand. Everything printed is the same as with the whole tree: the branch's
// help, usage, errors and suggestions read its own subtree and the root's options only.
std::unique_ptr<cli::Command> NewRootCommandFor(const cli::Args& args);

// The names (first the name, then the aliases) of each top-level command that
// NewRootCommandFor builds alone, in its order; for the test that holds them to the tree.
std::vector<std::vector<std::string>> BranchNames();

}  // namespace kelv::cmd
