// The environments service's kubeconfig document: how a user's ready environments are reached
// with kubectl.
#include "emulator/k8s.h"
#include "emulator/models.h"
#include "pkg/yaml/yaml.h"

#include <openssl/evp.h>

#include <string>

namespace kelv::emulator {
namespace {

using json::JSONObject;
using json::JSONValue;

// The name of the host cluster that the environment's "cluster" member refers to; empty
// when it refers to none.
std::string clusterName(const Store& store, const JSONObject& environment) {
  auto reference = environment.find("cluster");
  if (reference == environment.end()) return "";
  const JSONObject* cluster = store.Resolve(*reference);
  return cluster != nullptr ? cluster->value("name", "") : "";
}

// The text in base64, as kubeconfig files carry certificates.
std::string base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  out.resize(static_cast<size_t>(written));
  return out;
}

// One cluster, user and context per ready environment of the signed-in user on a known
// cluster, all three named <cluster>-<environment>; the newest is the current context.
// Null when the user has no such environment.
JSONValue kubeConfigOf(const Call& call, const std::string& server) {
  const ModelKind& environments = *call.store.ModelByIndex("environments", kEnvironment);
  JSONValue clusters = JSONValue::array(), contexts = JSONValue::array(),
            users = JSONValue::array();
  std::string current;
  for (const JSONObject* environment :
       call.store.FindBy(environments, "createdBy", call.user.value("email", ""))) {
    const auto ready = environment->find("isReady");
    if (ready == environment->end() || *ready != true) continue;
    const std::string cluster = clusterName(call.store, *environment);
    if (cluster.empty()) continue;
    current = cluster + "-" + environment->value("name", "");
    const std::string id = environment->value("id", "");
    JSONObject reached{{"server", KubernetesServer(server, id)}};
    // Over TLS, the authority that signed the emulator's certificate, so that kubectl
    // verifies it.
    if (!call.request.serverAuthority.empty()) {
      reached["certificate-authority-data"] = base64(call.request.serverAuthority);
    }
    clusters.push_back({{"name", current}, {"cluster", reached}});
    users.push_back({{"name", current}, {"user", {{"token", KubernetesToken(id)}}}});
    contexts.push_back({{"name", current}, {"context", {{"cluster", current}, {"user", current}}}});
  }
  if (current.empty()) return nullptr;
  return JSONObject{{"apiVersion", "v1"},
                    {"kind", "Config"},
                    {"clusters", clusters},
                    {"contexts", contexts},
                    {"users", users},
                    {"current-context", current},
                    {"preferences", JSONObject::object()}};
}

// {"yaml": DOCUMENT} with the server of every cluster the address the client reached the
// emulator at; 404 while the user has no ready environment, as the platform answers while
// a user's credentials are not ready.
Response getKubeConfig(Call& call) {
  const std::string& host = call.request.host;
  const JSONValue document = kubeConfigOf(
      call, call.request.scheme + "://" + (host.empty() ? "127.0.0.1" : host));
  if (document.is_null()) {
    return MessageResponse(
        404, "no kubeconfig yet: " + call.user.value("email", "") + " has no ready environment");
  }
  return JSONResponse(200, JSONObject{{"yaml", yaml::Emit(document)}});
}

}  // namespace

void AddKubeConfigRoutes(Router& router) {
  router.Add("GET", "/environments/api/kubeconfig", getKubeConfig);
}

}  // namespace kelv::emulator
