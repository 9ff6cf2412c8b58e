// A command-line framework: a tree of commands with options, argument rules, generated
// help and usage, and suggestions for mistyped command words.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pkg/errors/errors.h"

namespace kelv::cli {

// The streams of one run. Commands print to out; the framework writes its errors to err.
struct IO {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool stdinIsTerminal = false;
  int stdinFd = -1;  // the descriptor behind `in` when there is one (for reading without echo)
  // Whether `out` and `err` reach a terminal: what is shown there may differ from what a
  // pipe or a file receives (escaped control characters, a progress line).
  bool stdoutIsTerminal = false;
  bool stderrIsTerminal = false;
};

class Command;

using Args = std::vector<std::string>;
// A leaf command's handler: prints its own messages and returns an error on failure.
using RunFunc = std::function<Err(Command& cmd, const Args& args)>;
// A positional-argument rule; returns the framework error text on violation.
using ArgsRule = std::function<Err(const Command& cmd, const Args& args)>;
// Replaces the generated help of a command.
using HelpFunc = std::function<void(Command& cmd, const Args& args)>;

// "accepts %d arg(s), received %d" unless exactly n arguments are given.
ArgsRule ExactArgs(int n);
// ExactArgs(n), then "invalid argument %q for %q%s" for an argument that is not one of the
// command's valid arguments (only when that list is not empty).
ArgsRule ExactValidArgs(int n);

enum class FlagKind { String, Bool, Int };

// One option. The value lives in the variable the command package owns (`target`).
struct Flag {
  std::string name;       // long name, used as --name
  std::string shorthand;  // one letter or empty, used as -x
  std::string usage;      // help text
  std::string
      typeName;  // shown in help after the names: "string", "int", "Level"; empty for booleans
  FlagKind kind = FlagKind::String;
  std::string defValue;  // the default as text, shown in help unless it is the zero value
  std::string* stringTarget = nullptr;
  bool* boolTarget = nullptr;
  int* intTarget = nullptr;            // a 32-bit option (the logger's levels)
  std::int64_t* int64Target = nullptr;  // a 64-bit option; one of the two is set for an Int
  bool changed = false;   // set when the command line gave a value (even an empty one)
  bool hidden = false;    // accepted but left out of help
  bool required = false;  // framework error `required flag(s) "NAME" not set` when absent
  // A hidden option that shell completion still offers (its names and its values).
  bool completedWhenHidden = false;
  // Called after the value was stored (for options that feed another component, such as
  // the logger's verbosity).
  std::function<void()> onSet;
  // The storage used when the option was declared without a target.
  std::string ownString;
  bool ownBool = false;
  int ownInt = 0;
};

// An ordered set of options. Adding an option stores its default in the target.
class FlagSet {
 public:
  Flag& String(std::string* target, const std::string& name, const std::string& shorthand,
               const std::string& def, const std::string& usage);
  Flag& Bool(bool* target, const std::string& name, const std::string& shorthand, bool def,
             const std::string& usage);
  // A 32-bit integer option, as the logger's levels are.
  Flag& Int(int* target, const std::string& name, const std::string& shorthand, int def,
            const std::string& usage, const std::string& typeName = "int");
  // A 64-bit integer option: the command options that take a count or a size.
  Flag& Int64(std::int64_t* target, const std::string& name, const std::string& shorthand,
              std::int64_t def, const std::string& usage);

  Flag* Lookup(const std::string& name);
  const Flag* Lookup(const std::string& name) const;
  Flag* LookupShorthand(char shorthand);
  const Flag* LookupShorthand(char shorthand) const;
  bool Empty() const { return flags_.empty(); }
  const std::vector<std::unique_ptr<Flag>>& All() const { return flags_; }

 private:
  std::vector<std::unique_ptr<Flag>> flags_;
};

class Command {
 public:
  explicit Command(std::string use, std::string shortHelp = "");

  // Settings. Only a leaf command has `run`.
  std::string use;  // "create <name>": the first word is the command's name
  std::vector<std::string> aliases;
  std::string shortHelp;
  std::string longHelp;  // shown instead of shortHelp at the top of the command's own help
  std::string example;
  ArgsRule args;  // null: any arguments (the root rejects an unknown first word)
  std::vector<std::string> validArgs;
  RunFunc run;
  // Runs after the required options and the argument rule passed, before `run`; an error
  // is reported as a framework error.
  RunFunc preRun;
  HelpFunc helpFunc;
  bool hidden = false;

