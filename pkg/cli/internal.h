// Pieces shared by the framework's own source files: the option grammar and text helpers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pkg/cli/cli.h"

namespace kelv::cli::internal {

// What a pass over a command line found: the positional words (with their indexes in the
// input) and how many of them stood before a "--".
struct Scan {
  Args positional;
  std::vector<std::size_t> indexes;
  std::size_t beforeDashDash = 0;
  Err err;
};

enum class ScanMode {
  Apply,  // store every value and stop at the first error
  Peek,   // store nothing and ignore what does not parse (used to find command words)
};

// Parses `args` against the options that `cmd` sees. In Apply mode the errors are
// "unknown flag: --x", "unknown shorthand flag: 'x' in -xyz", "flag needs an argument: --f",
// "flag needs an argument: 'f' in -f", "bad flag syntax: ---f" and the value errors of
// SetFlagValue.
Scan ScanArgs(Command& cmd, const Args& args, ScanMode mode);

// Stores `value` in the option, marks it changed and calls onSet. Fails with
// `invalid argument "abc" for "-c, --count" flag: parsing "abc": invalid syntax` (or
// "value out of range" for a value beyond the option's 32 or 64 bits).
Err SetFlagValue(Flag& flag, const std::string& value);

// One byte in single quotes, escaped as a character literal: 'y', '\'', '\x01'.
std::string QuoteChar(char c);

// The edit distance of two texts, ignoring ASCII case.
std::size_t EditDistance(const std::string& a, const std::string& b);

}  // namespace kelv::cli::internal
