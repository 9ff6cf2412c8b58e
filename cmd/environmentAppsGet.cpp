// kelv environments apps get: the running applications of every environment, a table each.
#include "cmd/commands.h"
#include "cmd/environmentAppsShared.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "cmd/output.h"
#include "pkg/client/client.h"
#include "pkg/client/object.h"
#include "pkg/json/project.h"
#include "pkg/jsontabwriter/format.h"
#include "pkg/jsontabwriter/table.h"

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kelv::cmd {
namespace {

// What a block's table shows of each application.
const json::Projection kShownRecord{{"run", "state", "executionState", "createdBy", "modifiedOn"},
                                    {}};
// What the run reads of each environment: its identifier and name.
const json::Projection kEnvironmentReference{{"id", "modelIndex", "service", "name"}, {}};

// Reads the applications of one environment and shows them: its block, or a part of the
// document. A failed read shows nothing and returns its failure.
using ShowApps =
    std::function<Err(const client::ID& environment, const std::string& environmentName)>;

// One block: the environment's line, then its applications by run name, each becoming its
// row as it is decoded.
Err printEnvApps(client::Client& api, std::ostream& out, const client::ID& environment,
                 const std::string& environmentName) {
  auto table = jsontabwriter::NewWriter(out);
  table->Headers({"Application", "State", "Execution State", "Created By", "Last Modified"})
      .Fields({"run", "state", "executionState", "createdBy", "modifiedOn"})
      .Formatter(jsontabwriter::DateFormatter, {"modifiedOn"});
  auto [rows, tableErr] = table->Rows();
  if (tableErr) return tableErr;  // not reached: the table above is set up in full
  client::ErrorPtr err =
      api.EachOfDescendants(environment, "applications", {}, kShownRecord,
                            [&](const json::JSONObject& record) { rows->Row(record); });
  if (err) return err;
  out << "\nEnvironment: " << environmentName << "\n";
  rows->Finish();
  return nullptr;
}

// Every environment in the platform's order. A failing environment ends the listing; the
// blocks printed before it stay.
Err showAllApps(client::Client& api, std::ostream& out, const ShowApps& show) {
  // Only the identifier and name of each environment are kept, however much else it holds.
  std::vector<json::JSONObject> environments;
  client::ErrorPtr err = api.EachOfCollection(
      client::ServiceEnvironments, "environments", {}, kEnvironmentReference,
      [&](json::JSONObject& environment) { environments.push_back(std::move(environment)); });
  if (err) return failedTo(out, "get environments", err);
  if (environments.empty()) {
    out << "0 environments available.";
    return nullptr;
  }
  for (json::JSONObject& data : environments) {
    auto [environment, objectErr] = client::NewObject(std::move(data));
    if (objectErr) return reportedAsError(out, objectErr);
    if (Err readErr = show(*environment->ID(), environment->GetString("name"))) {
      return failedTo(out, "get applications for environment", readErr);
    }
  }
  return nullptr;
}

// --environment is accepted and leaves the listing whole: every environment is shown.
Err runEnvironmentAppsGet(cli::Command& cmd, const cli::Args&) {
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  std::ostream& out = cmd.io().out;
  if (!printsDocument()) {
    return showAllApps(*api, out,
                       [&](const client::ID& environment, const std::string& environmentName) {
                         return printEnvApps(*api, out, environment, environmentName);
                       });
  }
  // One list of the applications read whole, environment after environment: each record
  // names its environment ("parent") itself. A failing read prints nothing of it.
  json::JSONValue document = json::JSONValue::array();
  Err err = showAllApps(
      *api, documentMessages(cmd), [&](const client::ID& environment, const std::string&) -> Err {
        auto [records, readErr] = api->GetDescendants(environment, "applications", {});
        if (readErr) return readErr;
        for (json::JSONObject& record : records) {
          document.push_back(std::move(record));
        }
        return nullptr;
      });
  if (err) return err;
  printDocument(cmd, document);
  return nullptr;
}

}  // namespace

void addEnvironmentAppsGet(cli::Command& envAppsCmd) {
  cli::Command& envAppsGetCmd =
      envAppsCmd.AddCommand("get", "Retrieve applications in an environment");
  envAppsGetCmd.args = cli::ExactArgs(0);
  envAppsGetCmd.run = runEnvironmentAppsGet;
  envAppsGetCmd.Flags().String(&flagEnvironment, "environment", "e", "", "the environment name");
  addOutputFlag(envAppsGetCmd);
}

}  // namespace kelv::cmd
