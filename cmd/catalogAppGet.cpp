// kelv catalogs apps get: the definitions of one catalog or of every catalog, a table each.
#include "cmd/commands.h"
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

// What the run makes of the definitions of one catalog: its table, or a part of the
// document. It may move the definitions away.
using ShowApps =
    std::function<void(const std::string& catalogName, std::vector<json::JSONObject>& definitions)>;

// The catalog named by --catalog; its heading shows the name as typed.
Err getCatalogApps(client::Client& api, std::ostream& out, const ShowApps& show) {
  auto [catalog, lookupErr] = api.QueryByName(client::ServiceCatalog, "catalogs", flagCatalog);
  if (lookupErr) {
    out << "\nError - " << lookupErr->Text();
    return lookupErr;
  }
  auto [definitions, err] = api.GetDescendants(*catalog, "applications", {});
  if (err) return failedTo(out, "get applications", err);
  show(flagCatalog, definitions);
  return nullptr;
}

// Every catalog in the platform's order. A failing catalog ends the listing; the tables
// printed before it stay.
Err getAllApps(client::Client& api, std::ostream& out, const ShowApps& show) {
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
    show(catalog->GetString("name"), definitions);
  }
  return nullptr;
}

Err runCatalogAppGet(cli::Command& cmd, const cli::Args&) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  if (!printsDocument()) {
    const ShowApps table = [&](const std::string& catalogName,
                               std::vector<json::JSONObject>& definitions) {
      printApps(out, catalogName, definitions);
    };
    return flagCatalog.empty() ? getAllApps(*api, out, table) : getCatalogApps(*api, out, table);
  }
  // One list of the definitions read, catalog after catalog: each definition names its
  // catalog itself. A failing read prints nothing of it.
  std::ostream& messages = documentMessages(cmd);
  json::JSONValue document = json::JSONValue::array();
  const ShowApps collect = [&](const std::string&, std::vector<json::JSONObject>& definitions) {
    for (json::JSONObject& definition : definitions) document.push_back(std::move(definition));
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
