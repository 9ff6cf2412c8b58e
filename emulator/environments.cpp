// The environments service's operations: environments that become ready after a while on a
// host cluster, their alarms and quotas, applications run from YAML or Git, the Kubernetes
// objects they make, and deletions that keep an environment while it runs applications.
#include <map>
#include <memory>
#include <string>

#include "emulator/components.h"
#include "emulator/models.h"
#include "emulator/view.h"
#include "pkg/yaml/yaml.h"

namespace kelv::emulator {
namespace {

using json::JSONObject;
using json::JSONValue;

constexpr char kService[] = "environments";

Response problemResponse(const Problem& problem) {
  return MessageResponse(problem.status, problem.message);
}

const ModelKind& modelOf(const Store& store, const char* service, const char* modelIndex) {
  return *store.ModelByIndex(service, modelIndex);
}

std::string idOf(const JSONValue& reference) {
  return reference.is_object() ? reference.value("id", "") : std::string();
}

// The environments service keeps one Cluster record per host cluster of the cluster
// service, made when it is first asked for one; "clusterRef" names the host cluster. A
// record whose host cluster is gone names the next host cluster of its name.
void recordHostClusters(Store& store) {
  const ModelKind& clusters = modelOf(store, kService, kEnvironmentCluster);
  std::map<std::string, bool> recorded;
  for (const JSONObject* cluster : store.List(clusters)) {
    recorded[idOf(cluster->value("clusterRef", JSONValue()))] = true;
  }
  for (const JSONObject* host : store.List(modelOf(store, "cluster", kHostCluster))) {
    if (recorded.count(host->value("id", "")) != 0) continue;
    auto same = store.FindBy(clusters, "name", host->value("name", ""));
    if (!same.empty() && store.Resolve(same.front()->value("clusterRef", JSONValue())) == nullptr) {
      store.Update(same.front()->value("id", ""), {{"clusterRef", IdentityOf(*host)}});
      continue;
    }
    Store::Draft draft;
    draft.members = {{"name", host->value("name", "")}, {"clusterRef", IdentityOf(*host)}};
    draft.createdBy = host->value("createdBy", "");
    store.Insert(clusters, std::move(draft));  // a Cluster of the same name stays as it is
  }
}

// The running applications of each environment, by the environment's id.
std::map<std::string, std::vector<const JSONObject*>> applicationsByEnvironment(
    const Store& store) {
  std::map<std::string, std::vector<const JSONObject*>> apps;
  for (const JSONObject* app : store.List(modelOf(store, kService, kRunningApp))) {
    apps[idOf(app->value("parent", JSONValue()))].push_back(app);
  }
  return apps;
}

// The resource limits of each environment type, by its name.
std::map<std::string, JSONValue> limitsByType(const Store& store) {
  std::map<std::string, JSONValue> limits;
  for (const JSONObject* type : store.List(modelOf(store, kService, kEnvironmentType))) {
    limits[type->value("name", "")] = type->value("resourceLimits", JSONObject::object());
  }
  return limits;
}

// An environment as the service shows it: unless the record holds its own "resourceQuota",
// one quota named NAMESPACE-quota whose status holds the limits of the environment's type
// as "hard" and what its applications take as "used".
JSONObject withQuota(const JSONObject& environment, const std::map<std::string, JSONValue>& limits,
                     const std::vector<const JSONObject*>& apps) {
  auto type = limits.find(environment.value("resourceType", ""));
  if (environment.contains("resourceQuota") || type == limits.end()) return environment;
  std::vector<std::string> yamls;
  for (const JSONObject* app : apps) yamls.push_back(app->value("yaml", ""));
  JSONObject shown = environment;
  std::string ns = environment.value("namespaceName", environment.value("name", ""));
  shown["resourceQuota"] = JSONValue::array({JSONObject{
      {"name", ns + "-quota"},
      {"status",
       JSONValue::array({JSONObject{{"hard", type->second}, {"used", QuotaUse(yamls)}}})}}});
  return shown;
}

Response listCollection(Call& call) {
  ViewResult view = ParseView(call.request.params);
  const std::string& collection = call.Var("collection");
  const ModelKind* model = call.store.Model(kService, collection);
  const ComponentKind* component = model == nullptr ? FindComponentKind(collection) : nullptr;
  if (model == nullptr && component == nullptr) {
    return MessageResponse(404, "no collection " + collection + " in service " + kService);
  }
  if (view.problem) return problemResponse(*view.problem);
  std::vector<JSONObject> shown;
  if (component != nullptr) {
    shown = ListComponents(call.store, *component);
  } else if (model->modelIndex == kEnvironment) {
    const auto limits = limitsByType(call.store);
    auto apps = applicationsByEnvironment(call.store);
    for (const JSONObject* environment : call.store.List(*model)) {
      shown.push_back(withQuota(*environment, limits, apps[environment->value("id", "")]));
    }
  } else {
    if (model->modelIndex == kEnvironmentCluster) recordHostClusters(call.store);
    return JSONResponse(200,
                        PresentList(call.store, call.store.List(*model), view.view, call.user));
  }
  std::vector<const JSONObject*> objects;
  for (const JSONObject& object : shown) objects.push_back(&object);
  return JSONResponse(200, PresentList(call.store, objects, view.view, call.user));
}

// One object; an environment read in the mode exportDetails lists its applications as
// whole records, as the report on an environment reads them.
Response getObject(Call& call) {
  ViewResult view = ParseView(call.request.params);
  Response failure;
  const JSONObject* object = LocateObject(call, &failure);
  std::vector<JSONObject> components;
  if (object == nullptr) {
    const ComponentKind* kind = FindComponentKind(call.Var("model"));
    if (kind != nullptr) components = ListComponents(call.store, *kind);
    for (const JSONObject& component : components) {
      if (component.value("id", "") == call.Var("id")) object = &component;
    }
    if (object == nullptr) return failure;
  }
  if (view.problem) return problemResponse(*view.problem);
  if (object->value("modelIndex", "") != kEnvironment) {
    return JSONResponse(200, Present(call.store, *object, view.view, call.user));
  }
  auto apps = applicationsByEnvironment(call.store)[object->value("id", "")];
  JSONObject shown = withQuota(*object, limitsByType(call.store), apps);
  if (view.view.mode == Mode::ExportDetails) {
    JSONValue records = JSONValue::array();
    for (const JSONObject* app : apps) records.push_back(*app);
    shown["applications"] = records;
  }
  return JSONResponse(200, Present(call.store, shown, view.view, call.user));
}

// Readiness: each new environment becomes ready at its due time by the store's clock.
struct Readiness {
  double delayMillis;
  std::map<std::string, double> due;  // environment id → time it becomes ready

