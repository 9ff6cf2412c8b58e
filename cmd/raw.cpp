// kelv raw: one request of the user's choosing to any path of a platform service.
#include <ostream>
#include <string>
#include <utility>

#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "pkg/client/client.h"
#include "pkg/files/files.h"
#include "pkg/json/json.h"

namespace kelv::cmd {
namespace {

// The words a user may type for each service; compared exactly, so "Catalog" is no word.
struct ServiceWord {
  const char* word;
  client::Service service;
};
constexpr ServiceWord kServiceWords[] = {
    {"cat", client::ServiceCatalog},
    {"catalog", client::ServiceCatalog},
    {"catalogs", client::ServiceCatalog},
    {"env", client::ServiceEnvironments},
    {"environment", client::ServiceEnvironments},
    {"environments", client::ServiceEnvironments},
    {"clu", client::ServiceCluster},
    {"cluster", client::ServiceCluster},
    {"clusters", client::ServiceCluster},
    {"user", client::ServiceUsers},
    {"users", client::ServiceUsers},
    {"security", client::ServiceSecurity},
    {"config", client::ServiceConfig},
};

// The service that the word names. Fails with
// "Invalid service <word>. Use: catalogs | environments | clusters " (the trailing space is
// part of the text).
client::ServiceResult normalizeService(const std::string& word) {
  for (const ServiceWord& entry : kServiceWords) {
    if (word == entry.word) return {entry.service, nullptr};
  }
  return {client::Service(-1),
          NewError("Invalid service " + word + ". Use: catalogs | environments | clusters ")};
}

struct Data {
  std::string bytes;
  Err err;
};

// The body of a POST or PUT: --data when given (--file is then not read), else the whole
// file named by --file, sent unchanged either way. Fails with the file's read error
// ("open <path>: No such file or directory"), or with
// "Missing data. Use flag --data <JSON> | --file <JSON File>" when neither is given.
Data getData() {
  if (!flagData.empty()) return {flagData, nullptr};
  if (!flagFilename.empty()) {
    auto [bytes, err] = files::ReadFile(flagFilename);
    return {std::move(bytes), err};
  }
  return {"", NewError("Missing data. Use flag --data <JSON> | --file <JSON File>")};
}

// Each method prints its outcome to `out` and returns the failure it printed, so that the
// command ends with status 1 when the request did not succeed.

Err getRaw(client::Client& api, client::Service service, const std::string& path,
           std::ostream& out) {
  client::URLResult result = api.GetURL(service, path);
  if (result.err) return failedTo(out, "get data from " + path, result.err);
  out << result.body << "\n";
  return nullptr;
}

using SendFunc = client::ObjectResult (client::Client::*)(const client::RESTRequest&);

Err sendRaw(SendFunc send, client::Client& api, client::Service service, const std::string& path,
            std::ostream& out) {
  auto [body, dataErr] = getData();
  if (dataErr) return reported(out, dataErr);
  client::RESTRequest request;
  request.Service = service;
  request.Path = path;
  request.ContentType = "application/json";
  request.Data = std::move(body);
  auto [object, err] = (api.*send)(request);
  if (err) return reported(out, err);
  out << json::Text(object) << "\n";
  return nullptr;
}

Err postRaw(client::Client& api, client::Service service, const std::string& path,
            std::ostream& out) {
  return sendRaw(&client::Client::Post, api, service, path, out);
}

Err putRaw(client::Client& api, client::Service service, const std::string& path,
           std::ostream& out) {
  return sendRaw(&client::Client::Put, api, service, path, out);
}

Err deleteRaw(client::Client& api, client::Service service, const std::string& path,
              std::ostream& out) {
  if (client::ErrorPtr err = api.DeleteURL(service, path)) return reported(out, err);
  out << "Deleted resource " << client::Name(service) << "/" << path << ".\n";
  return nullptr;
}

Err optionsRaw(client::Client& api, client::Service service, const std::string& path,
               std::ostream& out) {
  auto [object, err] = api.Options(service, path);
  if (err) return reported(out, err);
  out << json::Text(object) << "\n";
  return nullptr;
}

using RawFunc = Err (*)(client::Client&, client::Service, const std::string&, std::ostream&);
struct Method {
  const char* name;
  RawFunc run;
};
constexpr Method kMethods[] = {
    {"", getRaw},    {"GET", getRaw},       {"POST", postRaw},
    {"PUT", putRaw}, {"DELETE", deleteRaw}, {"OPTIONS", optionsRaw},
};

std::string upperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Credentials first, then the service word, then the method: each failure is printed and
// returned, as is a failed request.
Err runRaw(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;

  auto [service, serviceErr] = normalizeService(args[0]);
  if (serviceErr) return reported(out, serviceErr);

  const std::string method = upperCase(flagMethod);
  for (const Method& entry : kMethods) {
    if (method == entry.name) return entry.run(*api, service, args[1], out);
  }
  out << "Invalid method " << flagMethod << ". Use GET | POST | PUT | DELETE | OPTIONS \n";
  return NewError("Invalid method " + flagMethod);
}

}  // namespace

void addRaw(cli::Command& root) {
  cli::Command& rawCmd =
      root.AddCommand("raw <service> <URL>", "Direct access to the Kelvora REST API");
  rawCmd.args = cli::ExactArgs(2);
  rawCmd.run = runRaw;
  cli::FlagSet& flags = rawCmd.Flags();
  flags.String(&flagMethod, "method", "m", "", "the HTTP method");
  flags.String(&flagData, "data", "d", "", "JSON data string");
  flags.String(&flagFilename, "file", "f", "", "JSON data file");
}

}  // namespace kelv::cmd
