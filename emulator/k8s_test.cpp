// The Kubernetes API of each environment: who may read it, what discovery and reads answer,
// selectors, tables, and the refusal of everything that would change something.
#include "emulator/k8s.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/components.h"
#include "emulator/emulator.h"
#include "pkg/json/json.h"

namespace kelv::emulator {
namespace {

using json::JSONValue;

constexpr double kNow = 1700000000000;

// ann's environment dev (E1) runs shop, made five minutes ago: a deployment of two in the
// namespace shop, its service, and a pod of its own in no namespace. bob's ops (E2) runs a
// pod of the same name as one of dev's.
const char kSeed[] = R"({
  "users": [
    {"email": "ann@example.com", "name": "Ann", "apiKey": "key-ann"},
    {"email": "bob@example.com", "name": "Bob", "apiKey": "key-bob"}
  ],
  "objects": [
    {"service": "cluster", "modelIndex": "HostCluster", "name": "c1"},
    {"service": "environments", "modelIndex": "Environment", "name": "dev", "id": "00000000-0000-4000-8000-0000000000e1",
     "cluster": {"$ref": "cluster/HostCluster/c1"}, "isReady": true, "createdOn": 1699999000000},
    {"service": "environments", "modelIndex": "Environment", "name": "ops", "id": "00000000-0000-4000-8000-0000000000e2",
     "cluster": {"$ref": "cluster/HostCluster/c1"}, "isReady": true,
     "createdBy": "bob@example.com"},
    {"service": "environments", "modelIndex": "Application", "name": "shop", "run": "shop",
     "parent": {"$ref": "environments/Environment/dev"}, "createdOn": 1699999700000,
     "yaml": "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n  namespace: shop\n  labels: {app: web}\nspec:\n  replicas: 2\n  template:\n    metadata:\n      labels: {app: web, tier: front}\n    spec:\n      containers:\n      - {name: web, image: nginx}\n      - {name: log, image: busybox}\n---\nkind: Service\nmetadata: {name: web, namespace: shop}\nspec:\n  ports:\n  - {port: 80}\n---\nkind: Pod\nmetadata:\n  name: solo\n  labels: {app: solo}\nspec:\n  containers:\n  - {name: solo, image: busybox}\n"},
    {"service": "environments", "modelIndex": "Application", "name": "tools", "run": "tools",
     "parent": {"$ref": "environments/Environment/ops"}, "createdBy": "bob@example.com",
     "yaml": "kind: Pod\nmetadata: {name: solo}\n"}
  ]
})";

class KubernetesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options options;
    options.clocks.now = [] { return kNow; };
    emulator_ = std::make_unique<Emulator>(std::move(options));
    ASSERT_EQ(emulator_->Seed(json::Parse(kSeed).value), nullptr);
  }

  // One request to dev's API with dev's token, unless the header says otherwise.
  Response Send(const std::string& method, const std::string& path,
                std::map<std::string, std::string> params = {},
                std::map<std::string, std::string> headers = {
                    {"authorization", "Bearer " + KubernetesToken("00000000-0000-4000-8000-0000000000e1")}}) {
    Request request;
    request.method = method;
    request.path = path.rfind("/k8s/", 0) == 0 ? path : "/k8s/00000000-0000-4000-8000-0000000000e1" + path;
    request.params = std::move(params);
    request.headers = std::move(headers);
    request.authorization = request.Header("authorization");
    request.host = "127.0.0.1:9";
    return emulator_->Handle(request);
  }

  // The decoded body of a GET that must answer `status`.
  JSONValue Get(const std::string& path, std::map<std::string, std::string> params = {},
                int status = 200) {
    Response answer = Send("GET", path, std::move(params));
    EXPECT_EQ(answer.status, status) << path << ": " << answer.body;
    EXPECT_EQ(answer.contentType, "application/json");
    json::ParseResult parsed = json::Parse(answer.body);
    EXPECT_EQ(parsed.err, nullptr) << answer.body;
    return parsed.value;
  }

  // "namespace/name" of every item of a list.
  static std::vector<std::string> Names(const JSONValue& list) {
    std::vector<std::string> names;
    for (const JSONValue& item : list.value("items", JSONValue::array())) {
      const JSONValue& metadata = item["metadata"];
      names.push_back(metadata.value("namespace", "") + "/" + metadata.value("name", ""));
    }
    return names;
  }

  std::unique_ptr<Emulator> emulator_;
};

