// The cluster service's host clusters: creation from the body a client sends, with the
// Kubernetes cluster that becomes ready after a while, and deletion with action=delete
// together with the Kubernetes cluster objects the host cluster owns.
#include "emulator/models.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelv::emulator {
namespace {

using json::JSONObject;
using json::JSONValue;

Response problemResponse(const Problem& problem) {
  return MessageResponse(problem.status, problem.message);
}

const ModelKind& modelOf(const Store& store, const char* modelIndex) {
  return *store.ModelByIndex("cluster", modelIndex);
}

// `base`, or base-2, base-3, ... when another object of the model has that name.
std::string freeName(const Store& store, const ModelKind& model, const std::string& base) {
  std::string name = base;
  for (int n = 2; !store.FindBy(model, "name", name).empty(); ++n) {
    name = base + "-" + std::to_string(n);
  }
  return name;
}

// Host clusters being made: each becomes Ready at its due time by the store's clock, when
// its Kubernetes cluster gets the configuration that was asked for and its first figures.
struct Provisioning {
  struct Pending {
    std::string hostId, kubernetesId;
    JSONObject config;
    double due;
  };
  double delayMillis;
  std::vector<Pending> pending;

  static void complete(Store& store, const Pending& cluster) {
    const JSONObject* host = store.Find(cluster.hostId);
    const JSONObject* kubernetes = store.Find(cluster.kubernetesId);
    if (host == nullptr || kubernetes == nullptr) return;  // deleted meanwhile
    const std::string base = kubernetes->value("name", "");
    const std::string createdBy = host->value("createdBy", "");
    Store::Draft config;
    config.members = cluster.config;
    config.members["name"] = freeName(store, modelOf(store, kClusterConfig), base + "-config");
    config.createdBy = createdBy;
    Store::Draft stats;
    stats.members = {{"name", freeName(store, modelOf(store, kClusterStats), base + "-stats")},
                     {"availabilityPercentage", 100},
                     {"memoryUsagePercent", 0},
                     {"cpuUsagePercent", 0}};
    stats.createdBy = createdBy;
    // Both were checked when the cluster was asked for; their names are free.
    const JSONObject* madeConfig = store.Insert(modelOf(store, kClusterConfig), config).object;
    const JSONObject* madeStats = store.Insert(modelOf(store, kClusterStats), stats).object;
    JSONObject links = {{"state", "Ready"}};
    if (madeConfig != nullptr) links["clusterConfig"] = IdentityOf(*madeConfig);
    if (madeStats != nullptr) links["clusterStats"] = IdentityOf(*madeStats);
    store.Update(cluster.kubernetesId, links);
    store.Update(cluster.hostId, {{"state", "Ready"}});
  }

  void settle(Store& store) {
    const double now = store.Now();
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->due > now) {
        ++it;
        continue;
      }
      complete(store, *it);
      it = pending.erase(it);
    }
  }
};

// A provider-managed cluster is made through a cloud provider of the config service, which
// the body names by its identity map, and which must not be Disabled.
std::optional<Problem> checkHostCluster(const Store& store, const JSONObject& body) {
  const JSONValue* name = MemberAt(body, {"name"});
  if (name == nullptr || !name->is_string() || name->get<std::string>().empty()) {
    return Problem{400, "a name is required"};
  }
  const ModelKind& hosts = modelOf(store, kHostCluster);
  if (!store.FindBy(hosts, "name", name->get<std::string>()).empty()) {
    return Problem{409,
                   std::string(kHostCluster) + " " + name->get<std::string>() + " already exists"};
  }
  const JSONValue* mode = MemberAt(body, {"mode"});
  if (mode == nullptr || *mode != "providerManaged") return std::nullopt;
  const JSONValue* ref = MemberAt(body, {"kubernetesCluster", "clusterConfig", "cloudProviderRef"});
  const JSONObject* provider = ref != nullptr ? store.Resolve(*ref) : nullptr;
  if (provider == nullptr || provider->value("modelIndex", "") != kCloudProvider) {
    return Problem{400, "kubernetesCluster.clusterConfig.cloudProviderRef names no cloud provider"};
  }
  if (provider->value("state", JSONValue()) == "Disabled") {
    return Problem{409, "cloud provider " + provider->value("name", "") +
                            " is Disabled: no cluster can be made with it"};
  }
  return std::nullopt;
}

