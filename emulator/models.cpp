// The platform's models as the emulator stores them.
#include "emulator/models.h"

#include <utility>

namespace kelv::emulator {

namespace {

ModelSpec spec(std::string service, std::string modelIndex, std::vector<std::string> paths) {
  ModelSpec model;
  model.service = std::move(service);
  model.modelIndex = std::move(modelIndex);
  model.paths = std::move(paths);
  return model;
}

}  // namespace

bool KnownService(std::string_view name) {
  for (const char* service : {"catalog", "environments", "cluster", "users", "security", "config"}) {
    if (name == service) return true;
  }
  return false;
}

std::vector<ModelSpec> PlatformModels() {
  std::vector<ModelSpec> models;
  ModelSpec user = spec("users", kUser, {"user", "users"});
  user.uniqueMember = "email";
  user.ownerOnlyMembers = {"apiKey"};
  models.push_back(user);

  ModelSpec catalog = spec("catalog", kCatalog, {"catalog", "catalogs"});
  catalog.creatable = catalog.editable = true;
  models.push_back(catalog);

  ModelSpec definition = spec("catalog", kDefinition, {"application", "applications"});
  definition.parentModel = kCatalog;
  definition.parentMember = "catalog";
  definition.parentListMember = "applications";
  definition.editable = true;
  models.push_back(definition);

  ModelSpec environment = spec("environments", kEnvironment, {"environment", "environments"});
  environment.editable = true;
  models.push_back(environment);

  ModelSpec running = spec("environments", kRunningApp, {"application", "applications"});
  running.parentModel = kEnvironment;
  running.parentMember = "parent";
  running.parentListMember = "applications";
  running.uniqueMember = "run";
  running.editable = true;
  models.push_back(running);

  ModelSpec hostCluster = spec("cluster", kHostCluster, {"hostCluster", "hostClusters"});
  hostCluster.editable = true;
  models.push_back(hostCluster);

  ModelSpec provider = spec("config", kCloudProvider, {"cloudProvider", "cloudProviders"});
  provider.editable = true;
  models.push_back(provider);
  return models;
}

}  // namespace kelv::emulator
