// kelv providers get: the cloud providers of the account.
#include "cmd/commands.h"
#include "cmd/handler.h"
#include "cmd/output.h"
#include "pkg/client/client.h"
#include "pkg/jsontabwriter/table.h"

#include <ostream>
#include <utility>

namespace kelv::cmd {
namespace {

Err getProviders(cli::Command& cmd, const cli::Args&) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;

  auto [providers, err] = api->GetCollection(client::ServiceConfig, "cloudProviders", {});
  if (err) return failedTo(documentMessages(cmd), "get cloud providers", err);
  if (printsDocument()) {
    printDocument(cmd, listOf(std::move(providers)));
    return nullptr;
  }
  jsontabwriter::NewWriter(out)
      ->Headers({"Name", "State", "Type", "Created By", "Description"})
      .Fields({"name", "state", "type", "createdBy", "description"})
      .Data(providers)
      .Write();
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
