// Commands, option sets, argument rules and the run of one command line.
#include "pkg/cli/cli.h"

#include <cassert>
#include <string>
#include <utility>

#include "pkg/cli/internal.h"

namespace kelv::cli {
namespace {

// Carries no detail of its own: IsHandlerFailed recognises it by its dynamic type, so the text can
// change freely.
class handlerFailure final : public Failure {
 public:
  std::string Text() const override { return "the command failed"; }
};

// Gives an empty string when nothing is close, so callers append the result unconditionally;
// otherwise it starts with a blank line that sets it off from the message.
std::string suggestionText(const Command& cmd, const std::string& typed) {
  const std::vector<std::string> names = cmd.SuggestionsFor(typed);
  if (names.empty()) return "";
  std::string text = "\n\nDid you mean this?\n";
  for (const std::string& name : names) text += "\t" + name + "\n";
  return text;
}

bool isValidArg(const Command& cmd, const std::string& arg) {
  for (const std::string& valid : cmd.validArgs) {
    // An entry may carry a description after a tab.
    if (valid.substr(0, valid.find('\t')) == arg) return true;
  }
  return false;
}

// Matching is exact and case-sensitive. Children are tried in the order added, each by name and
// then by alias, so an earlier child's alias wins over a later child's name.
Command* findChild(const Command& cmd, const std::string& word) {
  for (const auto& child : cmd.Commands()) {
    if (child->Name() == word) return child.get();
    for (const std::string& alias : child->aliases) {
      if (alias == word) return child.get();
    }
  }
  return nullptr;
}

std::unique_ptr<Flag> newFlag(const std::string& name, const std::string& shorthand,
                              const std::string& usage, FlagKind kind) {
  auto flag = std::make_unique<Flag>();
  flag->name = name;
  flag->shorthand = shorthand;
  flag->usage = usage;
  flag->kind = kind;
  return flag;
}

// Options marked required that the command line did not give, in the order declared: the
// command's own, then those inherited from the nearest ancestor outwards.
Err requiredFlags(Command& cmd) {
  std::string missing;
  auto check = [&](const FlagSet& set) {
    for (const auto& flag : set.All()) {
      // The lookup comparison skips an option hidden by a nearer one of the same name: the user
      // can only set the nearer one, so demanding the outer one could never be satisfied.
      if (!flag->required || flag->changed || cmd.LookupFlag(flag->name) != flag.get()) continue;
      // Builds a quoted list: with "name" and "size" missing, the text grows from "name" to
      // "name", "size".
      missing += (missing.empty() ? "\"" : ", \"") + flag->name + "\"";
    }
  };
  check(cmd.Flags());
  check(cmd.PersistentFlags());
  for (Command* p = cmd.Parent(); p != nullptr; p = p->Parent()) check(p->PersistentFlags());
  if (missing.empty()) return nullptr;
  return NewError("required flag(s) " + missing + " not set");
}

std::string topicList(const Args& words) {
  std::string text = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += " ";
    text += Backquote(words[i]);
  }
  return text + "]";
}

}  // namespace

ArgsRule ExactArgs(int n) {
  return [n](const Command&, const Args& args) -> Err {
    if (static_cast<int>(args.size()) == n) return nullptr;
    return NewError("accepts " + std::to_string(n) + " arg(s), received " +
                    std::to_string(args.size()));
  };
}

ArgsRule ExactValidArgs(int n) {
  return [n](const Command& cmd, const Args& args) -> Err {
    if (Err err = ExactArgs(n)(cmd, args)) return err;
    // With no list of valid arguments, the count is the only rule.
    if (cmd.validArgs.empty()) return nullptr;
    for (const std::string& arg : args) {
      if (!isValidArg(cmd, arg)) {
        return NewError("invalid argument " + Quote(arg) + " for " + Quote(cmd.CommandPath()) +
                        suggestionText(cmd, args[0]));
      }
    }
    return nullptr;
  };
}

Err HandlerFailed() { return std::make_shared<handlerFailure>(); }

bool IsHandlerFailed(const Err& err) {
  // A null error holds a null pointer, for which dynamic_cast gives null, so success reads as
  // false here.
  return dynamic_cast<const handlerFailure*>(err.get()) != nullptr;
}

Flag& FlagSet::String(std::string* target, const std::string& name, const std::string& shorthand,
                      const std::string& def, const std::string& usage) {
  auto flag = newFlag(name, shorthand, usage, FlagKind::String);
  flag->typeName = "string";
  flag->defValue = def;
  // Without a caller's variable the value lives inside the Flag itself. That address stays good
  // after the move below, because only the unique_ptr moves and the Flag stays where it is on the
  // heap.
  flag->stringTarget = target != nullptr ? target : &flag->ownString;
  *flag->stringTarget = def;
  flags_.push_back(std::move(flag));
  // The reference remains valid as more options are added, since growing the vector relocates
  // pointers and not the flags.
  return *flags_.back();
}