  void settle(Store& store) {
    const double now = store.Now();
    for (auto it = due.begin(); it != due.end();) {
      if (it->second > now) {
        ++it;
        continue;
      }
      store.Update(it->first, {{"isReady", true}, {"state", "Ready"}});  // gone: nothing
      it = due.erase(it);
    }
  }
};

std::optional<Problem> parseObject(const std::string& body, JSONObject* object) {
  json::ParseResult parsed = json::Parse(body);
  if (parsed.err) return Problem{400, "malformed JSON body: " + parsed.err->Text()};
  if (!parsed.value.is_object()) return Problem{400, "the body must be a JSON object"};
  *object = std::move(parsed.value);
  return std::nullopt;
}

// An environment is placed on a host cluster that is no longer being made (its Kubernetes
// cluster comes when it is ready): 409 otherwise.
std::optional<Problem> checkPlacement(const JSONObject& host) {
  if (host.value("state", JSONValue()) == "Provisioning") {
    return Problem{409, "host cluster " + host.value("name", "") +
                            " is still Provisioning: wait until it is Ready"};
  }
  return std::nullopt;
}

// {"hostCluster": CLUSTER_REF, "name": NAME, "resourceType": TYPE}: a new environment
// on the host cluster, of a type the service offers; ready at once or after the delay.
Response createEnvironment(Call& call, Readiness& readiness) {
  JSONObject body;
  if (auto problem = parseObject(call.request.body, &body)) return problemResponse(*problem);
  const std::string name =
      body.value("name", JSONValue()).is_string() ? body["name"].get<std::string>() : std::string();
  if (name.empty()) return MessageResponse(400, "a name is required");
  const JSONValue type = body.value("resourceType", JSONValue());
  if (!type.is_string() || limitsByType(call.store).count(type.get<std::string>()) == 0) {
    return MessageResponse(400, "unknown environment type " + json::Encode(type));
  }
  const JSONValue host = body.value("hostCluster", JSONValue());
  if (!IsIdentityMap(host) || call.store.Resolve(host) == nullptr) {
    return MessageResponse(400, "hostCluster must name a host cluster, not " + json::Encode(host));
  }
  if (auto problem = checkPlacement(*call.store.Resolve(host))) {
    return problemResponse(*problem);
  }
  recordHostClusters(call.store);
  const ModelKind& clusters = modelOf(call.store, kService, kEnvironmentCluster);
  JSONValue cluster = IdentityOf(*call.store.Resolve(host));
  for (const JSONObject* record : call.store.List(clusters)) {
    if (idOf(record->value("clusterRef", JSONValue())) == idOf(host)) {
      cluster = IdentityOf(*record);
    }
  }
  const bool ready = readiness.delayMillis <= 0;
  Store::Draft draft;
  draft.members = std::move(body);
  draft.members["cluster"] = cluster;
  draft.members["namespaceName"] = name;
  draft.members["isReady"] = ready;
  draft.members["state"] = ready ? "Ready" : "Provisioning";
  draft.createdBy = call.user.value("email", "");
  const ModelKind& environments = modelOf(call.store, kService, kEnvironment);
  Store::Written written = call.store.Insert(environments, std::move(draft));
  if (written.problem) return problemResponse(*written.problem);
  if (!ready) {
    readiness.due[written.object->value("id", "")] =
        written.object->value("createdOn", 0.0) + readiness.delayMillis;
  }
  return JSONResponse(201, *written.object);
}

// {"categoryCounts": {"Environments": {"critical": N, "major": N, "minor": N}}} from the
// environment's "alarms" member (an object of the three counts; none when absent).
Response alarmSummary(Call& call) {
  Response failure;
  const JSONObject* environment = LocateModel(call, kEnvironment, &failure);
  if (environment == nullptr) return failure;
  const JSONValue alarms = environment->value("alarms", JSONObject::object());
  JSONObject counts = JSONObject::object();
  for (const char* severity : {"critical", "major", "minor"}) {
    counts[severity] = alarms.is_object() ? alarms.value(severity, JSONValue(0)) : JSONValue(0);
  }
  return JSONResponse(200, JSONObject{{"categoryCounts", {{"Environments", counts}}}});
}

Response insertApplication(Call& call, const JSONObject& environment, JSONObject members) {
  members["parent"] = IdentityOf(environment);
  members["state"] = "Running";
  members["executionState"] = "Running";
  Store::Draft draft;
  draft.members = std::move(members);
  draft.createdBy = call.user.value("email", "");
  Store::Written written =
      call.store.Insert(modelOf(call.store, kService, kRunningApp), std::move(draft));
  if (written.problem) return problemResponse(*written.problem);
  return JSONResponse(201, *written.object);
}

// ?name=NAME&run=RUN with a YAML body: a running application of the documents, kept byte for
// byte; either parameter stands for a missing other.
Response runFromYAML(Call& call) {
  Response failure;
  const JSONObject* environment = LocateModel(call, kEnvironment, &failure);
  if (environment == nullptr) return failure;
  std::string name = call.Param("name"), run = call.Param("run");
  if (run.empty()) run = name;
  if (name.empty()) name = run;
  if (run.empty()) return MessageResponse(400, "the parameter run or name is required");
  if (auto problem = CheckYAMLBody(call.request.body, true)) return problemResponse(*problem);
  return insertApplication(
      call, *environment,
      {{"name", name}, {"run", run}, {"upstreamType", "yaml"}, {"yaml", call.request.body}});
}

// A JSON body {"gitUpstream": {"branch", "name", "repository"}, "name", "run",
// "upstreamType": "git", ...}: a running application that watches the repository. The
// body is kept as sent; "parent" is the environment of the path.
Response runFromGit(Call& call) {
  Response failure;
  const JSONObject* environment = LocateModel(call, kEnvironment, &failure);
  if (environment == nullptr) return failure;
  JSONObject body;
  if (auto problem = ParseObjectBody(call.request, &body)) return problemResponse(*problem);
  const JSONValue upstream = body.value("gitUpstream", JSONValue());
  if (!upstream.is_object() || !upstream.value("repository", JSONValue()).is_string() ||
      upstream["repository"].get<std::string>().empty()) {
    return MessageResponse(400, "gitUpstream.repository is required");
  }
  std::string run =
      body.value("run", JSONValue()).is_string() ? body["run"].get<std::string>() : std::string();
  if (run.empty()) return MessageResponse(400, "a run name is required");
  if (!body.value("name", JSONValue()).is_string()) body["name"] = run;
  return insertApplication(call, *environment, std::move(body));
}

// A YAML body replaces a running application's documents.
Response importApplication(Call& call) {
  Response failure;
  const JSONObject* app = LocateModel(call, kRunningApp, &failure);
  if (app == nullptr) return failure;
  if (auto problem = CheckYAMLBody(call.request.body, true)) return problemResponse(*problem);
  Store::Written written = call.store.Update(call.Var("id"), {{"yaml", call.request.body}});
  if (written.problem) return problemResponse(*written.problem);
  return JSONResponse(200, *written.object);
}

// An environment goes only once it runs no application (409 otherwise), a running
// application at any time, and the other records as the generic deletion says;
// "deleteFromCluster", when given, is "true" or "false".
Response deleteObject(Call& call, Readiness& readiness) {
  Response failure;
  const JSONObject* object = LocateObject(call, &failure);
  if (object == nullptr) return failure;
  const std::string fromCluster = call.Param("deleteFromCluster");
  if (!fromCluster.empty() && fromCluster != "true" && fromCluster != "false") {
    return MessageResponse(400, "deleteFromCluster must be true or false, not " + fromCluster);
  }
  if (object->value("modelIndex", "") == kEnvironment) {
    const JSONValue apps = object->value("applications", JSONValue::array());
    if (apps.is_array() && !apps.empty()) {
      return MessageResponse(409, "environment " + object->value("name", "") + " still runs " +
                                      std::to_string(apps.size()) +
                                      (apps.size() == 1 ? " application" : " applications") +
                                      ": delete them first");
    }
    readiness.due.erase(call.Var("id"));
  }
  return DeleteObject(call);
}

}  // namespace

void AddEnvironmentRoutes(Router& router, double readyDelayMillis) {
  auto readiness = std::make_shared<Readiness>(Readiness{readyDelayMillis, {}});
  router.AddPrelude([readiness](Call& call) { readiness->settle(call.store); });
  const std::string api = std::string("/") + kService + "/api";
  router.Add("GET", api + "/:collection", listCollection);
  router.Add("GET", api + "/:model/:id", getObject);
  for (const char* collection : {"environments", "environment"}) {
    router.Add(
        "POST", api + "/" + collection,
        [readiness](Call& call) { return createEnvironment(call, *readiness); }, Body::JSON);
  }
  router.Add("GET", api + "/:model/:id/currentAlarmSummary", alarmSummary);
  router.Add("POST", api + "/:model/:id/createApplication", runFromYAML, Body::YAML);
  // kelv sends the Git form's JSON text as application/yaml; either type is read.
  router.Add("POST", api + "/:model/:id/applications", runFromGit, Body::JSONOrYAML);
  router.Add("POST", api + "/:model/:id/import", importApplication, Body::YAML);
  router.Add("DELETE", api + "/:model/:id",
             [readiness](Call& call) { return deleteObject(call, *readiness); });
}

}  // namespace kelv::emulator
