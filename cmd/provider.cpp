// kelv providers: the group of the cloud provider commands.
#include "cmd/commands.h"

namespace kelv::cmd {

cli::Command& addProviders(cli::Command& root) {
  cli::Command& providersCmd = root.AddCommand("providers", "view available cloud providers");
  providersCmd.aliases = {"pro", "prov", "provider"};
  addProviderGet(providersCmd);
  return providersCmd;
}

}  // namespace kelv::cmd
