// The emulator's request handling: authentication, routing and the store's lock.
#include "emulator/emulator.h"

#include <algorithm>
#include <utility>

#include "emulator/models.h"
#include "emulator/seed.h"

namespace kelv::emulator {
namespace {

constexpr char kScheme[] = "KELVORA-API ";

Response allowedMethods(const Router& router, const std::string& path) {
  std::vector<std::string> methods = router.Methods(path);
  if (methods.empty()) return MessageResponse(404, "no such path " + path);
  methods.push_back("OPTIONS");
  std::sort(methods.begin(), methods.end());
  return JSONResponse(200, json::JSONObject{{"allow", methods}, {"path", path}});
}

}  // namespace

Emulator::Emulator(Options options) : store_(PlatformModels(), std::move(options.clocks)) {
  AddCatalogRoutes(router_);
  AddKubeConfigRoutes(router_);
  AddClusterRoutes(router_);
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

const json::JSONObject* Emulator::authenticate(const Request& request, Response* refusal) const {
  const std::string& header = request.authorization;
  if (header.rfind(kScheme, 0) != 0 || header.size() == sizeof(kScheme) - 1) {
    *refusal = MessageResponse(401, "the Authorization header KELVORA-API <token> is required");
    return nullptr;
  }
  const std::string token = header.substr(sizeof(kScheme) - 1);
  auto users = store_.FindBy(*store_.ModelByIndex("users", kUser), "apiKey", token);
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
  Response refusal;
  const json::JSONObject* user = authenticate(request, &refusal);
  if (user == nullptr) return refusal;
  Router::Match match = router_.Find(request.method, request.path);
  if (match.handler == nullptr) {
    if (request.method == "OPTIONS") return allowedMethods(router_, request.path);
    if (match.pathKnown) {
      return MessageResponse(405,
                             "method " + request.method + " is not allowed on " + request.path);
    }
    return MessageResponse(404, "no such path " + request.path);
  }
  // The user's object is copied: a handler may change or remove it in the store.
  const json::JSONObject viewer = *user;
  Call call{request, std::move(match.vars), viewer, store_};
  // Routes of one service spell it as a literal; handlers read it as the variable.
  if (call.Var("service").empty()) call.vars["service"] = SplitPath(request.path).front();
  router_.RunPreludes(call);
  return (*match.handler)(call);
}

}  // namespace kelv::emulator
