// kelv kubeconfig remove: deletes a context, and the cluster and user only it used, from the
// kubeconfig file.
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/kubeConfigShared.h"

namespace kelv::cmd {
namespace {

Err runKubeConfigRemoveCmd(cli::Command& cmd, const cli::Args& args) {
  return removeKubeConfig(cmd.io().out, args[0], flagFilename);
}

}  // namespace

void addKubeConfigRemove(cli::Command& kubeConfigCmd) {
  cli::Command& removeCmd = kubeConfigCmd.AddCommand(
      "remove <name>", "Remove context data from the Kubernetes client configuration");
  removeCmd.aliases = {"rm"};
  addKubeConfigFileFlag(removeCmd);
  removeCmd.args = cli::ExactArgs(1);
  removeCmd.run = runKubeConfigRemoveCmd;
}

}  // namespace kelv::cmd