Flag& FlagSet::Bool(bool* target, const std::string& name, const std::string& shorthand, bool def,
                    const std::string& usage) {
  auto flag = newFlag(name, shorthand, usage, FlagKind::Bool);
  flag->defValue = def ? "true" : "false";
  flag->boolTarget = target != nullptr ? target : &flag->ownBool;
  *flag->boolTarget = def;
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag& FlagSet::Int(int* target, const std::string& name, const std::string& shorthand, int def,
                   const std::string& usage, const std::string& typeName) {
  auto flag = newFlag(name, shorthand, usage, FlagKind::Int);
  flag->typeName = typeName;
  flag->defValue = std::to_string(def);
  flag->intTarget = target != nullptr ? target : &flag->ownInt;
  *flag->intTarget = def;
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag& FlagSet::Int64(std::int64_t* target, const std::string& name, const std::string& shorthand,
                     std::int64_t def, const std::string& usage) {
  // Unlike the other kinds, a Flag has no 64-bit storage of its own to fall back on, so the caller
  // must supply the variable.
  assert(target != nullptr);
  auto flag = newFlag(name, shorthand, usage, FlagKind::Int);
  flag->typeName = "int";
  flag->defValue = std::to_string(def);
  flag->int64Target = target;
  *flag->int64Target = def;
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag* FlagSet::Lookup(const std::string& name) {
  // Casting const away is sound because this overload runs on a non-const set.
  return const_cast<Flag*>(static_cast<const FlagSet*>(this)->Lookup(name));
}

const Flag* FlagSet::Lookup(const std::string& name) const {
  // With duplicate names in one set, the first declared is the one found.
  for (const auto& flag : flags_) {
    if (flag->name == name) return flag.get();
  }
  return nullptr;
}

Flag* FlagSet::LookupShorthand(char shorthand) {
  return const_cast<Flag*>(static_cast<const FlagSet*>(this)->LookupShorthand(shorthand));
}

const Flag* FlagSet::LookupShorthand(char shorthand) const {
  for (const auto& flag : flags_) {
    // The length test keeps options without a one-letter form from matching and guards the index.
    if (flag->shorthand.size() == 1 && flag->shorthand[0] == shorthand) return flag.get();
  }
  return nullptr;
}

Command::Command(std::string use, std::string shortHelp)
    : use(std::move(use)), shortHelp(std::move(shortHelp)) {}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  // The back pointer is what lets inherited options, the command path and the streams be found
  // from the child, so a child must be attached through here.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Command& Command::AddCommand(const std::string& use, const std::string& shortHelp) {
  return AddCommand(std::make_unique<Command>(use, shortHelp));
}

Flag* Command::LookupFlag(const std::string& name) {
  if (Flag* flag = localFlags_.Lookup(name)) return flag;
  // The walk starts at this command, so its own persistent options come before those of its
  // parent. An ancestor's local options are not consulted, which is what keeps them from being
  // inherited.
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* flag = c->persistentFlags_.Lookup(name)) return flag;
  }
  return nullptr;
}

Flag* Command::LookupShorthandFlag(char shorthand) {
  if (Flag* flag = localFlags_.LookupShorthand(shorthand)) return flag;
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* flag = c->persistentFlags_.LookupShorthand(shorthand)) return flag;
  }
  return nullptr;
}

// An unknown name is ignored, so the option must be declared first. The lookup reaches ancestors
// too: marking an inherited option makes it required for every command that sees it.
void Command::MarkFlagRequired(const std::string& name) {
  if (Flag* flag = LookupFlag(name)) flag->required = true;
}

void Command::MarkFlagHidden(const std::string& name) {
  if (Flag* flag = LookupFlag(name)) flag->hidden = true;
}

// "create <name>" gives "create"; without a space, find returns npos and the whole text is the
// name.
std::string Command::Name() const { return use.substr(0, use.find(' ')); }

