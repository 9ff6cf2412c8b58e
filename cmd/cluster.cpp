// kelv clusters: the group of the host cluster commands.
#include "cmd/commands.h"

namespace kelv::cmd {

cli::Command& addClusters(cli::Command& root) {
  cli::Command& clustersCmd = root.AddCommand("clusters", "manage Kubernetes clusters");
  clustersCmd.aliases = {"clu", "cluster"};
  addClusterGet(clustersCmd);
  addClusterDelete(clustersCmd);
  addClustersCreate(clustersCmd);
  return clustersCmd;
}

}  // namespace kelv::cmd
