// kelv catalogs apps run: starts a catalog definition in an environment, in one request.
#include "cmd/catalogShared.h"
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"

#include <ostream>
#include <string>

namespace kelv::cmd {
namespace {

// The running application gets the definition's name.
Err runCatalogRunApplication(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  const std::string& name = args[0];  // used as typed, also when empty
  return runCatalogApplication(*api, flagCatalog, name, name, flagEnvironment, out);
}

}  // namespace

void addCatalogRun(cli::Command& catalogAppsCmd) {
  cli::Command& catalogRunCmd =
      catalogAppsCmd.AddCommand("run <name>", "Run an application in an environment");
  catalogRunCmd.args = cli::ExactValidArgs(1);
  catalogRunCmd.run = runCatalogRunApplication;
  cli::FlagSet& flags = catalogRunCmd.Flags();
  flags.String(&flagCatalog, "catalog", "c", "", "the catalog name");
  flags.String(&flagEnvironment, "environment", "e", "", "the environment name");
  catalogRunCmd.MarkFlagRequired("environment");
}

}  // namespace kelv::cmd
