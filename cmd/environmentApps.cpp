// kelv environments apps: the group of the commands on applications running in an environment.
#include "cmd/commands.h"

namespace kelv::cmd {

cli::Command& addEnvironmentApps(cli::Command& environmentsCmd) {
  cli::Command& envAppsCmd =
      environmentsCmd.AddCommand("apps", "Manage applications running in a environment");
  envAppsCmd.aliases = {"apps", "app", "applications", "application"};
  addEnvironmentAppsGet(envAppsCmd);
  addEnvironmentAppsCreate(envAppsCmd);
  addEnvironmentApply(envAppsCmd);
  addEnvironmentAppsExport(envAppsCmd);
  addEnvironmentAppsDelete(envAppsCmd);
  return envAppsCmd;
}

}  // namespace kelv::cmd
