// kelv catalogs apps run: starts a catalog definition in an environment, in one request.
#include "cmd/catalogShared.h"
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "pkg/json/json.h"

#include <ostream>
#include <string>

namespace kelv::cmd {
namespace {

// The running application gets the definition's name.
Err runCatalogRunApplication(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  const std::string& name = args[0];  // used as typed, also when empty
  return runCatalogApplication(*api, flagCatalog, name, name, flagEnvironment, out);
}

}  // namespace

Err runCatalogApplication(client::Client& api, const std::string& catalog,
                          const std::string& application, const std::string& runName,
                          const std::string& environment, std::ostream& out) {
  // The platform resolves every name itself, so nothing is looked up first.
  json::JSONObject body = json::JSONObject::object();
  body["application"] = application;
  body["catalog"] = catalog;
  body["environment"] = environment;
  body["run"] = runName;
  if (client::ErrorPtr err =
          api.PostFromJSON(client::ServiceCatalog, "run", body, std::nullopt).err) {
    out << "Error - failed to run application " << catalog << "/" << application
        << " in environment " << environment << ": " << err->Text();
    return err;
  }
  if (catalog.empty()) {
    out << "Application " << application << " is running in " << environment << "\n";
  } else {
    out << "Application " << application << " from catalog " << catalog << " is running in "
        << environment << "\n";
  }
  return nullptr;
}

void addCatalogRun(cli::Command& catalogAppsCmd) {
  cli::Command& catalogRunCmd =
      catalogAppsCmd.AddCommand("run <name>", "Run an application in an environment");
  catalogRunCmd.args = cli::ExactValidArgs(1);
  catalogRunCmd.run = runCatalogRunApplication;
  cli::FlagSet& flags = catalogRunCmd.Flags();
  flags.String(&flagCatalog, "catalog", "c", "", "the catalog name");
  flags.String(&flagEnvironment, "environment", "e", "", "the environment name");
  catalogRunCmd.MarkFlagRequired("environment");
}

}  // namespace kelv::cmd
