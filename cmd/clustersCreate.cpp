// kelv clusters create: the group of the cluster creation commands, one per cloud provider
// in the table below; each finds the provider to use and posts the cluster its row builds.
#include "cmd/clustersCreate.h"

#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "pkg/client/client.h"
#include "pkg/client/object.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kelv::cmd {
namespace {

// The providers, in the order of their commands. A further cloud is a row here and a body
// builder (and its options) in a file of its own.
const std::vector<CloudProviderCommand>& cloudProviderCommands() {
  static const std::vector<CloudProviderCommand> commands = {
      {"gke",
       {"GKE"},
       "Create a Google Kubernetes Engine (GKE) cluster",
       "GoogleCloudPlatform",
       gkeClusterBody,
       addGKEFlags},
  };
  return commands;
}

// The names of the providers in the order received, joined by ", "; a name that is not a
// text is shown in its default text form ("<nil>" when it is missing).
std::string providerNames(const std::vector<json::JSONObject>& providers) {
  std::string names;
  for (const json::JSONObject& provider : providers) {
    auto name = provider.find("name");
    const json::JSONValue value = name == provider.end() ? json::JSONValue() : *name;
    names += (names.empty() ? "" : ", ") + json::Text(value);
  }
  return names;
}

// The cloud provider to create the cluster with: the one that --cloud-provider names
// (QueryByName's errors unchanged, whatever its type), or else the account's one provider
// of the type. Fails with the listing's error; with
// "No cloud provider of type <type> found. Use --cloud-provider <name> to name one." when
// the account has none; with "Flag --cloud-provider <name> is required.\nAvailable Cloud
// Providers: <names>" when it has several; with NewObject's error for a provider without
// identity members.
client::IDResult getCloudProviderID(client::Client& api, const std::string& providerType) {
  if (!flagCloudProvider.empty()) {
    return api.QueryByName(client::ServiceConfig, "cloudProviders", flagCloudProvider);
  }
  // This path has a capital C, unlike the name lookup's and the listing's.
  auto [providers, err] = api.GetCollection(
      client::ServiceConfig, "CloudProviders",
      client::NewGetModelID({}, client::NewQuery().FieldEqualsValue("type", providerType)));
  if (err) return {nullptr, err};
  if (providers.empty()) {
    return {nullptr, NewError("No cloud provider of type " + providerType +
                              " found. Use --cloud-provider <name> to name one.")};
  }
  if (providers.size() > 1) {
    return {nullptr, NewError("Flag --cloud-provider <name> is required.\nAvailable Cloud "
                              "Providers: " +
                              providerNames(providers))};
  }
  auto [provider, objectErr] = client::NewObject(std::move(providers.front()));
  if (objectErr) return {nullptr, objectErr};
  return {provider->ID(), nullptr};
}

Err createCluster(const CloudProviderCommand& row, cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  const std::string& name = args[0];

  // The provider is settled before the cluster is asked for: a wrong choice posts nothing.
  auto [provider, providerErr] = getCloudProviderID(*api, row.providerType);
  if (providerErr) return reported(out, providerErr);
  const json::JSONObject body = row.body(name, *provider);
  // The answer is not used, and the cluster is not waited for.
  auto [answer, err] = api->PostFromJSON(client::ServiceCluster, "hostClusters", body, {});
  if (err) return failedTo(out, "create cluster " + name + " with data " + json::Text(body), err);
  out << "Created cluster " << name << "\n";
  return nullptr;
}

void addCloudProviderCommand(cli::Command& clustersCreateCmd, const CloudProviderCommand& row) {
  cli::Command& createCmd = clustersCreateCmd.AddCommand(row.word + " <name>", row.shortHelp);
  createCmd.aliases = row.aliases;
  createCmd.args = cli::ExactValidArgs(1);
  createCmd.run = [&row](cli::Command& cmd, const cli::Args& args) {
    return createCluster(row, cmd, args);
  };
  cli::FlagSet& flags = createCmd.Flags();
  row.addFlags(flags);
  flags.String(&flagCloudProvider, "cloud-provider", "", "",
               "cloud provider settings for the cluster");
}

}  // namespace

cli::Command& addClustersCreate(cli::Command& clustersCmd) {
  cli::Command& clustersCreateCmd = clustersCmd.AddCommand("create", "Create a Kubernetes cluster");
  // A group is never run, so this rule never applies; `create` alone shows its help.
  clustersCreateCmd.args = cli::ExactValidArgs(0);
  for (const CloudProviderCommand& row : cloudProviderCommands()) {
    addCloudProviderCommand(clustersCreateCmd, row);
  }
  return clustersCreateCmd;
}

}  // namespace kelv::cmd
