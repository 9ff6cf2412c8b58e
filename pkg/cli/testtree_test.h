// A throwaway command tree for the framework's tests: its handlers record what they got.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pkg/cli/cli.h"

namespace kelv::cli::clitest {

struct Tree {
  std::unique_ptr<Command> root;
  // Option variables.
  std::string url, token, name, file, kind;
  bool insecure = false, all = false, force = false, logToStderr = false;
  int verbosity = 0, count = 0;
  std::vector<int> verbositySeen;  // the value at each onSet call
  // What the handlers received: "app things get [a b]".
  std::vector<std::string> calls;
  Err handlerResult;  // what every handler returns
};

// app (root, persistent --url --token --insecure -v, hidden --logtostderr)
//   things (aliases thing, th): get, create <name>, paint <color>, secret (hidden)
//   version (custom help when helpFunc is set by a test)
//   topic (neither runnable nor with subcommands)
std::unique_ptr<Tree> NewTree();

struct Outcome {
  Err result;
  std::string out;
  std::string errOut;  // what went to the error stream
};

Outcome RunLine(Tree& tree, const Args& args);

// The option values and calls of a tree in one line, for whole comparisons.
std::string State(const Tree& tree);

}  // namespace kelv::cli::clitest