  // Adds a subcommand and returns it; the parent owns it.
  Command& AddCommand(std::unique_ptr<Command> child);
  Command& AddCommand(const std::string& use, const std::string& shortHelp);

  FlagSet& Flags() { return localFlags_; }
  FlagSet& PersistentFlags() { return persistentFlags_; }
  // The option of that name as this command sees it: its own, then inherited ones.
  Flag* LookupFlag(const std::string& name);
  // The option with that one-letter form as this command sees it: its own, then inherited.
  Flag* LookupShorthandFlag(char shorthand);
  void MarkFlagRequired(const std::string& name);
  void MarkFlagHidden(const std::string& name);

  std::string Name() const;
  std::string CommandPath() const;  // "kelv catalogs get"
  std::string UseLine() const;      // "kelv catalogs create <name> [flags]"
  Command* Parent() const { return parent_; }
  Command& Root();
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
  bool Runnable() const { return static_cast<bool>(run); }
  // Listed in help and offered as a suggestion: not hidden, not the built-in help command,
  // and either runnable or with such a subcommand of its own.
  bool IsAvailableCommand() const;
  bool HasAvailableSubCommands() const;
  // The names of available subcommands within two edits of `typed` or starting with it,
  // ignoring case, in alphabetical order.
  std::vector<std::string> SuggestionsFor(const std::string& typed) const;

  // The command that `args` (without the program name) select from this one, the words and
  // options left for it, and at the root with subcommands the error
  // "unknown command %q for %q%s" when the first remaining word names no subcommand.
  struct Found {
    Command* command = nullptr;
    Args rest;
    Err err;
  };
  Found Find(const Args& args);

  // The generated texts.
  std::string UsageString();
  std::string HelpString();
  // Prints the help (helpFunc when set) to the run's output.
  void Help(const Args& args = {});

  // The streams of the current run (set by Execute on the root, reached from any command).
  IO& io();

  // Runs one command line (without the program name) from the root: selects the command,
  // parses the options, shows the help to io.out for -h/--help or a command without `run`,
  // then checks the required options, the argument rule and preRun before calling `run`.
  // Returns null on success or when help was shown. A framework error is written to io.err
  // as "Error: TEXT\n" and the failing command's usage and "\n" (for an unknown command at
  // the root, "Run '<root> --help' for usage.\n" instead) and returned; a failing handler
  // gives HandlerFailed().
  Err Execute(const Args& args, IO& io);

 private:
  friend Command& AddHelpCommand(Command& root);

  void ensureHelpFlag();
  void ensureHelpFlags();
  Err runSelected(Command& cmd, const Args& rest);
  Err fail(Command& cmd, const Err& err);
  std::vector<const Command*> sortedChildren() const;
  std::string availableCommandsSection() const;
  std::string helpTopicsSection() const;
  std::string flagsSection();
  std::string globalFlagsSection() const;
  bool isHelpTopic() const;

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet localFlags_;
  FlagSet persistentFlags_;
  IO* io_ = nullptr;
  bool helpValue_ = false;    // the automatic -h/--help option
  bool builtInHelp_ = false;  // this is the framework's own `help` command
};

// Adds the built-in `help [command]` to the root unless it has a command named help, and
// returns that command. Execute calls it for a root with subcommands.
Command& AddHelpCommand(Command& root);

// Quoted forms used in messages. Quote: in double quotes, with `"` and `\` escaped, control
// characters as \n, \t, \xNN, invalid UTF-8 bytes as \xNN. Backquote: in back quotes when
// the text can stand there (no back quote, no control character but tab, valid UTF-8),
// otherwise Quote.
std::string Quote(const std::string& text);
std::string Backquote(const std::string& text);

// The error that Execute returns when a handler failed: the handler already printed its
// message, so the caller only sets the exit status.
Err HandlerFailed();
bool IsHandlerFailed(const Err& err);

}  // namespace kelv::cli
