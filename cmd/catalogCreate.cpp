// kelv catalogs create: a new, empty catalog by name.
#include "cmd/commands.h"
#include "cmd/handler.h"
#include "pkg/client/client.h"
#include "pkg/json/json.h"

#include <ostream>
#include <string>

namespace kelv::cmd {
namespace {

// Sends one POST to the catalogs collection with a JSON object holding only the name, then prints
// either the confirmation or the failure. The client is made first, so missing credentials end the
// run before anything is sent. addCatalogCreate registers the run and demands exactly one
// argument, which args[0] relies on.
Err runCatalogCreate(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  const std::string& name = args[0];  // sent as typed, also when empty
  json::JSONObject body = json::JSONObject::object();
  body["name"] = name;

  if (client::ErrorPtr err =
          api->PostFromJSON(client::ServiceCatalog, "catalogs", body, std::nullopt).err) {
    return failedTo(out, "create catalog", err);
  }
  out << "Created catalog " << name;
  return nullptr;
}

}  // namespace

void addCatalogCreate(cli::Command& catalogsCmd) {
  cli::Command& catalogCreateCmd = catalogsCmd.AddCommand("create <name>", "Create a new catalog");
  catalogCreateCmd.args = cli::ExactValidArgs(1);
  catalogCreateCmd.run = runCatalogCreate;
}

}  // namespace kelv::cmd