// The members of a requested object ({"modelIndex": ..., ...}) without its model name.
JSONObject requested(const JSONValue* value) {
  JSONObject members = value != nullptr && value->is_object() ? *value : JSONObject::object();
  members.erase("modelIndex");
  return members;
}

// A body's "kubernetesCluster" that is an object (or absent) asks for a new Kubernetes
// cluster, which is made Provisioning with no figures and no configuration yet; the
// configuration it asks for is kept until the cluster is ready. A list of references is
// kept as sent.
struct Requested {
  JSONObject kubernetes, config;
  bool make = false;
};

std::optional<Problem> readRequest(const Store& store, const JSONObject& body, Requested* out) {
  const JSONValue* member = MemberAt(body, {"kubernetesCluster"});
  if (member != nullptr && !member->is_object()) return std::nullopt;
  out->make = true;
  out->kubernetes = requested(member);
  out->config = requested(MemberAt(out->kubernetes, {"clusterConfig"}));
  out->kubernetes.erase("clusterConfig");
  out->kubernetes["name"] =
      freeName(store, modelOf(store, kKubernetesCluster), body["name"].get<std::string>() + "-k8s");
  out->kubernetes["state"] = "Provisioning";
  out->kubernetes["clusterStats"] = JSONValue::array();
  out->kubernetes["clusterConfig"] = JSONValue::array();
  JSONObject config = out->config;
  config["name"] = "config";
  for (auto [model, members] :
       {std::pair{kKubernetesCluster, &out->kubernetes}, std::pair{kClusterConfig, &config}}) {
    if (auto problem = store.CheckMembers(modelOf(store, model), *members)) {
      problem->message = std::string(model == kClusterConfig ? "kubernetesCluster.clusterConfig."
                                                             : "kubernetesCluster.") +
                         problem->message;
      return problem;
    }
  }
  return std::nullopt;
}

// The host cluster is stored with the members of the body as they were sent, its
// Kubernetes cluster as a list of one reference; a body that gives no state gets
// "Provisioning", as a cluster still being made has.
Response createHostCluster(Call& call, Provisioning& provisioning) {
  Store::Draft draft;
  if (auto problem = ParseObjectBody(call.request, &draft.members)) {
    return problemResponse(*problem);
  }
  if (auto problem = checkHostCluster(call.store, draft.members)) return problemResponse(*problem);
  Requested request;
  if (auto problem = readRequest(call.store, draft.members, &request)) {
    return problemResponse(*problem);
  }
  if (!draft.members.contains("state")) draft.members["state"] = "Provisioning";
  draft.createdBy = call.user.value("email", "");
  if (auto problem = call.store.CheckMembers(modelOf(call.store, kHostCluster), [&] {
        JSONObject members = draft.members;
        if (request.make) members.erase("kubernetesCluster");
        return members;
      }())) {
    return problemResponse(*problem);
  }
  std::string kubernetesId;
  if (request.make) {
    Store::Draft kubernetes;
    kubernetes.members = request.kubernetes;
    kubernetes.createdBy = draft.createdBy;
    Store::Written made =
        call.store.Insert(modelOf(call.store, kKubernetesCluster), std::move(kubernetes));
    if (made.problem) return problemResponse(*made.problem);
    kubernetesId = made.object->value("id", "");
    draft.members["kubernetesCluster"] = JSONValue::array({IdentityOf(*made.object)});
  }
  Store::Written written = call.store.Insert(modelOf(call.store, kHostCluster), std::move(draft));
  if (written.problem) {
    if (!kubernetesId.empty()) call.store.Remove(kubernetesId);
    return problemResponse(*written.problem);
  }
  if (!kubernetesId.empty()) {
    Provisioning::Pending pending{
        written.object->value("id", ""), kubernetesId, request.config,
        written.object->value("createdOn", 0.0) + provisioning.delayMillis};
    if (written.object->value("state", JSONValue()) != "Provisioning" ||
        provisioning.delayMillis <= 0) {
      Provisioning::complete(call.store, pending);
    } else {
      provisioning.pending.push_back(std::move(pending));
    }
  }
  return JSONResponse(201, *written.object);
}

