// kelv environments apps get: the running applications of every environment, a table each.
#include "cmd/commands.h"
#include "cmd/environmentAppsShared.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "cmd/output.h"
#include "pkg/client/client.h"
#include "pkg/client/object.h"
#include "pkg/jsontabwriter/format.h"
#include "pkg/jsontabwriter/table.h"

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kelv::cmd {
namespace {

// One block: the environment's line, then its applications by run name.
void printEnvApps(std::ostream& out, const std::string& environmentName,
                  const std::vector<json::JSONObject>& records) {
  out << "\nEnvironment: " << environmentName << "\n";
  jsontabwriter::NewWriter(out)
      ->Headers({"Application", "State", "Execution State", "Created By", "Last Modified"})
      .Fields({"run", "state", "executionState", "createdBy", "modifiedOn"})
      .Formatter(jsontabwriter::DateFormatter, {"modifiedOn"})
      .Data(records)
      .Write();
}

// What the run makes of the applications of one environment: its block, or a part of the
// document. It may move the records away.
using ShowApps =
    std::function<void(const std::string& environmentName, std::vector<json::JSONObject>& records)>;

// Every environment in the platform's order. A failing environment ends the listing; the
// blocks printed before it stay.
Err showAllApps(client::Client& api, std::ostream& out, const ShowApps& show) {
  auto [environments, err] = api.GetCollection(client::ServiceEnvironments, "environments", {});
  if (err) return failedTo(out, "get environments", err);
  if (environments.empty()) {
    out << "0 environments available.";
    return nullptr;
  }
  for (json::JSONObject& data : environments) {
    auto [environment, objectErr] = client::NewObject(std::move(data));
    if (objectErr) return reportedAsError(out, objectErr);
    auto [applications, readErr] = api.GetDescendants(*environment->ID(), "applications", {});
    if (readErr) return failedTo(out, "get applications for environment", readErr);
    show(environment->GetString("name"), applications);
  }
  return nullptr;
}

// --environment is accepted and leaves the listing whole: every environment is shown.
Err runEnvironmentAppsGet(cli::Command& cmd, const cli::Args&) {
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  std::ostream& out = cmd.io().out;
  if (!printsDocument()) {
    return showAllApps(
        *api, out, [&](const std::string& environmentName, std::vector<json::JSONObject>& records) {
          printEnvApps(out, environmentName, records);
        });
  }
  // One list of the applications read, environment after environment: each record names
  // its environment ("parent") itself. A failing read prints nothing of it.
  json::JSONValue document = json::JSONValue::array();
  Err err = showAllApps(*api, documentMessages(cmd),
                        [&](const std::string&, std::vector<json::JSONObject>& records) {
                          for (json::JSONObject& record : records) {
                            document.push_back(std::move(record));
                          }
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
