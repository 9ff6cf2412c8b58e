// Loading seed documents into the store, and the built-in demo seed.
#include "emulator/seed.h"

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

namespace kelv::emulator {
namespace {

using json::JSONObject;
using json::JSONValue;

// The order of the objects matters: a $ref finds only what was inserted before it, so stats and
// configuration precede their KubernetesCluster, which precedes its HostCluster. The raw literal
// leaves each \n in the "yaml" texts as a JSON escape, which becomes a line break only when
// DemoSeed parses the document. The demo user must stay first in "users", because DemoSeed sets
// the key of element 0.
const char kDemoSeed[] = R"seed({
  "users": [
    {"email": "demo@kelvora.local", "name": "Demo User", "apiKey": "demo-key-0123456789abcdef"}
  ],
  "objects": [
    {"service": "cluster", "modelIndex": "ClusterStats", "name": "demo-cluster-stats",
     "availabilityPercentage": 99.95, "memoryUsagePercent": 41.2, "cpuUsagePercent": 23.5},
    {"service": "cluster", "modelIndex": "K8sClusterConfig", "name": "demo-cluster-config",
     "version": "1.29.4", "nodeCount": 3},
    {"service": "cluster", "modelIndex": "KubernetesCluster", "name": "demo-cluster-k8s",
     "clusterStats": {"$ref": "cluster/ClusterStats/demo-cluster-stats"},
     "clusterConfig": {"$ref": "cluster/K8sClusterConfig/demo-cluster-config"}},
    {"service": "cluster", "modelIndex": "HostCluster", "name": "demo-cluster",
     "provider": "gke", "region": "europe-west1", "state": "Ready",
     "kubernetesCluster": [{"$ref": "cluster/KubernetesCluster/demo-cluster-k8s"}]},
    {"service": "cluster", "modelIndex": "ClusterStats", "name": "edge-eu-stats",
     "availabilityPercentage": 100, "memoryUsagePercent": 63.8, "cpuUsagePercent": 48.1},
    {"service": "cluster", "modelIndex": "K8sClusterConfig", "name": "edge-eu-config",
     "version": "1.28.9", "nodeCount": 5},
    {"service": "cluster", "modelIndex": "KubernetesCluster", "name": "edge-eu-k8s",
     "clusterStats": {"$ref": "cluster/ClusterStats/edge-eu-stats"},
     "clusterConfig": {"$ref": "cluster/K8sClusterConfig/edge-eu-config"}},
    {"service": "cluster", "modelIndex": "HostCluster", "name": "edge-eu", "state": "Ready",
     "kubernetesCluster": [{"$ref": "cluster/KubernetesCluster/edge-eu-k8s"}]},
    {"service": "cluster", "modelIndex": "ClusterStats", "name": "batch-us-stats",
     "availabilityPercentage": 87.5, "memoryUsagePercent": 91.4, "cpuUsagePercent": 97.2},
    {"service": "cluster", "modelIndex": "K8sClusterConfig", "name": "batch-us-config",
     "version": "1.27.13", "nodeCount": 12},
    {"service": "cluster", "modelIndex": "KubernetesCluster", "name": "batch-us-k8s",
     "clusterStats": {"$ref": "cluster/ClusterStats/batch-us-stats"},
     "clusterConfig": {"$ref": "cluster/K8sClusterConfig/batch-us-config"}},
    {"service": "cluster", "modelIndex": "HostCluster", "name": "batch-us", "state": "Degraded",
     "kubernetesCluster": [{"$ref": "cluster/KubernetesCluster/batch-us-k8s"}]},
    {"service": "cluster", "modelIndex": "K8sClusterConfig", "name": "lab-config",
     "version": "1.30.1", "nodeCount": 1},
    {"service": "cluster", "modelIndex": "KubernetesCluster", "name": "lab-k8s",
     "clusterStats": [], "clusterConfig": {"$ref": "cluster/K8sClusterConfig/lab-config"}},
    {"service": "cluster", "modelIndex": "HostCluster", "name": "lab", "state": "Ready",
     "kubernetesCluster": [{"$ref": "cluster/KubernetesCluster/lab-k8s"}]},
    {"service": "cluster", "modelIndex": "HostCluster", "name": "staging", "state": "Provisioning",
     "kubernetesCluster": []},
    {"service": "cluster", "modelIndex": "ClusterPolicy", "name": "default-policy",
     "modifiedOn": 1767225600000},
    {"service": "cluster", "modelIndex": "ClusterPolicy", "name": "gpu-quota",
     "createdBy": "ops@kelvora.local", "modifiedOn": 1769904000000},
    {"service": "config", "modelIndex": "CloudProvider", "name": "demo-gcp", "state": "Active",
     "type": "GoogleCloudPlatform", "description": "Google Cloud project of the demo"},
    {"service": "config", "modelIndex": "CloudProvider", "name": "demo-aws", "state": "Active",
     "type": "AmazonWebServices", "description": "AWS account of the demo"},
    {"service": "config", "modelIndex": "CloudProvider", "name": "demo-azure",
     "state": "Disabled", "type": "MicrosoftAzure", "description": "Azure subscription of the demo"},
    {"service": "environments", "modelIndex": "EnvironmentResourceType", "name": "small",
     "resourceLimits": {"limits.cpu": "2", "limits.memory": "4Gi", "requests.cpu": "1",
                        "requests.memory": "2Gi"}},
    {"service": "environments", "modelIndex": "EnvironmentResourceType", "name": "medium",
     "resourceLimits": {"limits.cpu": "4", "limits.memory": "8Gi", "requests.cpu": "2",
                        "requests.memory": "4Gi"}},
    {"service": "environments", "modelIndex": "EnvironmentResourceType", "name": "large",
     "resourceLimits": {"limits.cpu": "16", "limits.memory": "32Gi", "requests.cpu": "8",
                        "requests.memory": "16Gi"}},
    {"service": "environments", "modelIndex": "Cluster", "name": "demo-cluster",
     "clusterRef": {"$ref": "cluster/HostCluster/demo-cluster"}},
    {"service": "environments", "modelIndex": "Environment", "name": "dev",
     "cluster": {"$ref": "environments/Cluster/demo-cluster"},
     "hostCluster": {"$ref": "cluster/HostCluster/demo-cluster"}, "namespaceName": "dev",
     "resourceType": "medium", "isReady": true, "state": "Ready", "alarms": {"minor": 1}},
    {"service": "catalog", "modelIndex": "Catalog", "name": "demo"},
    {"service": "catalog", "modelIndex": "Application", "name": "nginx",
     "catalog": {"$ref": "catalog/Catalog/demo"},
     "yaml": "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: nginx\nspec:\n  replicas: 1\n  selector:\n    matchLabels:\n      app: nginx\n  template:\n    metadata:\n      labels:\n        app: nginx\n    spec:\n      containers:\n      - name: nginx\n        image: nginx:1.25\n        ports:\n        - containerPort: 80\n"},
    {"service": "catalog", "modelIndex": "Application", "name": "redis",
     "catalog": {"$ref": "catalog/Catalog/demo"},
     "yaml": "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: redis\nspec:\n  replicas: 1\n  selector:\n    matchLabels:\n      app: redis\n  template:\n    metadata:\n      labels:\n        app: redis\n    spec:\n      containers:\n      - name: redis\n        image: redis:7\n        ports:\n        - containerPort: 6379\n"},
    {"service": "catalog", "modelIndex": "Catalog", "name": "samples"},
    {"service": "catalog", "modelIndex": "Application", "name": "hello",
     "catalog": {"$ref": "catalog/Catalog/samples"},
     "yaml": "apiVersion: v1\nkind: Pod\nmetadata:\n  name: hello\nspec:\n  containers:\n  - name: hello\n    image: busybox:1.36\n    command: [\"echo\", \"hello from kelvora\"]\n"}
  ]
})seed";

