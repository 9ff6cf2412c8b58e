// kelv catalogs apps export: prints a definition as YAML.
#include "cmd/catalogShared.h"
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"

#include <glog/logging.h>

#include <ostream>
#include <string>

namespace kelv::cmd {
namespace {

Err runCatalogExport(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, definition, findErr] = findDefinition(cmd, args);
  if (findErr) return findErr;

  auto [body, status, err] = api->GetURLWithID(*definition, "export");
  if (err) return reported(out, err);
  auto [results, decodeErr] = decodeExportResults(body);
  if (decodeErr) {
    LOG(ERROR) << "Failed to parse " << body;
    return reported(out, decodeErr);
  }
  for (const auto& [name, yaml] : results.Yamls) out << yaml << "\n";
  return nullptr;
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
