// The emulator's kubeconfig document: which environments it holds, how they are named, and
// the server address it gives them.
#include "emulator/emulator.h"

#include <httplib.h>

#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "emulator/k8s.h"
#include "emulator/seed.h"
#include "emulator/server.h"
#include "pkg/json/json.h"
#include "pkg/yaml/yaml.h"

namespace kelv::emulator {
namespace {

// ann has two ready environments on known clusters (dev on c1, web on c2), one that is not
// ready (qa), one ready on no cluster (lost); bob has one of his own (ops on c1); cy has
// none.
const char kSeed[] = R"({
  "users": [
    {"email": "ann@example.com", "name": "Ann", "apiKey": "key-ann"},
    {"email": "bob@example.com", "name": "Bob", "apiKey": "key-bob"},
    {"email": "cy@example.com", "name": "Cy", "apiKey": "key-cy"}
  ],
  "objects": [
    {"service": "cluster", "modelIndex": "HostCluster", "name": "c1"},
    {"service": "cluster", "modelIndex": "HostCluster", "name": "c2"},
    {"service": "environments", "modelIndex": "Environment", "name": "dev", 
     "id": "00000000-0000-4000-8000-00000000e001",
     "cluster": {"$ref": "cluster/HostCluster/c1"}, "isReady": true},
    {"service": "environments", "modelIndex": "Environment", "name": "qa", 
     "id": "00000000-0000-4000-8000-00000000e002",
     "cluster": {"$ref": "cluster/HostCluster/c1"}, "isReady": false},
    {"service": "environments", "modelIndex": "Environment", "name": "lost", 
     "id": "00000000-0000-4000-8000-00000000e003",
     "isReady": true},
    {"service": "environments", "modelIndex": "Environment", "name": "web", 
     "id": "00000000-0000-4000-8000-00000000e004",
     "cluster": {"$ref": "cluster/HostCluster/c2"}, "isReady": true},
    {"service": "environments", "modelIndex": "Environment", "name": "ops", 
     "id": "00000000-0000-4000-8000-00000000e005",
     "cluster": {"$ref": "cluster/HostCluster/c1"}, "isReady": true,
     "createdBy": "bob@example.com"}
  ]
})";

// Of ann's four seeded environments this holds dev and web: qa is not ready and lost has no
// cluster, so kubeConfigOf skips both. The seed names web after dev, which makes c2-web the
// current context. Keys stand in alphabetical order, "cluster" before "name", although the handler
// sets "name" first. The test compares whole bodies, so spacing and order count here.
const char kAnnDocument[] =
    "apiVersion: v1\n"
    "clusters:\n"
    "- cluster:\n"
    "    server: http://127.0.0.1:8080/k8s/00000000-0000-4000-8000-00000000e001\n"
    "  name: c1-dev\n"
    "- cluster:\n"
    "    server: http://127.0.0.1:8080/k8s/00000000-0000-4000-8000-00000000e004\n"
    "  name: c2-web\n"
    "contexts:\n"
    "- context:\n"
    "    cluster: c1-dev\n"
    "    user: c1-dev\n"
    "  name: c1-dev\n"
    "- context:\n"
    "    cluster: c2-web\n"
    "    user: c2-web\n"
    "  name: c2-web\n"
    "current-context: c2-web\n"
    "kind: Config\n"
    "preferences: {}\n"
    "users:\n"
    "- name: c1-dev\n"
    "  user:\n"
    "    token: <token of 00000000-0000-4000-8000-00000000e001>\n"
    "- name: c2-web\n"
    "  user:\n"
    "    token: <token of 00000000-0000-4000-8000-00000000e004>\n";

// The ops environment shares cluster c1 with ann's dev, yet neither document may show the other's
// entry. The host differs from ann's as well, localhost:9, which shows that the address comes from
// the request and is not fixed.
const char kBobDocument[] =
    "apiVersion: v1\n"
    "clusters:\n"
    "- cluster:\n"
    "    server: http://localhost:9/k8s/00000000-0000-4000-8000-00000000e005\n"
    "  name: c1-ops\n"
    "contexts:\n"
    "- context:\n"
    "    cluster: c1-ops\n"
    "    user: c1-ops\n"
    "  name: c1-ops\n"
    "current-context: c1-ops\n"
    "kind: Config\n"
    "preferences: {}\n"
    "users:\n"
    "- name: c1-ops\n"
    "  user:\n"
    "    token: <token of 00000000-0000-4000-8000-00000000e005>\n";

// The document with each "http://HOST/k8s/ID" the server address of the environment ID and
// each "<token of ID>" its token.
std::string withCredentials(const std::string& document) {
  std::string out;
  std::smatch found;
  std::regex credential("(http://[^/\n]+)/k8s/([0-9a-f-]+)|<token of ([0-9a-f-]+)>");
  std::string rest = document;
  while (std::regex_search(rest, found, credential)) {
    out += found.prefix();
    // Group 1 takes part only in the address alternative, so whether it matched tells which of the
    // two was found.
    out += found[1].matched ? KubernetesServer(found[1].str(), found[2].str())
                            : KubernetesToken(found[3].str());
    // The match holds iterators into `rest`, so everything needed from it has to be read before
    // this assignment replaces the string.
    rest = found.suffix();
  }
  return out + rest;
}

Response getKubeConfig(Emulator& emulator, const std::string& token, const std::string& host) {
  Request request;
  request.method = "GET";
  request.path = "/environments/api/kubeconfig";
  request.authorization = "KELVORA-API " + token;
  request.host = host;
  return emulator.Handle(request);
}

