// The read-only Kubernetes API of each environment: discovery, get and list of the objects
// that its applications' YAML declares, as tables or whole objects, and refusals.
#include "emulator/k8s.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "emulator/components.h"
#include "emulator/models.h"

namespace kelv::emulator {
namespace {

using json::JSONObject;
using json::JSONValue;

// The trailing slash is part of the match in IsKubernetesPath: "/k8s/ID" belongs here, while
// "/k8s" alone and "/k8sother" do not.
constexpr char kPrefix[] = "/k8s/";
// This prose goes into the refusals of readOnly and objects. Nothing derives it from kResources,
// so a resource added to or removed from that table needs the same change here.
constexpr char kServedList[] =
    "namespaces, pods, services, configmaps and events (v1), deployments, statefulsets and "
    "daemonsets (apps/v1)";

// One resource of the API: where it is served, what it is called and where its objects come
// from (the environments service's collection, none for events).
struct Resource {
  // Compared as text with the group of the request's path, where "" stands for everything under
  // /api/v1. groupVersion turns it into the apiVersion: "" gives "v1", "apps" gives "apps/v1".
  const char* group;  // "" for the core group
  const char* plural;
  const char* kind;
  const char* singular;
  const char* shortName;
  // False makes objects answer 404 to a path that puts the resource below a namespace, and makes
  // selectionOf refuse metadata.namespace as a field.
  bool namespaced;
  // A name that FindComponentKind must know, since its result is dereferenced unchecked. With
  // nullptr objectsOf lists nothing, except for Namespace, which it handles before it looks at
  // this member.
  const char* collection;
  bool inAll;  // of the category "all" that `kubectl get all` lists
};

// Discovery, path lookup and listing all read this table, so a new row is announced and served at
// once. Its kind also needs a case in columnsOf and cellsOf, or its table shows only name and age,
// and one in objectOf if it is to have a status. Discovery lists the resources in this order.
constexpr Resource kResources[] = {
    {"", "namespaces", "Namespace", "namespace", "ns", false, nullptr, false},
    {"", "pods", "Pod", "pod", "po", true, "pods", true},
    {"", "services", "Service", "service", "svc", true, "services", true},
    {"", "configmaps", "ConfigMap", "configmap", "cm", true, "configMaps", false},
    {"", "events", "Event", "event", "ev", true, nullptr, false},
    {"apps", "deployments", "Deployment", "deployment", "deploy", true, "deployments", true},
    {"apps", "statefulsets", "StatefulSet", "statefulset", "sts", true, "statefulsets", true},
    {"apps", "daemonsets", "DaemonSet", "daemonset", "ds", true, "daemonsets", true},
};

// Every collection of the environments service whose objects may name a namespace.
constexpr const char* kNamespacedCollections[] = {
    "deployments",     "pods",       "jobs",       "cronjobs",
    "statefulsets",    "daemonsets", "configMaps", "secrets",
    "networkPolicies", "services",   "ingress",    "persistentVolumeClaims"};

// Works only for version v1 of a group, as do the paths that discovery and objectPathOf accept; a
// resource of another version needs a change in all three.
std::string groupVersion(const Resource& resource) {
  return *resource.group == '\0' ? std::string("v1") : std::string(resource.group) + "/v1";
}

// The Kubernetes Status of a failure, as kubectl prints it: "Error from server (REASON):
// MESSAGE".
Response statusResponse(int code, const char* reason, const std::string& message,
                        JSONValue details = nullptr) {
  // The HTTP code is repeated in the body because a Kubernetes client reads the failure from the
  // Status document, whose reason and code must agree with the response line.
  JSONObject status{{"kind", "Status"},    {"apiVersion", "v1"}, {"metadata", JSONObject::object()},
                    {"status", "Failure"}, {"message", message}, {"reason", reason},
                    {"code", code}};
  // Details are left out altogether when there are none, rather than sent as null. The one caller
  // that passes them is the 404 for a named object.
  if (!details.is_null()) status["details"] = std::move(details);
  return JSONResponse(code, status);
}

// One refusal for three cases: a method other than GET or HEAD, a subresource such as pods/log,
// and a watch. The argument is the subject of "is not served", so it must read as a noun.
Response readOnly(const std::string& what) {
  return statusResponse(405, "MethodNotAllowed",
                        "the kelvora-emulator sandbox is read-only: " + what +
                            " is not served, only get and list of " + kServedList +
                            "; change the environment with kelv");
}

Response notFound(const std::string& message) { return statusResponse(404, "NotFound", message); }

Response badRequest(const std::string& message) {
  return statusResponse(400, "BadRequest", message);
}

// The process's key of the environments' tokens, drawn once.
const std::array<unsigned char, 32>& tokenKey() {
  // C++ initialises a local static once even when several threads arrive together. If the
  // initialiser throws, the static stays uninitialised and the next call draws again. The key
  // lives only in memory, so tokens issued before a restart no longer match afterwards.
  static const std::array<unsigned char, 32> key = [] {
    std::array<unsigned char, 32> bytes{};
    // RAND_bytes reports success with exactly 1. Any other result must not be used, as the array
    // would still hold its initial zeros and every token would follow from a known key.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
      throw std::runtime_error("no random bytes for the Kubernetes tokens");
    }
    return bytes;
  }();
  return key;
}

// The sizes must be compared first, because CRYPTO_memcmp reads a.size() bytes of both buffers.
// Its running time does not depend on where the bytes differ, unlike that of ==, so response times
// do not reveal how much of a guessed token was right.
bool sameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The lookup is dereferenced unchecked: the store must have a model for this index before any
// request arrives here.
const ModelKind& environmentsModel(const Store& store) {
  return *store.ModelByIndex("environments", kEnvironment);
}

// The token of "Authorization: Bearer TOKEN", or the password of "Authorization: Basic
// base64(NAME:TOKEN)"; empty when the header carries neither.
std::string tokenOf(const Request& request) {
  const std::string header = request.Header("authorization");
  constexpr char kBearer[] = "Bearer ", kBasic[] = "Basic ";
  // sizeof counts the terminating zero of the array, hence the minus one: "Bearer " is 7
  // characters in an array of 8, and the token starts at offset 7.
  if (header.rfind(kBearer, 0) == 0) return header.substr(sizeof kBearer - 1);
  if (header.rfind(kBasic, 0) != 0) return "";
  const std::string encoded = header.substr(sizeof kBasic - 1);
  // Base64 with padding comes in groups of four characters, so any other length is refused before
  // decoding. The limit of 1024 bounds the buffer and the work spent on a header from the network.
  if (encoded.empty() || encoded.size() % 4 != 0 || encoded.size() > 1024) return "";
  // Four characters decode to at most three bytes, so the buffer holds the longest possible
  // result; EVP_DecodeBlock takes no output size and relies on the caller for that.
  std::string decoded(encoded.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                     reinterpret_cast<const unsigned char*>(encoded.data()),
                                     static_cast<int>(encoded.size()));
  // A negative result means that the text is not base64. It has to be caught before the cast to
  // size_t below, which would turn it into a huge length.
  if (length < 0) return "";
  // The decoder counts the padding as bytes: drop one for each "=".
  const size_t padding = encoded.size() - encoded.find_last_not_of('=') - 1;
  // For 8 characters ending in "==" the decoder reports 6 bytes, of which 4 are real: 6 - 2 = 4.
  // Without the cut the token would end in zero bytes and match nothing. The cap of 2 is the most
  // padding that valid base64 has, and keeps a text of nothing but "=" from making the length wrap
  // below zero.
  decoded.resize(static_cast<size_t>(length) - std::min<size_t>(padding, 2));
  const size_t colon = decoded.find(':');
  // The name before the first colon is ignored, so only the token decides. KubernetesServer writes
  // "emulator" there, but another name works as well.
  return colon == std::string::npos ? std::string() : decoded.substr(colon + 1);
}

// The environment whose token the request carries.
const JSONObject* tokenEnvironment(const Request& request, const Store& store) {
  const std::string token = tokenOf(request);
  // A request without credentials ends here, before any token is computed.
  if (token.empty()) return nullptr;
  for (const JSONObject* environment : store.List(environmentsModel(store))) {
    // Tokens are not stored: each environment's token is computed again from its id and compared
    // with the one sent, so the cost grows with the number of environments. The result is the
    // store's own object, not a copy, and null when no token matches.
    if (sameSecret(KubernetesToken(environment->value("id", "")), token)) return environment;
  }
  return nullptr;
}

// Takes milliseconds since the epoch and writes UTC. Rounding down drops the fraction, so 1999 ms
// becomes second 1, also for times before the epoch. cellsOf parses this exact format back to
// compute the age, so both must change together.
std::string timestamp(double millis) {
  const std::time_t seconds = static_cast<std::time_t>(std::floor(millis / 1000));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// An age as kubectl's tables write it: 45s, 3m20s, 5h, 12d, 2y30d.
std::string age(double millis) {
  const long long seconds = static_cast<long long>(std::floor(millis / 1000));
  // One second of clock difference into the future still shows as "0s"; only a time further ahead
  // is invalid.
  if (seconds < -1) return "<invalid>";
  if (seconds < 0) return "0s";
  if (seconds < 120) return std::to_string(seconds) + "s";
  // Writes two units and leaves out the smaller one when it is zero: 200 seconds give "3m20s", 180
  // seconds give "3m".
  auto two = [](long long major, const char* a, long long minor, const char* b) {
    return std::to_string(major) + a + (minor == 0 ? "" : std::to_string(minor) + b);
  };
  const long long minutes = seconds / 60, hours = seconds / 3600, days = hours / 24;
  // The tests run from the smallest unit up and each relies on the ones before it. Precision falls
  // as the age grows: 5 hours 10 minutes give "5h10m", 20 hours 10 minutes only "20h". 400 days
  // stay "400d", while 760 days give "2y30d", with a year counted as 365 days.
  if (minutes < 10) return two(minutes, "m", seconds % 60, "s");
  if (minutes < 180) return std::to_string(minutes) + "m";
  if (hours < 8) return two(hours, "h", minutes % 60, "m");
  if (hours < 48) return std::to_string(hours) + "h";
  if (hours < 24 * 8) return two(days, "d", hours % 24, "h");
  if (hours < 24 * 365 * 2) return std::to_string(days) + "d";
  if (hours < 24 * 365 * 8) return two(days / 365, "y", days % 365, "d");
  return std::to_string(days / 365) + "y";
}

// Returns "" both for a missing member and for one that is not a string, so callers cannot tell
// these from an empty text. It lets manifests of any shape be read without type errors.
std::string textAt(const JSONValue& value, std::initializer_list<const char*> path) {
  const JSONValue* node = MemberAt(value, path);
  return node != nullptr && node->is_string() ? node->get<std::string>() : std::string();
}

// The namespace that a manifest names, "default" when it names none.
std::string namespaceOf(const JSONValue& manifest) {
  // An empty or non-string namespace counts as none too. Listing, sorting and the namespace filter
  // all rely on this value, so an object is never left without a namespace.
  std::string ns = textAt(manifest, {"metadata", "namespace"});
  return ns.empty() ? "default" : ns;
}

int replicasOf(const JSONValue& manifest) {
  // A missing or non-numeric count gives 1, a negative one 0, and a fraction is cut off, so 2.7
  // gives 2. An explicit 0 stays 0 and the workload shows as 0/0.
  const JSONValue* replicas = MemberAt(manifest, {kDesiredState, "replicas"});
  return replicas != nullptr && replicas->is_number()
             ? std::max(0, static_cast<int>(replicas->get<double>()))
             : 1;
}

// A cluster address for a service that names none, stable for its id.
std::string clusterIP(const std::string& uid) {
  // Reads the first eight characters of the id as a hexadecimal number; strtoull stops at the
  // first character that is no hex digit and gives 0 if there is none. For "0000012c" the number
  // is 300: 300 >> 8 is 1 and 1 + 300 % 254 is 47, so the address is 10.96.1.47. The last part
  // stays within 1 to 254, never 0 or 255.
  const unsigned long long bits = std::strtoull(uid.substr(0, 8).c_str(), nullptr, 16);
  return "10.96." + std::to_string((bits >> 8) & 0xff) + "." + std::to_string(1 + bits % 254);
}

// The metadata every object carries; labels and annotations of the manifest stay.
JSONObject metadataOf(const JSONValue* manifestMetadata, const std::string& name,
                      const std::string& uid, double createdOn) {
  // Starts from a copy of the manifest's metadata, so further members of it survive. The
  // assignments below come after it so that name, uid and creation time are those of the record
  // whatever the manifest says.
  JSONObject metadata = manifestMetadata != nullptr && manifestMetadata->is_object()
                            ? JSONObject(*manifestMetadata)
                            : JSONObject::object();
  // Labels or annotations that are not objects are dropped, because namespaceObject and selected
  // treat labels as a map and Kubernetes clients expect maps in both places.
  for (const char* map : {"labels", "annotations"}) {
    if (metadata.contains(map) && !metadata[map].is_object()) metadata.erase(map);
  }
  metadata["name"] = name;
  metadata["uid"] = uid;
  metadata["creationTimestamp"] = timestamp(createdOn);
  // Constant, like the one of lists and tables: there are no watches here, so no client has to
  // resume from a version.
  metadata["resourceVersion"] = "1";
  return metadata;
}

// The Kubernetes object of one object of the environments service: the manifest's own
// members, with metadata and a status of a workload that runs as asked.
JSONObject objectOf(const Resource& resource, const Component& component) {
  const JSONObject& record = component.record;
  const JSONValue& manifest = component.manifest;
  const std::string name = record.value("name", ""), uid = record.value("id", "");
  const double createdOn = record.value("createdOn", 0.0);
  const std::string kind = resource.kind;
  JSONObject object = JSONObject::object();
  // Pods come from two sources. One declared by itself has a manifest of kind Pod and takes the
  // other branch; for one that a workload runs, the manifest is the workload's, and only its
  // template describes the pod.
  if (kind == "Pod" && textAt(manifest, {"kind"}) != "Pod") {
    // A pod of a workload: its template's labels and desired state.
    object["metadata"] =
        metadataOf(MemberAt(manifest, {kDesiredState, "template", "metadata"}), name, uid, createdOn);
    const JSONValue* desired = MemberAt(manifest, {kDesiredState, "template", kDesiredState});
    object[kDesiredState] = desired != nullptr ? *desired : JSONObject::object();
    object["metadata"].erase("namespace");
  } else {
    // A manifest that is not an object leaves the empty object in place, and the members set below
    // still make it a complete answer.
    if (manifest.is_object()) object = manifest;
    object["metadata"] = metadataOf(MemberAt(manifest, {"metadata"}), name, uid, createdOn);
  }
  // Set after both branches, from the outer manifest: a workload's pod lives in the workload's
  // namespace, whatever its template says, and an object that names none gets "default" in
  // writing. The filter in objects and the sort in objectsOf read it from here.
  object["metadata"]["namespace"] = namespaceOf(manifest);
  object["apiVersion"] = groupVersion(resource);
  object["kind"] = resource.kind;
  // A manifest may hold anything as its desired state; the object shows an object there
  // (a ConfigMap has none).
  const bool withoutDesiredState = kind == "ConfigMap" && !object.contains(kDesiredState);
  // Clients read members below the desired state, and the Service case further down indexes into
  // it, so it must be an object by then. The flag is tested first so that a ConfigMap without this
  // member does not gain one by being indexed.
  if (!withoutDesiredState && !object[kDesiredState].is_object()) {
    object[kDesiredState] = JSONObject::object();
  }
  if (kind == "Pod") {
    object["status"] = {{"phase", record.value("phase", "Running")},
                        {"startTime", timestamp(createdOn)}};
  } else if (kind == "Deployment" || kind == "StatefulSet") {
    // All counts take the same value, so the workload appears fully rolled out: with 3 replicas
    // the table shows 3/3, 3 up to date and 3 available.
    const int replicas = replicasOf(manifest);
    object["status"] = {{"observedGeneration", 1},
                        {"replicas", replicas},
                        {"readyReplicas", replicas},
                        {"availableReplicas", replicas},
                        {"updatedReplicas", replicas}};
  } else if (kind == "DaemonSet") {
    // The sandbox counts as one node, hence one pod per DaemonSet. cellsOf writes the same ones as
    // constants without reading this status, so a change here needs one there.
    object["status"] = {{"desiredNumberScheduled", 1},
                        {"currentNumberScheduled", 1},
                        {"numberReady", 1},
                        {"numberAvailable", 1},
                        {"updatedNumberScheduled", 1}};
  } else if (kind == "Service") {
    // A reference into the object, so the defaults set through it end up in the answer. They fill
    // gaps only: a type or address from the manifest, such as a clusterIP of "None", stays.
    JSONValue& desired = object[kDesiredState];
    if (!desired.contains("type")) desired["type"] = "ClusterIP";
    if (!desired.contains("clusterIP")) desired["clusterIP"] = clusterIP(uid);
    object["status"] = {{"loadBalancer", JSONObject::object()}};
  }
  return object;
}

JSONObject namespaceObject(const std::string& name, const std::string& uid, double createdOn,
                           const JSONValue* manifestMetadata) {
  JSONObject metadata = metadataOf(manifestMetadata, name, uid, createdOn);
  // A Namespace is not itself in a namespace, so a value left over from the manifest must go.
  metadata.erase("namespace");
  if (!metadata["labels"].is_object()) metadata["labels"] = JSONObject::object();
  // Kubernetes puts this label on every namespace, and selectors use it to pick a namespace by
  // name. It is set last, over any value of the manifest, and the line before makes sure that
  // there is a map to put it in.
  metadata["labels"]["kubernetes.io/metadata.name"] = name;
  return JSONObject{{"apiVersion", "v1"},
                    {"kind", "Namespace"},
                    {"metadata", metadata},
                    {kDesiredState, {{"finalizers", JSONValue::array({"kubernetes"})}}},
                    {"status", {{"phase", "Active"}}}};
}

bool ofEnvironment(const Component& component, const std::string& environmentId) {
  // The environment's own Namespace, quota and limit range come from no manifest: the
  // cluster shows only what the applications declare.
  return !component.manifest.is_null() &&
         component.record.value("environment", JSONObject::object()).value("id", "") ==
             environmentId;
}

// The namespaces of an environment: default, made with the environment, and every one that
// its applications' YAML declares or puts an object in, made with the application.
std::vector<JSONObject> namespacesOf(const Store& store, const JSONObject& environment) {
  const std::string id = environment.value("id", "");
  // The map holds one entry per name and keeps the names sorted, which gives the final list its
  // order without a sort. The three steps below run by precedence: the built-in default, then
  // declared namespaces, then those merely used.
  std::map<std::string, JSONObject> namespaces;
  namespaces.emplace("default", namespaceObject("default", DerivedId(id + "/Namespace/default"),
                                                environment.value("createdOn", 0.0), nullptr));
  for (const Component& declared :
       ListComponentManifests(store, *FindComponentKind("namespaces"))) {
    if (!ofEnvironment(declared, id)) continue;
    const std::string name = declared.record.value("name", "");
    // Assignment, not emplace: a manifest that declares "default" must replace the entry made
    // above, and so bring in its labels, id and creation time.
    namespaces[name] = namespaceObject(name, declared.record.value("id", ""),
                                       declared.record.value("createdOn", 0.0),
                                       MemberAt(declared.manifest, {"metadata"}));
  }
  for (const char* collection : kNamespacedCollections) {
    for (const Component& component :
         ListComponentManifests(store, *FindComponentKind(collection))) {
      if (!ofEnvironment(component, id)) continue;
      const std::string name = namespaceOf(component.manifest);
      // Keeps a declared namespace, or the one made for an earlier object, from being replaced.
      // The first object found in a namespace thus sets its creation time, and the order of
      // kNamespacedCollections decides which is first.
      if (namespaces.count(name) != 0) continue;
      // The id is derived from the environment's id and the name alone, so repeated requests
      // report the same uid though nothing is stored.
      namespaces.emplace(name, namespaceObject(name, DerivedId(id + "/Namespace/" + name),
                                               component.record.value("createdOn", 0.0), nullptr));
    }
  }
  std::vector<JSONObject> list;
  for (auto& [name, object] : namespaces) list.push_back(std::move(object));
  return list;
}

// Every object of the resource in the environment, by namespace and then name.
std::vector<JSONObject> objectsOf(const Store& store, const JSONObject& environment,
                                  const Resource& resource) {
  // Must come before the test of the collection, which is nullptr for Namespace as well and would
  // give an empty list.
  if (std::string(resource.kind) == "Namespace") return namespacesOf(store, environment);
  std::vector<JSONObject> objects;
  if (resource.collection == nullptr) return objects;
  for (const Component& component :
       ListComponentManifests(store, *FindComponentKind(resource.collection))) {
    if (ofEnvironment(component, environment.value("id", ""))) {
      objects.push_back(objectOf(resource, component));
    }
  }
  // Namespace and name together form the key: "a/web" comes before "b/api". Objects with equal
  // keys keep the order of the store, so repeated lists agree.
  std::stable_sort(objects.begin(), objects.end(), [](const JSONObject& a, const JSONObject& b) {
    return std::pair(textAt(a, {"metadata", "namespace"}), textAt(a, {"metadata", "name"})) <
           std::pair(textAt(b, {"metadata", "namespace"}), textAt(b, {"metadata", "name"}));
  });
  return objects;
}

// --- Selectors ---

std::string trimmed(std::string_view text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return "";
  return std::string(text.substr(begin, text.find_last_not_of(' ') - begin + 1));
}

// The terms of a selector, split at the commas outside parentheses.
std::vector<std::string> termsOf(const std::string& selector) {
  std::vector<std::string> terms;
  std::string term;
  int depth = 0;
  for (char c : selector) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      terms.push_back(trimmed(term));
      term.clear();
    } else {
      term += c;
    }
  }
  // An empty selector has no terms and so selects everything, while a trailing comma, as in
  // "a=b,", adds an empty term that both parsers refuse.
  if (!selector.empty()) terms.push_back(trimmed(term));
  return terms;
}

