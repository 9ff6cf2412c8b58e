// kelv environments: the group of the environment commands.
#include "cmd/commands.h"

namespace kelv::cmd {

// The completion tables find commands by full paths such as `kelv environments create`, so a new
// name for this group has to be carried into those keys as well.
cli::Command& addEnvironments(cli::Command& root) {
  cli::Command& environmentsCmd =
      root.AddCommand("environments", "Manage environments and workloads");
  environmentsCmd.aliases = {"environment", "env", "vc", "virtualcluster"};
  addEnvironmentGet(environmentsCmd);
  addEnvironmentTypesGet(environmentsCmd);
  addEnvironmentCreate(environmentsCmd);
  addEnvironmentDelete(environmentsCmd);
  addEnvironmentApps(environmentsCmd);
  return environmentsCmd;
}

}  // namespace kelv::cmd
