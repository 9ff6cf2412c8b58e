// kelv catalogs apps export: prints a definition as YAML.
#include "cmd/catalogShared.h"
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"

#include <ostream>
#include <string>

namespace kelv::cmd {
namespace {

Err runCatalogExport(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, definition, findErr] = findDefinition(cmd, args);
  if (findErr) return findErr;
  return printExport(*api, *definition, out, {__FILE__, __LINE__});
}

}  // namespace

void addCatalogAppExport(cli::Command& catalogAppsCmd) {
  cli::Command& catalogAppExportCmd =
      catalogAppsCmd.AddCommand("export <name>", "Export applicaton definition as YAML");
  catalogAppExportCmd.args = cli::ExactValidArgs(1);
  catalogAppExportCmd.run = runCatalogExport;
  catalogAppExportCmd.Flags().String(&flagCatalog, "catalog", "c", "", "the catalog name");
}

}  // namespace kelv::cmd
