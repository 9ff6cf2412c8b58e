// kelv environments apps export: prints a running application as YAML.
#include "cmd/catalogShared.h"
#include "cmd/commands.h"
#include "cmd/environmentAppsShared.h"
#include "cmd/flags.h"
#include "cmd/handler.h"

#include <glog/logging.h>

#include <ostream>
#include <string>

namespace kelv::cmd {
namespace {

// A failed read is printed without the "Error - " of the lookup's failures.
Err runEnvironmentAppExport(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, application, findErr] = findRunningApplication(cmd, args);
  if (findErr) return findErr;
  auto [body, status, err] = api->GetURLWithID(*application, "export");
  if (err) return reported(out, err);
  auto [results, decodeErr] = decodeExportResults(body);
  if (decodeErr) {
    LOG(ERROR) << "Failed to parse " << body;
    return reported(out, decodeErr);
  }
  for (const auto& [name, yaml] : results.Yamls) out << yaml << "\n";
  return nullptr;
}

}  // namespace

void addEnvironmentAppsExport(cli::Command& envAppsCmd) {
  cli::Command& envAppsExportCmd = envAppsCmd.AddCommand(
      "export <application name>", "Export a running application as YAML");
  envAppsExportCmd.args = cli::ExactArgs(1);
  envAppsExportCmd.run = runEnvironmentAppExport;
  envAppsExportCmd.Flags().String(&flagEnvironment, "environment", "e", "",
                                  "the environment name");
  envAppsExportCmd.MarkFlagRequired("environment");
}

}  // namespace kelv::cmd
