// kelv catalogs apps create: a new definition in a catalog from a YAML file; also the choice
// of the catalog that every command on definitions works in.
#include "cmd/catalogShared.h"
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "pkg/client/object.h"
#include "pkg/files/files.h"
#include "pkg/json/json.h"

#include <glog/logging.h>

#include <ostream>
#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

// Several catalogs and no --catalog: the user must name one.
Err catalogRequired(const std::vector<json::JSONObject>& catalogs) {
  std::string names;
  for (const json::JSONObject& catalog : catalogs) {
    if (!names.empty()) names += ", ";
    const auto name = catalog.find("name");
    if (name != catalog.end() && name->is_string()) names += name->get<std::string>();
  }
  return NewError("Flag -c <catalog> | --catalog <catalog> is required.\nCatalogs: " + names);
}

Err runCatalogCreateApplication(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, catalog, startErr] = startDefinitionCommand(cmd, args);
  if (startErr) return startErr;
  const std::string& name = args[0];

  // Read only now, after the catalog lookup, and sent without any change.
  auto [yaml, readErr] = files::ReadFile(flagFilename);
  if (readErr) {
    out << "Unable to read file " << flagFilename << ": " << readErr->Text() << "\n";
    return readErr;
  }
  auto [answer, err] = api->PostWithID(*catalog, "createApplication", std::move(yaml),
                                       client::Params{{"name", name}});
  if (err) {
    out << "Error - failed to create application: " << err->Text();
    return err;
  }
  VLOG(6) << "Received response " << json::Text(answer);
  out << "Created application " << name << " in catalog " << flagCatalog << "\n";
  return nullptr;
}

}  // namespace

FoundID getCatalogID(client::Client& api) {
  if (!flagCatalog.empty()) {
    auto [id, err] = api.QueryByName(client::ServiceCatalog, "catalogs", flagCatalog);
    return {id, err};
  }
  auto [catalogs, err] = api.GetCollection(client::ServiceCatalog, "Catalogs",
                                           client::NewGetModelID({}, std::nullopt));
  if (err) return {nullptr, err};
  if (catalogs.empty()) {
    return {nullptr, NewError("0 catalogs available. Please contact your Kelvora adminsitator "
                              "to access a catalog.")};
  }
  if (catalogs.size() > 1) return {nullptr, catalogRequired(catalogs)};
  auto [catalog, objectErr] = client::NewObject(std::move(catalogs.front()));
  if (objectErr) return {nullptr, objectErr};
  return {catalog->ID(), nullptr};
}

DefinitionStart startDefinitionCommand(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return {nullptr, nullptr, clientErr};
  if (args.empty() || args[0].empty()) {
    return {nullptr, nullptr, reported(out, NewError("An application name is required"))};
  }
  auto [catalog, err] = getCatalogID(*api);
  if (err) return {nullptr, nullptr, reported(out, err)};
  return {std::move(api), catalog, nullptr};
}

void addCatalogAppCreate(cli::Command& catalogAppsCmd) {
  cli::Command& catalogAppCreateCmd =
      catalogAppsCmd.AddCommand("create <name>", "Create a new applicaton definition in a catalog");
  catalogAppCreateCmd.args = cli::ExactValidArgs(1);
  catalogAppCreateCmd.run = runCatalogCreateApplication;
  cli::FlagSet& flags = catalogAppCreateCmd.Flags();
  flags.String(&flagCatalog, "catalog", "c", "", "the catalog name");
  flags.String(&flagFilename, "file", "f", "", "the application YAML file");
  catalogAppCreateCmd.MarkFlagRequired("file");
}

}  // namespace kelv::cmd
