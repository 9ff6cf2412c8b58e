// kelv catalogs get: the catalogs with their counts of definitions.
#include "cmd/commands.h"
#include "cmd/handler.h"
#include "cmd/keepUntilExit.h"
#include "pkg/client/client.h"
#include "pkg/jsontabwriter/format.h"
#include "pkg/jsontabwriter/table.h"

#include <ostream>
#include <utility>

namespace kelv::cmd {
namespace {

Err runCatalogGet(cli::Command& cmd, const cli::Args&) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;

  // No options: the platform then sends whole catalogs, "applications" lists included.
  auto [catalogs, err] = api->GetCollection(client::ServiceCatalog, "catalogs", {});
  if (err) return failedTo(out, "get catalogs", err);
  jsontabwriter::NewWriter(out)
      ->Headers({"Name", "Applications", "Created By", "Last Modified"})
      .Fields({"name", "applications", "createdBy", "modifiedOn"})
      .Formatter(jsontabwriter::DateFormatter, {"modifiedOn"})
      .Formatter(jsontabwriter::CountFormatter, {"applications"})
      .Data(catalogs)
      .Write();
  keepUntilExit(std::move(catalogs));
  return nullptr;
}

}  // namespace

void addCatalogGet(cli::Command& catalogsCmd) {
  cli::Command& catalogGetCmd = catalogsCmd.AddCommand("get", "Retrieve catalogs");
  // The words serve completion only: the rule admits no argument at all.
  catalogGetCmd.validArgs = {
      "applications", "application", "apps", "app", "customresourcedefinitions", "crds", "crd"};
  catalogGetCmd.args = cli::ExactValidArgs(0);
  catalogGetCmd.run = runCatalogGet;
}

}  // namespace kelv::cmd
