// The platform's models as the emulator stores them.
#include "emulator/models.h"

#include <tuple>
#include <utility>

namespace kelv::emulator {

namespace {

// Builds the table of object kinds that the emulator serves, and offers two small lookups, one
// into JSON values and one over service names. PlatformModels makes each ModelKind through the
// helper here, sets the members that differ from the defaults and appends it. Service and model
// name identify a kind only together, because "Application" stands under both catalog and
// environments, with the same path names.
ModelKind kind(std::string service, std::string modelIndex, std::vector<std::string> paths) {
  ModelKind model;
  model.service = std::move(service);
  model.modelIndex = std::move(modelIndex);
  model.paths = std::move(paths);
  return model;
}

}  // namespace

// Takes one step per name and returns a pointer into the value itself, so the result lives no
// longer than that value. An empty path gives back the value, and a member holding JSON null gives
// a non-null pointer.
const json::JSONValue* MemberAt(const json::JSONValue& value,
                                std::initializer_list<const char*> path) {
  const json::JSONValue* at = &value;
  for (const char* name : path) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(name);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

// The match is exact, so "Catalog" is refused. "security" is known although PlatformModels has no
// model for it.
bool KnownService(std::string_view name) {
  for (const char* service :
       {"catalog", "environments", "cluster", "users", "security", "config"}) {
    if (name == service) return true;
  }
  return false;
}

std::vector<ModelKind> PlatformModels() {
  std::vector<ModelKind> models;
  ModelKind user = kind("users", kUser, {"user", "users"});
  user.uniqueMember = "email";
  user.ownerOnlyMembers = {"apiKey"};
  // push_back stores a copy, so a kind's members must be set before it.
  models.push_back(user);

  ModelKind catalog = kind("catalog", kCatalog, {"catalog", "catalogs"});
  catalog.creatable = catalog.editable = true;
  models.push_back(catalog);

  ModelKind definition = kind("catalog", kDefinition, {"application", "applications"});
  definition.parentModel = kCatalog;
  definition.parentMember = "catalog";
  definition.parentListMember = "applications";
  definition.editable = true;
  models.push_back(definition);

  ModelKind environment = kind("environments", kEnvironment, {"environment", "environments"});
  environment.editable = true;
  models.push_back(environment);

  ModelKind running = kind("environments", kRunningApp, {"application", "applications"});
  running.parentModel = kEnvironment;
  running.parentMember = "parent";
  running.parentListMember = "applications";
  running.uniqueMember = "run";
  running.editable = true;
  models.push_back(running);

  models.push_back(kind("environments", kEnvironmentCluster, {"cluster", "clusters"}));
  models.push_back(kind("environments", kEnvironmentType,
                        {"environmentResourceType", "environmentResourceTypes"}));

  ModelKind hostCluster = kind("cluster", kHostCluster, {"hostCluster", "hostClusters"});
  hostCluster.editable = true;
  models.push_back(hostCluster);
  // The names decay to const char* in each tuple, which gives the elements the single type that
  // the braced list needs.
  for (auto [modelIndex, single, plural] :
       {std::tuple{kKubernetesCluster, "kubernetesCluster", "kubernetesClusters"},
        std::tuple{kClusterStats, "clusterStat", "clusterStats"},
        std::tuple{kClusterConfig, "k8sClusterConfig", "k8sClusterConfigs"},
        std::tuple{kClusterPolicy, "clusterPolicy", "clusterPolicies"}}) {
    ModelKind model = kind("cluster", modelIndex, {single, plural});
    model.editable = true;
    models.push_back(model);
  }

  ModelKind provider = kind("config", kCloudProvider, {"cloudProvider", "cloudProviders"});
  provider.editable = true;
  models.push_back(provider);
  return models;
}

}  // namespace kelv::emulator
