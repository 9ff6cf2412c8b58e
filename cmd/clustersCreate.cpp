// kelv clusters create: the group of the cluster creation commands, one per cloud.
#include "cmd/commands.h"

namespace kelv::cmd {

cli::Command& addClustersCreate(cli::Command& clustersCmd) {
  cli::Command& clustersCreateCmd = clustersCmd.AddCommand("create", "Create a Kubernetes cluster");
  // A group is never run, so this rule never applies; `create` alone shows its help.
  clustersCreateCmd.args = cli::ExactValidArgs(0);
  addClustersCreateGKE(clustersCreateCmd);
  return clustersCreateCmd;
}

}  // namespace kelv::cmd
