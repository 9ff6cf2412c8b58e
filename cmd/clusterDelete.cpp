// kelv clusters delete: one host cluster, found by its name.
#include "cmd/commands.h"
#include "cmd/handler.h"
#include "pkg/client/client.h"

#include <ostream>
#include <string>

namespace kelv::cmd {
namespace {

Err deleteCluster(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  const std::string& name = args[0];

  // The lookup path has a capital C, unlike the listing's collection "hostclusters".
  auto [id, lookupErr] = api->QueryByName(client::ServiceCluster, "hostClusters", name);
  if (lookupErr) return reported(out, lookupErr);
  if (client::ErrorPtr err = api->Delete(*id, client::Params{{"action", "delete"}})) {
    return reported(out, err);
  }
  out << "Deleted cluster " << name;
  return nullptr;
}

}  // namespace

void addClusterDelete(cli::Command& clustersCmd) {
  cli::Command& clusterDeleteCmd =
      clustersCmd.AddCommand("delete <name>", "Delete a Kubernetes cluster");
  clusterDeleteCmd.args = cli::ExactValidArgs(1);
  clusterDeleteCmd.run = deleteCluster;
}

}  // namespace kelv::cmd
