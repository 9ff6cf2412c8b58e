// kelv clusters create gke: a provider-managed cluster on Google Kubernetes Engine.
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "pkg/client/client.h"
#include "pkg/client/object.h"
#include "pkg/json/json.h"

#include <ostream>
#include <string>
#include <utility>

namespace kelv::cmd {
namespace {

struct CloudProvider {
  client::IDPtr id;
  Err err;  // id is null when set
};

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
CloudProvider getCloudProviderID(client::Client& api, const std::string& providerType) {
  if (!flagCloudProvider.empty()) {
    auto [id, err] = api.QueryByName(client::ServiceConfig, "cloudProviders", flagCloudProvider);
    return {id, err};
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

// The creation request of a GKE cluster: the name, the provider and the option values,
// the two counts as JSON numbers.
json::JSONObject gkeClusterBody(const std::string& name, const client::ID& provider) {
  json::JSONObject providerConfig = {{"modelIndex", "ProviderK8sClusterConfig"},
                                     {"region", flagRegion},
                                     {"diskSize", flagDiskSize},
                                     {"machineType", flagNodeType}};
  json::JSONObject clusterConfig = {{"modelIndex", "K8sClusterConfig"},
                                    {"cloudProviderRef", provider.Map()},
                                    {"version", flagKubernetesVersion},
                                    {"nodeCount", flagNodeCount},
                                    {"cloudProvider", "GoogleCloudPlatform"},
                                    {"providerK8sClusterConfig", std::move(providerConfig)}};
  return {{"name", name},
          {"orchestrator", "kubernetes"},
          {"mode", "providerManaged"},
          {"upstreamType", "git"},
          {"kubernetesCluster",
           {{"modelIndex", "KubernetesCluster"}, {"clusterConfig", std::move(clusterConfig)}}}};
}

Err createGKECluster(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  const std::string& name = args[0];

  // The provider is settled before the cluster is asked for: a wrong choice posts nothing.
  auto [provider, providerErr] = getCloudProviderID(*api, "GoogleCloudPlatform");
  if (providerErr) return reported(out, providerErr);
  const json::JSONObject body = gkeClusterBody(name, *provider);
  // The answer is not used, and the cluster is not waited for.
  auto [answer, err] = api->PostFromJSON(client::ServiceCluster, "hostClusters", body, {});
  if (err) return failedTo(out, "create cluster " + name + " with data " + json::Text(body), err);
  out << "Created cluster " << name << "\n";
  return nullptr;
}

}  // namespace

void addClustersCreateGKE(cli::Command& clustersCreateCmd) {
  cli::Command& createGKECmd =
      clustersCreateCmd.AddCommand("gke <name>", "Create a Google Kubernetes Engine (GKE) cluster");
  createGKECmd.aliases = {"GKE"};
  createGKECmd.args = cli::ExactValidArgs(1);
  createGKECmd.run = createGKECluster;
  cli::FlagSet& flags = createGKECmd.Flags();
  flags.String(&flagRegion, "region", "", "us-central1-a", "the region for the cluster");
  flags.String(&flagKubernetesVersion, "kubernetes-version", "", "1.15.9-gke.26",
               "the Kubernetes version");
  flags.String(&flagNodeType, "node-type", "", "n1-standard-2", "the worker node type");
  flags.Int64(&flagNodeCount, "node-count", "", 1, "the worker node count");
  flags.Int64(&flagDiskSize, "disk-size", "", 60, "the worker node disk size in gigabytes (GB)");
  flags.String(&flagCloudProvider, "cloud-provider", "", "",
               "cloud provider settings for the cluster");
}

}  // namespace kelv::cmd
