// Shell completion driven by the command tree: the candidates for the word under the cursor
// of a partly typed command line, and the line protocol the shell scripts read them in.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pkg/cli/cli.h"

namespace kelv::cli {

// What the shell does besides offering the candidates; written as ":<number>" on the last
// line. The numbers are bits so that more can be combined later.
enum class Directive : int {
  Default = 0,  // the candidates; with none, the shell's own completion (file names)
  NoFiles = 4,  // the candidates only, never file names
  Files = 8,    // file names (there are no candidates)
};

struct Candidate {
  std::string word;
  std::string description;  // one line; empty when there is none
};

struct Completion {
  std::vector<Candidate> candidates;
  Directive directive = Directive::NoFiles;
};

// A word whose values only the program knows, asked of a ValueSource.
struct ValueRequest {
  Command& command;  // the command in place, the options typed before the cursor stored
  // The option whose value is under the cursor; null for a positional argument.
  const Flag* flag = nullptr;
  std::size_t position = 0;  // for a positional argument: its index among the arguments
  Args arguments;            // the positional arguments typed before the cursor
};

// The program's values for the word; nullopt keeps what the tree gives (the command's
// valid arguments for a positional argument, nothing for an option's value). The
// candidates need not match what is typed: Complete keeps those that do.
using ValueSource = std::function<std::optional<Completion>(const ValueRequest&)>;

// The completion of `words`, the words typed after the program name, the last one being
// the word under the cursor (possibly empty; no words at all count as one empty word).
// `root` must be prepared as Execute prepares it (the built-in help command added and every
// command's -h/--help declared): the hidden command that calls this runs inside Execute.
//
// Offered, only where they start with the cursor word:
//   - command words (the names of the visible subcommands, as "Available Commands" lists
//     them) for the first argument of a command with subcommands, and for the arguments of
//     the built-in help, which names a command path; their aliases only where no name
//     starts with the cursor word, so that a prefix of one name completes to that name;
//   - options, long and one-letter forms, for a cursor word starting with "-": the
//     command's own and the inherited ones, neither hidden ones (but those marked
//     completedWhenHidden) nor those already typed;
//     none after "--";
//   - an option's value after the option (also as "--name=value", the candidates then
//     carrying the "--name=" part) and the positional arguments, from `values`; without a
//     value from it, a positional argument gets the command's valid arguments (the text
//     after a tab as description) and an option's value nothing.
// Storing the typed options (in their variables, as a run would, up to the first that does
// not parse) lets `values` read them. A line that names an unknown command gives nothing.
Completion Complete(Command& root, const Args& words, const ValueSource& values = nullptr);

// The completion as the shell scripts read it: a line per candidate (the word, and a tab and
// the description when there is one), then ":<directive>" and a line break. An empty
// candidate, and one with a line break, a carriage return or a tab in its word, is left out
// (the protocol could not carry it); line breaks and tabs in a description become spaces.
void WriteCompletion(std::ostream& out, const Completion& completion);

}  // namespace kelv::cli
