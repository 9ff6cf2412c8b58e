// The output of the get commands for scripts: the hidden -o/--output option, which prints
// the objects a command read as JSON or YAML instead of its table or report.
#pragma once

#include "pkg/cli/cli.h"
#include "pkg/errors/errors.h"
#include "pkg/json/json.h"

#include <ostream>
#include <vector>

namespace kelv::cmd {

// Declares the option --output on the command (with the one-letter form -o unless the
// command already has an option of that letter), hidden from the help so that the help
// texts stay as they are, and a check before the command runs (before any request) that
// refuses any value but json and yaml, an empty one included, as the framework error
//   invalid argument "<value>" for "-o, --output" flag: the output format is json or yaml
// (`"--output"` alone where there is no -o). Returns the option.
cli::Flag& addOutputFlag(cli::Command& cmd);

// Whether the run prints a document (-o json or -o yaml) instead of its table or report.
bool printsDocument();

// Where a command that prints a document writes its messages and error texts: standard
// error, so that standard output holds the document alone. The texts are those of the
// table's run.
std::ostream& documentMessages(cli::Command& cmd);

// Prints the document to the command's out in the chosen format: the compact wire form
// (json::Encode) and a line break, or one block-style YAML document (yaml::Emit).
void printDocument(cli::Command& cmd, const json::JSONValue& document);

// A JSON list of the objects, in their order.
json::JSONValue listOf(std::vector<json::JSONObject> objects);

}  // namespace kelv::cmd