std::string Command::CommandPath() const {
  return parent_ != nullptr ? parent_->CommandPath() + " " + Name() : Name();
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

IO& Command::io() {
  Command& root = Root();
  if (root.io_ != nullptr) return *root.io_;
  // Outside a run, output is dropped rather than sent to a stream nobody passed in.
  static std::istream noInput(nullptr);
  // A stream with a null buffer is in a bad state from the start, so each write fails quietly and
  // callers need no check.
  static std::ostream noOutput(nullptr);
  static IO none{noInput, noOutput, noOutput};
  return none;
}

// Calling this again is harmless, as the first lookup then finds the option. A help option
// declared by the program or inherited is kept, and if -h is already taken only the long form is
// added.
void Command::ensureHelpFlag() {
  if (LookupFlag("help") != nullptr) return;
  const std::string shorthand = LookupShorthandFlag('h') == nullptr ? "h" : "";
  localFlags_.Bool(&helpValue_, "help", shorthand, false, "help for " + Name());
}

void Command::ensureHelpFlags() {
  ensureHelpFlag();
  for (const auto& child : children_) child->ensureHelpFlags();
}

// Walks down the tree one command word at a time, rescanning at each level because the options in
// view change with the command. Nothing is stored here: the scans only peek, and runSelected
// applies the values later. Given "catalogs get x", it selects get and leaves "x" in rest.
Command::Found Command::Find(const Args& args) {
  Found found{this, args, nullptr};
  for (;;) {
    const internal::Scan scan =
        internal::ScanArgs(*found.command, found.rest, internal::ScanMode::Peek);
    // Words after "--" do not count here, so they are never taken as subcommands.
    if (scan.beforeDashDash == 0) break;
    Command* next = findChild(*found.command, scan.positional[0]);
    if (next == nullptr) break;
    // Removes just the command word by its position, so options typed before it stay in rest for
    // the selected command to parse.
    found.rest.erase(found.rest.begin() + static_cast<std::ptrdiff_t>(scan.indexes[0]));
    found.command = next;
  }
  Command& cmd = *found.command;
  // Only a root that has subcommands and no argument rule rejects a leftover word; elsewhere the
  // word is passed on as an argument.
  if (cmd.args || cmd.parent_ != nullptr || cmd.children_.empty()) return found;
  const internal::Scan scan = internal::ScanArgs(cmd, found.rest, internal::ScanMode::Peek);
  if (scan.beforeDashDash > 0) {
    const std::string& word = scan.positional[0];
    found.err = NewError("unknown command " + Quote(word) + " for " + Quote(cmd.CommandPath()) +
                         suggestionText(cmd, word));
  }
  return found;
}

Err Command::Execute(const Args& args, IO& io) {
  if (parent_ != nullptr) return Root().Execute(args, io);
  io_ = &io;
  // The help command must be added before the help options are, so that it receives its own --help
  // as well. Both steps leave existing entries alone when Execute runs again.
  if (!children_.empty()) AddHelpCommand(*this);
  ensureHelpFlags();
  Found found = Find(args);
  if (found.err) {
    io.err << "Error: " << found.err->Text() << "\n"
           << "Run '" << found.command->CommandPath() << " --help' for usage.\n";
    return found.err;
  }
  return runSelected(*found.command, found.rest);
}

// Options, then help, then the checks, then the handler.
Err Command::runSelected(Command& cmd, const Args& rest) {
  const internal::Scan scan = internal::ScanArgs(cmd, rest, internal::ScanMode::Apply);
  // A parse error is reported even when help was also asked for.
  if (scan.err) return fail(cmd, scan.err);
  const Flag* help = cmd.LookupFlag("help");
  // A program may declare its own help option of another kind, which has no boolTarget to read, so
  // the kind is tested first.
  const bool helpAsked = help != nullptr && help->kind == FlagKind::Bool && *help->boolTarget;
  if (helpAsked || !cmd.Runnable()) {
    cmd.Help(scan.positional);
    return nullptr;
  }
  // This comes after the help branch, so asking for help works without the required options.
  if (Err err = requiredFlags(cmd)) return fail(cmd, err);
  if (cmd.args) {
    if (Err err = cmd.args(cmd, scan.positional)) return fail(cmd, err);
  }
  if (cmd.preRun) {
    if (Err err = cmd.preRun(cmd, scan.positional)) return fail(cmd, err);
  }
  // The handler's own error is dropped in favour of the marker, and no usage is printed, unlike
  // the failures above.
  if (cmd.run(cmd, scan.positional)) return HandlerFailed();
  return nullptr;
}

// Returns the error it was given so that callers can report and leave in one statement.
Err Command::fail(Command& cmd, const Err& err) {
  io().err << "Error: " << err->Text() << "\n" << cmd.UsageString() << "\n";
  return err;
}

Command& AddHelpCommand(Command& root) {
  // A command named help, or one with that alias, is kept in place of the built-in one, which also
  // makes repeated calls harmless.
  if (Command* existing = findChild(root, "help")) return *existing;
  Command& help = root.AddCommand("help [command]", "Help about any command");
  help.builtInHelp_ = true;
  help.longHelp = "Help provides help for any command in the application.\nSimply type " +
                  root.Name() + " help [path to command] for full details.";
  help.run = [](Command& self, const Args& topic) -> Err {
    Command& top = self.Root();
    Command::Found found = top.Find(topic);
    // Only a first word unknown to the root can fail. For "help catalogs nope", Find stops at
    // catalogs with "nope" left over, and the help of catalogs is shown.
    if (found.err) {
      self.io().err << "Unknown help topic " << topicList(topic) << "\n" << top.UsageString();
      // An unknown topic still counts as success for the run, since the message has been written
      // here.
      return nullptr;
    }
    // Has no effect after Execute has prepared the tree; otherwise it makes sure the option is
    // declared before the help text is generated.
    found.command->ensureHelpFlag();
    found.command->Help();
    return nullptr;
  };
  return help;
}

}  // namespace kelv::cli
