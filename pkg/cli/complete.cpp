// Shell completion driven by the command tree.
#include "pkg/cli/complete.h"

#include <algorithm>
#include <string>
#include <utility>

#include "pkg/cli/internal.h"

namespace kelv::cli {
namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The candidates that start with `typed`, each given `lead` in front (the "--name=" of an
// option's value typed in one word).
Completion matching(Completion all, const std::string& typed, const std::string& lead = "") {
  Completion kept{{}, all.directive};
  for (Candidate& candidate : all.candidates) {
    if (!startsWith(candidate.word, typed)) continue;
    candidate.word = lead + candidate.word;
    kept.candidates.push_back(std::move(candidate));
  }
  return kept;
}

// The subcommands that "Available Commands" lists, in its (alphabetical) order, whose names
// start with `typed`; where none does, those with an alias that does, as that alias.
Completion commandWords(const Command& cmd, const std::string& typed) {
  std::vector<const Command*> children;
  for (const auto& child : cmd.Commands()) {
    if (child->hidden || (!child->IsAvailableCommand() && child->Name() != "help")) continue;
    children.push_back(child.get());
  }
  std::sort(children.begin(), children.end(),
            [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  Completion words;
  for (const Command* child : children) {
    if (startsWith(child->Name(), typed)) {
      words.candidates.push_back({child->Name(), child->shortHelp});
    }
  }
  if (!words.candidates.empty()) return words;
  for (const Command* child : children) {
    for (const std::string& alias : child->aliases) {
      if (alias != child->Name() && startsWith(alias, typed)) {
        words.candidates.push_back({alias, child->shortHelp});
      }
    }
  }
  return words;
}

// Every option the command sees, in the order help shows them: its own, then the inherited
// ones from the nearest ancestor outwards; hidden ones (unless completedWhenHidden) and those
// already typed left out.
Completion optionWords(Command& cmd) {
  Completion words;
  auto add = [&](const FlagSet& set) {
    for (const auto& flag : set.All()) {
      if ((flag->hidden && !flag->completedWhenHidden) || flag->changed ||
          cmd.LookupFlag(flag->name) != flag.get())
        continue;
      words.candidates.push_back({"--" + flag->name, flag->usage});
      if (!flag->shorthand.empty())
        words.candidates.push_back({"-" + flag->shorthand, flag->usage});
    }
  };
  add(cmd.Flags());
  for (Command* c = &cmd; c != nullptr; c = c->Parent()) add(c->PersistentFlags());
  return words;
}

// The option that takes the word after `word` as its value: the long option named, or the
// last letter of a group of one-letter options.
const Flag* optionBefore(Command& cmd, const std::string& word) {
  if (startsWith(word, "--")) return cmd.LookupFlag(word.substr(2));
  return word.size() >= 2 ? cmd.LookupShorthandFlag(word.back()) : nullptr;
}

Completion optionValue(const ValueSource& values, Command& cmd, const Flag* flag,
                       const std::string& typed, const std::string& lead) {
  if (flag == nullptr || !values) return {};
  std::optional<Completion> known = values({cmd, flag, 0, {}});
  return known ? matching(std::move(*known), typed, lead) : Completion{};
}

Completion validArguments(const Command& cmd) {
  Completion words;
  for (const std::string& valid : cmd.validArgs) {
    const std::size_t tab = valid.find('\t');
    words.candidates.push_back(
        {valid.substr(0, tab), tab == std::string::npos ? "" : valid.substr(tab + 1)});
  }
  return words;
}

bool isBuiltInHelp(const Command& cmd) {
  return cmd.Parent() != nullptr && cmd.Parent()->Parent() == nullptr && cmd.Name() == "help" &&
         !cmd.IsAvailableCommand() && !cmd.hidden;
}

// The built-in help names a command path: its arguments are command words.
Completion helpTopicWords(Command& root, const Args& before, const std::string& typed) {
  Command::Found found = root.Find(before);
  if (found.err || !found.rest.empty()) return {};
  return commandWords(*found.command, typed);
}

Completion positionalValue(const ValueSource& values, Command& root, Command& cmd,
                           const Args& arguments, bool afterDashDash, const std::string& typed) {
  if (!afterDashDash && arguments.empty() && cmd.HasAvailableSubCommands()) {
    return commandWords(cmd, typed);
  }
  if (!cmd.Runnable()) return {};  // a group is never run: its other words mean nothing
  if (isBuiltInHelp(cmd)) return helpTopicWords(root, arguments, typed);
  std::optional<Completion> known;
  if (values) known = values({cmd, nullptr, arguments.size(), arguments});
  return matching(known ? std::move(*known) : validArguments(cmd), typed);
}

std::string oneLine(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  return text;
}

}  // namespace

Completion Complete(Command& root, const Args& words, const ValueSource& values) {
  const std::string typed = words.empty() ? "" : words.back();
  const Args before(words.begin(), words.end() - (words.empty() ? 0 : 1));
  Command::Found found = root.Find(before);
  if (found.err) return {};
  Command& cmd = *found.command;

  // The cursor word stands where a plain word stands in its place: a word that no option
  // can take tells whether the last typed option is waiting for its value.
  Args probe = found.rest;
  probe.push_back("x");
  const internal::Scan scan = internal::ScanArgs(cmd, probe, internal::ScanMode::Peek);
  const bool positional = !scan.indexes.empty() && scan.indexes.back() == probe.size() - 1;
  const bool afterDashDash = positional && scan.beforeDashDash < scan.positional.size();
  internal::ScanArgs(cmd, found.rest, internal::ScanMode::Apply);

  if (!positional) return optionValue(values, cmd, optionBefore(cmd, found.rest.back()), typed, "");
  if (!afterDashDash && startsWith(typed, "-")) {
    const std::size_t eq = typed.find('=');
    if (!startsWith(typed, "--") || eq == std::string::npos) {
      return matching(optionWords(cmd), typed);
    }
    const Flag* flag = cmd.LookupFlag(typed.substr(2, eq - 2));
    if (flag == nullptr || flag->kind == FlagKind::Bool) return {};
    return optionValue(values, cmd, flag, typed.substr(eq + 1), typed.substr(0, eq + 1));
  }
  const Args arguments(scan.positional.begin(), scan.positional.end() - 1);
  return positionalValue(values, root, cmd, arguments, afterDashDash, typed);
}

void WriteCompletion(std::ostream& out, const Completion& completion) {
  for (const Candidate& candidate : completion.candidates) {
    if (candidate.word.empty() || candidate.word.find_first_of("\n\r\t") != std::string::npos) {
      continue;
    }
    out << candidate.word;
    if (!candidate.description.empty()) out << '\t' << oneLine(candidate.description);
    out << '\n';
  }
  out << ':' << static_cast<int>(completion.directive) << '\n';
}

}  // namespace kelv::cli