// A test of one member: equal to one of the values, or (negated) to none of them; with no
// values, whether the member exists.
struct Requirement {
  std::string key;
  std::vector<std::string> values;
  bool negated = false;
};

// "key=value", "key==value" or "key!=value" split at its operator.
std::optional<Requirement> equality(const std::string& term) {
  // Finds the first "=" or "!", whichever comes first. For "a!=b" that is position 1, the value
  // starts at 3 and the test is negated; for "a==b" it also starts at 3; for "a=b" at 2. A term
  // that starts with an operator has no key and is refused.
  const size_t at = term.find_first_of("!=");
  if (at == std::string::npos || at == 0) return std::nullopt;
  Requirement requirement{trimmed(term.substr(0, at)), {}, term[at] == '!'};
  size_t value = at + 1;
  // "!" counts only as part of "!=": "a!b" is refused. The bounds test comes first because "a!"
  // ends right there.
  if (term[at] == '!' && (value >= term.size() || term[value] != '=')) return std::nullopt;
  if (term[at] == '!' || (value < term.size() && term[value] == '=')) ++value;
  requirement.values.push_back(trimmed(term.substr(value)));
  // Catches leftovers such as "a=b=c" or "a===b", which would otherwise become a comparison with
  // "b=c" or "=b". An empty value, as in "a=", is accepted and compares with the empty text.
  if (requirement.values.back().find_first_of("!=()") != std::string::npos) return std::nullopt;
  return requirement;
}

