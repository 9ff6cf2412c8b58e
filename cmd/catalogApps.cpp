// kelv catalogs apps: the group of the commands on application definitions in a catalog.
#include "cmd/commands.h"

namespace kelv::cmd {

cli::Command& addCatalogApps(cli::Command& catalogsCmd) {
  cli::Command& catalogAppsCmd =
      catalogsCmd.AddCommand("apps", "Manage application definitions in a catalog");
  catalogAppsCmd.aliases = {"apps", "app", "applications", "application"};
  addCatalogAppGet(catalogAppsCmd);
  addCatalogAppCreate(catalogAppsCmd);
  addCatalogApply(catalogAppsCmd);
  addCatalogAppExport(catalogAppsCmd);
  addCatalogAppDelete(catalogAppsCmd);
  addCatalogRun(catalogAppsCmd);
  return catalogAppsCmd;
}

}  // namespace kelv::cmd
