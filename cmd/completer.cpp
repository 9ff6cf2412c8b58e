// The values of kelv's shell completion that the command tree does not hold.
#include "cmd/completer.h"

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/catalogShared.h"
#include "cmd/environmentResources.h"
#include "cmd/flags.h"
#include "cmd/input.h"
#include "cmd/kubeConfigShared.h"
#include "pkg/client/client.h"
#include "pkg/client/services.h"
#include "pkg/kubeconfig/kubeconfig.h"

namespace kelv::cmd {
namespace {

using Names = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// Takes all names, whatever has been typed; the narrowing to the cursor word's prefix happens
// outside this file. The empty description makes a candidate print as the bare word.
cli::Completion wordsOf(const Names& names) {
  cli::Completion completion;
  for (const std::string& name : names) completion.candidates.push_back({name, ""});
  return completion;
}

// A client of the run's credentials whose requests all end by one deadline.
class Lookup {
 public:
  // The deadline is fixed before the credentials are resolved, so that work counts against the
  // limit too.
  Lookup() : deadline_(Clock::now() + completionLookupLimit()) {
    std::ostringstream unseen;  // what the resolution would print must not reach the shell
    AddressToken credentials = parseAddressToken(unseen);
    // On an error api_ stays null, and every later next() returns null.
    if (!credentials.err) {
      api_ = client::NewClient(credentials.address, credentials.token, flagInsecure);
    }
  }

  // The client for the next request, limited to the time left; null when there are no
  // credentials or no time is left.
  client::Client* next() {
    if (!api_) return nullptr;
    // Rounded up, so that a remainder below 1 ms still counts as time left: 0.4 ms becomes 1, and
    // only a deadline that has been reached gives 0 or less.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) return nullptr;
    // Set anew for each request. If the first one used 600 of 2000 ms, the second may take no more
    // than 1400.
    api_->SetRequestTimeout(left);
    return api_.get();
  }

