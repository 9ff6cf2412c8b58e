// The catalog service's operations: definitions given as YAML, and running a definition.
#include "emulator/models.h"

#include <string>

namespace kelv::emulator {
namespace {

using json::JSONObject;
using json::JSONValue;

// A definition's YAML is kept byte for byte; it is parsed only to refuse what is not one
// YAML mapping.
Response createApplication(Call& call) {
  // Filled in by LocateModel when it finds nothing, and then returned as the answer; it is not
  // read otherwise.
  Response failure;
  const JSONObject* catalog = LocateModel(call, kCatalog, &failure);
  if (catalog == nullptr) return failure;
  // The name comes as a parameter because the body is entirely the definition's YAML.
  const std::string name = call.Param("name");
  if (name.empty()) return MessageResponse(400, "the parameter name is required");
  if (auto problem = CheckYAMLBody(call.request.body, false)) {
    return MessageResponse(problem->status, problem->message);
  }
  Store::Draft draft;
  draft.members = {{"name", name}, {"catalog", IdentityOf(*catalog)}, {"yaml", call.request.body}};
  // A user record without an email gives an empty creator instead of an error.
  draft.createdBy = call.user.value("email", "");
  const ModelKind& model = *call.store.ModelByIndex("catalog", kDefinition);
  Store::Written written = call.store.Insert(model, std::move(draft));
  // The problem must be ruled out before the object is dereferenced. The draft was moved into the
  // store and must not be used after that.
  if (written.problem) return MessageResponse(written.problem->status, written.problem->message);
  return JSONResponse(201, *written.object);
}

// Replaces the YAML of an existing definition. The lookup serves to refuse an unknown one; the
// update then goes by the id in the path and passes the yaml member alone, so no name or catalog
// is taken from the request.
Response importApplication(Call& call) {
  Response failure;
  const JSONObject* definition = LocateModel(call, kDefinition, &failure);
  if (definition == nullptr) return failure;
  if (auto problem = CheckYAMLBody(call.request.body, false)) {
    return MessageResponse(problem->status, problem->message);
  }
  Store::Written written = call.store.Update(call.Var("id"), {{"yaml", call.request.body}});
  if (written.problem) return MessageResponse(written.problem->status, written.problem->message);
  return JSONResponse(200, *written.object);
}

// An empty field means that the request did not give it.
struct RunRequest {
  std::string application, catalog, environment, run;
};

// Returns nothing on success. On a problem the fields read before it may already be set, so the
// caller must not use run then.
std::optional<Problem> parseRun(const std::string& body, RunRequest* run) {
  json::ParseResult parsed = json::Parse(body);
  if (parsed.err) return Problem{400, "malformed JSON body: " + parsed.err->Text()};
  if (!parsed.value.is_object()) return Problem{400, "the body must be a JSON object"};
  for (auto [name, target] :
       {std::pair{"application", &run->application}, std::pair{"catalog", &run->catalog},
        std::pair{"environment", &run->environment}, std::pair{"run", &run->run}}) {
    auto it = parsed.value.find(name);
    // A null counts as not given, like a missing member; any other value that is not a text is
    // refused.
    if (it == parsed.value.end() || it->is_null()) continue;
    if (!it->is_string()) return Problem{400, std::string(name) + " must be a text"};
    *target = it->get<std::string>();
  }
  if (run->application.empty()) return Problem{400, "an application is required"};
  if (run->environment.empty()) return Problem{400, "an environment is required"};
  // The run takes the application's name by default: a body with just application "shop" and
  // environment "dev" starts a run called "shop". The catalog stays empty, which makes
  // findDefinition search them all.
  if (run->run.empty()) run->run = run->application;
  return std::nullopt;
}

// The definition that a run names: in the named catalog, or, with no catalog, the one
// definition of that name in any catalog.
const JSONObject* findDefinition(const Store& store, const RunRequest& run, Problem* problem) {
  const ModelKind& catalogs = *store.ModelByIndex("catalog", kCatalog);
  const ModelKind& definitions = *store.ModelByIndex("catalog", kDefinition);
  std::vector<const JSONObject*> found;
  if (!run.catalog.empty()) {
    auto catalog = store.FindBy(catalogs, "name", run.catalog);
    if (catalog.empty()) {
      *problem = Problem{404, "catalog " + run.catalog + " not found"};
      return nullptr;
    }
    // The catalog found is passed as a further condition, so the same application name in another
    // catalog does not match.
    found = store.FindBy(definitions, "name", run.application, catalog.front());
  } else {
    found = store.FindBy(definitions, "name", run.application);
  }
  // Exactly one match is accepted. None gives 404, and two or more give 409, since picking one
  // would run an arbitrary definition.
  if (found.size() == 1) return found.front();
  *problem =
      found.empty()
          ? Problem{404, "application " + run.application + " not found in catalog " + run.catalog}
          : Problem{409,
                    "application " + run.application + " is in several catalogs: name the catalog"};
  return nullptr;
}

Response runApplication(Call& call) {
  RunRequest run;
  if (auto problem = parseRun(call.request.body, &run)) {
    return MessageResponse(problem->status, problem->message);
  }
  Problem problem{0, ""};
  const JSONObject* definition = findDefinition(call.store, run, &problem);
  if (definition == nullptr) return MessageResponse(problem.status, problem.message);
  const ModelKind& environments = *call.store.ModelByIndex("environments", kEnvironment);
  auto environment = call.store.FindBy(environments, "name", run.environment);
  if (environment.empty()) {
    return MessageResponse(404, "environment " + run.environment + " not found");
  }
  Store::Draft draft;
  // The run is stored under the environment as its parent and holds its own copy of the YAML text,
  // next to the identities of the definition and its catalog. Nothing here executes the YAML: both
  // states are simply recorded as Running.
  draft.members = {{"name", run.run},
                   {"run", run.run},
                   {"parent", IdentityOf(*environment.front())},
                   {"application", IdentityOf(*definition)},
                   {"catalog", definition->value("catalog", JSONValue())},
                   {"yaml", definition->value("yaml", "")},
                   {"state", "Running"},
                   {"executionState", "Running"}};
  draft.createdBy = call.user.value("email", "");
  const ModelKind& running = *call.store.ModelByIndex("environments", kRunningApp);
  Store::Written written = call.store.Insert(running, std::move(draft));
  if (written.problem) return MessageResponse(written.problem->status, written.problem->message);
  return JSONResponse(201, *written.object);
}

}  // namespace

// The first two paths carry the id that the handlers look up. The run path has none, as its JSON
// body names the application and the environment.
void AddCatalogRoutes(Router& router) {
  router.Add("POST", "/catalog/api/:model/:id/createApplication", createApplication, Body::YAML);
  router.Add("POST", "/catalog/api/:model/:id/import", importApplication, Body::YAML);
  router.Add("POST", "/catalog/api/run", runApplication, Body::JSON);
}

}  // namespace kelv::emulator
