// The generated help and usage texts of a command.
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pkg/cli/cli.h"
#include "pkg/cli/internal.h"

namespace kelv::cli {
namespace {

// Builds a command's help and usage texts from its own fields, its child commands and the option
// sets along its parent chain. Help either hands over to helpFunc or writes HelpString, which puts
// the long or short text in front of UsageString. UsageString joins the sections in a fixed order
// and drops the heading of an option or topic section that comes back empty. Both option sections
// end in flagUsages, which hides, sorts and aligns. Building a usage text can change the command,
// because flagsSection first calls ensureHelpFlag.
constexpr std::size_t kMinNamePadding = 11;
// Space between the longest left part of an option line and its help text.
constexpr std::size_t kFlagGap = 3;

// The cast matters: isspace is undefined for negative char values, which bytes above 127 can be.
std::string trimRight(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

std::string padRight(const std::string& text, std::size_t width) {
  // Without the size check the unsigned subtraction would wrap for a text longer than the width.
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// For a string option just the empty text counts as no default, so a string default of "0" or
// "false" is still shown.
bool isZeroDefault(const Flag& flag) {
  if (flag.kind == FlagKind::String) return flag.defValue.empty();
  return flag.defValue.empty() || flag.defValue == "false" || flag.defValue == "0";
}

std::string flagLeft(const Flag& flag) {
  // Six spaces stand in for "  -x, ", so long names line up whether or not there is a shorthand.
  std::string left =
      flag.shorthand.empty() ? "      --" + flag.name : "  -" + flag.shorthand + ", --" + flag.name;
  if (flag.kind != FlagKind::Bool && !flag.typeName.empty()) left += " " + flag.typeName;
  return left;
}

std::string flagRight(const Flag& flag) {
  std::string right = flag.usage;
  if (!isZeroDefault(flag)) {
    // The leading space stays even when the usage text is empty, which puts such a default one
    // column further right.
    right += flag.kind == FlagKind::String ? " (default " + Quote(flag.defValue) + ")"
                                           : " (default " + flag.defValue + ")";
  }
  return right;
}

// Continuation lines of a help text start in the help text's column.
std::string indentLines(const std::string& text, std::size_t column) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out += std::string(column, ' ');
  }
  return out;
}

// The option lines of one help section, sorted by name, hidden options left out, without
// trailing white space.
std::string flagUsages(std::vector<const Flag*> flags) {
  std::stable_sort(flags.begin(), flags.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<std::pair<std::string, std::string>> lines;
  std::size_t width = 0;
  for (const Flag* flag : flags) {
    // Skipped before the width is measured, so a long hidden option does not widen the column.
    if (flag->hidden) continue;
    lines.emplace_back(flagLeft(*flag), flagRight(*flag));
    width = std::max(width, lines.back().first.size());
  }
  std::string out;
  for (const auto& [left, right] : lines) {
    // The help column is the longest left part plus the gap: "  -m, --multi string" has 20
    // characters, so help texts and their continuation lines start after 23.
    out += padRight(left, width + kFlagGap) + indentLines(right, width + kFlagGap) + "\n";
  }
  return trimRight(out);
}

}  // namespace

std::string Command::UseLine() const {
  std::string line = parent_ != nullptr ? parent_->CommandPath() + " " + use : use;
  // Added whether or not the command has options, unless `use` already places it: "create <name>"
  // under "app things" gives "app things create <name> [flags]".
  if (line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::vector<const Command*> Command::sortedChildren() const {
  std::vector<const Command*> sorted;
  for (const auto& child : children_) sorted.push_back(child.get());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return sorted;
}

// The built-in help does not count, so a command with no other child is not treated as having
// subcommands.
bool Command::IsAvailableCommand() const {
  if (hidden || builtInHelp_) return false;
  return Runnable() || HasAvailableSubCommands();
}

bool Command::HasAvailableSubCommands() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const auto& child) { return child->IsAvailableCommand(); });
}

// A childless command that neither runs nor is hidden is a topic, since all_of is true for no
// children. One hidden child is enough to disqualify its parent.
bool Command::isHelpTopic() const {
  if (Runnable() || hidden) return false;
  return std::all_of(children_.begin(), children_.end(),
                     [](const auto& child) { return child->isHelpTopic(); });
}

std::string Command::availableCommandsSection() const {
  std::vector<const Command*> listed;
  std::size_t width = kMinNamePadding;
  for (const Command* child : sortedChildren()) {
    // The built-in help is never "available", so it is let in by name; the next check then still
    // drops a hidden command called help.
    if (!child->IsAvailableCommand() && child->Name() != "help") continue;
    if (child->hidden) continue;
    listed.push_back(child);
    width = std::max(width, child->Name().size());
  }
  std::string out;
  for (const Command* child : listed) {
    out += "\n  " + padRight(child->Name(), width) + " " + child->shortHelp;
  }
  return out;
}

std::string Command::helpTopicsSection() const {
  std::vector<const Command*> topics;
  std::size_t width = kMinNamePadding;
  for (const Command* child : sortedChildren()) {
    if (!child->isHelpTopic()) continue;
    topics.push_back(child);
    // Topics are printed with their full path, so the path and not the name sets the width.
    width = std::max(width, child->CommandPath().size());
  }
  std::string out;
  for (const Command* child : topics) {
    out += "\n  " + padRight(child->CommandPath(), width) + " " + child->shortHelp;
  }
  return out;
}

std::string Command::flagsSection() {
  ensureHelpFlag();
  std::vector<const Flag*> own;
  std::set<std::string> names;
  for (const FlagSet* set : {&localFlags_, &persistentFlags_}) {
    for (const auto& flag : set->All()) {
      // The first option of a name wins, so a local one hides a persistent one with the same name.
      if (names.insert(flag->name).second) own.push_back(flag.get());
    }
  }
  return flagUsages(own);
}

std::string Command::globalFlagsSection() const {
  std::vector<const Flag*> inherited;
  std::set<std::string> names;
  for (const FlagSet* set : {&localFlags_, &persistentFlags_}) {
    for (const auto& flag : set->All()) names.insert(flag->name);
  }
  // Names of the command's own options are already taken, and the walk goes from the nearest
  // parent up, so an option redefined lower down is listed once, in its nearest form.
  for (const Command* p = parent_; p != nullptr; p = p->parent_) {
    for (const auto& flag : p->persistentFlags_.All()) {
      if (names.insert(flag->name).second) inherited.push_back(flag.get());
    }
  }
  return flagUsages(inherited);
}

std::string Command::UsageString() {
  const bool hasSubCommands = HasAvailableSubCommands();
  std::string out = "Usage:";
  if (Runnable()) out += "\n  " + UseLine();
  if (hasSubCommands) out += "\n  " + CommandPath() + " [command]";
  if (!aliases.empty()) {
    out += "\n\nAliases:\n  " + Name();
    for (const std::string& alias : aliases) out += ", " + alias;
  }
  if (!example.empty()) out += "\n\nExamples:\n" + example;
  if (hasSubCommands) out += "\n\nAvailable Commands:" + availableCommandsSection();
  if (const std::string flags = flagsSection(); !flags.empty()) out += "\n\nFlags:\n" + flags;
  if (const std::string global = globalFlagsSection(); !global.empty()) {
    out += "\n\nGlobal Flags:\n" + global;
  }
  if (const std::string topics = helpTopicsSection(); !topics.empty()) {
    out += "\n\nAdditional help topics:" + topics;
  }
  if (hasSubCommands) {
    out +=
        "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  return out + "\n";
}

std::string Command::HelpString() {
  const std::string& text = longHelp.empty() ? shortHelp : longHelp;
  std::string out;
  if (!text.empty()) out = trimRight(text) + "\n\n";
  // Hidden children count here too. A topic without children gets just its text and a blank line.
  if (Runnable() || !children_.empty()) out += UsageString();
  return out;
}

void Command::Help(const Args& args) {
  if (helpFunc) {
    helpFunc(*this, args);
    return;
  }
  io().out << HelpString();
}

}  // namespace kelv::cli