// A label selector term: key, !key, key=v, key==v, key!=v, key in (a,b), key notin (a,b).
std::optional<Requirement> labelRequirement(const std::string& term) {
  if (term.empty()) return std::nullopt;
  const size_t open = term.find('(');
  // Tested before the operators, since only the set forms have parentheses. "app notin (a,b)"
  // gives the head "app notin", from which the key "app" and the negation are taken.
  if (open != std::string::npos) {
    if (term.back() != ')') return std::nullopt;
    std::string head = trimmed(term.substr(0, open));
    Requirement requirement;
    // The leading space is part of each operator: it keeps a head like "admin" from being read as
    // the key "adm" with "in", and keeps "notin" from matching " in".
    for (const char* op : {" notin", " in"}) {
      const std::string suffix = op;
      if (head.size() > suffix.size() &&
          head.compare(head.size() - suffix.size(), suffix.size(), suffix) == 0) {
        requirement.key = trimmed(head.substr(0, head.size() - suffix.size()));
        requirement.negated = suffix == " notin";
        break;
      }
    }
    // Still empty when neither operator matched, as in "app (a)", so this test refuses unknown
    // operators too.
    if (requirement.key.empty()) return std::nullopt;
    std::string inside = term.substr(open + 1, term.size() - open - 2);
    for (const std::string& value : termsOf(inside)) requirement.values.push_back(value);
    return requirement;
  }
  if (term.find_first_of("!=") == std::string::npos) return Requirement{term, {}, false};
  if (term[0] == '!') {
    const std::string key = trimmed(term.substr(1));
    if (key.empty() || key.find_first_of("!=") != std::string::npos) return std::nullopt;
    return Requirement{key, {}, true};
  }
  return equality(term);
}

