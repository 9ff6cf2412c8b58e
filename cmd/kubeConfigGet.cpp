// kelv kubeconfig get: the contexts of the kubeconfig file, the current one marked.
#include <ostream>
#include <string>
#include <vector>

#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/kubeConfigShared.h"
#include "pkg/json/json.h"
#include "pkg/jsontabwriter/table.h"

namespace kelv::cmd {
namespace {

// One row per context in the document's order; "current" is "*" for the context whose
// name is exactly the current context.
std::vector<json::JSONObject> contextRows(const kubeconfig::Config& config) {
  std::vector<json::JSONObject> rows;
  for (const kubeconfig::ContextWithName& context : config.Contexts) {
    rows.push_back(json::JSONObject{{"current", context.Name == config.CurrentContext ? "*" : ""},
                                    {"name", context.Name},
                                    {"cluster", context.Details.Cluster},
                                    {"user", context.Details.User},
                                    {"namespace", context.Details.Namespace}});
  }
  return rows;
}

// Only reads: the file is not locked.
Err runKubeConfigGetCmd(cli::Command& cmd, const cli::Args&) {
  std::ostream& out = cmd.io().out;
  const std::string file = kubeConfigPath(out, flagFilename);
  auto [config, err] = loadKubeConfig(out, file);
  if (err) return err;
  const std::vector<json::JSONObject> rows = contextRows(config);
  jsontabwriter::NewWriter(out)
      ->Headers({"Current", "Name", "Cluster", "User", "Namespace"})
      .Fields({"current", "name", "cluster", "user", "namespace"})
      .Data(rows)
      .Write();
  return nullptr;
}

}  // namespace

void addKubeConfigGet(cli::Command& kubeConfigCmd) {
  cli::Command& getCmd = kubeConfigCmd.AddCommand("get", "Get kubectl configurations");
  addKubeConfigFileFlag(getCmd);
  getCmd.run = runKubeConfigGetCmd;
}

}  // namespace kelv::cmd
