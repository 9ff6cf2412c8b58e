// kelv catalogs apps export: prints a definition as YAML; also the decoding of an export.
#include "cmd/catalogShared.h"
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "pkg/json/json.h"

#include <glog/logging.h>

#include <ostream>
#include <string>

namespace kelv::cmd {
namespace {

Err exportError(const std::string& what) {
  return NewError("cannot decode export results: " + what);
}

// A whole number that a signed 64-bit integer holds. Decoded numbers are doubles, so 3 and
// 3.0 are the same here; the range is checked before the conversion, which it makes safe.
bool isInteger(const json::JSONValue& value) {
  if (!value.is_number()) return false;
  const double number = value.get<double>();
  return number >= -9223372036854775808.0 && number < 9223372036854775808.0 &&
         number == static_cast<double>(static_cast<long long>(number));
}

Err decodeYamls(const json::JSONValue& yamls, exportResults& results) {
  if (yamls.is_null()) return nullptr;
  if (!yamls.is_object()) return exportError("\"yamls\" is not an object");
  for (const auto& [key, text] : yamls.items()) {
    if (text.is_null()) {
      results.Yamls[key] = "";
    } else if (text.is_string()) {
      results.Yamls[key] = text.get<std::string>();
    } else {
      return exportError("\"yamls\" member " + json::Quote(key) + " is not a text");
    }
  }
  return nullptr;
}

Err runCatalogExport(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, catalog, startErr] = startDefinitionCommand(cmd, args);
  if (startErr) return startErr;

  auto [definition, lookupErr] = getApplication(*api, *catalog, args[0]);
  if (lookupErr) return reported(out, lookupErr);
  auto [body, status, err] = api->GetURLWithID(*definition, "export");
  if (err) return reported(out, err);
  auto [results, decodeErr] = decodeExportResults(body);
  if (decodeErr) {
    LOG(ERROR) << "Failed to parse " << body;
    return reported(out, decodeErr);
  }
  for (const auto& [name, yaml] : results.Yamls) out << yaml << "\n";
  return nullptr;
}

}  // namespace

DecodedExport decodeExportResults(std::string_view body) {
  auto [value, parseErr] = json::Parse(body);
  if (parseErr) return {{}, parseErr};
  DecodedExport decoded;
  if (value.is_null()) return decoded;
  if (!value.is_object()) return {{}, exportError("the answer is not an object")};
  exportResults& results = decoded.results;
  if (auto status = value.find("status"); status != value.end() && !status->is_null()) {
    if (!isInteger(*status)) return {{}, exportError("\"status\" is not an integer")};
    results.Status = static_cast<long long>(status->get<double>());
  }
  if (auto message = value.find("message"); message != value.end() && !message->is_null()) {
    if (!message->is_string()) return {{}, exportError("\"message\" is not a text")};
    results.Message = message->get<std::string>();
  }
  if (auto yamls = value.find("yamls"); yamls != value.end()) {
    if (Err err = decodeYamls(*yamls, results)) return {{}, err};
  }
  return decoded;
}

void addCatalogAppExport(cli::Command& catalogAppsCmd) {
  cli::Command& catalogAppExportCmd =
      catalogAppsCmd.AddCommand("export <name>", "Export applicaton definition as YAML");
  catalogAppExportCmd.args = cli::ExactValidArgs(1);
  catalogAppExportCmd.run = runCatalogExport;
  catalogAppExportCmd.Flags().String(&flagCatalog, "catalog", "c", "", "the catalog name");
}

}  // namespace kelv::cmd
