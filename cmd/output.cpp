// The hidden -o/--output option of the get commands.
#include "cmd/output.h"

#include "cmd/flags.h"
#include "pkg/json/encode.h"
#include "pkg/yaml/yaml.h"

#include <utility>

namespace kelv::cmd {
namespace {

// Refuses a value other than json and yaml; runs before the command's own check.
Err checkOutputFormat(const cli::Flag& output) {
  // An option left off the command line passes with flagOutput still empty, while an explicit
  // empty value counts as changed and is refused. The comparison is exact, so "JSON" and "yml" are
  // refused too.
  if (!output.changed || flagOutput == "json" || flagOutput == "yaml") return nullptr;
  const std::string name =
      output.shorthand.empty() ? "--" + output.name : "-" + output.shorthand + ", --" + output.name;
  return NewError("invalid argument " + cli::Quote(flagOutput) + " for " + cli::Quote(name) +
                  " flag: must be json or yaml");
}

}  // namespace

cli::Flag& addOutputFlag(cli::Command& cmd) {
  // Looked up before the option is declared, so an -o the command already has keeps its meaning
  // and this option is left with --output alone.
  const std::string shorthand = cmd.LookupShorthandFlag('o') == nullptr ? "o" : "";
  cli::Flag& output =
      cmd.Flags().String(&flagOutput, "output", shorthand, "",
                         "print the objects read from the platform as json or yaml instead "
                         "of the table or report");
  output.hidden = true;
  output.completedWhenHidden = true;
  // Takes over the check set so far, so a command must set its own preRun before this call;
  // assigning one afterwards would replace the format check.
  cli::RunFunc ownCheck = std::move(cmd.preRun);
  cmd.preRun = [&output, ownCheck](cli::Command& command, const cli::Args& args) -> Err {
    if (Err err = checkOutputFormat(output)) return err;
    return ownCheck ? ownCheck(command, args) : nullptr;
  };
  return output;
}

// Only tells empty from non-empty; that the value is json or yaml rests on the preRun check having
// passed.
bool printsDocument() { return !flagOutput.empty(); }

std::ostream& documentMessages(cli::Command& cmd) {
  return printsDocument() ? cmd.io().err : cmd.io().out;
}

void printDocument(cli::Command& cmd, const json::JSONValue& document) {
  if (flagOutput == "yaml") {
    cmd.io().out << yaml::Emit(document);
  } else {
    cmd.io().out << json::Encode(document) << "\n";
  }
}

json::JSONValue listOf(std::vector<json::JSONObject> objects) {
  json::JSONValue list = json::JSONValue::array();
  for (json::JSONObject& object : objects) list.push_back(std::move(object));
  return list;
}

}  // namespace kelv::cmd