// A missing member is in no list of values, so "tier!=x" and "tier notin (x)" also select objects
// without the label tier, as Kubernetes does. A member that is not a string equals no value
// either.
bool satisfies(const Requirement& requirement, const JSONValue* member) {
  if (requirement.values.empty()) return (member != nullptr) != requirement.negated;
  const bool found = member != nullptr && member->is_string() &&
                     std::find(requirement.values.begin(), requirement.values.end(),
                               member->get<std::string>()) != requirement.values.end();
  return found != requirement.negated;
}

struct Selection {
  std::vector<Requirement> labels;
  std::vector<Requirement> fields;  // keys are paths such as metadata.name
  // Set at the first term that cannot be used; the lists are then incomplete, so callers must look
  // at this member before they apply the selection.
  std::optional<Response> refusal;
};

Selection selectionOf(const Request& request, const Resource& resource) {
  Selection selection;
  // A missing parameter reads as an empty text, which termsOf turns into no terms, so an absent
  // selector restricts nothing.
  auto param = [&](const char* name) {
    auto it = request.params.find(name);
    return it == request.params.end() ? std::string() : it->second;
  };
  for (const std::string& term : termsOf(param("labelSelector"))) {
    std::optional<Requirement> requirement = labelRequirement(term);
    if (!requirement) {
      selection.refusal = badRequest("unable to parse requirement: \"" + term + "\"");
      return selection;
    }
    selection.labels.push_back(std::move(*requirement));
  }
  for (const std::string& term : termsOf(param("fieldSelector"))) {
    std::optional<Requirement> requirement = equality(term);
    if (!requirement) {
      selection.refusal = badRequest("invalid field selector: \"" + term + "\"");
      return selection;
    }
    // A reference into the requirement, valid only until the move at the end of the loop body; the
    // checks and the refusal must stay before it.
    const std::string& key = requirement->key;
    const std::string kind = resource.kind;
    // kubectl describe asks for the events of an object by the fields of that object.
    const bool known = key == "metadata.name" ||
                       (resource.namespaced && key == "metadata.namespace") ||
                       (kind == "Pod" && key == "status.phase") ||
                       (kind == "Event" &&
                        (key.rfind("involvedObject.", 0) == 0 || key == "reason" || key == "type"));
    // An unknown field is refused rather than ignored, since ignoring it would return more objects
    // than the client asked for. Kubernetes itself supports only a few fields per resource.
    if (!known) {
      selection.refusal = badRequest("field label not supported: " + key);
      return selection;
    }
    selection.fields.push_back(std::move(*requirement));
  }
  return selection;
}

