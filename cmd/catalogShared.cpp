// Operations that the catalog commands share with each other and with the environment
// commands: choosing a catalog, finding a definition, running one, reading an export.
#include "cmd/catalogShared.h"

#include "cmd/flags.h"
#include "cmd/handler.h"
#include "pkg/client/object.h"
#include "pkg/client/query.h"
#include "pkg/json/json.h"

#include <glog/logging.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kelv::cmd {
namespace {

// Several catalogs and no --catalog: the user must name one.
Err catalogRequired(const std::vector<json::JSONObject>& catalogs) {
  std::string names;
  for (const json::JSONObject& catalog : catalogs) {
    // A non-empty text means that an entry came before, so the separator is added before the name
    // is looked at. The names "a", a number and "b" give "a, , b".
    if (!names.empty()) names += ", ";
    const auto name = catalog.find("name");
    if (name != catalog.end() && name->is_string()) names += name->get<std::string>();
  }
  return NewError("Flag -c <catalog> | --catalog <catalog> is required.\nCatalogs: " + names);
}

// Puts one prefix before the complaints about an answer's shape. Errors of json::Parse do not pass
// through here and keep their own text.
Err exportError(const std::string& what) {
  return NewError("cannot decode export results: " + what);
}

// A whole number that a signed 64-bit integer holds. Decoded numbers are doubles, so 3 and
// 3.0 are the same here; the range is checked before the conversion, which it makes safe.
bool isInteger(const json::JSONValue& value) {
  if (!value.is_number()) return false;
  const double number = value.get<double>();
  // The upper bound is exclusive because 9223372036854775808 is one more than the largest long
  // long, while the lower bound itself fits. The tests run left to right, so the cast is reached
  // only by a number in range, and NaN fails the first one. 3.5 is cast to 3, which differs from
  // 3.5, so it is refused.
  return number >= -9223372036854775808.0 && number < 9223372036854775808.0 &&
         number == static_cast<double>(static_cast<long long>(number));
}

// Stops at the first value that is neither text nor null, with the earlier entries already in
// results. decodeExportResults drops that partly filled record and returns an empty one with the
// error.
Err decodeYamls(const json::JSONValue& yamls, exportResults& results) {
  if (yamls.is_null()) return nullptr;
  if (!yamls.is_object()) return exportError("\"yamls\" is not an object");
  for (const auto& [key, text] : yamls.items()) {
    if (text.is_null()) {
      // A null still makes an entry, so printExport writes an empty line for it.
      results.Yamls[key] = "";
    } else if (text.is_string()) {
      results.Yamls[key] = text.get<std::string>();
    } else {
      return exportError("\"yamls\" member " + json::Quote(key) + " is not a text");
    }
  }
  return nullptr;
}

}  // namespace

client::IDResult getCatalogID(client::Client& api) {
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
  // Returned without reported, because newPlatformClient has already printed it; the later
  // failures are printed here, so an error appears once.
  if (clientErr) return {nullptr, nullptr, clientErr};
  // The size is tested before args[0] is read, so an empty argument list gets the message too.
  // findDefinition relies on this check when it uses args[0].
  if (args.empty() || args[0].empty()) {
    return {nullptr, nullptr, reported(out, NewError("An application name is required"))};
  }
  auto [catalog, err] = getCatalogID(*api);
  if (err) return {nullptr, nullptr, reported(out, err)};
  return {std::move(api), catalog, nullptr};
}

client::IDResult getApplication(client::Client& api, const client::ID& catalog,
                                const std::string& name) {
  auto [definitions, err] = api.GetDescendants(
      catalog, "applications",
      client::NewGetModelID({}, client::NewQuery().FieldEqualsValue("name", name)));
  if (err) return {nullptr, err};
  if (definitions.empty()) {
    return {nullptr, NewError("Application " + name + " not found in catalog " + flagCatalog)};
  }
  if (definitions.size() > 1) {
    return {nullptr,
            NewError("Multiple applications with name " + name + " in catalog " + flagCatalog)};
  }
  auto [definition, objectErr] = client::NewObject(std::move(definitions.front()));
  if (objectErr) return {nullptr, objectErr};
  return {definition->ID(), nullptr};
}

// An error from startDefinitionCommand is passed on as it is, since it has been printed;
// getApplication prints nothing, so its error goes through reported here.
FoundDefinition findDefinition(cli::Command& cmd, const cli::Args& args) {
  auto [api, catalog, startErr] = startDefinitionCommand(cmd, args);
  if (startErr) return {nullptr, nullptr, startErr};
  auto [definition, err] = getApplication(*api, *catalog, args[0]);
  if (err) return {nullptr, nullptr, reported(cmd.io().out, err)};
  return {std::move(api), definition, nullptr};
}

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
    // The slash stays when catalog is empty, so the definition web is then shown as "/web".
    return failedTo(
        out, "run application " + catalog + "/" + application + " in environment " + environment,
        err);
  }
  if (catalog.empty()) {
    out << "Application " << application << " is running in " << environment << "\n";
  } else {
    out << "Application " << application << " from catalog " << catalog << " is running in "
        << environment << "\n";
  }
  return nullptr;
}

// Fills one record member by member, but returns a fresh empty record with an error, so a caller
// never sees half-read values.
DecodedExport decodeExportResults(std::string_view body) {
  auto [value, parseErr] = json::Parse(body);
  if (parseErr) return {{}, parseErr};
  DecodedExport decoded;
  // A null answer counts as an export without entries, so printExport prints nothing and succeeds.
  if (value.is_null()) return decoded;
  if (!value.is_object()) return {{}, exportError("the answer is not an object")};
  exportResults& results = decoded.results;
  if (auto status = value.find("status"); status != value.end() && !status->is_null()) {
    if (!isInteger(*status)) return {{}, exportError("\"status\" is not an integer")};
    // isInteger has shown that the value is whole and in range, so this conversion is exact: 3.0
    // becomes 3.
    results.Status = static_cast<long long>(status->get<double>());
  }
  if (auto message = value.find("message"); message != value.end() && !message->is_null()) {
    if (!message->is_string()) return {{}, exportError("\"message\" is not a text")};
    results.Message = message->get<std::string>();
  }
  // Null is not tested here as it is for the two members above, because decodeYamls accepts it
  // itself.
  if (auto yamls = value.find("yamls"); yamls != value.end()) {
    if (Err err = decodeYamls(*yamls, results)) return {{}, err};
  }
  return decoded;
}

// Writes YAML texts only after the whole answer has been decoded, so one bad entry leaves just the
// error on out and none of the good texts.
Err printExport(client::Client& api, const client::ID& id, std::ostream& out, LogPlace place) {
  auto [body, status, err] = api.GetURLWithID(id, "export");
  if (err) return reported(out, err);
  auto [results, decodeErr] = decodeExportResults(body);
  if (decodeErr) {
    // The message object is built by hand because LOG would record this file and line instead of
    // those in place. It is a temporary, so the log line is sent when the statement ends.
    google::LogMessage(place.file, place.line, google::GLOG_ERROR).stream()
        << "Failed to parse " << body;
    return reported(out, decodeErr);
  }
  for (const auto& [name, yaml] : results.Yamls) out << yaml << "\n";
  return nullptr;
}

}  // namespace kelv::cmd
