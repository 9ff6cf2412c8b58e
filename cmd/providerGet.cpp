// kelv providers get: the cloud providers of the account.
#include "cmd/commands.h"
#include "cmd/handler.h"
#include "cmd/output.h"
#include "pkg/client/client.h"
#include "pkg/json/project.h"
#include "pkg/jsontabwriter/table.h"

#include <ostream>
#include <utility>

namespace kelv::cmd {
namespace {

// What the table shows of each provider.
const json::Projection kShown{{"name", "state", "type", "createdBy", "description"}, {}};

// The providers whole, as the platform sent them.
Err printProviders(cli::Command& cmd, client::Client& api) {
  auto [providers, err] = api.GetCollection(client::ServiceConfig, "cloudProviders", {});
  if (err) return failedTo(documentMessages(cmd), "get cloud providers", err);
  printDocument(cmd, listOf(std::move(providers)));
  return nullptr;
}

Err getProviders(cli::Command& cmd, const cli::Args&) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  if (printsDocument()) return printProviders(cmd, *api);

  auto table = jsontabwriter::NewWriter(out);
  table->Headers({"Name", "State", "Type", "Created By", "Description"})
      .Fields({"name", "state", "type", "createdBy", "description"});
  // The headers and fields above are valid, so there are always rows to add to.
  auto [rows, tableErr] = table->Rows();
  if (tableErr) return tableErr;
  client::ErrorPtr err =
      api->EachOfCollection(client::ServiceConfig, "cloudProviders", {}, kShown,
                            [&](const json::JSONObject& provider) { rows->Row(provider); });
  if (err) return failedTo(out, "get cloud providers", err);  // no row is printed
  rows->Finish();
  return nullptr;
}

}  // namespace

void addProviderGet(cli::Command& providersCmd) {
  cli::Command& providerGetCmd =
      providersCmd.AddCommand("get", "Retrieve cloud provider information");
  providerGetCmd.run = getProviders;
  addOutputFlag(providerGetCmd);
}

}  // namespace kelv::cmd
