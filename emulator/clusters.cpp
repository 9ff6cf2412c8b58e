// The cluster service's host clusters: creation from the body a client sends, and deletion
// with action=delete together with the Kubernetes cluster objects the host cluster owns.
#include "emulator/models.h"

#include <string>
#include <vector>

namespace kelv::emulator {
namespace {

using json::JSONObject;
using json::JSONValue;

// A provider-managed cluster is made through a cloud provider of the config service, which
// the body names by its identity map.
std::optional<Problem> checkHostCluster(const Store& store, const JSONValue& body) {
  if (!body.is_object()) return Problem{400, "the body must be a JSON object"};
  const JSONValue* name = MemberAt(body, {"name"});
  if (name == nullptr || !name->is_string() || name->get<std::string>().empty()) {
    return Problem{400, "a name is required"};
  }
  const JSONValue* mode = MemberAt(body, {"mode"});
  if (mode == nullptr || *mode != "providerManaged") return std::nullopt;
  const JSONValue* ref = MemberAt(body, {"kubernetesCluster", "clusterConfig", "cloudProviderRef"});
  const JSONObject* provider = ref != nullptr ? store.Resolve(*ref) : nullptr;
  if (provider == nullptr || provider->value("modelIndex", "") != kCloudProvider) {
    return Problem{400, "kubernetesCluster.clusterConfig.cloudProviderRef names no cloud provider"};
  }
  return std::nullopt;
}

// The host cluster is stored with the members of the body as they were sent; a body that
// gives no state gets "Provisioning", as a cluster still being made has.
Response createHostCluster(Call& call, const ModelKind& model) {
  json::ParseResult body = json::Parse(call.request.body);
  if (body.err) return MessageResponse(400, "malformed JSON body: " + body.err->Text());
  if (auto problem = checkHostCluster(call.store, body.value)) {
    return MessageResponse(problem->status, problem->message);
  }
  Store::Draft draft;
  draft.members = std::move(body.value);
  if (!draft.members.contains("state")) draft.members["state"] = "Provisioning";
  draft.createdBy = call.user.value("email", "");
  Store::Written written = call.store.Insert(model, std::move(draft));
  if (written.problem) return MessageResponse(written.problem->status, written.problem->message);
  return JSONResponse(201, *written.object);
}

Response postCluster(Call& call) {
  const ModelKind* model = call.store.Model("cluster", call.Var("collection"));
  if (model == nullptr || model->modelIndex != kHostCluster) return PostCollection(call);
  return createHostCluster(call, *model);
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

// A host cluster's Kubernetes clusters, with their usage figures and configurations.
std::vector<std::string> ownedObjects(const Store& store, const JSONObject& hostCluster) {
  std::vector<std::string> clusters, owned;
  addReferenced(store, MemberAt(hostCluster, {"kubernetesCluster"}), kKubernetesCluster, &clusters);
  for (const std::string& id : clusters) {
    const JSONObject& cluster = *store.Find(id);
    addReferenced(store, MemberAt(cluster, {"clusterStats"}), kClusterStats, &owned);
    addReferenced(store, MemberAt(cluster, {"clusterConfig"}), kClusterConfig, &owned);
    owned.push_back(id);
  }
  return owned;
}

// A host cluster goes only with action=delete, and takes its Kubernetes clusters with it.
Response deleteCluster(Call& call) {
  Response failure;
  const JSONObject* object = LocateObject(call, &failure);
  if (object == nullptr) return failure;
  if (object->value("modelIndex", "") != kHostCluster) return DeleteObject(call);
  if (call.Param("action") != "delete") {
    return MessageResponse(400, "a host cluster is deleted with the parameter action=delete");
  }
  const std::string text = "deleted HostCluster " + object->value("name", call.Var("id"));
  for (const std::string& id : ownedObjects(call.store, *object)) call.store.Remove(id);
  call.store.Remove(call.Var("id"));
  return MessageResponse(200, text);
}

}  // namespace

void AddClusterRoutes(Router& router) {
  router.Add("POST", "/cluster/api/:collection", postCluster);
  router.Add("DELETE", "/cluster/api/:model/:id", deleteCluster);
}

}  // namespace kelv::emulator
