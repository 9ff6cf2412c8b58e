// Routes that serve every model alike: collections, objects, relations, export.
#include "emulator/models.h"
#include "emulator/view.h"
#include "pkg/yaml/yaml.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kelv::emulator {
namespace {

using json::JSONObject;
using json::JSONValue;

Response problemResponse(const Problem& problem) {
  return MessageResponse(problem.status, problem.message);
}

// The model of the :collection variable, or null with *failure set to a 404 answer.
const ModelKind* collectionModel(const Call& call, Response* failure) {
  const std::string& service = call.Var("service");
  const std::string& collection = call.Var("collection");
  if (!KnownService(service)) {
    *failure = MessageResponse(404, "unknown service " + service);
    return nullptr;
  }
  // The service was checked first, so a null model here means that the service is known but has no
  // such collection, and the two cases get different messages.
  const ModelKind* model = call.store.Model(service, collection);
  if (model == nullptr) {
    *failure = MessageResponse(404, "no collection " + collection + " in service " + service);
  }
  return model;
}

// The collection is looked up before the view parameters are parsed, so an unknown collection
// answers 404 even when the parameters are bad too.
Response getCollection(Call& call) {
  Response failure;
  const ModelKind* model = collectionModel(call, &failure);
  if (model == nullptr) return failure;
  ViewResult view = ParseView(call.request.params);
  if (view.problem) return problemResponse(*view.problem);
  return JSONResponse(200, PresentList(call.store, call.store.List(*model), view.view, call.user));
}

Response getObject(Call& call) {
  Response failure;
  const JSONObject* object = LocateObject(call, &failure);
  if (object == nullptr) return failure;
  ViewResult view = ParseView(call.request.params);
  if (view.problem) return problemResponse(*view.problem);
  return JSONResponse(200, Present(call.store, *object, view.view, call.user));
}

// A relation is a member that holds one identity map (an environment's cluster) or a list
// of them (a catalog's applications); either way the answer is the list of the objects.
Response getRelation(Call& call) {
  Response failure;
  const JSONObject* object = LocateObject(call, &failure);
  if (object == nullptr) return failure;
  const std::string& relation = call.Var("relation");
  auto member = object->find(relation);
  // The end check must come first in both tests, as member may not be dereferenced when the object
  // has no such member. A member of another kind, such as a plain string, counts as no relation.
  const bool one = member != object->end() && IsIdentityMap(*member);
  const bool many = member != object->end() && member->is_array();
  if (!one && !many) {
    return MessageResponse(404, object->value("modelIndex", "") + " " + call.Var("id") +
                                    " has no relation " + relation);
  }
  ViewResult view = ParseView(call.request.params);
  if (view.problem) return problemResponse(*view.problem);
  std::vector<const JSONObject*> related;
  // A single identity map is wrapped in a list of one, so both forms run through the same loop.
  // The loop walks a temporary value, but related keeps pointers to what the store resolved and
  // not to the references, so they outlive it.
  for (const JSONValue& reference : one ? JSONValue::array({*member}) : *member) {
    // A reference that resolves to nothing is left out without an error; a relation whose
    // references all fail this way still answers 200, with an empty selection.
    if (const JSONObject* target = call.store.Resolve(reference)) related.push_back(target);
  }
  return JSONResponse(200, PresentList(call.store, related, view.view, call.user));
}

Response getExport(Call& call) {
  Response failure;
  const JSONObject* object = LocateObject(call, &failure);
  if (object == nullptr) return failure;
  return JSONResponse(200, ExportRecord(call.store, *object));
}

Response postCollection(Call& call) {
  Response failure;
  const ModelKind* model = collectionModel(call, &failure);
  if (model == nullptr) return failure;
  // Refused before the body is read, so a model that cannot be created answers 405 whatever was
  // sent.
  if (!model->creatable) {
    return MessageResponse(405, model->modelIndex + " objects cannot be created here");
  }
  Store::Draft draft;
  if (auto problem = ParseObjectBody(call.request, &draft.members)) {
    return problemResponse(*problem);
  }
  // The creator comes from the calling user and not from the body; a user without an email leaves
  // it empty.
  draft.createdBy = call.user.value("email", "");
  // The draft is moved into the store and must not be used after this line. The written object may
  // be read only once problem has been ruled out.
  Store::Written written = call.store.Insert(*model, std::move(draft));
  if (written.problem) return problemResponse(*written.problem);
  return JSONResponse(201, *written.object);
}

Response putObject(Call& call) {
  Response failure;
  const JSONObject* object = LocateObject(call, &failure);
  if (object == nullptr) return failure;
  const ModelKind* model = call.store.ModelOf(*object);
  // An object whose model is not found is treated like one that may not be edited. The null test
  // also guards the member access after it.
  if (model == nullptr || !model->editable) {
    return MessageResponse(405, object->value("modelIndex", "") + " objects cannot be changed");
  }
  JSONObject body;
  if (auto problem = ParseObjectBody(call.request, &body)) return problemResponse(*problem);
  Store::Written written = call.store.Update(call.Var("id"), body);
  if (written.problem) return problemResponse(*written.problem);
  return JSONResponse(200, *written.object);
}

Response deleteObject(Call& call) {
  Response failure;
  const JSONObject* object = LocateObject(call, &failure);
  if (object == nullptr) return failure;
  const ModelKind* model = call.store.ModelOf(*object);
  if (model == nullptr || !model->editable) {
    return MessageResponse(405, object->value("modelIndex", "") + " objects cannot be deleted");
  }
  // The text is built before Remove because object points at the stored object, whose name is
  // needed for the answer. An object without a name is reported by its id.
  const std::string text =
      "deleted " + model->modelIndex + " " + object->value("name", call.Var("id"));
  if (auto problem = call.store.Remove(call.Var("id"))) return problemResponse(*problem);
  return MessageResponse(200, text);
}

}  // namespace