// Carried through one LoadSeed call. defaultCreator is the createdBy of objects that name none;
// while users load, an empty text means that none has been inserted yet.
struct Context {
  Store& store;
  std::string defaultCreator;
};

Err fault(const std::string& where, const std::string& text) {
  return NewError("seed: " + where + ": " + text);
}

// Replaces every {"$ref": "service/Model/name"} in the value with that object's identity map.
Err resolveReferences(const Store& store, JSONValue* value, const std::string& where) {
  // Walks the value in depth and changes it in place. The first fault stops the walk and may leave
  // earlier references already replaced, which does no harm to the store because loadObjects
  // inserts the object only after the whole walk succeeds.
  if (value->is_array()) {
    for (JSONValue& element : *value) {
      if (Err err = resolveReferences(store, &element, where)) return err;
    }
    return nullptr;
  }
  if (!value->is_object()) return nullptr;
  auto ref = value->find("$ref");
  // Only an object whose sole member is "$ref" counts as a reference. With a second member beside
  // it, the object is ordinary data: its members are walked and "$ref" stays as it is.
  if (ref == value->end() || value->size() != 1) {
    for (auto& [name, member] : value->items()) {
      if (Err err = resolveReferences(store, &member, where)) return err;
    }
    return nullptr;
  }
  // A $ref that is not a text becomes the empty text, which has no slash, so it ends in the same
  // fault as an unknown object.
  const std::string text = ref->is_string() ? ref->get<std::string>() : std::string();
  const size_t first = text.find('/');
  // Finds the two slashes that part service, model and name. In "cluster/HostCluster/demo-cluster"
  // they are at 7 and 19, so the model is the 11 characters from 8 and the name starts at 20. The
  // name runs to the end of the text and may itself contain slashes. With fewer than two slashes,
  // second is npos and no model is looked up.
  const size_t second = first == std::string::npos ? first : text.find('/', first + 1);
  const ModelKind* model =
      second == std::string::npos
          ? nullptr
          : store.ModelByIndex(text.substr(0, first), text.substr(first + 1, second - first - 1));
  auto found = model != nullptr ? store.FindBy(*model, "name", text.substr(second + 1))
                                : std::vector<const JSONObject*>{};
  // Exactly one object must bear the name: none and several are both refused, with the same
  // message, rather than picking one of them.
  if (found.size() != 1) return fault(where, "no earlier object " + text + " for $ref");
  *value = IdentityOf(*found.front());
  return nullptr;
}

