// kelv catalogs apps create: a new definition in a catalog from a YAML file.
#include "cmd/catalogShared.h"
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "pkg/files/files.h"
#include "pkg/json/json.h"

#include <glog/logging.h>

#include <ostream>
#include <string>
#include <utility>

namespace kelv::cmd {
namespace {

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
  if (err) return failedTo(out, "create application", err);
  VLOG(6) << "Received response " << json::Text(answer);
  out << "Created application " << name << " in catalog " << flagCatalog << "\n";
  return nullptr;
}

}  // namespace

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