// The ids of the objects that the reference (one identity map or a list of them) names.
void addReferenced(const Store& store, const JSONValue* reference, const char* modelIndex,
                   std::vector<std::string>* ids) {
  if (reference == nullptr) return;
  for (const JSONValue& element :
       reference->is_array() ? *reference : JSONValue::array({*reference})) {
    const JSONObject* target = store.Resolve(element);
    if (target != nullptr && target->value("modelIndex", "") == modelIndex) {
      ids->push_back(target->value("id", ""));
    }
  }
}

// What goes with a host cluster: its Kubernetes clusters with their usage figures and
// configurations, and the environments service's record of it.
std::vector<std::string> ownedObjects(const Store& store, const JSONObject& hostCluster) {
  std::vector<std::string> clusters, owned;
  addReferenced(store, MemberAt(hostCluster, {"kubernetesCluster"}), kKubernetesCluster, &clusters);
  for (const std::string& id : clusters) {
    const JSONObject& cluster = *store.Find(id);
    addReferenced(store, MemberAt(cluster, {"clusterStats"}), kClusterStats, &owned);
    addReferenced(store, MemberAt(cluster, {"clusterConfig"}), kClusterConfig, &owned);
    owned.push_back(id);
  }
  const ModelKind& records = *store.ModelByIndex("environments", kEnvironmentCluster);
  for (const JSONObject* record : store.List(records)) {
    const JSONObject* host = store.Resolve(record->value("clusterRef", JSONValue()));
    if (host == &hostCluster) owned.push_back(record->value("id", ""));
  }
  return owned;
}

// A host cluster goes only with action=delete, and takes what it owns with it; while an
// environment is placed on it, nothing goes (409).
Response deleteCluster(Call& call) {
  Response failure;
  const JSONObject* object = LocateObject(call, &failure);
  if (object == nullptr) return failure;
  if (object->value("modelIndex", "") != kHostCluster) return DeleteObject(call);
  if (call.Param("action") != "delete") {
    return MessageResponse(400, "a host cluster is deleted with the parameter action=delete");
  }
  const std::string text = "deleted HostCluster " + object->value("name", call.Var("id"));
  std::vector<std::string> doomed = {call.Var("id")};
  for (std::string& id : ownedObjects(call.store, *object)) doomed.push_back(std::move(id));
  if (auto problem = call.store.Remove(doomed)) return problemResponse(*problem);
  return MessageResponse(200, text);
}

}  // namespace

void AddClusterRoutes(Router& router, double readyDelayMillis) {
  auto provisioning = std::make_shared<Provisioning>(Provisioning{readyDelayMillis, {}});
  router.AddPrelude([provisioning](Call& call) { provisioning->settle(call.store); });
  router.Add(
      "POST", "/cluster/api/:collection",
      [provisioning](Call& call) {
        const ModelKind* model = call.store.Model("cluster", call.Var("collection"));
        if (model == nullptr || model->modelIndex != kHostCluster) return PostCollection(call);
        return createHostCluster(call, *provisioning);
      },
      Body::JSON);
  router.Add("DELETE", "/cluster/api/:model/:id", deleteCluster);
}

}  // namespace kelv::emulator
