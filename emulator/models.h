// The kinds of platform object that the emulator keeps, and the route groups that serve them.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/router.h"
#include "emulator/store.h"

namespace kelv::emulator {

// Model names as the platform writes them in "modelIndex".
inline constexpr char kUser[] = "User";                // users service
inline constexpr char kCatalog[] = "Catalog";          // catalog service
inline constexpr char kDefinition[] = "Application";   // catalog service, child of a Catalog
inline constexpr char kEnvironment[] = "Environment";  // environments service
inline constexpr char kRunningApp[] =
    "Application";  // environments service, child of an Environment
// The environments service's record of a host cluster it places environments on (the host
// cluster in "clusterRef"), and the environment types with their "resourceLimits".
inline constexpr char kEnvironmentCluster[] = "Cluster";
inline constexpr char kEnvironmentType[] = "EnvironmentResourceType";
inline constexpr char kHostCluster[] = "HostCluster";  // cluster service
// The cluster service's Kubernetes cluster of a host cluster, its usage figures and its
// configuration (the relations clusterStats and clusterConfig), and cluster policies.
inline constexpr char kKubernetesCluster[] = "KubernetesCluster";
inline constexpr char kClusterStats[] = "ClusterStats";
inline constexpr char kClusterConfig[] = "K8sClusterConfig";
inline constexpr char kClusterPolicy[] = "ClusterPolicy";
inline constexpr char kCloudProvider[] = "CloudProvider";  // config service

// True for the six service names of the platform's URLs.
bool KnownService(std::string_view name);

// Every model of every service, with the path names that address it.
std::vector<ModelKind> PlatformModels();

// The object that the path variables :service, :model and :id name. When there is none,
// returns null and sets *failure to a 404 answer "no MODEL ID in service SERVICE".
const json::JSONObject* LocateObject(const Call& call, Response* failure);

// The object that the path variables name when it is of the model `modelIndex`. When there
// is none, returns null and sets *failure to the 404 answer "no MODEL ID in service SERVICE".
const json::JSONObject* LocateModel(const Call& call, const char* modelIndex, Response* failure);

// The request's body as a JSON object: parsed as YAML when its Content-Type is
// application/yaml, else as JSON. Fails with 400 "malformed JSON body: ...", "invalid YAML:
// ..." and "the body must be a JSON object" (a YAML mapping).
std::optional<Problem> ParseObjectBody(const Request& request, json::JSONObject* object);

// A YAML body of one or several documents, each a mapping. Fails with 400 "a YAML body is
// required", "invalid YAML: ..." and "a YAML document must be a mapping, not ...".
std::optional<Problem> CheckYAMLBody(const std::string& body, bool severalDocuments);

// The member at the path of names inside the value ({"metadata", "name"}), or null when a
// step is missing or is not an object.
const json::JSONValue* MemberAt(const json::JSONValue& value,
                                std::initializer_list<const char*> path);

// The export record of an object: {"status": 200, "message": ..., "yamls": {name: YAML}}
// with the object's own "yaml" member, or else those of the children it lists.
json::JSONObject ExportRecord(const Store& store, const json::JSONObject& object);

// Reads, creation, change, deletion, relations and export of any model.
void AddGenericRoutes(Router& router);
// The catalog service's own operations: definitions from YAML and running a definition.
void AddCatalogRoutes(Router& router);
// The environments service's kubeconfig document of the signed-in user.
void AddKubeConfigRoutes(Router& router);
// The environments service's own operations: creation of environments that become ready
// `readyDelayMillis` after they are made (at once for 0), their alarm summaries and quotas,
// running applications from YAML and Git, the Kubernetes objects the applications make,
// and deletions that refuse an environment still running applications.
void AddEnvironmentRoutes(Router& router, double readyDelayMillis);
// The cluster service's creation of host clusters, whose Kubernetes clusters become ready
// `readyDelayMillis` after they are asked for (at once for 0), and their deletion.
void AddClusterRoutes(Router& router, double readyDelayMillis);

// The generic creation from a JSON body and deletion, for routes of a service that serve
// some of its models themselves and leave the others to the generic ones.
Response PostCollection(Call& call);
Response DeleteObject(Call& call);

}  // namespace kelv::emulator
