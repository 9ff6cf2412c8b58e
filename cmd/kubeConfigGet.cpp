// kelv kubeconfig get: the contexts of the kubeconfig file, the current one marked.
#include <ostream>
#include <string>

#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/kubeConfigShared.h"
#include "pkg/json/json.h"
#include "pkg/jsontabwriter/table.h"

namespace kelv::cmd {
namespace {

// Only reads, and keeps only the contexts: the file is not locked. One row per context in
// the document's order, each handed to the table as it is made; "current" is "*" for the
// context whose name is exactly the current context.
Err runKubeConfigGetCmd(cli::Command& cmd, const cli::Args&) {
  std::ostream& out = cmd.io().out;
  const std::string file = kubeConfigPath(out, flagFilename);
  auto [currentContext, contexts, err] = loadKubeConfigContexts(out, file);
  if (err) return err;
  auto table = jsontabwriter::NewWriter(out);
  table->Headers({"Current", "Name", "Cluster", "User", "Namespace"})
      .Fields({"current", "name", "cluster", "user", "namespace"});
  auto [rows, tableErr] = table->Rows();
  if (tableErr) return tableErr;  // not reached: the table is set up in full
  for (const kubeconfig::ContextListing& context : contexts) {
    rows->Row(json::JSONObject{{"current", context.Name == currentContext ? "*" : ""},
                               {"name", context.Name},
                               {"cluster", context.Cluster},
                               {"user", context.User},
                               {"namespace", context.Namespace}});
  }
  rows->Finish();
  return nullptr;
}

}  // namespace

void addKubeConfigGet(cli::Command& kubeConfigCmd) {
  cli::Command& getCmd = kubeConfigCmd.AddCommand("get", "Get kubectl configurations");
  addKubeConfigFileFlag(getCmd);
  getCmd.run = runKubeConfigGetCmd;
}

}  // namespace kelv::cmd