// Sets *failure only when it returns null, so callers test the pointer and not the response. An
// unknown service skips the store lookup and gets the same 404 as an unknown object.
const JSONObject* LocateObject(const Call& call, Response* failure) {
  const std::string& service = call.Var("service");
  const JSONObject* object = KnownService(service)
                                 ? call.store.Locate(service, call.Var("model"), call.Var("id"))
                                 : nullptr;
  if (object == nullptr) {
    *failure = MessageResponse(
        404, "no " + call.Var("model") + " " + call.Var("id") + " in service " + service);
  }
  return object;
}

// Narrows LocateObject to one model: an object that exists but has another modelIndex is answered
// with 404, as if it were not there. When LocateObject itself finds nothing, its own failure is
// passed on unchanged.
const JSONObject* LocateModel(const Call& call, const char* modelIndex, Response* failure) {
  const JSONObject* object = LocateObject(call, failure);
  if (object != nullptr && object->value("modelIndex", "") != modelIndex) {
    *failure = MessageResponse(404, "no " + std::string(modelIndex) + " " + call.Var("id") +
                                        " in service " + call.Var("service"));
    return nullptr;
  }
  return object;
}

// Only the media type application/yaml selects the YAML parser; any other type, or none, is read
// as JSON. Both parsers yield the same value type, so the callers need not know which was sent.
// *object is written only on success.
std::optional<Problem> ParseObjectBody(const Request& request, JSONObject* object) {
  JSONValue value;
  if (MediaType(request.Header("content-type")) == "application/yaml") {
    yaml::ParseResult parsed = yaml::Parse(request.body);
    if (parsed.err) return Problem{400, "invalid YAML: " + parsed.err->Text()};
    value = std::move(parsed.value);
  } else {
    json::ParseResult parsed = json::Parse(request.body);
    if (parsed.err) return Problem{400, "malformed JSON body: " + parsed.err->Text()};
    value = std::move(parsed.value);
  }
  if (!value.is_object()) return Problem{400, "the body must be a JSON object"};
  *object = std::move(value);
  return std::nullopt;
}

