// kelv catalogs apps get: the definitions of one catalog or of every catalog, a table each.
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "pkg/client/client.h"
#include "pkg/client/object.h"
#include "pkg/jsontabwriter/format.h"
#include "pkg/jsontabwriter/table.h"

#include <ostream>
#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

void printApps(std::ostream& out, const std::string& catalogName,
               const std::vector<json::JSONObject>& definitions) {
  out << "\nCatalog: " << catalogName << "\n";
  jsontabwriter::NewWriter(out)
      ->Headers({"Application", "Created By", "Last Modified"})
      .Fields({"name", "createdBy", "modifiedOn"})
      .Formatter(jsontabwriter::DateFormatter, {"modifiedOn"})
      .Data(definitions)
      .Write();
}

// The catalog named by --catalog; its heading shows the name as typed.
Err getCatalogApps(client::Client& api, std::ostream& out) {
  auto [catalog, lookupErr] = api.QueryByName(client::ServiceCatalog, "catalogs", flagCatalog);
  if (lookupErr) {
    out << "\nError - " << lookupErr->Text();
    return lookupErr;
  }
  auto [definitions, err] = api.GetDescendants(*catalog, "applications", {});
  if (err) return failedTo(out, "get applications", err);
  printApps(out, flagCatalog, definitions);
  return nullptr;
}

// Every catalog in the platform's order. A failing catalog ends the listing; the tables
// printed before it stay.
Err getAllApps(client::Client& api, std::ostream& out) {
  auto [catalogs, err] = api.GetCollection(client::ServiceCatalog, "catalogs",
                                           client::NewGetModelID({}, std::nullopt));
  if (err) return failedTo(out, "get applications", err);
  if (catalogs.empty()) {
    out << "0 catalogs available. Please contact your Kelvora adminsitator to access a "
           "catalog.";
    return nullptr;
  }
  for (json::JSONObject& data : catalogs) {
    auto [catalog, objectErr] = client::NewObject(std::move(data));
    if (objectErr) {
      out << "Error - " << objectErr->Text();
      return objectErr;
    }
    auto [definitions, readErr] = api.GetDescendants(*catalog->ID(), "applications", {});
    if (readErr) return failedTo(out, "get applications for catakog", readErr);
    printApps(out, catalog->GetString("name"), definitions);
  }
  return nullptr;
}

Err runCatalogAppGet(cli::Command& cmd, const cli::Args&) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  return flagCatalog.empty() ? getAllApps(*api, out) : getCatalogApps(*api, out);
}

}  // namespace

void addCatalogAppGet(cli::Command& catalogAppsCmd) {
  cli::Command& catalogAppGetCmd =
      catalogAppsCmd.AddCommand("get", "Retrieve applicaton definitions from a catalog");
  catalogAppGetCmd.run = runCatalogAppGet;  // no rule: extra words are ignored
  catalogAppGetCmd.Flags().String(&flagCatalog, "catalog", "c", "", "the catalog name");
}

}  // namespace kelv::cmd
