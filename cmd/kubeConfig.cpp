// kelv kubeconfig: the group of the commands on the Kubernetes client configuration.
#include "cmd/commands.h"

namespace kelv::cmd {

cli::Command& addKubeConfig(cli::Command& root) {
  cli::Command& kubeConfigCmd =
      root.AddCommand("kubeconfig", "Manage Kubernetes client (e.g. kubectl) configurations");
  kubeConfigCmd.aliases = {"kc"};
  addKubeConfigGet(kubeConfigCmd);
  addKubeConfigSetContext(kubeConfigCmd);
  addKubeConfigRemove(kubeConfigCmd);
  addKubeConfigUpdate(kubeConfigCmd);
  return kubeConfigCmd;
}

}  // namespace kelv::cmd
