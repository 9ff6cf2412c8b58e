// kelv catalogs get: the catalogs with their counts of definitions.
#include "cmd/commands.h"
#include "cmd/handler.h"
#include "cmd/output.h"
#include "pkg/client/client.h"
#include "pkg/json/project.h"
#include "pkg/jsontabwriter/format.h"
#include "pkg/jsontabwriter/table.h"

#include <ostream>
#include <utility>

namespace kelv::cmd {
namespace {

// What the table shows of each catalog; "applications" only as a count.
const json::Projection kShown{{"name", "createdBy", "modifiedOn"}, {"applications"}};

// The catalogs whole, as the platform sent them.
Err printCatalogs(cli::Command& cmd, client::Client& api) {
  auto [catalogs, err] = api.GetCollection(client::ServiceCatalog, "catalogs", {});
  if (err) return failedTo(documentMessages(cmd), "get catalogs", err);
  printDocument(cmd, listOf(std::move(catalogs)));
  return nullptr;
}

Err runCatalogGet(cli::Command& cmd, const cli::Args&) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  if (printsDocument()) return printCatalogs(cmd, *api);

  auto table = jsontabwriter::NewWriter(out);
  table->Headers({"Name", "Applications", "Created By", "Last Modified"})
      .Fields({"name", "applications", "createdBy", "modifiedOn"})
      .Formatter(jsontabwriter::DateFormatter, {"modifiedOn"})
      .Formatter(jsontabwriter::CountFormatter, {"applications"});
  // The headers and fields above are valid, so there are always rows to add to. Each
  // catalog becomes its row as it is decoded: a listing of a million catalogs is never
  // held whole.
  auto [rows, tableErr] = table->Rows();
  if (tableErr) return tableErr;
  // No options: the platform then sends whole catalogs, "applications" lists included.
  client::ErrorPtr err =
      api->EachOfCollection(client::ServiceCatalog, "catalogs", {}, kShown,
                            [&](const json::JSONObject& catalog) { rows->Row(catalog); });
  if (err) return failedTo(out, "get catalogs", err);  // the rows so far are dropped unprinted
  rows->Finish();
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
  addOutputFlag(catalogGetCmd);
}

}  // namespace kelv::cmd
