// kelv environments apps delete: deletes one running application of an environment.
#include "cmd/commands.h"
#include "cmd/environmentAppsShared.h"
#include "cmd/flags.h"

#include <optional>
#include <ostream>
#include <string>

namespace kelv::cmd {
namespace {

// No "deleteFromCluster" parameter: the platform's default applies.
Err runEnvironmentAppDelete(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, application, findErr] = findRunningApplication(cmd, args);
  // The lookup has already printed this error; printing it again would show it twice.
  if (findErr) return findErr;
  // The success line below is reached only when Delete gave no error.
  if (Err err = api->Delete(*application, std::nullopt)) return reportedAsError(out, err);
  out << "Deleted application " << args[0] << " in environment " << flagEnvironment << "\n";
  return nullptr;
}

}  // namespace

void addEnvironmentAppsDelete(cli::Command& envAppsCmd) {
  cli::Command& envAppsDeleteCmd =
      envAppsCmd.AddCommand("delete <application name>", "Delete a running application");
  // args[0] is read unchecked here and in the lookup, so one argument must be guaranteed.
  envAppsDeleteCmd.args = cli::ExactArgs(1);
  envAppsDeleteCmd.run = runEnvironmentAppDelete;
  // findRunningApplication reads flagEnvironment itself, so the option must be bound to that
  // variable.
  envAppsDeleteCmd.Flags().String(&flagEnvironment, "environment", "e", "", "the environment name");
  envAppsDeleteCmd.MarkFlagRequired("environment");
}

}  // namespace kelv::cmd
