// kelv environments apps export: prints a running application as YAML.
#include "cmd/catalogShared.h"
#include "cmd/commands.h"
#include "cmd/environmentAppsShared.h"
#include "cmd/flags.h"

#include <ostream>

namespace kelv::cmd {
namespace {

// A failed read is printed without the "Error - " of the lookup's failures; a failed
// decoding is logged from this file.
Err runEnvironmentAppExport(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, application, findErr] = findRunningApplication(cmd, args);
  if (findErr) return findErr;
  return printExport(*api, *application, out, {__FILE__, __LINE__});
}

}  // namespace

void addEnvironmentAppsExport(cli::Command& envAppsCmd) {
  cli::Command& envAppsExportCmd =
      envAppsCmd.AddCommand("export <application name>", "Export a running application as YAML");
  envAppsExportCmd.args = cli::ExactArgs(1);
  envAppsExportCmd.run = runEnvironmentAppExport;
  envAppsExportCmd.Flags().String(&flagEnvironment, "environment", "e", "", "the environment name");
  envAppsExportCmd.MarkFlagRequired("environment");
}

}  // namespace kelv::cmd
