// kelv catalogs apps apply: replaces a definition's content with a YAML file.
#include "cmd/catalogShared.h"
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "pkg/files/files.h"

#include <ostream>
#include <string>

namespace kelv::cmd {
namespace {

// Finds the definition for the typed name, reads the YAML file and posts its text to that
// definition's import operation. The first failing step ends the run, so nothing is posted unless
// both the lookup and the read succeeded. addCatalogApply registers this run and binds its options
// to the flag variables used here.
Err runCatalogApply(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, definition, findErr] = findDefinition(cmd, args);
  if (findErr) return findErr;
  const std::string& name = args[0];

  auto [yaml, readErr] = files::ReadFile(flagFilename);
  if (readErr) return reported(out, readErr);
  auto [answer, err] = api->PostWithID(*definition, "import", std::move(yaml), std::nullopt);
  if (err) return reported(out, err);
  out << "Application " << name << " updated with YAML from " << flagFilename << "\n";
  return nullptr;
}

}  // namespace

void addCatalogApply(cli::Command& catalogAppsCmd) {
  cli::Command& catalogApplyCmd = catalogAppsCmd.AddCommand(
      "apply <name>", "Apply YAML to an application definition in a catalog");
  // Exactly one argument gets through, which is what makes args[0] in the run valid.
  catalogApplyCmd.args = cli::ExactValidArgs(1);
  catalogApplyCmd.run = runCatalogApply;
  cli::FlagSet& flags = catalogApplyCmd.Flags();
  flags.String(&flagCatalog, "catalog", "c", "", "the catalog name");
  flags.String(&flagFilename, "file", "f", "", "the application YAML file");
  catalogApplyCmd.MarkFlagRequired("file");
}

}  // namespace kelv::cmd
