// kelv catalogs delete: deletes a catalog found by its name.
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/input.h"
#include "pkg/client/client.h"

#include <memory>
#include <ostream>
#include <string>

namespace kelv::cmd {
namespace {

// The first argument is the name; further ones are ignored. Without any argument the
// command stops before its first request.
Err runCatalogDelete(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [address, token, credentialsErr] = parseAddressTokenOrReport(out);
  if (credentialsErr) return credentialsErr;
  if (args.empty()) {
    Err err = NewError("A catalog name is required");
    out << err->Text() << "\n";
    return err;
  }
  const std::string& name = args[0];
  // No line break: what follows continues this line.
  out << "Deleting catalog " << name;
  std::unique_ptr<client::Client> api = client::NewClient(address, token, flagInsecure);

  auto [catalog, lookupErr] = api->QueryByName(client::ServiceCatalog, "catalogs", name);
  if (lookupErr) {
    out << "\nError - " << lookupErr->Text();
    return lookupErr;
  }
  if (client::ErrorPtr err = api->Delete(*catalog, std::nullopt)) {
    out << "Error - failed to delete catalog " << name << ": " << err->Text();
    return err;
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