// All terms must hold, so the first one that fails decides; a selection without terms accepts
// every object.
bool selected(const Selection& selection, const JSONObject& object) {
  const JSONValue* labels = MemberAt(object, {"metadata", "labels"});
  for (const Requirement& requirement : selection.labels) {
    // The key is looked up whole, as label keys contain dots and slashes themselves, such as
    // "app.kubernetes.io/name". Field keys below are split at their dot instead. The contains test
    // comes first because indexing a constant object needs a key that exists.
    const JSONValue* label =
        labels != nullptr && labels->is_object() && labels->contains(requirement.key)
            ? &(*labels)[requirement.key]
            : nullptr;
    if (!satisfies(requirement, label)) return false;
  }
  for (const Requirement& requirement : selection.fields) {
    const size_t dot = requirement.key.find('.');
    // "status.phase" becomes "status" and "phase". Both strings are named variables because
    // MemberAt gets pointers into them, which must last for the whole call.
    const std::string first = requirement.key.substr(0, dot),
                      second = requirement.key.substr(dot + 1);
    if (!satisfies(requirement, MemberAt(object, {first.c_str(), second.c_str()}))) return false;
  }
  return true;
}

// --- Tables ---

struct Column {
  const char* name;
  const char* type;
};

// cellsOf must return as many cells, in the same order, for each kind: a client matches them by
// position alone. A change to one of these lists therefore needs the same change there.
std::vector<Column> columnsOf(const std::string& kind) {
  if (kind == "Namespace") return {{"Name", "string"}, {"Status", "string"}, {"Age", "string"}};
  if (kind == "Pod") {
    return {{"Name", "string"},
            {"Ready", "string"},
            {"Status", "string"},
            {"Restarts", "string"},
            {"Age", "string"}};
  }
  if (kind == "Deployment") {
    return {{"Name", "string"},
            {"Ready", "string"},
            {"Up-to-date", "integer"},
            {"Available", "integer"},
            {"Age", "string"}};
  }
  if (kind == "StatefulSet") return {{"Name", "string"}, {"Ready", "string"}, {"Age", "string"}};
  if (kind == "DaemonSet") {
    return {{"Name", "string"},   {"Desired", "integer"},    {"Current", "integer"},
            {"Ready", "integer"}, {"Up-to-date", "integer"}, {"Available", "integer"},
            {"Age", "string"}};
  }
  if (kind == "Service") {
    return {{"Name", "string"},        {"Type", "string"},    {"Cluster-IP", "string"},
            {"External-IP", "string"}, {"Port(s)", "string"}, {"Age", "string"}};
  }
  if (kind == "ConfigMap") return {{"Name", "string"}, {"Data", "integer"}, {"Age", "string"}};
  // Only the headings are ever needed: events have no collection, so objectsOf gives no rows, and
  // cellsOf has no case for them.
  if (kind == "Event") {
    return {{"Last Seen", "string"},
            {"Type", "string"},
            {"Reason", "string"},
            {"Object", "string"},
            {"Message", "string"}};
  }
  return {{"Name", "string"}, {"Age", "string"}};
}

