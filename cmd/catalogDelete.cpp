// kelv catalogs delete: deletes a catalog found by its name.
#include "cmd/commands.h"
#include "cmd/handler.h"
#include "pkg/client/client.h"

#include <ostream>
#include <string>

namespace kelv::cmd {
namespace {

// The first argument is the name; further ones are ignored. Without any argument the
// command stops before its first request.
Err runCatalogDelete(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  if (args.empty()) {
    return reported(out, NewError("A catalog name is required"));
  }
  const std::string& name = args[0];
  // No line break: what follows continues this line.
  out << "Deleting catalog " << name;

  auto [catalog, lookupErr] = api->QueryByName(client::ServiceCatalog, "catalogs", name);
  if (lookupErr) {
    out << "\nError - " << lookupErr->Text();
    return lookupErr;
  }
  if (client::ErrorPtr err = api->Delete(*catalog, std::nullopt)) {
    return failedTo(out, "delete catalog " + name, err);
  }
  out << "\nCatalog " << name << " has been deleted";
  return nullptr;
}

}  // namespace

void addCatalogDelete(cli::Command& catalogsCmd) {
  cli::Command& catalogDeleteCmd = catalogsCmd.AddCommand("delete <name>", "Delete a catalog");
  catalogDeleteCmd.run = runCatalogDelete;
}

}  // namespace kelv::cmd
