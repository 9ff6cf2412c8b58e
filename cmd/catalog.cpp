// kelv catalogs: the group of the catalog commands.
#include "cmd/commands.h"

namespace kelv::cmd {

cli::Command& addCatalogs(cli::Command& root) {
  cli::Command& catalogsCmd =
      root.AddCommand("catalogs", "Manage applicaton definitions from a catalog");
  catalogsCmd.aliases = {"catalog", "cat"};
  addCatalogGet(catalogsCmd);
  addCatalogCreate(catalogsCmd);
  addCatalogDelete(catalogsCmd);
  addCatalogApps(catalogsCmd);
  return catalogsCmd;
}

}  // namespace kelv::cmd
