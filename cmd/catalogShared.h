// Operations that the catalog commands share with each other and with the environment
// commands: choosing a catalog, finding a definition, running one, reading an export.
#pragma once

#include "pkg/cli/cli.h"
#include "pkg/client/client.h"
#include "pkg/client/id.h"
#include "pkg/errors/errors.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace kelv::cmd {

// The catalog that the commands on definitions work in. Prints nothing: the caller prints
// the error's text.
//   - With --catalog: QueryByName of the catalogs with that name; its Error unchanged
//     (none or several found, a failed read).
//   - Without: the collection "Catalogs" with the identity fields; its Error unchanged.
//     One catalog: its identifier (NewObject's error unchanged), so the only catalog need
//     not be named. Several: the plain error
//       "Flag -c <catalog> | --catalog <catalog> is required.\nCatalogs: a, b"
//     (the names in the platform's order; a name that is not a string shows empty).
//     None: the plain error
//       "0 catalogs available. Please contact your Kelvora adminsitator to access a catalog."
client::IDResult getCatalogID(client::Client& api);

// The common start of the commands on one definition: the credentials and the client of
// newPlatformClient (cmd/handler.h, which prints their failure), the name of args[0]
// ("An application name is required" and a line break when it is empty, before any
// request), and the catalog of getCatalogID (its error's text and a line break printed).
// On failure `err` is the error printed and nothing else is set.
struct DefinitionStart {
  std::unique_ptr<client::Client> api;
  client::IDPtr catalog;
  Err err;
};
DefinitionStart startDefinitionCommand(cli::Command& cmd, const cli::Args& args);

// The one definition of that name in the catalog: the identity fields of the catalog's
// "applications" filtered by name. The read's Error unchanged; plain errors
// "Application <name> not found in catalog <--catalog>" and
// "Multiple applications with name <name> in catalog <--catalog>"; NewObject's error
// unchanged. The platform does the matching: the returned names are not compared.
client::IDResult getApplication(client::Client& api, const client::ID& catalog,
                                const std::string& name);

// The common start of the commands on an existing definition: startDefinitionCommand, then
// the definition named args[0] in that catalog (getApplication; its error's text and a line
// break printed). On failure `err` is the error printed and nothing else is set.
struct FoundDefinition {
  std::unique_ptr<client::Client> api;
  client::IDPtr definition;
  Err err;
};
FoundDefinition findDefinition(cli::Command& cmd, const cli::Args& args);

// Posts {"application", "catalog", "environment", "run"} to catalog/api/run and prints the
// outcome to `out`:
//   "Application <application> from catalog <catalog> is running in <environment>\n", or
//   "Application <application> is running in <environment>\n" when catalog is empty;
//   on failure "Error - failed to run application <catalog>/<application> in environment
//   <environment>: <error text>" (no line break), and returns the error.
Err runCatalogApplication(client::Client& api, const std::string& catalog,
                          const std::string& application, const std::string& runName,
                          const std::string& environment, std::ostream& out);

// The decoded answer of an object's "export" path.
struct exportResults {
  long long Status = 0;                      // "status"; not shown
  std::string Message;                       // "message"; not shown
  std::map<std::string, std::string> Yamls;  // "yamls": one YAML text per entry
};

struct DecodedExport {
  exportResults results;
  Err err;
};

// Decodes an export answer. Missing members (and JSON null, also as the whole answer or as
// one "yamls" value) stay zero or empty; further members are ignored. Fails with the JSON
// decoder's error, or with
//   "cannot decode export results: the answer is not an object",
//   "cannot decode export results: \"status\" is not an integer",
//   "cannot decode export results: \"message\" is not a text",
//   "cannot decode export results: \"yamls\" is not an object",
//   "cannot decode export results: \"yamls\" member \"<key>\" is not a text".
DecodedExport decodeExportResults(std::string_view body);

// Where a log line names its origin: the source file and line of the command that logs.
struct LogPlace {
  const char* file;
  int line;
};

// Prints the export of the object: a GET of its "export" path, then each YAML text of the
// answer (decodeExportResults) followed by a line break; the keys are not shown and the
// texts come in no defined order. A failed read prints the error's text and a line break.
// An answer that is no export record is logged as "Failed to parse <body>" at error
// severity from `place` (the command's own file and line, as LOG would give them), and the
// decoder's error text and a line break are printed. Returns the error printed:
//   return printExport(*api, *definition, out, {__FILE__, __LINE__});
Err printExport(client::Client& api, const client::ID& id, std::ostream& out, LogPlace place);

}  // namespace kelv::cmd