std::string base64(const std::string& text) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < text.size(); i += 3) {
    unsigned bits = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) bits |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (i + 2 < text.size()) bits |= static_cast<unsigned char>(text[i + 2]);
    out += kDigits[(bits >> 18) & 63];
    out += kDigits[(bits >> 12) & 63];
    out += i + 1 < text.size() ? kDigits[(bits >> 6) & 63] : '=';
    out += i + 2 < text.size() ? kDigits[bits & 63] : '=';
  }
  return out;
}

TEST_F(KubernetesTest, OnlyTheEnvironmentsOwnTokenReadsItsAPI) {
  struct Case {
    const char* name;
    std::string path;
    std::string authorization;
    int status;
    const char* reason;
  };
  const std::string dev = KubernetesToken("00000000-0000-4000-8000-0000000000e1"), ops = KubernetesToken("00000000-0000-4000-8000-0000000000e2");
  const Case cases[] = {
      {"bearer token", "/k8s/00000000-0000-4000-8000-0000000000e1/api", "Bearer " + dev, 200, nullptr},
      {"the token as the password of basic authentication", "/k8s/00000000-0000-4000-8000-0000000000e1/api",
       "Basic " + base64("emulator:" + dev), 200, nullptr},
      {"basic authentication with a blank password", "/k8s/00000000-0000-4000-8000-0000000000e1/api", "Basic " + base64("emulator:"),
       401, "Unauthorized"},
      {"no credential", "/k8s/00000000-0000-4000-8000-0000000000e1/api", "", 401, "Unauthorized"},
      {"a token that no environment has", "/k8s/00000000-0000-4000-8000-0000000000e1/api", "Bearer " + dev + "0", 401,
       "Unauthorized"},
      {"the id in place of the token", "/k8s/00000000-0000-4000-8000-0000000000e1/api", "Bearer emulator-00000000-0000-4000-8000-0000000000e1", 401, "Unauthorized"},
      {"the platform's API key", "/k8s/00000000-0000-4000-8000-0000000000e1/api", "KELVORA-API key-ann", 401, "Unauthorized"},
      {"another environment's token on its objects", "/k8s/00000000-0000-4000-8000-0000000000e1/api/v1/pods", "Bearer " + ops, 403,
       "Forbidden"},
      {"another environment's token on an object", "/k8s/00000000-0000-4000-8000-0000000000e1/api/v1/namespaces/default/pods/solo",
       "Bearer " + ops, 403, "Forbidden"},
      {"another environment's token on its discovery", "/k8s/00000000-0000-4000-8000-0000000000e1/apis/apps/v1", "Bearer " + ops, 200,
       nullptr},
      {"the objects of no environment", "/k8s/E9/api/v1/namespaces", "Bearer " + dev, 403,
       "Forbidden"},
      {"a path of no API", "/k8s/00000000-0000-4000-8000-0000000000e1/nothing/here", "Bearer " + dev, 404, "NotFound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response answer = Send("GET", c.path, {}, {{"authorization", c.authorization}});
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (c.reason == nullptr) continue;
    JSONValue status = json::Parse(answer.body).value;
    EXPECT_EQ(status["kind"], "Status");
    EXPECT_EQ(status["apiVersion"], "v1");
    EXPECT_EQ(status["status"], "Failure");
    EXPECT_EQ(status["reason"], c.reason);
    EXPECT_EQ(status["code"], c.status);
  }
}

// kubectl withholds a kubeconfig user's credentials from a plain-HTTP server, so only there
// does the address carry the token; over HTTPS the user's token is sent as it is.
TEST(KubernetesServer, CarriesTheTokenOnlyOverPlainHTTP) {
  EXPECT_EQ(KubernetesServer("http://127.0.0.1:8080", "00000000-0000-4000-8000-0000000000e1"),
            "http://emulator:" + KubernetesToken("00000000-0000-4000-8000-0000000000e1") + "@127.0.0.1:8080/k8s/00000000-0000-4000-8000-0000000000e1");
  EXPECT_EQ(KubernetesServer("https://127.0.0.1:8443", "00000000-0000-4000-8000-0000000000e1"), "https://127.0.0.1:8443/k8s/00000000-0000-4000-8000-0000000000e1");
  EXPECT_NE(KubernetesToken("00000000-0000-4000-8000-0000000000e1"), KubernetesToken("00000000-0000-4000-8000-0000000000e2"));
  EXPECT_EQ(KubernetesToken("00000000-0000-4000-8000-0000000000e1"), KubernetesToken("00000000-0000-4000-8000-0000000000e1"));
}

TEST_F(KubernetesTest, DiscoveryNamesTheServedResources) {
  JSONValue versions = Get("/api");
  EXPECT_EQ(versions["kind"], "APIVersions");
  EXPECT_EQ(versions["versions"], JSONValue::array({"v1"}));
  JSONValue groups = Get("/apis");
  EXPECT_EQ(groups["kind"], "APIGroupList");
  ASSERT_EQ(groups["groups"].size(), 1u);
  EXPECT_EQ(groups["groups"][0]["name"], "apps");
  EXPECT_EQ(groups["groups"][0]["preferredVersion"]["groupVersion"], "apps/v1");
  EXPECT_EQ(Get("/apis/apps")["kind"], "APIGroup");

  struct Case {
    const char* path;
    std::string groupVersion;
    std::vector<std::string> resources;
  };
  const Case cases[] = {
      {"/api/v1", "v1", {"namespaces", "pods", "services", "configmaps", "events"}},
      {"/apis/apps/v1", "apps/v1", {"deployments", "statefulsets", "daemonsets"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    JSONValue list = Get(c.path);
    EXPECT_EQ(list["kind"], "APIResourceList");
    EXPECT_EQ(list["groupVersion"], c.groupVersion);
    std::vector<std::string> names;
    for (const JSONValue& resource : list["resources"]) {
      names.push_back(resource["name"]);
      EXPECT_EQ(resource["verbs"], JSONValue::array({"get", "list"}));
      EXPECT_EQ(resource["namespaced"], resource["name"] != "namespaces");
      // `kubectl get all` lists the workloads, their pods and services.
      const bool inAll = resource["name"] != "namespaces" && resource["name"] != "configmaps" &&
                         resource["name"] != "events";
      EXPECT_EQ(resource.contains("categories"), inAll) << resource;
    }
    EXPECT_EQ(names, c.resources);
  }
  EXPECT_EQ(Get("/version")["major"], "1");
  EXPECT_EQ(Get("/openapi/v3")["paths"], json::JSONObject::object());
}

TEST_F(KubernetesTest, ListsAndGetsTheObjectsOfTheEnvironmentsYAML) {
  // The pods are those the environments service lists for dev, with the same times.
  JSONValue pods = Get("/api/v1/pods");
  EXPECT_EQ(pods["kind"], "PodList");
  EXPECT_EQ(Names(pods), (std::vector<std::string>{"default/solo", "shop/web-0", "shop/web-1"}));
  Request platform;
  platform.method = "GET";
  platform.path = "/environments/api/pods";
  platform.authorization = "KELVORA-API key-ann";
  std::vector<std::string> derived;
  for (const JSONValue& pod : json::Parse(emulator_->Handle(platform).body).value) {
    if (pod["environment"]["id"] == "00000000-0000-4000-8000-0000000000e1") derived.push_back(pod["name"]);
  }
  EXPECT_EQ(derived, (std::vector<std::string>{"web-0", "web-1", "solo"}));
  for (const JSONValue& pod : pods["items"]) {
    EXPECT_EQ(pod["metadata"]["creationTimestamp"], "2023-11-14T22:08:20Z");
    EXPECT_EQ(pod["status"]["phase"], "Running");
  }

  struct Case {
    const char* path;
    std::vector<std::string> names;
  };
  const Case lists[] = {
      {"/api/v1/namespaces/shop/pods", {"shop/web-0", "shop/web-1"}},
      {"/api/v1/namespaces/nowhere/pods", {}},
      {"/api/v1/namespaces", {"/default", "/shop"}},
      {"/api/v1/services", {"shop/web"}},
      {"/api/v1/events", {}},
      {"/apis/apps/v1/deployments", {"shop/web"}},
      {"/apis/apps/v1/namespaces/default/deployments", {}},
  };
  for (const Case& c : lists) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Names(Get(c.path)), c.names);
  }

  // A pod of the deployment has its template's labels and containers.
  JSONValue pod = Get("/api/v1/namespaces/shop/pods/web-1");
  EXPECT_EQ(pod["kind"], "Pod");
  EXPECT_EQ(pod["metadata"]["labels"], JSONValue({{"app", "web"}, {"tier", "front"}}));
  EXPECT_EQ(pod[kDesiredState]["containers"].size(), 2u);
  JSONValue deployment = Get("/apis/apps/v1/namespaces/shop/deployments/web");
  EXPECT_EQ(deployment["apiVersion"], "apps/v1");
  EXPECT_EQ(deployment["status"]["readyReplicas"], 2);
  EXPECT_EQ(Get("/api/v1/namespaces/default")["status"]["phase"], "Active");
  EXPECT_EQ(Get("/api/v1/namespaces/default")["metadata"]["creationTimestamp"],
            "2023-11-14T21:56:40Z");

  // What is not there, and what is in the wrong namespace, is not found.
  for (const char* path :
       {"/api/v1/namespaces/default/pods/web-1", "/api/v1/namespaces/shop/pods/tools",
        "/api/v1/namespaces/kube-system", "/apis/apps/v1/namespaces/shop/deployments/nope"}) {
    SCOPED_TRACE(path);
    JSONValue status = Get(path, {}, 404);
    EXPECT_EQ(status["reason"], "NotFound");
  }
  EXPECT_EQ(Get("/api/v1/namespaces/default/pods/web-1", {}, 404)["message"],
            "pods \"web-1\" not found");

  // bob's environment shows only its own pod.
  Response ops = Send("GET", "/k8s/00000000-0000-4000-8000-0000000000e2/api/v1/pods", {},
                      {{"authorization", "Bearer " + KubernetesToken("00000000-0000-4000-8000-0000000000e2")}});
  EXPECT_EQ(Names(json::Parse(ops.body).value), (std::vector<std::string>{"default/solo"}));
}

TEST_F(KubernetesTest, SelectorsKeepTheMatchingObjects) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> params;
    int status;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"label equal", {{"labelSelector", "app=web"}}, 200, {"shop/web-0", "shop/web-1"}},
      {"label equal, two signs", {{"labelSelector", "app==solo"}}, 200, {"default/solo"}},
      {"label not equal", {{"labelSelector", "app!=web"}}, 200, {"default/solo"}},
      {"two labels", {{"labelSelector", "app=web,tier=front"}}, 200, {"shop/web-0", "shop/web-1"}},
      {"label exists", {{"labelSelector", "tier"}}, 200, {"shop/web-0", "shop/web-1"}},
      {"label absent", {{"labelSelector", "!tier"}}, 200, {"default/solo"}},
      {"label in a set", {{"labelSelector", "app in (solo, other)"}}, 200, {"default/solo"}},
      {"label in no set", {{"labelSelector", "app notin (solo,web)"}}, 200, {}},
      {"no match", {{"labelSelector", "app=nope"}}, 200, {}},
      {"name", {{"fieldSelector", "metadata.name=web-1"}}, 200, {"shop/web-1"}},
      {"not the namespace", {{"fieldSelector", "metadata.namespace!=shop"}}, 200, {"default/solo"}},
      {"phase and label",
       {{"fieldSelector", "status.phase=Running"}, {"labelSelector", "app=solo"}},
       200,
       {"default/solo"}},
      {"unsupported field", {{"fieldSelector", "spec.nodeName=n1"}}, 400, {}},
      {"malformed label term", {{"labelSelector", "app=(web"}}, 400, {}},
      {"malformed field term", {{"fieldSelector", "metadata.name"}}, 400, {}},
      {"the fields of an object's events are no pod's",
       {{"fieldSelector", "involvedObject.name=x"}},
       400,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JSONValue answer = Get("/api/v1/pods", c.params, c.status);
    if (c.status == 200) {
      EXPECT_EQ(Names(answer), c.names);
    } else {
      EXPECT_EQ(answer["reason"], "BadRequest");
    }
  }
  // kubectl describe asks for the events of the object it describes.
  EXPECT_EQ(
      Names(Get("/api/v1/namespaces/shop/events",
                {{"fieldSelector", "involvedObject.name=web-0,involvedObject.namespace=shop"}})),
      std::vector<std::string>{});
}