 private:
  Clock::time_point deadline_;
  std::unique_ptr<client::Client> api_;
};

// Skips an object whose name is missing or is not a string instead of failing, so one odd entry
// does not cost the others.
Names namesOf(const std::vector<json::JSONObject>& objects) {
  Names names;
  for (const json::JSONObject& object : objects) {
    const auto name = object.find("name");
    if (name != object.end() && name->is_string()) names.push_back(name->get<std::string>());
  }
  return names;
}

// One request for one list. The client belongs to `lookup`, which therefore has to live until the
// answer is in.
Names collectionNames(client::Service service, const char* path) {
  Lookup lookup;
  client::Client* api = lookup.next();
  if (api == nullptr) return {};
  auto [objects, err] = api->GetCollection(service, path, client::NewGetModelID({}, std::nullopt));
  return err ? Names{} : namesOf(objects);
}

Names catalogNames() { return collectionNames(client::ServiceCatalog, "catalogs"); }
Names environmentNames() { return collectionNames(client::ServiceEnvironments, "environments"); }

// The definitions of the catalog that the definition commands would work in.
Names definitionNames() {
  Lookup lookup;
  client::Client* api = lookup.next();
  if (api == nullptr) return {};
  auto [catalog, err] = getCatalogID(*api);
  // The error is tested first, so `catalog` is used only when it was found. The second next()
  // returns the same client but shortens its timeout to what the first request left over; without
  // the call the two requests together could pass the deadline.
  if (err || (api = lookup.next()) == nullptr) return {};
  auto [definitions, readErr] =
      api->GetDescendants(*catalog, "applications", client::NewGetModelID({}, std::nullopt));
  return readErr ? Names{} : namesOf(definitions);
}

// The contexts of the kubeconfig file the command would use; none when it cannot be read.
Names contextNames() {
  // Swallows whatever the choice of the path would print, since the shell must see candidates
  // only.
  std::ostringstream unseen;
  auto [config, err] = kubeconfig::ReadFile(kubeConfigPath(unseen, flagFilename));
  Names names;
  if (err) return names;
  for (const kubeconfig::ContextWithName& context : config.Contexts) names.push_back(context.Name);
  return names;
}

Names serviceNames() {
  Names names;
  // This order is the one in which the services are offered.
  for (client::Service service :
       {client::ServiceCatalog, client::ServiceEnvironments, client::ServiceCluster,
        client::ServiceUsers, client::ServiceSecurity, client::ServiceConfig}) {
    names.push_back(client::Name(service));
  }
  return names;
}

using NamesOf = std::function<Names()>;

// The value of an option, by the command's path ("" for every command) and the option.
const std::map<std::pair<std::string, std::string>, NamesOf>& optionValues() {
  // Built once, on first use. The entries are functions, so building the map sends no request;
  // only the entry that is picked runs.
  static const std::map<std::pair<std::string, std::string>, NamesOf> values = {
      {{"", "catalog"}, catalogNames},
      {{"", "environment"}, environmentNames},
      {{"kelv environments apps run", "application"}, definitionNames},
      {{"kelv environments create", "cluster"},
       [] { return collectionNames(client::ServiceEnvironments, "Cluster"); }},
      {{"kelv environments create", "type"},
       [] { return collectionNames(client::ServiceEnvironments, "environmentResourceTypes"); }},
      {{"kelv clusters create gke", "cloud-provider"},
       [] { return collectionNames(client::ServiceConfig, "cloudProviders"); }},
      {{"kelv kubeconfig update", "remove"}, contextNames},
      {{"", "output"},
       [] {
         return Names{"json", "yaml"};
       }},
      {{"kelv raw", "method"},
       [] {
         return Names{"GET", "POST", "PUT", "DELETE", "OPTIONS"};
       }},
  };
  return values;
}

// The first positional argument, by the command's path.
const std::map<std::string, NamesOf>& argumentValues() {
  // The keys are paths of command names, never aliases: `kelv kubeconfig rm` arrives here as "kelv
  // kubeconfig remove". A renamed command needs its key changed too, or it silently loses its
  // candidates.
  static const std::map<std::string, NamesOf> values = {
      {"kelv catalogs delete", catalogNames},
      {"kelv catalogs apps apply", definitionNames},
      {"kelv catalogs apps export", definitionNames},
      {"kelv catalogs apps delete", definitionNames},
      {"kelv catalogs apps run", definitionNames},
      {"kelv clusters delete",
       [] { return collectionNames(client::ServiceCluster, "hostClusters"); }},
      {"kelv environments get", environmentNames},
      {"kelv environments delete", environmentNames},
      {"kelv kubeconfig set", contextNames},
      {"kelv kubeconfig remove", contextNames},
      {"kelv raw", serviceNames},
  };
  return values;
}

std::optional<cli::Completion> optionValue(const std::string& path, const cli::Flag& flag) {
  // Tested before the map, so it holds for every command with a --file option.
  if (flag.name == "file") return cli::Completion{{}, cli::Directive::Files};
  const auto& values = optionValues();
  // The entry for this very command goes first, then the one for all commands. For --catalog of
  // `kelv catalogs apps get` the first search misses and {"", "catalog"} is found.
  auto found = values.find({path, flag.name});
  if (found == values.end()) found = values.find({"", flag.name});
  if (found == values.end()) return std::nullopt;
  return wordsOf(found->second());
}

std::optional<cli::Completion> argumentValue(const std::string& path, std::size_t position) {
  // Positions count from 0, so 1 is the word after the environment's name, as in `environments get
  // e1 po`.
  if (path == "kelv environments get" && position == 1) return wordsOf(environmentResourceWords());
  // Their valid words: the resources, the shells.
  if ((path == "kelv clusters get" || path == "kelv completion") && position == 0) {
    // Not the same as the empty Completion below: nullopt leaves the choice to the command's own
    // valid words, while an empty Completion offers nothing.
    return std::nullopt;
  }
  // Only first arguments have entries in the map, which does not look at the position. Without
  // this test `raw catalog` would be offered the services a second time.
  if (position > 0 || path == "kelv catalogs get") return cli::Completion{};
  const auto& values = argumentValues();
  const auto found = values.find(path);
  if (found == values.end()) return cli::Completion{};
  return wordsOf(found->second());
}

}  // namespace

std::chrono::milliseconds& completionLookupLimit() {
  // Returned by reference, so an assignment changes it for the whole process. A lookup reads it
  // once, when it starts, and a later change does not move its deadline.
  static std::chrono::milliseconds limit{2000};
  return limit;
}

std::optional<cli::Completion> kelvCompletionValues(const cli::ValueRequest& request) {
  const std::string path = request.command.CommandPath();
  // A flag means that the cursor is on that option's value; the position matters only when there
  // is none.
  if (request.flag != nullptr) return optionValue(path, *request.flag);
  return argumentValue(path, request.position);
}

}  // namespace kelv::cmd
