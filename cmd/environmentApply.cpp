// kelv environments apps apply: sends a YAML file to a running application to update it.
#include "cmd/commands.h"
#include "cmd/environmentAppsShared.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "pkg/files/files.h"

#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace kelv::cmd {
namespace {

// The file is read only once the application was found, so a wrong name is reported
// before a missing file.
Err runEnvironmentApply(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, application, findErr] = findRunningApplication(cmd, args);
  if (findErr) return findErr;
  auto [yaml, readErr] = files::ReadFile(flagFilename);
  if (readErr) return reportedAsError(out, readErr);
  if (Err err = api->PostWithID(*application, "import", std::move(yaml), std::nullopt).err) {
    return failedTo(out, "update application", err);
  }
  out << "Application " << args[0] << " in environment " << flagEnvironment << " has been updated";
  return nullptr;
}

}  // namespace

void addEnvironmentApply(cli::Command& envAppsCmd) {
  cli::Command& envApplyCmd =
      envAppsCmd.AddCommand("apply <application name>", "Update a running application");
  envApplyCmd.args = cli::ExactArgs(1);
  envApplyCmd.run = runEnvironmentApply;
  cli::FlagSet& flags = envApplyCmd.Flags();
  flags.String(&flagEnvironment, "environment", "e", "", "the environment name");
  flags.String(&flagFilename, "file", "f", "", "the application YAML file");
  envApplyCmd.MarkFlagRequired("environment");
  envApplyCmd.MarkFlagRequired("file");
}

}  // namespace kelv::cmd