// Only checks the body: the parsed documents are dropped at the end, and a caller that needs them
// has to parse again. With severalDocuments the body may hold a stream of documents, otherwise it
// is parsed as one.
std::optional<Problem> CheckYAMLBody(const std::string& body, bool severalDocuments) {
  if (body.empty()) return Problem{400, "a YAML body is required"};
  std::vector<JSONValue> documents;
  if (severalDocuments) {
    yaml::ParseAllResult parsed = yaml::ParseAll(body);
    if (parsed.err) return Problem{400, "invalid YAML: " + parsed.err->Text()};
    documents = std::move(parsed.documents);
  } else {
    yaml::ParseResult parsed = yaml::Parse(body);
    if (parsed.err) return Problem{400, "invalid YAML: " + parsed.err->Text()};
    documents.push_back(std::move(parsed.value));
  }
  // An empty document between two "---" lines is no document at all.
  if (severalDocuments) {
    // A default JSONValue is null, which is how an empty document appears here. A null from the
    // single-document branch is not removed and fails the mapping check below.
    documents.erase(std::remove(documents.begin(), documents.end(), JSONValue()), documents.end());
  }
  // Reached with an empty list when the body had text but every document in it was empty, for
  // example only separator lines.
  if (documents.empty()) return Problem{400, "a YAML body is required"};
  for (const JSONValue& document : documents) {
    if (!document.is_object()) {
      return Problem{400, "a YAML document must be a mapping, not " + json::Encode(document)};
    }
  }
  return std::nullopt;
}

// An object with YAML of its own exports just that. Otherwise its direct children are gathered,
// one level deep, so a child without YAML adds nothing and its own children are not searched.
JSONObject ExportRecord(const Store& store, const JSONObject& object) {
  JSONObject yamls = JSONObject::object();
  auto add = [&](const JSONObject& source) {
    auto yaml = source.find("yaml");
    if (yaml != source.end() && yaml->is_string()) {
      // The key is the name, or the id for an object that has none.
      yamls[source.value("name", source.value("id", ""))] = *yaml;
    }
  };
  add(object);
  if (yamls.empty()) {
    for (const auto& [name, value] : object.items()) {
      if (!value.is_array()) continue;
      for (const JSONValue& reference : value) {
        const JSONObject* child = store.Resolve(reference);
        const ModelKind* model = child != nullptr ? store.ModelOf(*child) : nullptr;
        // A list may also hold references to objects that are merely related. A child counts only
        // if its model names both this list and this object's model as its parent; unresolved
        // references have a null model and drop out here.
        if (model != nullptr && model->parentListMember == name &&
            model->parentModel == object.value("modelIndex", "")) {
          add(*child);
        }
      }
    }
  }
  // Finding no YAML is not an error: the answer is still 200, with "exported 0 YAML documents" and
  // an empty map. If two of three children carry YAML under different names, the message counts 2.
  return JSONObject{{"status", 200},
                    {"message", "exported " + std::to_string(yamls.size()) + " YAML documents"},
                    {"yamls", yamls}};
}

// The handlers above are local to this file; this wrapper and the next let other code run exactly
// what the generic routes run.
Response PostCollection(Call& call) { return postCollection(call); }

Response DeleteObject(Call& call) { return deleteObject(call); }

// The variable names in the patterns must match the names the handlers pass to call.Var. A path
// ending in /export also fits the :relation pattern, so which of the two handlers runs depends on
// how Router chooses between them.
void AddGenericRoutes(Router& router) {
  router.Add("GET", "/:service/api/:collection", getCollection);
  router.Add("GET", "/:service/api/:model/:id", getObject);
  router.Add("GET", "/:service/api/:model/:id/:relation", getRelation);
  router.Add("GET", "/:service/api/:model/:id/export", getExport);
  router.Add("POST", "/:service/api/:collection", postCollection, Body::JSON);
  router.Add("PUT", "/:service/api/:model/:id", putObject, Body::JSON);
  router.Add("DELETE", "/:service/api/:model/:id", deleteObject);
}

}  // namespace kelv::emulator