// Gives texts like "80/TCP,53/UDP". TCP is the protocol that Kubernetes assumes when a port names
// none, and "?" marks an entry without a number, so that a faulty manifest still gives a row.
std::string portsOf(const JSONValue& object) {
  const JSONValue* ports = MemberAt(object, {kDesiredState, "ports"});
  if (ports == nullptr || !ports->is_array() || ports->empty()) return "<none>";
  std::string text;
  for (const JSONValue& port : *ports) {
    if (!text.empty()) text += ",";
    const JSONValue* number = MemberAt(port, {"port"});
    text += number != nullptr ? json::Encode(*number) : "?";
    const std::string protocol = textAt(port, {"protocol"});
    text += "/" + (protocol.empty() ? std::string("TCP") : protocol);
  }
  return text;
}

JSONValue cellsOf(const std::string& kind, const JSONObject& object, double now) {
  const std::string name = textAt(object, {"metadata", "name"});
  // Reads a count from the object and gives 0 when it is missing or not a number, so a cell of an
  // integer column stays an integer.
  auto number = [&](std::initializer_list<const char*> path) {
    const JSONValue* value = MemberAt(object, path);
    return value != nullptr && value->is_number() ? static_cast<int>(value->get<double>()) : 0;
  };
  std::tm created{};
  const std::string stamp = textAt(object, {"metadata", "creationTimestamp"});
  strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%SZ", &created);
  // The age comes from the written timestamp, not from the record, so it counts from whole
  // seconds. timegm reads the parts as UTC, matching gmtime_r in timestamp; mktime would shift the
  // age by the local time zone.
  const std::string shownAge = age(now - static_cast<double>(timegm(&created)) * 1000);
  if (kind == "Namespace") return JSONValue::array({name, "Active", shownAge});
  if (kind == "Pod") {
    const JSONValue* containers = MemberAt(object, {kDesiredState, "containers"});
    // A pod without a usable list of containers counts as having one. With two containers, a
    // running pod shows 2/2 and one in any other phase 0/2.
    const int count =
        containers != nullptr && containers->is_array() ? static_cast<int>(containers->size()) : 1;
    const std::string phase = textAt(object, {"status", "phase"});
    const int ready = phase == "Running" ? count : 0;
    return JSONValue::array({name, std::to_string(ready) + "/" + std::to_string(count),
                             phase == "Succeeded" ? std::string("Completed") : phase, "0",
                             shownAge});
  }
  if (kind == "Deployment" || kind == "StatefulSet") {
    const int replicas = number({"status", "replicas"});
    const std::string ready =
        std::to_string(number({"status", "readyReplicas"})) + "/" + std::to_string(replicas);
    // Both kinds share the ready text, but a StatefulSet has three columns and a Deployment five,
    // so it has to return here.
    if (kind == "StatefulSet") return JSONValue::array({name, ready, shownAge});
    return JSONValue::array({name, ready, number({"status", "updatedReplicas"}),
                             number({"status", "availableReplicas"}), shownAge});
  }
  if (kind == "DaemonSet") return JSONValue::array({name, 1, 1, 1, 1, 1, shownAge});
  if (kind == "Service") {
    std::string external = textAt(object, {kDesiredState, "externalName"});
    return JSONValue::array(
        {name, textAt(object, {kDesiredState, "type"}), textAt(object, {kDesiredState, "clusterIP"}),
         external.empty() ? std::string("<none>") : external, portsOf(object), shownAge});
  }
  if (kind == "ConfigMap") {
    const JSONValue* data = MemberAt(object, {"data"});
    return JSONValue::array(
        {name, data != nullptr && data->is_object() ? static_cast<int>(data->size()) : 0,
         shownAge});
  }
  return JSONValue::array({name, shownAge});
}

// A meta.k8s.io/v1 Table of the objects, each row with its object as the request's
// includeObject asks: its metadata (the default), the whole object, or none.
Response tableResponse(const Request& request, const Resource& resource,
                       const std::vector<JSONObject>& objects, double now) {
  JSONValue columns = JSONValue::array();
  for (const Column& column : columnsOf(resource.kind)) {
    JSONObject definition{{"name", column.name},
                          {"type", column.type},
                          {"format", ""},
                          {"description", ""},
                          {"priority", 0}};
    // The format "name" marks the column that holds the object's identifier, which clients can
    // look for instead of relying on the heading.
    if (std::string(column.name) == "Name") definition["format"] = "name";
    columns.push_back(definition);
  }
  auto include = request.params.find("includeObject");
  // An unknown mode falls through to the metadata form below, the same as no parameter at all.
  // kubectl needs at least the metadata to show the namespaces of rows.
  const std::string mode = include == request.params.end() ? "Metadata" : include->second;
  JSONValue rows = JSONValue::array();
  for (const JSONObject& object : objects) {
    JSONObject row{{"cells", cellsOf(resource.kind, object, now)}};
    if (mode == "Object") {
      row["object"] = object;
    } else if (mode != "None") {
      row["object"] = {{"kind", "PartialObjectMetadata"},
                       {"apiVersion", "meta.k8s.io/v1"},
                       {"metadata", object.at("metadata")}};
    }
    rows.push_back(row);
  }
  return JSONResponse(200, JSONObject{{"kind", "Table"},
                                      {"apiVersion", "meta.k8s.io/v1"},
                                      {"metadata", {{"resourceVersion", "1"}}},
                                      {"columnDefinitions", columns},
                                      {"rows", rows}});
}

// The Accept header may list several forms, as in
// "application/json;as=Table;v=v1;g=meta.k8s.io,application/json". The table is chosen if any of
// them asks for it, wherever it stands in the list.
bool wantsTable(const Request& request) {
  return request.Header("accept").find("as=Table") != std::string::npos;
}

// --- Discovery ---

