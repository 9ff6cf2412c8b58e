// kelv version: the build variables of this executable.
#include "cmd/build.h"
#include "cmd/commands.h"

namespace kelv::cmd {
namespace {

void showVersion(std::ostream& out) {
  out << "Version: " << buildVersion << "\n"
      << "Time: " << buildTime << "\n"
      << "Build Number: " << buildNumber << "\n"
      << "Git commit ID: " << buildHash << "\n";
}

}  // namespace

void addVersion(cli::Command& root) {
  cli::Command& versionCmd = root.AddCommand("version", "Show version and build information");
  // No argument rule: extra words are ignored.
  versionCmd.run = [](cli::Command& cmd, const cli::Args&) {
    showVersion(cmd.io().out);
    return Err();
  };
}

}  // namespace kelv::cmd
