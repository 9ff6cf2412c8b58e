// kelv catalogs apps delete: deletes a definition from a catalog.
#include "cmd/catalogShared.h"
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"

#include <ostream>
#include <string>

namespace kelv::cmd {
namespace {

Err runCatalogAppDelete(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, definition, findErr] = findDefinition(cmd, args);
  if (findErr) return findErr;
  const std::string& name = args[0];

  if (client::ErrorPtr err = api->Delete(*definition, std::nullopt)) {
    return failedTo(out, "delete application " + name, err);
  }
  out << "Deleted application " << name << " from catalog " << flagCatalog << "\n";
  return nullptr;
}

}  // namespace

void addCatalogAppDelete(cli::Command& catalogAppsCmd) {
  cli::Command& catalogAppDeleteCmd = catalogAppsCmd.AddCommand(
      "delete <application>", "Delete an applicaton definition from a catalog");
  catalogAppDeleteCmd.args = cli::ExactValidArgs(1);
  catalogAppDeleteCmd.run = runCatalogAppDelete;
  catalogAppDeleteCmd.Flags().String(&flagCatalog, "catalog", "c", "", "the catalog name");
}

}  // namespace kelv::cmd