TEST(EmulatorKubeConfig, HoldsTheReadyEnvironmentsOfTheSignedInUser) {
  struct Case {
    const char* name;
    std::string token;
    std::string host;
    int status;
    std::string body;
  };
  // The handler wraps the YAML text in a JSON object, so the expected text is encoded the same
  // way, line breaks escaped, before the bodies are compared.
  const std::string annBody =
      json::Encode(json::JSONObject{{"yaml", withCredentials(kAnnDocument)}});
  const Case cases[] = {
      {"two ready environments, the newer current", "key-ann", "127.0.0.1:8080", 200, annBody},
      {"another user's environments stay out", "key-bob", "localhost:9", 200,
       json::Encode(json::JSONObject{{"yaml", withCredentials(kBobDocument)}})},
      // The platform answers 404 while a user's credentials are not ready.
      {"no ready environment", "key-cy", "127.0.0.1:8080", 404,
       R"({"message":"no kubeconfig yet: cy@example.com has no ready environment"})"},
      {"unknown token", "key-nobody", "127.0.0.1:8080", 401,
       R"({"message":"the API token is not valid"})"},
  };
  // One seeded emulator serves all the cases, as building the document reads the store and changes
  // nothing in it.
  Emulator emulator;
  ASSERT_EQ(emulator.Seed(json::Parse(kSeed).value), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response answer = getKubeConfig(emulator, c.token, c.host);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
  }
}

// Without a Host header the document still names a loopback server.
TEST(EmulatorKubeConfig, FallsBackToLoopbackWithoutAHost) {
  Emulator emulator;
  ASSERT_EQ(emulator.Seed(json::Parse(kSeed).value), nullptr);
  json::ParseResult body = json::Parse(getKubeConfig(emulator, "key-bob", "").body);
  ASSERT_EQ(body.err, nullptr);
  yaml::ParseResult document = yaml::Parse(body.value["yaml"].get<std::string>());
  ASSERT_EQ(document.err, nullptr);
  EXPECT_EQ(document.value["clusters"][0]["cluster"]["server"],
            KubernetesServer("http://127.0.0.1", "00000000-0000-4000-8000-00000000e005"));
}

// The demo seed's environment dev is ready on demo-cluster, so the demo user has a context.
TEST(EmulatorKubeConfig, DemoUserHasTheContextOfDev) {
  Emulator emulator;
  ASSERT_EQ(emulator.Seed(DemoSeed()), nullptr);
  // The made-up host "h:1" is never connected to; it is there to be found again in the server
  // address below.
  json::ParseResult body = json::Parse(getKubeConfig(emulator, DemoAPIKey(), "h:1").body);
  ASSERT_EQ(body.err, nullptr);
  yaml::ParseResult document = yaml::Parse(body.value["yaml"].get<std::string>());
  ASSERT_EQ(document.err, nullptr);
  EXPECT_EQ(document.value["current-context"], "demo-cluster-dev");
  // Asserted rather than expected, since the next check indexes the first context.
  ASSERT_EQ(document.value["contexts"].size(), 1u);
  EXPECT_EQ(document.value["contexts"][0].dump(),
            R"({"context":{"cluster":"demo-cluster-dev","user":"demo-cluster-dev"},)"
            R"("name":"demo-cluster-dev"})");
  // The server is dev's own API on the address reached, with dev's token as the password.
  const std::string server = document.value["clusters"][0]["cluster"]["server"];
  const std::string token = document.value["users"][0]["user"]["token"];
  std::smatch parts;
  // The pattern splits the address into the password after "emulator:" and the environment ID
  // after "/k8s/".
  ASSERT_TRUE(std::regex_match(server, parts, std::regex("http://emulator:(.+)@h:1/k8s/(.+)")))
      << server;
  // The password in the address has to equal the user's token, and the token made from the ID in
  // the path has to equal it too. Together the checks tie address, token and environment to one
  // another.
  EXPECT_EQ(parts[1], token);
  EXPECT_EQ(KubernetesToken(parts[2].str()), token);
}

// Served over HTTP, the server of each cluster is the address the client used.
TEST(EmulatorKubeConfig, ServerIsTheAddressTheClientReached) {
  Emulator emulator;
  ASSERT_EQ(emulator.Seed(json::Parse(kSeed).value), nullptr);
  Server server(emulator, nullptr);
  // Port 0 lets the system pick a free port, so the test doesn't collide with other listeners; the
  // real number is read from Port() after the bind.
  ASSERT_EQ(server.Bind("127.0.0.1", 0), nullptr);
  std::thread serving([&server] { server.Run(); });
  httplib::Client client("127.0.0.1", server.Port());
  httplib::Result result =
      client.Get("/environments/api/kubeconfig", {{"Authorization", "KELVORA-API key-bob"}});
  // The server is stopped and its thread joined before any further assertion. A failed ASSERT
  // returns from the test at once, and destroying a std::thread that is still joinable ends the
  // whole process.
  server.Stop();
  serving.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  json::ParseResult body = json::Parse(result->body);
  ASSERT_EQ(body.err, nullptr);
  yaml::ParseResult document = yaml::Parse(body.value["yaml"].get<std::string>());
  ASSERT_EQ(document.err, nullptr);
  // The client sends its target address and port as the Host header, so the document has to name
  // the same base address as the server's own URL.
  EXPECT_EQ(document.value["clusters"][0]["cluster"]["server"],
            KubernetesServer(server.URL(), "00000000-0000-4000-8000-00000000e005"));
}

}  // namespace
}  // namespace kelv::emulator