TEST_F(KubernetesTest, AnswersATableWhenKubectlAsksForOne) {
  const std::map<std::string, std::string> table = {
      {"authorization", "Bearer " + KubernetesToken("00000000-0000-4000-8000-0000000000e1")},
      {"accept", "application/json;as=Table;v=v1;g=meta.k8s.io,application/json"}};
  struct Case {
    const char* path;
    std::map<std::string, std::string> params;
    std::vector<std::string> columns;
    std::string rows;  // the cells of each row, as JSON
  };
  const Case cases[] = {
      {"/api/v1/namespaces/shop/pods",
       {},
       {"Name", "Ready", "Status", "Restarts", "Age"},
       R"([["web-0","2/2","Running","0","5m"],["web-1","2/2","Running","0","5m"]])"},
      {"/api/v1/namespaces/default/pods/solo",
       {},
       {"Name", "Ready", "Status", "Restarts", "Age"},
       R"([["solo","1/1","Running","0","5m"]])"},
      {"/api/v1/pods",
       {{"labelSelector", "app=solo"}},
       {"Name", "Ready", "Status", "Restarts", "Age"},
       R"([["solo","1/1","Running","0","5m"]])"},
      {"/apis/apps/v1/deployments",
       {},
       {"Name", "Ready", "Up-to-date", "Available", "Age"},
       R"([["web","2/2",2,2,"5m"]])"},
      {"/api/v1/namespaces",
       {},
       {"Name", "Status", "Age"},
       R"([["default","Active","16m"],["shop","Active","5m"]])"},
      {"/api/v1/services", {}, {"Name", "Type", "Cluster-IP", "External-IP", "Port(s)", "Age"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Response answer = Send("GET", c.path, c.params, table);
    ASSERT_EQ(answer.status, 200) << answer.body;
    JSONValue body = json::Parse(answer.body).value;
    EXPECT_EQ(body["kind"], "Table");
    EXPECT_EQ(body["apiVersion"], "meta.k8s.io/v1");
    std::vector<std::string> columns;
    for (const JSONValue& column : body["columnDefinitions"]) columns.push_back(column["name"]);
    EXPECT_EQ(columns, c.columns);
    JSONValue cells = JSONValue::array();
    for (const JSONValue& row : body["rows"]) {
      cells.push_back(row["cells"]);
      EXPECT_EQ(row["object"]["kind"], "PartialObjectMetadata");
      EXPECT_EQ(row["object"]["metadata"]["name"], row["cells"][0]);
    }
    if (!c.rows.empty()) {
      EXPECT_EQ(json::Encode(cells), c.rows);
    }
  }
  // A service's cells: its type, an address in the service range and its ports.
  JSONValue services = json::Parse(Send("GET", "/api/v1/services", {}, table).body).value;
  ASSERT_EQ(services["rows"].size(), 1u);
  const JSONValue& cells = services["rows"][0]["cells"];
  EXPECT_EQ(cells[1], "ClusterIP");
  EXPECT_EQ(cells[2].get<std::string>().rfind("10.96.", 0), 0u) << cells[2];
  EXPECT_EQ(cells[4], "80/TCP");
  // includeObject=Object carries each whole object.
  JSONValue whole =
      json::Parse(Send("GET", "/api/v1/pods", {{"includeObject", "Object"}}, table).body).value;
  EXPECT_EQ(whole["rows"][0]["object"]["kind"], "Pod");
}

// Manifests that hold the wrong kinds of values where objects belong are still shown.
TEST_F(KubernetesTest, ReadsOddManifests) {
  ASSERT_EQ(emulator_->Seed(json::Parse(R"({"objects": [
    {"service": "environments", "modelIndex": "Application", "name": "odd", "run": "odd",
     "parent": {"id": "00000000-0000-4000-8000-0000000000e1", "modelIndex": "Environment", "service": "environments"},
     "yaml": "kind: Service\nmetadata: {name: odd, labels: x}\nspec: 3\n---\nkind: Namespace\nmetadata: {name: extra, labels: [1]}\n---\nkind: Deployment\nmetadata: {name: bare}\nspec: {replicas: -1, template: 5}\n"}
  ]})")
                                .value),
            nullptr);
  const std::map<std::string, std::string> table = {
      {"authorization", "Bearer " + KubernetesToken("00000000-0000-4000-8000-0000000000e1")},
      {"accept", "application/json;as=Table"}};
  for (const char* path :
       {"/api/v1/services", "/api/v1/namespaces", "/apis/apps/v1/deployments", "/api/v1/pods"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Get(path)["items"].is_array(), true);
    EXPECT_EQ(Send("GET", path, {}, table).status, 200);
  }
  EXPECT_EQ(Get("/api/v1/namespaces/default/services/odd")[kDesiredState]["type"], "ClusterIP");
  EXPECT_EQ(Get("/api/v1/namespaces/extra")["metadata"]["labels"],
            JSONValue({{"kubernetes.io/metadata.name", "extra"}}));
  EXPECT_EQ(Get("/apis/apps/v1/namespaces/default/deployments/bare")["status"]["replicas"], 0);
}