// The text member, or `fallback` when it is absent; a member of another type is a fault.
Err textOf(const JSONObject& members, const char* name, const std::string& fallback,
           const std::string& where, std::string* text) {
  // Only an absent member takes the fallback. A member that is present but null is not a text, so
  // it is a fault.
  auto it = members.find(name);
  if (it == members.end()) {
    *text = fallback;
    return nullptr;
  }
  if (!it->is_string()) return fault(where, std::string(name) + " must be a text");
  *text = it->get<std::string>();
  return nullptr;
}

bool isUUID(const std::string& text) {
  // Static, so the expression is compiled once. regex_match must cover the whole text, so extra
  // characters before or after the digits fail; letters of either case pass.
  static const std::regex form(
      "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
  return std::regex_match(text, form);
}

// The time member as a number of milliseconds, absent when the seed gives none.
Err timeOf(const JSONObject& members, const char* name, const std::string& where,
           std::optional<double>* time) {
  // An absent member leaves *time as the caller passed it, which for a fresh draft means the
  // draft's own default.
  auto it = members.find(name);
  if (it == members.end()) return nullptr;
  if (!it->is_number()) {
    return fault(where, std::string(name) + " must be a number of milliseconds since the epoch");
  }
  *time = it->get<double>();
  return nullptr;
}

// Both loaders add their elements through here, so users and objects share the same checks of
// createdBy, id and times. Everything is checked before the store is called, so a faulty element
// adds nothing.
Err insert(Context& context, const ModelKind& model, JSONObject members, const std::string& where) {
  Store::Draft draft;
  if (Err err = textOf(members, "createdBy", context.defaultCreator, where, &draft.createdBy)) {
    return err;
  }
  if (Err err = textOf(members, "id", "", where, &draft.id)) return err;
  // textOf gives the empty text for an absent id, so contains is what tells "no id given" from an
  // explicit "", which is refused as not a uuid.
  if (members.contains("id") && !isUUID(draft.id)) {
    return fault(where, "id " + draft.id + " is not a uuid");
  }
  if (Err err = timeOf(members, "createdOn", where, &draft.createdOn)) return err;
  if (Err err = timeOf(members, "modifiedOn", where, &draft.modifiedOn)) return err;
  // Moved only after the reads above, which need the members. They are passed on whole, with
  // createdBy, id and the times still among them.
  draft.members = std::move(members);
  Store::Written written = context.store.Insert(model, std::move(draft));
  // The store's refusal becomes a seed fault that names the element, such as "seed: objects[3]: "
  // followed by the store's message.
  return written.problem ? fault(where, written.problem->message) : nullptr;
}

// Runs before loadObjects, which relies on the creator chosen here. The model is dereferenced
// directly, so the store must have been set up with users/User.
Err loadUsers(Context& context, const JSONValue& users) {
  const ModelKind& model = *context.store.ModelByIndex("users", "User");
  for (size_t i = 0; i < users.size(); ++i) {
    const std::string where = "users[" + std::to_string(i) + "]";
    const JSONValue& user = users[i];
    for (const char* name : {"email", "name", "apiKey"}) {
      // The order of these tests matters: a member is read only once the element is known to be an
      // object that has it.
      if (!user.is_object() || !user.contains(name) || !user[name].is_string() ||
          user[name].get<std::string>().empty()) {
        return fault(where, "email, name and apiKey must be non-empty texts");
      }
    }
    // The key is the user's credential: two users with one key could use neither.
    if (!context.store.FindBy(model, "apiKey", user["apiKey"].get<std::string>()).empty()) {
      return fault(where, "another user has the same apiKey");
    }
    JSONObject members = user;
    // A user counts as its own creator; this overwrites a createdBy given in the seed.
    members["createdBy"] = user["email"];
    if (Err err = insert(context, model, std::move(members), where)) return err;
    // Only the first user sets the default, since the text is no longer empty for later ones. It
    // happens after the insert, so a refused user never becomes the creator.
    if (context.defaultCreator.empty()) context.defaultCreator = user["email"];
  }
  return nullptr;
}

// Inserts each object before it looks at the next, which is what lets a $ref reach earlier objects
// but not later ones or the object itself. There is no rollback: after a fault in objects[5], the
// users and objects 0 to 4 remain in the store.
Err loadObjects(Context& context, const JSONValue& objects) {
  for (size_t i = 0; i < objects.size(); ++i) {
    const std::string where = "objects[" + std::to_string(i) + "]";
    JSONObject members = objects[i];
    if (!members.is_object()) return fault(where, "not a JSON object");
    // An absent service or modelIndex reads as the empty text and is left to the model lookup to
    // refuse.
    std::string service, modelIndex;
    if (Err err = textOf(members, "service", "", where, &service)) return err;
    if (Err err = textOf(members, "modelIndex", "", where, &modelIndex)) return err;
    const ModelKind* model = context.store.ModelByIndex(service, modelIndex);
    // Users are refused here even though the store knows their model, because this path lacks the
    // checks of loadUsers: the required texts and the unique apiKey.
    if (model == nullptr || modelIndex == "User") {
      return fault(where, "unknown model " + service + "/" + modelIndex);
    }
    // Must come before the insert, so that the stored object holds identity maps instead of raw
    // $ref objects.
    if (Err err = resolveReferences(context.store, &members, where)) return err;
    if (Err err = insert(context, *model, std::move(members), where)) return err;
  }
  return nullptr;
}

}  // namespace