std::vector<std::string> groupsServed() {
  std::vector<std::string> groups;
  for (const Resource& resource : kResources) {
    if (*resource.group != '\0' &&
        std::find(groups.begin(), groups.end(), resource.group) == groups.end()) {
      groups.push_back(resource.group);
    }
  }
  return groups;
}

JSONObject groupOf(const std::string& name) {
  const JSONObject version{{"groupVersion", name + "/v1"}, {"version", "v1"}};
  return JSONObject{
      {"name", name}, {"versions", JSONValue::array({version})}, {"preferredVersion", version}};
}

Response resourceList(const std::string& group) {
  JSONValue resources = JSONValue::array();
  for (const Resource& resource : kResources) {
    if (resource.group != group) continue;
    // The verbs tell clients what they may try: without "watch" or "create" here, discovery agrees
    // with the refusals that readOnly gives.
    resources.push_back({{"name", resource.plural},
                         {"singularName", resource.singular},
                         {"namespaced", resource.namespaced},
                         {"kind", resource.kind},
                         {"verbs", JSONValue::array({"get", "list"})},
                         {"shortNames", JSONValue::array({resource.shortName})}});
    if (resource.inAll) resources.back()["categories"] = JSONValue::array({"all"});
  }
  return JSONResponse(200, JSONObject{{"kind", "APIResourceList"},
                                      {"apiVersion", "v1"},
                                      {"groupVersion", group.empty() ? "v1" : group + "/v1"},
                                      {"resources", resources}});
}

// The answers of the paths that describe the API; null for another path.
std::optional<Response> discovery(const std::vector<std::string>& path, const Request& request) {
  // The path arrives without "k8s" and the environment's id, so an empty one is the root of the
  // environment's API server.
  if (path.empty()) {
    JSONValue paths = JSONValue::array({"/api", "/api/v1", "/apis", "/version"});
    for (const std::string& group : groupsServed()) {
      paths.push_back("/apis/" + group);
      paths.push_back("/apis/" + group + "/v1");
    }
    return JSONResponse(200, JSONObject{{"paths", paths}});
  }
  if (path == std::vector<std::string>{"version"}) {
    return JSONResponse(200, JSONObject{{"major", "1"},
                                        {"minor", "32"},
                                        {"gitVersion", "v1.32.0+kelvora-emulator"},
                                        {"gitCommit", ""},
                                        {"gitTreeState", "clean"},
                                        {"buildDate", "2024-12-11T00:00:00Z"},
                                        {"goVersion", ""},
                                        {"compiler", ""},
                                        {"platform", "linux/amd64"}});
  }
  // No schemas, in either form: kubectl's validation before a write finds nothing to check
  // and sends the write, which meets the read-only refusal. The empty body is a protocol
  // buffer document of no members.
  if (path == std::vector<std::string>{"openapi", "v3"}) {
    return JSONResponse(200, JSONObject{{"paths", JSONObject::object()}});
  }
  if (path == std::vector<std::string>{"openapi", "v2"}) {
    return Response{200, "", "application/octet-stream"};
  }
  if (path == std::vector<std::string>{"api"}) {
    // The host that the client itself used is given back, since that address is known to reach the
    // server; the loopback address serves only when the request names none.
    const std::string host = request.host.empty() ? "127.0.0.1" : request.host;
    return JSONResponse(
        200,
        JSONObject{{"kind", "APIVersions"},
                   {"versions", JSONValue::array({"v1"})},
                   {"serverAddressByClientCIDRs",
                    JSONValue::array({{{"clientCIDR", "0.0.0.0/0"}, {"serverAddress", host}}})}});
  }
  if (path == std::vector<std::string>{"apis"}) {
    JSONValue groups = JSONValue::array();
    for (const std::string& group : groupsServed()) groups.push_back(groupOf(group));
    return JSONResponse(
        200, JSONObject{{"kind", "APIGroupList"}, {"apiVersion", "v1"}, {"groups", groups}});
  }
  if (path == std::vector<std::string>{"api", "v1"}) return resourceList("");
  const std::vector<std::string> groups = groupsServed();
  // The group must be one that is served. For "/apis/batch/v1" neither this test nor the next
  // holds, and as objectPathOf wants a fourth part after "apis", the answer is the plain 404.
  if (path.size() == 2 && path[0] == "apis" &&
      std::find(groups.begin(), groups.end(), path[1]) != groups.end()) {
    JSONObject group = groupOf(path[1]);
    group["kind"] = "APIGroup";
    group["apiVersion"] = "v1";
    return JSONResponse(200, group);
  }
  if (path.size() == 3 && path[0] == "apis" && path[2] == "v1" &&
      std::find(groups.begin(), groups.end(), path[1]) != groups.end()) {
    return resourceList(path[1]);
  }
  return std::nullopt;
}

// --- Objects ---

// A path below a group version: the resource, the namespace and the name it names.
struct ObjectPath {
  std::string group;
  std::string ns;
  std::string plural;
  std::string name;
  std::string subresource;
  bool valid = false;
};

ObjectPath objectPathOf(const std::vector<std::string>& path) {
  ObjectPath parsed;
  size_t at = 0;
  // The lengths demand at least one part after the group version, which keeps these paths apart
  // from those that discovery answers: "/api/v1" has two parts, "/apis/apps/v1" three.
  if (path.size() >= 3 && path[0] == "api" && path[1] == "v1") {
    at = 2;
  } else if (path.size() >= 4 && path[0] == "apis" && path[2] == "v1") {
    parsed.group = path[1];
    at = 3;
  } else {
    return parsed;
  }
  std::vector<std::string> rest(path.begin() + static_cast<long>(at), path.end());
  // Three parts or more mean something inside a namespace: "namespaces/dev/pods/web/log" gives ns
  // "dev", plural "pods", name "web" and subresource "log". With two, as in "namespaces/dev", the
  // namespace itself is the object, so the plural stays "namespaces" and the name is "dev".
  if (rest.size() >= 3 && rest[0] == "namespaces") {
    parsed.ns = rest[1];
    rest.erase(rest.begin(), rest.begin() + 2);
  }
  // What is left is at most resource, name and subresource. A longer path stays invalid, which
  // HandleKubernetes answers with 404.
  if (rest.empty() || rest.size() > 3) return parsed;
  parsed.plural = rest[0];
  if (rest.size() >= 2) parsed.name = rest[1];
  if (rest.size() == 3) parsed.subresource = rest[2];
  parsed.valid = true;
  return parsed;
}

