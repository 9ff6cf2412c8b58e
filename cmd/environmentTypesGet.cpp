// kelv environments types: the environment types that the platform offers, with their
// resource limits.
#include "cmd/environmentTypesGet.h"

#include "cmd/commands.h"
#include "cmd/handler.h"
#include "cmd/output.h"
#include "pkg/client/client.h"
#include "pkg/jsontabwriter/table.h"

#include <ostream>
#include <string>
#include <utility>

namespace kelv::cmd {
namespace {

Err runEnvironmentTypesGet(cli::Command& cmd, const cli::Args&) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  auto [types, err] =
      api->GetCollection(client::ServiceEnvironments, "environmentResourceTypes", {});
  if (err) return failedTo(documentMessages(cmd), "get environment resource types", err);
  if (printsDocument()) {
    printDocument(cmd, listOf(std::move(types)));
    return nullptr;
  }
  const resourceLimitsFormatter limits;
  jsontabwriter::NewWriter(out)
      ->Headers({"Name", "Resources"})
      .Fields({"name", "resourceLimits"})
      .Formatter(limits, {"resourceLimits"})
      .Data(types)
      .Write();
  return nullptr;
}

}  // namespace

std::string resourceLimitsFormatter::Apply(const json::JSONValue* value) const {
  if (value == nullptr || value->is_null()) return "";
  if (!value->is_object()) return json::Text(*value);
  std::string text;
  // Objects iterate in ascending byte order of their names.
  for (const auto& [name, limit] : value->items()) {
    if (!text.empty()) text += ", ";
    text += name + ": " + json::Text(limit);
  }
  return text;
}

void addEnvironmentTypesGet(cli::Command& environmentsCmd) {
  cli::Command& envTypesGetCmd = environmentsCmd.AddCommand("types", "Show environment types");
  envTypesGetCmd.run = runEnvironmentTypesGet;  // any number of arguments, none read
  addOutputFlag(envTypesGetCmd);
}

}  // namespace kelv::cmd
