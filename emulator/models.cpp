// The platform's models as the emulator stores them.
#include "emulator/models.h"

#include <tuple>
#include <utility>

namespace kelv::emulator {

namespace {

// Sets what the kinds have in common; flags, rules and parent links keep ModelKind's defaults
// until PlatformModels changes them.
ModelKind kind(std::string service, std::string modelIndex, std::vector<std::string> paths) {
  ModelKind model;
  model.service = std::move(service);
  model.modelIndex = std::move(modelIndex);
  model.paths = std::move(paths);
  return model;
}

}  // namespace

// Walks down one object member per name and returns a pointer into `value`, with no copy, so the
// result lasts no longer than the value itself. For {"a":{"b":1}} the path a, b gives the 1; a, c
// gives null, and so does a, b, c, since 1 is no object. An empty path gives `value`.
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

// Compares the exact name, case included. The list is kept by hand beside PlatformModels and is
// wider: "security" is known although no kind below belongs to it.
bool KnownService(std::string_view name) {
  for (const char* service :
       {"catalog", "environments", "cluster", "users", "security", "config"}) {
    if (name == service) return true;
  }
  return false;
}

// Builds a fresh list on each call. Path names are not unique across it: "application" stands for
// a definition under "catalog" and a running application under "environments", so a lookup needs
// the service as well.
std::vector<ModelKind> PlatformModels() {
  std::vector<ModelKind> models;
  using T = MemberType;
  ModelKind user = kind("users", kUser, {"user", "users"});
  user.uniqueMember = "email";
  user.rules = {{"apiKey", T::Text}};
  user.ownerOnlyMembers = {"apiKey"};
  models.push_back(user);

  ModelKind catalog = kind("catalog", kCatalog, {"catalog", "catalogs"});
  // The one kind in this list marked creatable.
  catalog.creatable = catalog.editable = true;
  catalog.rules = {{"applications", T::References}};
  models.push_back(catalog);

  ModelKind definition = kind("catalog", kDefinition, {"application", "applications"});
  // The link is named from both ends: "catalog" is the definition's reference to its parent, and
  // "applications" is the parent's list, declared as References in the catalog's rules above. A
  // renamed member has to change in both kinds.
  definition.parentModel = kCatalog;
  definition.parentMember = "catalog";
  definition.parentListMember = "applications";
  definition.editable = true;
  definition.rules = {{"catalog", T::Reference}, {"yaml", T::Text}};
  models.push_back(definition);

  ModelKind environment = kind("environments", kEnvironment, {"environment", "environments"});
  environment.editable = true;
  // The kubeconfig code reads "cluster" and "isReady" by these names and takes an environment as
  // ready only when the member is the boolean true.
  environment.rules = {{"cluster", T::Reference},       {"hostCluster", T::Reference},
                       {"isReady", T::Boolean},         {"state", T::Text},
                       {"resourceType", T::Text},       {"namespaceName", T::Text},
                       {"applications", T::References}, {"alarms", T::Object}};
  models.push_back(environment);

  ModelKind running = kind("environments", kRunningApp, {"application", "applications"});
  // The same two-ended link as for definitions, here with the environment's "applications" list.
  running.parentModel = kEnvironment;
  running.parentMember = "parent";
  running.parentListMember = "applications";
  running.uniqueMember = "run";
  running.editable = true;
  running.rules = {{"parent", T::Reference}, {"yaml", T::Text}, {"state", T::Text}};
  // A running application keeps its own copy of the definition's YAML: it runs on when the
  // definition or its catalog is deleted, and no longer names them.
  running.copiedFrom = {"application", "catalog"};
  models.push_back(running);

  // Unlike most of its neighbours, this kind and the next are not marked editable.
  ModelKind record = kind("environments", kEnvironmentCluster, {"cluster", "clusters"});
  record.rules = {{"clusterRef", T::Reference}};
  models.push_back(record);
  ModelKind type = kind("environments", kEnvironmentType,
                        {"environmentResourceType", "environmentResourceTypes"});
  type.rules = {{"resourceLimits", T::Object}};
  models.push_back(type);

  ModelKind hostCluster = kind("cluster", kHostCluster, {"hostCluster", "hostClusters"});
  hostCluster.editable = true;
  hostCluster.rules = {{"state", T::Text}, {"kubernetesCluster", T::References}};
  models.push_back(hostCluster);
  const std::vector<MemberRule> percentages = {{"availabilityPercentage", T::Number},
                                               {"memoryUsagePercent", T::Number},
                                               {"cpuUsagePercent", T::Number}};
  // These four differ just in names and rules, so a table builds them. The braced list needs one
  // type for all its tuples, which is why the rule vectors are spelled out, even the empty one for
  // the policy.
  for (auto [modelIndex, single, plural, rules] :
       {std::tuple{
            kKubernetesCluster, "kubernetesCluster", "kubernetesClusters",
            std::vector<MemberRule>{
                {"clusterStats", T::Relation}, {"clusterConfig", T::Relation}, {"state", T::Text}}},
        std::tuple{kClusterStats, "clusterStat", "clusterStats", percentages},
        std::tuple{kClusterConfig, "k8sClusterConfig", "k8sClusterConfigs",
                   std::vector<MemberRule>{{"version", T::Text}, {"nodeCount", T::Number}}},
        std::tuple{kClusterPolicy, "clusterPolicy", "clusterPolicies",
                   std::vector<MemberRule>{}}}) {
    ModelKind model = kind("cluster", modelIndex, {single, plural});
    model.editable = true;
    model.rules = rules;
    models.push_back(model);
  }

  ModelKind provider = kind("config", kCloudProvider, {"cloudProvider", "cloudProviders"});
  provider.editable = true;
  provider.rules = {{"type", T::Text}, {"state", T::Text}};
  models.push_back(provider);
  return models;
}

}  // namespace kelv::emulator
