// kelv catalogs apps get: the definitions of one catalog or of every catalog, a table each.
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "cmd/output.h"
#include "pkg/client/client.h"
#include "pkg/client/object.h"
#include "pkg/json/project.h"
#include "pkg/jsontabwriter/format.h"
#include "pkg/jsontabwriter/table.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kelv::cmd {
namespace {

// What a table shows of each definition.
const json::Projection kShownDefinition{{"name", "createdBy", "modifiedOn"}, {}};
// What the run reads of each catalog: its identifier and name.
const json::Projection kCatalogReference{{"id", "modelIndex", "service", "name"}, {}};

// Reads the definitions of one catalog and shows them: its table, or a part of the document.
// A failed read shows nothing and returns its failure.
using ShowApps = std::function<Err(const client::ID& catalog, const std::string& catalogName)>;

// The table of one catalog under its heading, each definition becoming its row as it is
// decoded.
Err printApps(client::Client& api, std::ostream& out, const client::ID& catalog,
              const std::string& catalogName) {
  auto table = jsontabwriter::NewWriter(out);
  table->Headers({"Application", "Created By", "Last Modified"})
      .Fields({"name", "createdBy", "modifiedOn"})
      .Formatter(jsontabwriter::DateFormatter, {"modifiedOn"});
  auto [rows, tableErr] = table->Rows();
  if (tableErr) return tableErr;  // not reached: the table above is set up in full
  client::ErrorPtr err =
      api.EachOfDescendants(catalog, "applications", {}, kShownDefinition,
                            [&](const json::JSONObject& definition) { rows->Row(definition); });
  if (err) return err;
  out << "\nCatalog: " << catalogName << "\n";
  rows->Finish();
  return nullptr;
}

// The catalog named by --catalog; its heading shows the name as typed.
Err getCatalogApps(client::Client& api, std::ostream& out, const ShowApps& show) {
  auto [catalog, lookupErr] = api.QueryByName(client::ServiceCatalog, "catalogs", flagCatalog);
  if (lookupErr) {
    out << "\nError - " << lookupErr->Text();
    return lookupErr;
  }
  if (Err err = show(*catalog, flagCatalog)) return failedTo(out, "get applications", err);
  return nullptr;
}

// Every catalog in the platform's order. A failing catalog ends the listing; the tables
// printed before it stay.
Err getAllApps(client::Client& api, std::ostream& out, const ShowApps& show) {
  // Only the identifier and name of each catalog are kept, however much else it holds.
  std::vector<json::JSONObject> catalogs;
  client::ErrorPtr err = api.EachOfCollection(
      client::ServiceCatalog, "catalogs", client::NewGetModelID({}, std::nullopt),
      kCatalogReference,
      [&](json::JSONObject& catalog) { catalogs.push_back(std::move(catalog)); });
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
    if (Err readErr = show(*catalog->ID(), catalog->GetString("name"))) {
      return failedTo(out, "get applications for catakog", readErr);
    }
  }
  return nullptr;
}

Err runCatalogAppGet(cli::Command& cmd, const cli::Args&) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  if (!printsDocument()) {
    const ShowApps table = [&](const client::ID& catalog, const std::string& catalogName) {
      return printApps(*api, out, catalog, catalogName);
    };
    return flagCatalog.empty() ? getAllApps(*api, out, table) : getCatalogApps(*api, out, table);
  }
  // One list of the definitions read whole, catalog after catalog: each definition names its
  // catalog itself. A failing read prints nothing of it.
  std::ostream& messages = documentMessages(cmd);
  json::JSONValue document = json::JSONValue::array();
  const ShowApps collect = [&](const client::ID& catalog, const std::string&) -> Err {
    auto [definitions, err] = api->GetDescendants(catalog, "applications", {});
    if (err) return err;
    for (json::JSONObject& definition : definitions) document.push_back(std::move(definition));
    return nullptr;
  };
  Err err = flagCatalog.empty() ? getAllApps(*api, messages, collect)
                                : getCatalogApps(*api, messages, collect);
  if (err) return err;
  printDocument(cmd, document);
  return nullptr;
}

}  // namespace

void addCatalogAppGet(cli::Command& catalogAppsCmd) {
  cli::Command& catalogAppGetCmd =
      catalogAppsCmd.AddCommand("get", "Retrieve applicaton definitions from a catalog");
  catalogAppGetCmd.run = runCatalogAppGet;  // no rule: extra words are ignored
  catalogAppGetCmd.Flags().String(&flagCatalog, "catalog", "c", "", "the catalog name");
  addOutputFlag(catalogAppGetCmd);
}

}  // namespace kelv::cmd
