// kelv clusters create gke: the body and the options of a provider-managed cluster on Google
// Kubernetes Engine. The command itself is a row of the providers table (clustersCreate.cpp).
#include "cmd/clustersCreate.h"

#include "cmd/flags.h"

#include <utility>

namespace kelv::cmd {

// The name, the provider and the option values, the two counts as JSON numbers.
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

void addGKEFlags(cli::FlagSet& flags) {
  flags.String(&flagRegion, "region", "", "us-central1-a", "the region for the cluster");
  flags.String(&flagKubernetesVersion, "kubernetes-version", "", "1.15.9-gke.26",
               "the Kubernetes version");
  flags.String(&flagNodeType, "node-type", "", "n1-standard-2", "the worker node type");
  flags.Int64(&flagNodeCount, "node-count", "", 1, "the worker node count");
  flags.Int64(&flagDiskSize, "disk-size", "", 60, "the worker node disk size in gigabytes (GB)");
}

}  // namespace kelv::cmd
