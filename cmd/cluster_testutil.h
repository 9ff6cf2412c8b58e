// Shared pieces of the cluster and provider command tests: platform objects and runs.
#pragma once

#include "cmd/catalog_testutil.h"
#include "cmd/objects_testutil.h"
#include "tests/fake/platform.h"
#include "tests/harness/run.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv::cmd::clustertest {

using catalogtest::AllowUnusedAfter;
using objecttest::List;
using objecttest::Ref;

inline const char* const kParallelVariable = "KELVORA_MAX_PARALLEL_REQUESTS";

// `kelv args... --url <platform> --token T` with KELVORA_MAX_PARALLEL_REQUESTS set to
// `parallel`, or unset for nullopt, so that the developer's environment cannot choose.
inline testing::RunResult Kelv(const fake::Platform& platform, std::vector<std::string> args,
                               std::optional<std::string> parallel = std::nullopt) {
  testing::RunOptions options;
  options.env[kParallelVariable] = std::move(parallel);
  return catalogtest::Kelv(platform, std::move(args), options);
}

// A host cluster whose member kubernetesCluster is `reference` (left out when null), as a
// JSON text.
inline std::string HostClusterReferring(const std::string& name, const std::string& state,
                                        const nlohmann::json& reference) {
  nlohmann::json cluster = objecttest::Object("H-" + name, "HostCluster", "cluster", name);
  cluster["state"] = state;
  if (!reference.is_null()) cluster["kubernetesCluster"] = reference;
  return cluster.dump();
}
// A host cluster that refers to the Kubernetes cluster `uuid`.
inline std::string HostCluster(const std::string& name, const std::string& state,
                               const std::string& uuid) {
  return HostClusterReferring(name, state,
                              nlohmann::json::array({Ref(uuid, "KubernetesCluster", "cluster")}));
}

// The path of a relation of the Kubernetes cluster `uuid`.
inline std::string RelationPath(const std::string& uuid, const std::string& relation) {
  return "/cluster/api/KubernetesCluster/" + uuid + "/" + relation;
}

// The answers of the two relations: one object each.
inline std::string Stats(double availability, double memory, double cpu) {
  return nlohmann::json::array({{{"availabilityPercentage", availability},
                                 {"memoryUsagePercent", memory},
                                 {"cpuUsagePercent", cpu}}})
      .dump();
}
inline std::string Config(const std::string& version) {
  return nlohmann::json::array({{{"version", version}}}).dump();
}

inline const char* const kHostClusters = "/cluster/api/hostclusters";
inline const char* const kClusterPolicies = "/cluster/api/clusterpolicies";

// A cloud provider of the config service, as a JSON text.
inline std::string Provider(const std::string& uuid, const std::string& name,
                            const std::string& type) {
  nlohmann::json provider = objecttest::Object(uuid, "CloudProvider", "config", name);
  provider["type"] = type;
  return provider.dump();
}

}  // namespace kelv::cmd::clustertest