// Group and plural must both match, so "pods" under "apps" is not found. The pointer leads into
// the constant table and stays valid throughout.
const Resource* resourceOf(const ObjectPath& path) {
  for (const Resource& resource : kResources) {
    if (path.group == resource.group && path.plural == resource.plural) return &resource;
  }
  return nullptr;
}

Response objects(const Request& request, const Store& store, const JSONObject& environment,
                 const ObjectPath& path) {
  const Resource* resource = resourceOf(path);
  // The form in which kubectl names resources: "deployments.apps" with a group, plain "pods" for
  // the core group.
  const std::string gr = path.plural + (path.group.empty() ? "" : "." + path.group);
  if (resource == nullptr) {
    return statusResponse(501, "NotImplemented",
                          "the kelvora-emulator sandbox is read-only: the resource " + gr +
                              " is not served, only get and list of " + kServedList);
  }
  if (!path.subresource.empty()) return readOnly(gr + "/" + path.subresource);
  if (!resource->namespaced && !path.ns.empty()) {
    return notFound("the server could not find the requested resource");
  }
  // kubectl get --watch sends this parameter with an otherwise ordinary GET; without the check the
  // client would get a plain list where it expects a stream of events.
  const std::string watch = request.params.count("watch") ? request.params.at("watch") : "";
  if (watch == "true" || watch == "1") return readOnly("watch");
  std::vector<JSONObject> all = objectsOf(store, environment, *resource);
  std::vector<JSONObject> shown;
  for (JSONObject& object : all) {
    // No namespace in the path means all of them, as with kubectl get -A. Namespace objects carry
    // no namespace, but they get here only with an empty path.ns, as the check above refuses the
    // rest.
    if (path.ns.empty() || textAt(object, {"metadata", "namespace"}) == path.ns) {
      shown.push_back(std::move(object));
    }
  }
  const double now = store.Now();
  // A name is answered before the selectors are read, so these apply to lists only. An object that
  // exists in another namespace than the path's is not found, since the filter has already left it
  // out.
  if (!path.name.empty()) {
    for (const JSONObject& object : shown) {
      if (textAt(object, {"metadata", "name"}) != path.name) continue;
      if (wantsTable(request)) return tableResponse(request, *resource, {object}, now);
      return JSONResponse(200, object);
    }
    return statusResponse(404, "NotFound", gr + " \"" + path.name + "\" not found",
                          JSONObject{{"name", path.name}, {"kind", path.plural}});
  }
  Selection selection = selectionOf(request, *resource);
  if (selection.refusal) return *selection.refusal;
  std::vector<JSONObject> selectedObjects;
  for (JSONObject& object : shown) {
    if (selected(selection, object)) selectedObjects.push_back(std::move(object));
  }
  if (wantsTable(request)) return tableResponse(request, *resource, selectedObjects, now);
  JSONValue items = JSONValue::array();
  for (JSONObject& object : selectedObjects) items.push_back(std::move(object));
  return JSONResponse(200, JSONObject{{"kind", std::string(resource->kind) + "List"},
                                      {"apiVersion", groupVersion(*resource)},
                                      {"metadata", {{"resourceVersion", "1"}}},
                                      {"items", items}});
}

}  // namespace

bool IsKubernetesPath(std::string_view path) {
  return path.substr(0, sizeof kPrefix - 1) == kPrefix;
}

// The HMAC of the id under the process's key: the same id gives the same token as long as the
// process runs, so nothing needs to be stored, and a token cannot be computed from the id without
// the key. SHA-256 gives 32 bytes, so the result is "emulator-" and 64 hex digits.
std::string KubernetesToken(std::string_view environmentId) {
  const auto& key = tokenKey();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(environmentId.data()), environmentId.size(), digest,
       &length);
  std::string token = "emulator-";
  for (unsigned int i = 0; i < length; ++i) {
    // Room for two digits and the terminating zero that snprintf writes.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    token += hex;
  }
  return token;
}

std::string KubernetesServer(std::string_view base, std::string_view environmentId) {
  std::string server = std::string(base) + "/k8s/" + std::string(environmentId);
  constexpr std::string_view kPlain = "http://";
  if (base.substr(0, kPlain.size()) != kPlain) return server;
  return server.insert(kPlain.size(), "emulator:" + KubernetesToken(environmentId) + "@");
}

Response HandleKubernetes(const Request& request, Store& store) {
  std::vector<std::string> path = SplitPath(request.path);
  // path[0] is "k8s"; path[1] the environment's id.
  const JSONObject* environment = tokenEnvironment(request, store);
  if (environment == nullptr) {
    return statusResponse(401, "Unauthorized",
                          "Unauthorized: the bearer token of an environment's kubeconfig user "
                          "is required");
  }
  // Copied before the erase below, which removes it from the path. The minimum there keeps the
  // erase within the vector when the path has fewer than two parts.
  const std::string id = path.size() >= 2 ? path[1] : "";
  path.erase(path.begin(), path.begin() + std::min<size_t>(path.size(), 2));
  // Comes after the token check, so a stranger's write gets 401, and before discovery, so a write
  // to any path gets the read-only text. HEAD takes the same way as GET.
  if (request.method != "GET" && request.method != "HEAD") {
    return readOnly(request.method);
  }
  // Discovery is the same for every environment and tells nothing of one, so any
  // environment's token reads it: kubectl then meets a refusal of the objects, whose text it
  // shows, where a refused discovery shows only "unknown".
  if (std::optional<Response> answer = discovery(path, request)) return *answer;
  const ObjectPath objectPath = objectPathOf(path);
  if (!objectPath.valid) return notFound("the server could not find the requested resource");
  // The token alone decides which environment is read; the id in the path must only agree with it.
  // This check has to stay ahead of the call to objects, as nothing after it compares the two.
  if (environment->value("id", "") != id) {
    return statusResponse(403, "Forbidden",
                          objectPath.plural +
                              " is forbidden: the token is that of another "
                              "environment and gives no access to environment " +
                              id);
  }
  return objects(request, store, *environment, objectPath);
}

}  // namespace kelv::emulator
