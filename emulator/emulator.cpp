// The emulator's request handling: authentication, routing and the store's lock.
#include "emulator/emulator.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "emulator/k8s.h"
#include "emulator/models.h"
#include "emulator/seed.h"

namespace kelv::emulator {
namespace {

// The trailing space belongs to the scheme. The array also holds a terminating zero, so
// sizeof(kScheme) - 1 is 12, the offset where the token starts.
constexpr char kScheme[] = "KELVORA-API ";

// Runs the handler with the path's variables; a library's exception (a value of a type the
// handler did not expect) becomes a 500 answer with a message, never an empty one.
Response run(const Router& router, Router::Match& match, const Request& request,
             const json::JSONObject& viewer, Store& store) {
  Call call{request, std::move(match.vars), viewer, store};
  // Routes of one service spell it as a literal; handlers read it as the variable.
  if (call.Var("service").empty()) call.vars["service"] = SplitPath(request.path).front();
  try {
    router.RunPreludes(call);
    return (*match.handler)(call);
  } catch (const std::exception& failure) {
    return MessageResponse(500, std::string("internal error: ") + failure.what());
  }
}

// The methods of the path. A path that names nothing (an unknown service, collection or
// object: its GET answers 404 and no more literal route of another method serves it) is 404,
// as its GET is.
Response allowedMethods(const Router& router, const Request& request,
                        const json::JSONObject& viewer, Store& store) {
  std::vector<std::string> methods = router.Methods(request.path);
  if (methods.empty()) return MessageResponse(404, "no such path " + request.path);
  Router::Match get = router.Find("GET", request.path);
  if (get.handler != nullptr && !get.literal) {
    const bool otherIsMoreLiteral = get.otherIsMoreLiteral;
    Request read = request;
    read.method = "GET";
    read.params.clear();
    Response answer = run(router, get, read, viewer, store);
    if (answer.status == 404 && !otherIsMoreLiteral) return answer;
    if (answer.status == 404) methods.erase(std::find(methods.begin(), methods.end(), "GET"));
  }
  methods.push_back("OPTIONS");
  std::sort(methods.begin(), methods.end());
  return JSONResponse(200, json::JSONObject{{"allow", methods}, {"path", request.path}});
}

}  // namespace

Emulator::Emulator(Options options) : store_(PlatformModels(), std::move(options.clocks)) {
  AddCatalogRoutes(router_);
  AddKubeConfigRoutes(router_);
  AddClusterRoutes(router_, options.readyDelayMillis);
  AddEnvironmentRoutes(router_, options.readyDelayMillis);
  AddGenericRoutes(router_);
}

Err Emulator::Seed(const json::JSONValue& seed) {
  std::lock_guard<std::mutex> lock(mu_);
  const uint64_t before = store_.Changes();
  Err err = LoadSeed(store_, seed);
  if (changed_ && store_.Changes() != before) {
    if (Err saved = changed_(store_)) return err ? err : saved;
  }
  return err;
}

Err Emulator::OnChange(ChangeHook hook) {
  std::lock_guard<std::mutex> lock(mu_);
  changed_ = std::move(hook);
  return changed_ ? changed_(store_) : nullptr;
}

// Returns the user's object inside the store, or null with *refusal filled in. The pointer is to
// be used only while Handle holds mu_.
const json::JSONObject* Emulator::authenticate(const Request& request, Response* refusal) const {
  const std::string& header = request.authorization;
  // The size test refuses a header that is the bare scheme, so the token looked up below has at
  // least one character.
  if (header.rfind(kScheme, 0) != 0 || header.size() == sizeof(kScheme) - 1) {
    *refusal = MessageResponse(401, "the Authorization header KELVORA-API <token> is required");
    return nullptr;
  }
  // The token is every byte after the scheme's one space: a blank before or after it is
  // part of it, so "KELVORA-API key " is another credential than "KELVORA-API key" (the
  // HTTP binding must hand the header over untrimmed).
  const std::string token = header.substr(sizeof(kScheme) - 1);
  auto users = store_.FindBy(*store_.ModelByIndex("users", kUser), "apiKey", token);
  // A key that two users share identifies neither, so it is refused like an unknown one.
  if (users.size() != 1) {
    *refusal = MessageResponse(401, "the API token is not valid");
    return nullptr;
  }
  return users.front();
}

Response Emulator::Handle(const Request& request) {
  std::lock_guard<std::mutex> lock(mu_);
  const uint64_t before = store_.Changes();
  Response answer = handle(request);
  if (changed_ && store_.Changes() != before) {
    if (Err err = changed_(store_)) {
      return MessageResponse(500, "the change was made but not saved: " + err->Text());
    }
  }
  return answer;
}

Response Emulator::handle(const Request& request) {
  // Each environment's Kubernetes API authenticates by its own bearer tokens.
  if (IsKubernetesPath(request.path)) return HandleKubernetes(request, store_);
  Response refusal;
  const json::JSONObject* user = authenticate(request, &refusal);
  if (user == nullptr) return refusal;
  // The user's object is copied: a handler may change or remove it in the store.
  const json::JSONObject viewer = *user;
  Router::Match match = router_.Find(request.method, request.path);
  if (match.handler == nullptr) {
    if (request.method == "OPTIONS") return allowedMethods(router_, request, viewer, store_);
    if (match.pathKnown) {
      return MessageResponse(405,
                             "method " + request.method + " is not allowed on " + request.path);
    }
    return MessageResponse(404, "no such path " + request.path);
  }
  if (auto refusal = CheckContentType(match.body, request)) return *refusal;
  return run(router_, match, request, viewer, store_);
}

}  // namespace kelv::emulator
