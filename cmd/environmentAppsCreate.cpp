// kelv environments apps run (create): starts a running application in an environment from a
// YAML file, a catalog definition or a Git repository.
#include "cmd/catalogShared.h"
#include "cmd/commands.h"
#include "cmd/environmentAppsShared.h"
#include "cmd/environmentShared.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "pkg/client/client.h"
#include "pkg/files/files.h"
#include "pkg/json/json.h"

#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace kelv::cmd {
namespace {

// At least an environment and one source; nothing else is checked, so a catalog alone is no
// source and several sources may be given together.
Err validateEnvironmentRunFlags(cli::Command&, const cli::Args&) {
  if (flagEnvironment.empty()) {
    return NewError("Flag -e <environment> | --environment <environment> is required");
  }
  if (flagFilename.empty() && flagApplication.empty() && flagGitRepository.empty()) {
    return NewError(
        "Allowed flags: --git-repository <url> | --application <name> --catalog <name> | "
        "--file <file>");
  }
  return nullptr;
}

// The three forms of the command, then the usage, which the framework writes to the error
// stream as it does for every help function of its own.
void envRunHelp(cli::Command& cmd, const cli::Args&) {
  cmd.io().out << "Run an application in a environment.\n"
                  "  Run a catalog application:       create <name> --environment <env> "
                  "--catalog <catalog> --application <app>\n"
                  "  Run from a YAML File:            create <name> --environment <env> "
                  "--file <path>\n"
                  "  Run and watch a Git repository:  create <name> --environment <env> "
                  "--git-repository <url>\n"
                  "\n"
               << std::flush;
  cmd.io().err << cmd.UsageString();
}

// The file goes to the environment's createApplication path unchanged, as YAML. The success
// line ends without a line break.
Err runFromFile(const std::string& environment, const std::string& runName, const std::string& path,
                client::Client& api, std::ostream& out) {
  auto [environmentID, lookupErr] = getEnvironmentID(api, environment);
  if (lookupErr) return reportedAsError(out, lookupErr);
  auto [yaml, readErr] = files::ReadFile(path);
  if (readErr) return reportedAsError(out, readErr);
  const client::Params params{{"name", runName}, {"run", runName}};
  if (Err err = api.PostWithID(*environmentID, "createApplication", std::move(yaml), params).err) {
    return failedTo(out, "run application", err);
  }
  out << "Application " << runName << " is running in environment " << environment;
  return nullptr;
}

// The application that the platform keeps in step with the repository's master branch.
json::JSONObject gitApplication(const client::ID& environment, const std::string& runName,
                                const std::string& repository) {
  json::JSONObject upstream = json::JSONObject::object();
  upstream["branch"] = "master";
  upstream["name"] = runName;
  upstream["repository"] = repository;
  json::JSONObject body = json::JSONObject::object();
  body["gitUpstream"] = std::move(upstream);
  body["name"] = runName;
  body["parent"] = environment.Map();
  body["run"] = runName;
  body["upstreamType"] = "git";
  return body;
}

// The JSON body goes with the YAML content type that PostWithID always sets; the platform
// reads either.
Err runFromGit(const std::string& environment, const std::string& runName, client::Client& api,
               std::ostream& out) {
  auto [environmentID, lookupErr] = getEnvironmentID(api, environment);
  if (lookupErr) return reportedAsError(out, lookupErr);
  std::string body = json::Encode(gitApplication(*environmentID, runName, flagGitRepository));
  if (Err err = api.PostWithID(*environmentID, "applications", std::move(body), std::nullopt).err) {
    return failedTo(out, "run application " + runName + " in environment " + environment, err);
  }
  out << "Application " << runName << " is running in " << environment << "\n";
  return nullptr;
}

// Every source given, in the order file, catalog, Git; the first failure stops the rest and
// leaves what succeeded before it in place.
Err runApplication(client::Client& api, const std::string& runName, std::ostream& out) {
  if (!flagFilename.empty()) {
    if (Err err = runFromFile(flagEnvironment, runName, flagFilename, api, out)) return err;
  }
  if (!flagApplication.empty()) {
    if (Err err = runCatalogApplication(api, flagCatalog, flagApplication, runName, flagEnvironment,
                                        out)) {
      return err;
    }
  }
  if (!flagGitRepository.empty()) return runFromGit(flagEnvironment, runName, api, out);
  return nullptr;
}

Err runEnvironmentRun(cli::Command& cmd, const cli::Args& args) {
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  return runApplication(*api, args[0], cmd.io().out);
}

}  // namespace

void addEnvironmentAppsCreate(cli::Command& envAppsCmd) {
  cli::Command& envRunCmd =
      envAppsCmd.AddCommand("run <name>", "Run an application in a environment");
  envRunCmd.aliases = {"create"};
  envRunCmd.args = cli::ExactArgs(1);
  envRunCmd.preRun = validateEnvironmentRunFlags;
  envRunCmd.helpFunc = envRunHelp;
  envRunCmd.run = runEnvironmentRun;
  cli::FlagSet& flags = envRunCmd.Flags();
  flags.String(&flagEnvironment, "environment", "e", "", "the environment name");
  flags.String(&flagFilename, "file", "f", "", "the application YAML file");
  flags.String(&flagApplication, "application", "a", "", "the catalog application name");
  flags.String(&flagCatalog, "catalog", "c", "", "the catalog name");
  flags.String(&flagGitRepository, "git-repository", "g", "", "the Git repository URL");
}

}  // namespace kelv::cmd
