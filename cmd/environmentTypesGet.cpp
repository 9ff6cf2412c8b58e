// kelv environments types: the environment types that the platform offers, with their
// resource limits.
#include "cmd/environmentTypesGet.h"

#include "cmd/commands.h"
#include "cmd/handler.h"
#include "cmd/output.h"
#include "pkg/client/client.h"
#include "pkg/json/project.h"
#include "pkg/jsontabwriter/table.h"

#include <ostream>
#include <string>
#include <utility>

namespace kelv::cmd {
namespace {

// What the table shows of each type.
const json::Projection kShown{{"name", "resourceLimits"}, {}};

// The types whole, as the platform sent them.
Err printTypes(cli::Command& cmd, client::Client& api) {
  auto [types, err] =
      api.GetCollection(client::ServiceEnvironments, "environmentResourceTypes", {});
  if (err) return failedTo(documentMessages(cmd), "get environment resource types", err);
  printDocument(cmd, listOf(std::move(types)));
  return nullptr;
}

Err runEnvironmentTypesGet(cli::Command& cmd, const cli::Args&) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  if (printsDocument()) return printTypes(cmd, *api);

  const resourceLimitsFormatter limits;
  auto table = jsontabwriter::NewWriter(out);
  table->Headers({"Name", "Resources"})
      .Fields({"name", "resourceLimits"})
      .Formatter(limits, {"resourceLimits"});
  // The headers and fields above are valid, so there are always rows to add to.
  auto [rows, tableErr] = table->Rows();
  if (tableErr) return tableErr;
  client::ErrorPtr err =
      api->EachOfCollection(client::ServiceEnvironments, "environmentResourceTypes", {}, kShown,
                            [&](const json::JSONObject& type) { rows->Row(type); });
  if (err) return failedTo(out, "get environment resource types", err);  // no row is printed
  rows->Finish();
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
