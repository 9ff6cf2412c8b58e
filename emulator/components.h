// The Kubernetes objects that environments and their running applications make, as the
// environments service lists them, and the share of an environment's quota they take.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "emulator/store.h"
#include "pkg/json/json.h"

namespace kelv::emulator {

// The member of a Kubernetes object that holds its desired state (a workload's replicas and
// pod template, a pod's containers, a service's ports): Kubernetes' own name for it.
inline constexpr char kDesiredState[] = "spec";

// One collection of Kubernetes objects of the environments service.
struct ComponentKind {
  const char* collection;  // the collection's path name, "deployments"
  const char* modelIndex;  // the objects' model and Kubernetes kind, "Deployment"
};

// The kind whose collection or model name is the path name, compared without regard to
// letter case ("pods", "Pod"); null for a name of no kind.
const ComponentKind* FindComponentKind(std::string_view path);

// Every object of the kind in every environment, derived from the store on each call, in
// the order of the environments and then of their applications. Each environment has a
// Namespace (its "namespaceName", else its name), a ResourceQuota NAMESPACE-quota and a
// LimitRange NAMESPACE-limits; each YAML document of a running application declares one
// object of its kind (named by metadata.name, else by the application's run name), and a
// workload adds its pods NAME-0, NAME-1, ...: as many as its desired replicas (default 1) for a
// Deployment or StatefulSet, one for a DaemonSet or Job, none for a CronJob. An object
// carries an id derived from its owner, kind and name, "name", "namespace", references to
// its "environment" and, when an application made it, its "application", and the
// owner's "createdBy", "createdOn" and "modifiedOn". A pod also has its "phase".
std::vector<json::JSONObject> ListComponents(const Store& store, const ComponentKind& kind);

// An object of ListComponents with the manifest it comes from: the YAML document that
// declares it, or for a pod the workload document that runs it; null for the environment's
// own Namespace, ResourceQuota and LimitRange.
struct Component {
  json::JSONObject record;
  json::JSONValue manifest;
};
std::vector<Component> ListComponentManifests(const Store& store, const ComponentKind& kind);

// A name-based id in uuid form: the same key always gives the same id.
std::string DerivedId(const std::string& key);

// What the containers of the YAML documents take from a quota, under the four resource
// names "requests.cpu", "limits.cpu", "requests.memory" and "limits.memory": the sums
// over every pod the documents run (replicas counted as above), a container without a
// request counting its limit. CPU is written in cores or millicores ("2", "750m"), memory
// in the largest binary unit that holds it exactly ("1Gi", "640Mi", "1000"); "0" for
// none. Documents that are not YAML, and amounts that cannot be read, count nothing.
json::JSONObject QuotaUse(const std::vector<std::string>& yamls);

}  // namespace kelv::emulator