TEST_F(KubernetesTest, RefusesEverythingButReadsAsReadOnly) {
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::map<std::string, std::string> params;
    int status;
    const char* reason;
  };
  const Case cases[] = {
      {"create", "POST", "/api/v1/namespaces/default/pods", {}, 405, "MethodNotAllowed"},
      {"replace", "PUT", "/api/v1/namespaces/shop/pods/web-0", {}, 405, "MethodNotAllowed"},
      {"patch",
       "PATCH",
       "/apis/apps/v1/namespaces/shop/deployments/web",
       {},
       405,
       "MethodNotAllowed"},
      {"delete", "DELETE", "/api/v1/namespaces/shop/pods/web-0", {}, 405, "MethodNotAllowed"},
      {"watch",
       "GET",
       "/api/v1/namespaces/shop/pods",
       {{"watch", "true"}},
       405,
       "MethodNotAllowed"},
      {"logs", "GET", "/api/v1/namespaces/shop/pods/web-0/log", {}, 405, "MethodNotAllowed"},
      {"exec", "POST", "/api/v1/namespaces/shop/pods/web-0/exec", {}, 405, "MethodNotAllowed"},
      {"a resource not served",
       "GET",
       "/api/v1/namespaces/shop/secrets",
       {},
       501,
       "NotImplemented"},
      {"a group not served", "GET", "/apis/batch/v1/jobs", {}, 501, "NotImplemented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response answer = Send(c.method, c.path, c.params);
    EXPECT_EQ(answer.status, c.status);
    JSONValue status = json::Parse(answer.body).value;
    EXPECT_EQ(status["kind"], "Status");
    EXPECT_EQ(status["reason"], c.reason);
    EXPECT_EQ(status["code"], c.status);
    EXPECT_NE(status.value("message", "").find("the kelvora-emulator sandbox is read-only"),
              std::string::npos)
        << status;
  }
  // Nothing was changed by the refused writes.
  EXPECT_EQ(Names(Get("/api/v1/namespaces/shop/pods")),
            (std::vector<std::string>{"shop/web-0", "shop/web-1"}));
}

}  // namespace
}  // namespace kelv::emulator