Err LoadSeed(Store& store, const JSONValue& seed) {
  // Declared outside the lambda because the lambda returns its address, which must stay valid
  // until both lists are loaded.
  const JSONValue empty = JSONValue::array();
  // Tells three cases apart: a list is returned as it is, an absent name gives the empty list, and
  // null means a malformed document. So {} is a valid seed that adds nothing, while {"users": {}}
  // is refused. Both lists are checked before anything is inserted.
  auto list = [&](const char* name) -> const JSONValue* {
    if (!seed.is_object()) return nullptr;
    auto it = seed.find(name);
    if (it == seed.end()) return &empty;
    return it->is_array() ? &*it : nullptr;
  };
  const JSONValue* users = list("users");
  const JSONValue* objects = list("objects");
  if (users == nullptr || objects == nullptr) {
    return NewError("seed: the document must be a JSON object with users and objects lists");
  }
  Context context{store, "emulator"};
  // Emptied so that loadUsers can recognise the first user by the empty text.
  context.defaultCreator.clear();
  if (Err err = loadUsers(context, *users)) return err;
  // Reached with an empty text only when the seed has no users; its objects then still get a
  // creator.
  if (context.defaultCreator.empty()) context.defaultCreator = "emulator";
  return loadObjects(context, *objects);
}

std::string DemoAPIKey() {
  const char* key = std::getenv("KELVORA_EMULATOR_DEMO_KEY");
  return key != nullptr && *key != '\0' ? key : kDemoAPIKey;
}

JSONValue DemoSeed() {
  JSONValue seed = json::Parse(kDemoSeed).value;
  // Replaces the key written in kDemoSeed, so a key from the environment takes effect without a
  // change to the document. It is read again at each call.
  seed["users"][0]["apiKey"] = DemoAPIKey();
  return seed;
}

}  // namespace kelv::emulator
