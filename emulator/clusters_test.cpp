// The cluster service of the emulator: host clusters with the relations of their Kubernetes
// clusters, cluster policies, cloud providers, creation from the body as sent, deletion with
// action=delete, and the delay before every answer.
#include "emulator/emulator.h"

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/seed.h"
#include "emulator/server.h"
#include "pkg/json/json.h"
#include "tests/harness/child.h"
#include "tests/harness/emulatorProcess.h"
#include "tests/harness/run.h"

namespace kelv::emulator {
namespace {

using json::JSONValue;

// k1 reports figures and a version, k2 has no figures yet; h1 and h2 are their host
// clusters, h3 has no Kubernetes cluster; g1 and a1 are providers of two types, d1 a
// Disabled one.
const char kSeed[] = R"({
  "users": [{"email": "ann@example.com", "name": "Ann", "apiKey": "key-ann"}],
  "objects": [
    {"service": "cluster", "modelIndex": "ClusterStats", "name": "s1",
     "id": "00000000-0000-4000-8000-000000005a01",
     "availabilityPercentage": 99.5, "memoryUsagePercent": 40, "cpuUsagePercent": 12.25},
    {"service": "cluster", "modelIndex": "K8sClusterConfig", "name": "v1",
     "id": "00000000-0000-4000-8000-000000007a01",
     "version": "1.29.4"},
    {"service": "cluster", "modelIndex": "K8sClusterConfig", "name": "v2",
     "id": "00000000-0000-4000-8000-000000007a02",
     "version": "1.28.0"},
    {"service": "cluster", "modelIndex": "KubernetesCluster", "name": "k1",
     "id": "00000000-0000-4000-8000-00000000c101",
     "clusterStats": {"$ref": "cluster/ClusterStats/s1"},
     "clusterConfig": {"$ref": "cluster/K8sClusterConfig/v1"}},
    {"service": "cluster", "modelIndex": "KubernetesCluster", "name": "k2",
     "id": "00000000-0000-4000-8000-00000000c102",
     "clusterStats": [], "clusterConfig": {"$ref": "cluster/K8sClusterConfig/v2"}},
    {"service": "cluster", "modelIndex": "HostCluster", "name": "h1",
     "id": "00000000-0000-4000-8000-00000000a101", "state": "Ready",
     "kubernetesCluster": [{"$ref": "cluster/KubernetesCluster/k1"}]},
    {"service": "cluster", "modelIndex": "HostCluster", "name": "h2",
     "id": "00000000-0000-4000-8000-00000000a102", "state": "Ready",
     "kubernetesCluster": [{"$ref": "cluster/KubernetesCluster/k2"}]},
    {"service": "cluster", "modelIndex": "HostCluster", "name": "h3",
     "id": "00000000-0000-4000-8000-00000000a103",
     "state": "Provisioning", "kubernetesCluster": []},
    {"service": "cluster", "modelIndex": "ClusterPolicy", "name": "p1",
     "id": "00000000-0000-4000-8000-00000000f101",
     "modifiedOn": 1767225600000},
    {"service": "config", "modelIndex": "CloudProvider", "name": "g1",
     "id": "00000000-0000-4000-8000-000000006a01",
     "type": "GoogleCloudPlatform", "state": "Active"},
    {"service": "config", "modelIndex": "CloudProvider", "name": "d1",
     "id": "00000000-0000-4000-8000-000000006a02", "type": "MicrosoftAzure", "state": "Disabled"},
    {"service": "config", "modelIndex": "CloudProvider", "name": "a1",
     "id": "00000000-0000-4000-8000-00000000aa01",
     "type": "AmazonWebServices", "state": "Active"}
  ]
})";

// Start of the fixture's clock, in milliseconds. It comes back as createdOn and modifiedOn of what
// a test makes, and the expected texts below also spell it out as 1700000000000, so the two must
// change together.
constexpr double kT0 = 1700000000000;

// The emulator with kSeed served on a loopback port from construction to Stop. `configure`
// sees the server before it binds.
class Served {
 public:
  // The steps run in a fixed order: the store is seeded, `configure` sets up the server, the port
  // is bound, and only then does the thread start to serve, so no request can meet a half-prepared
  // emulator. The checks are EXPECT because GoogleTest's ASSERT macros return from the function,
  // which a constructor does not allow.
  explicit Served(std::ostream* log = nullptr, std::function<void(Server&)> configure = nullptr)
      : server_(emulator_, log) {
    EXPECT_EQ(emulator_.Seed(json::Parse(kSeed).value), nullptr);
    if (configure) configure(server_);
    // Port 0 lets the system pick a free port, so tests running side by side do not collide;
    // Port() tells clients which one it was.
    EXPECT_EQ(server_.Bind("127.0.0.1", 0), nullptr);
    thread_ = std::thread([this] { server_.Run(); });
  }
  ~Served() { Stop(); }
  // The thread's lambda holds `this`, so the object has to stay where it was built.
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  int Port() const { return server_.Port(); }
  // Returns once every request in progress is answered and logged.
  void Stop() {
    // Tests call Stop themselves before reading what the server wrote, and the destructor calls it
    // again; after the first join the thread is no longer joinable and the second call does
    // nothing. Without this check the second join would throw.
    if (!thread_.joinable()) return;
    server_.Stop();
    // After the join, whatever the server thread wrote, such as a log stream or recorded waits,
    // can be read without a race. Leaving the thread unjoined would end the program when thread_
    // is destroyed.
    thread_.join();
  }

 private:
  // The server is constructed from the emulator, so emulator_ has to be declared before server_:
  // members are built in this order and destroyed in the reverse one.
  Emulator emulator_;
  Server server_;
  std::thread thread_;
};

// Calls the emulator directly, with no socket or thread, on a clock and an id source that the test
// controls. GoogleTest builds a new fixture for each test, so changes to the store do not carry
// over from one test to the next.
class ClusterService : public ::testing::Test {
 protected:
  // The two lambdas read members of the fixture through `this`. emulator_ is declared after now_
  // and made_, so it is destroyed before the values its clocks use. A fatal failure here keeps the
  // test body from running on an unseeded store.
  void SetUp() override {
    Options options;
    options.clocks.now = [this] { return now_; };
    // Ids come out as N1, N2 and so on, which cannot clash with the ids written in kSeed.
    options.clocks.newId = [this] { return "N" + std::to_string(++made_); };
    emulator_ = std::make_unique<Emulator>(std::move(options));
    ASSERT_EQ(emulator_->Seed(json::Parse(kSeed).value), nullptr);
  }

  // Sends as Ann, with the key kSeed gives her. The JSON content type is set only when there is a
  // body, so a GET or DELETE sent without one carries no content type.
  Response Send(const std::string& method, const std::string& path,
                std::map<std::string, std::string> params = {}, const std::string& body = "") {
    Request request{method, path, std::move(params), body, "KELVORA-API key-ann"};
    if (!body.empty()) request.headers["content-type"] = "application/json";
    return emulator_->Handle(request);
  }

  // Time passes only when a test assigns this. The assignment alone completes no cluster: the next
  // request runs settle first, which compares the due times with the new value.
  double now_ = kT0;
  int made_ = 0;
  std::unique_ptr<Emulator> emulator_;
};

// Bodies are compared as exact text, so the order of members counts. Answers list them
// alphabetically whatever order `fields` has: asking for availabilityPercentage,
// memoryUsagePercent, cpuUsagePercent gives cpuUsagePercent before memoryUsagePercent.
TEST_F(ClusterService, ServesHostClustersTheirRelationsPoliciesAndProviders) {
  struct Case {
    const char* name;
    std::string path;
    std::map<std::string, std::string> params;
    int status;
    std::string body;
  };
  // The cases set two ways of reading a relation side by side: the field kubernetesCluster of a
  // host cluster gives bare identity maps, while a path ending in the relation's name gives the
  // referenced objects themselves. k1's clusterStats is a single reference in the seed and is
  // still answered as a list. The paths also vary the case of the collection name.
  const Case cases[] = {
      {"host clusters, lower-case path",
       "/cluster/api/hostclusters",
       {{"fields", "name, state"}},
       200,
       R"([{"name":"h1","state":"Ready"},{"name":"h2","state":"Ready"},)"
       R"({"name":"h3","state":"Provisioning"}])"},
      {"a host cluster's reference",
       "/cluster/api/hostClusters",
       {{"fields", "kubernetesCluster"}, {"query", R"({"name" : "h1"})"}},
       200,
       R"([{"kubernetesCluster":[{"id":"00000000-0000-4000-8000-00000000c101",)"
       R"("modelIndex":"KubernetesCluster",)"
       R"("service":"cluster"}]}])"},
      {"usage figures",
       "/cluster/api/KubernetesCluster/00000000-0000-4000-8000-00000000c101/clusterStats",
       {{"fields", "availabilityPercentage, memoryUsagePercent, cpuUsagePercent"}},
       200,
       R"([{"availabilityPercentage":99.5,"cpuUsagePercent":12.25,"memoryUsagePercent":40}])"},
      {"configuration",
       "/cluster/api/KubernetesCluster/00000000-0000-4000-8000-00000000c101/clusterConfig",
       {{"fields", "version"}},
       200,
       R"([{"version":"1.29.4"}])"},
      {"no figures yet",
       "/cluster/api/KubernetesCluster/00000000-0000-4000-8000-00000000c102/clusterStats",
       {},
       200,
       "[]"},
      {"unknown Kubernetes cluster",
       "/cluster/api/KubernetesCluster/00000000-0000-4000-8000-00000000c109/clusterStats",
       {},
       404,
       R"({"message":"no KubernetesCluster 00000000-0000-4000-8000-00000000c109 in service cluster"})"},
      {"cluster policies",
       "/cluster/api/clusterpolicies",
       {{"fields", "name, createdBy, modifiedOn"}},
       200,
       R"([{"createdBy":"ann@example.com","modifiedOn":1767225600000,"name":"p1"}])"},
      {"providers of one type, capital C",
       "/config/api/CloudProviders",
       {{"fields", "id, modelIndex, service, name"},
        {"query", R"({"type" : "GoogleCloudPlatform"})"}},
       200,
       R"([{"id":"00000000-0000-4000-8000-000000006a01",)"
       R"("modelIndex":"CloudProvider","name":"g1","service":"config"}])"},
      {"every provider",
       "/config/api/cloudProviders",
       {{"fields", "name, type"}},
       200,
       R"([{"name":"g1","type":"GoogleCloudPlatform"},{"name":"d1","type":"MicrosoftAzure"},)"
       R"({"name":"a1","type":"AmazonWebServices"}])"},
  };
  // The checks are not fatal, so one run shows all failing cases; the trace puts the case's name
  // into each failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response answer = Send("GET", c.path, c.params);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
  }
}

// The body of a cluster creation as a client sends it.
std::string creationBody(const std::string& name, const std::string& providerRef) {
  // `providerRef` is pasted in as it stands and has to be a complete JSON value, whereas `name`
  // goes between quotes and must need no escaping. An empty name gives valid JSON, which the
  // refusal test uses. With mode providerManaged the reference is looked up before anything is
  // made.
  return R"({"kubernetesCluster":{"clusterConfig":{"cloudProvider":"GoogleCloudPlatform",)"
         R"("cloudProviderRef":)" +
         providerRef +
         R"(,"modelIndex":"K8sClusterConfig","nodeCount":3,"providerK8sClusterConfig":)"
         R"({"diskSize":100,"machineType":"n1-standard-2","modelIndex":"ProviderK8sClusterConfig",)"
         R"("region":"us-central1-a"},"version":"1.15.9-gke.26"},"modelIndex":"KubernetesCluster"},)"
         R"("mode":"providerManaged","name":")" +
         name + R"(","orchestrator":"kubernetes","upstreamType":"git"})";
}

// The identity map of g1. Its members are in alphabetical order and without spaces because the
// text is used twice: as input to creationBody and, unchanged, as part of an expected answer.
const char kG1[] =
    R"({"id":"00000000-0000-4000-8000-000000006a01",)"
    R"("modelIndex":"CloudProvider","service":"config"})";

// The creation body asks for a Kubernetes cluster: it is made Provisioning with neither
// figures nor configuration, which appear with the asked-for version once it is ready.
TEST_F(ClusterService, MakesACreatedHostClusterWithItsKubernetesCluster) {
  // The name c1 decides the names of all that is made from it: the Kubernetes cluster is c1-k8s,
  // and from that name come c1-k8s-config and c1-k8s-stats. None of them is in the seed, so
  // freeName adds no number.
  const std::string body = creationBody("c1", kG1);
  Response created = Send("POST", "/cluster/api/hostClusters", {}, body);
  // Fatal, because the ids read from this answer go into the paths of the requests that follow.
  ASSERT_EQ(created.status, 201) << created.body;
  JSONValue answer = json::Parse(created.body).value;
  const std::string host = answer.value("id", "");
  const std::string kubernetes = answer["kubernetesCluster"][0].value("id", "");

  // Every other member sent is kept unchanged; the store adds its own members and the state.
  Response stored = Send("GET", "/cluster/api/HostCluster/" + host);
  ASSERT_EQ(stored.status, 200);
  // Starting from the parsed body rather than a written-out answer means that members such as
  // orchestrator and upstreamType are checked to come back as sent; the lines below add or replace
  // only what creation changes.
  JSONValue expected = json::Parse(body).value;
  expected["id"] = host;
  expected["modelIndex"] = "HostCluster";
  expected["service"] = "cluster";
  expected["createdBy"] = "ann@example.com";
  expected["createdOn"] = kT0;
  expected["modifiedOn"] = kT0;
  expected["state"] = "Provisioning";
  // The object that was sent under kubernetesCluster is replaced by a list with one reference. The
  // middle pair of braces makes the three pairs a single object; without it the list would have
  // three elements.
  expected["kubernetesCluster"] = JSONValue::array(
      {{{"id", kubernetes}, {"modelIndex", "KubernetesCluster"}, {"service", "cluster"}}});
  EXPECT_EQ(stored.body, json::Encode(expected));
  EXPECT_EQ(created.body, stored.body);

  const std::string relation = "/cluster/api/HostCluster/" + host + "/kubernetesCluster";
  // While the cluster is being made, the requested version and node count show nowhere on it: they
  // wait in the pending entry, and both relations are empty lists. It has the same creator and
  // creation time as its host cluster.
  EXPECT_EQ(Send("GET", relation).body,
            R"([{"clusterConfig":[],"clusterStats":[],"createdBy":"ann@example.com",)"
            R"("createdOn":1700000000000,"id":")" +
                kubernetes +
                R"(","modelIndex":"KubernetesCluster",)"
                R"("modifiedOn":1700000000000,"name":"c1-k8s","service":"cluster",)"
                R"("state":"Provisioning"}])");
  const std::string cluster = "/cluster/api/KubernetesCluster/" + kubernetes;
  // The cluster is due at createdOn plus the delay, here 1700000000000 + 2000. One millisecond
  // earlier the due time is still greater than now, so settle leaves the entry waiting; at exactly
  // 2000 it no longer is, and the cluster is completed.
  now_ = kT0 + 1999;
  EXPECT_EQ(Send("GET", cluster + "/clusterStats").body, "[]");
  now_ = kT0 + 2000;
  // This is the first request after the clock moved, and it already sees Ready, because pending
  // clusters are settled before the request's own handler runs.
  EXPECT_EQ(Send("GET", "/cluster/api/HostCluster/" + host, {{"fields", "state"}}).body,
            R"({"state":"Ready"})");
  EXPECT_EQ(Send("GET", cluster, {{"fields", "state"}}).body, R"({"state":"Ready"})");
  // The configuration is now an object of its own, named after the Kubernetes cluster and not the
  // host cluster, with the members asked for in the creation body. The provider reference in it
  // reads exactly as it was sent.
  EXPECT_EQ(Send("GET", cluster + "/clusterConfig",
                 {{"fields", "name,version,nodeCount,cloudProviderRef"}})
                .body,
            std::string(R"([{"cloudProviderRef":)") + kG1 +
                R"(,"name":"c1-k8s-config","nodeCount":3,"version":"1.15.9-gke.26"}])");
  EXPECT_EQ(Send("GET", cluster + "/clusterStats",
                 {{"fields", "name,availabilityPercentage,memoryUsagePercent,cpuUsagePercent"}})
                .body,
            R"([{"availabilityPercentage":100,"cpuUsagePercent":0,"memoryUsagePercent":0,)"
            R"("name":"c1-k8s-stats"}])");
  // The cloud provider the configuration names stays while the cluster uses it.
  EXPECT_EQ(Send("DELETE", "/config/api/CloudProvider/00000000-0000-4000-8000-000000006a01").status,
            409);

  // A state the client gives is its own, and a cluster made Ready is complete at once.
  Response ready = Send("POST", "/cluster/api/hostClusters", {},
                        R"({"name":"c2","state":"Ready","mode":"userManaged"})");
  // This body has no kubernetesCluster, which counts as asking for one, and its mode skips the
  // provider check. Since its state is not Provisioning, createHostCluster completes the cluster
  // within the same call instead of adding it to the pending list.
  ASSERT_EQ(ready.status, 201);
  EXPECT_EQ(json::Parse(ready.body).value["state"], "Ready");
  // The clock has not moved since c2 was made, so the Ready state of c2-k8s can only come from the
  // creation call itself.
  EXPECT_EQ(Send("GET",
                 "/cluster/api/HostCluster/" + json::Parse(ready.body).value.value("id", "") +
                     "/kubernetesCluster",
                 {{"fields", "name,state"}})
                .body,
            R"([{"name":"c2-k8s","state":"Ready"}])");
}

TEST_F(ClusterService, RefusesHostClustersItCannotMake) {
  struct Case {
    const char* name;
    std::string path, body;
    int status;
    std::string answer;
  };
  // A body that is wrong in itself gets 400, while a clash with what is stored, such as a taken
  // name or a Disabled provider, gets 409. The reference to h1 resolves to an object but is
  // refused for its model. The value 5 is not an object, so it is not read as a request for a new
  // cluster and fails the check of the host cluster's own members; the numeric version fails
  // earlier, in readRequest, which puts the path before the message.
  const Case cases[] = {
      {"taken name", "/cluster/api/hostClusters", creationBody("h1", kG1), 409,
       R"({"message":"HostCluster h1 already exists"})"},
      {"no name", "/cluster/api/hostClusters", creationBody("", kG1), 400,
       R"({"message":"a name is required"})"},
      {"a provider that does not exist", "/cluster/api/hostClusters",
       creationBody(
           "c1",
           R"({"id":"00000000-0000-4000-8000-000000006a09",)"
           R"("modelIndex":"CloudProvider","service":"config"})"),
       400,
       R"({"message":"kubernetesCluster.clusterConfig.cloudProviderRef names no cloud provider"})"},
      {"a reference to something else", "/cluster/api/hostClusters",
       creationBody(
           "c1",
           R"({"id":"00000000-0000-4000-8000-00000000a101",)"
           R"("modelIndex":"HostCluster","service":"cluster"})"),
       400,
       R"({"message":"kubernetesCluster.clusterConfig.cloudProviderRef names no cloud provider"})"},
      {"no provider at all", "/cluster/api/hostClusters",
       R"({"name":"c1","mode":"providerManaged"})", 400,
       R"({"message":"kubernetesCluster.clusterConfig.cloudProviderRef names no cloud provider"})"},
      {"a Disabled provider", "/cluster/api/hostClusters",
       creationBody("c1", R"({"id":"00000000-0000-4000-8000-000000006a02",)"
                          R"("modelIndex":"CloudProvider","service":"config"})"),
       409, R"({"message":"cloud provider d1 is Disabled: no cluster can be made with it"})"},
      {"a Kubernetes cluster of the wrong type", "/cluster/api/hostClusters",
       R"({"name":"c1","kubernetesCluster":5})", 400,
       R"({"message":"kubernetesCluster must be a list of references {id, modelIndex, )"
       R"(service}, not 5"})"},
      {"a configuration of the wrong type", "/cluster/api/hostClusters",
       R"({"name":"c1","kubernetesCluster":{"clusterConfig":{"version":1.29}}})", 400,
       R"({"message":"kubernetesCluster.clusterConfig.version must be a text, not 1.29"})"},
      {"a list", "/cluster/api/hostClusters", "[]", 400,
       R"({"message":"the body must be a JSON object"})"},
      {"other models of the service as everywhere", "/cluster/api/clusterPolicies",
       R"({"name":"p2"})", 405, R"({"message":"ClusterPolicy objects cannot be created here"})"},
      {"no such collection", "/cluster/api/nodes", R"({"name":"n"})", 404,
       R"({"message":"no collection nodes in service cluster"})"},
  };
  // All cases run against one emulator. Several use the name c1 again, which gets the expected
  // answers only because a refused creation leaves no host cluster of that name behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response answer = Send("POST", c.path, {}, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.answer);
  }
  // Only the start of the message is compared, since what follows describes the syntax error in
  // detail; rfind with position 0 returns 0 exactly when the body begins with the given text.
  EXPECT_EQ(Send("POST", "/cluster/api/hostClusters", {}, "{")
                .body.rfind(R"({"message":"malformed JSON body: )", 0),
            0u);
  // Just the three seeded host clusters are left, so none of the refused bodies was stored.
  EXPECT_EQ(Send("GET", "/cluster/api/hostClusters", {{"fields", "name"}}).body,
            R"([{"name":"h1"},{"name":"h2"},{"name":"h3"}])");
}

TEST_F(ClusterService, DeletesAHostClusterWithActionDeleteAndItsKubernetesCluster) {
  struct Case {
    const char* name;
    std::string path;
    std::map<std::string, std::string> params;
    int status;
    std::string answer;
  };
  // The order matters, as the cases share one store. The two refusals come first, and the later
  // success shows that they left h1 in place; "gone" then repeats the successful request and gets
  // 404. The last case has no action parameter, because only host clusters require it and other
  // models go on to DeleteObject.
  const Case cases[] = {
      {"no action",
       "/cluster/api/HostCluster/00000000-0000-4000-8000-00000000a101",
       {},
       400,
       R"({"message":"a host cluster is deleted with the parameter action=delete"})"},
      {"another action",
       "/cluster/api/HostCluster/00000000-0000-4000-8000-00000000a101",
       {{"action", "detach"}},
       400,
       R"({"message":"a host cluster is deleted with the parameter action=delete"})"},
      {"an unknown host cluster",
       "/cluster/api/HostCluster/00000000-0000-4000-8000-00000000a109",
       {{"action", "delete"}},
       404,
       R"({"message":"no HostCluster 00000000-0000-4000-8000-00000000a109 in service cluster"})"},
      {"action=delete",
       "/cluster/api/HostCluster/00000000-0000-4000-8000-00000000a101",
       {{"action", "delete"}},
       200,
       R"({"message":"deleted HostCluster h1"})"},
      {"gone",
       "/cluster/api/HostCluster/00000000-0000-4000-8000-00000000a101",
       {{"action", "delete"}},
       404,
       R"({"message":"no HostCluster 00000000-0000-4000-8000-00000000a101 in service cluster"})"},
      {"other models of the service without action",
       "/cluster/api/ClusterPolicy/00000000-0000-4000-8000-00000000f101",
       {},
       200,
       R"({"message":"deleted ClusterPolicy p1"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response answer = Send("DELETE", c.path, c.params);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.answer);
  }
  // h1's Kubernetes cluster, figures and configuration went with it; h2's stayed.
  for (const char* path : {"/cluster/api/KubernetesCluster/00000000-0000-4000-8000-00000000c101",
                           "/cluster/api/ClusterStats/00000000-0000-4000-8000-000000005a01",
                           "/cluster/api/K8sClusterConfig/00000000-0000-4000-8000-000000007a01"}) {
    // These three are reached by following references from h1: its Kubernetes cluster k1, and from
    // there the figures s1 and the configuration v1. None of them was named in the DELETE request.
    EXPECT_EQ(Send("GET", path).status, 404) << path;
  }
  EXPECT_EQ(
      Send("GET",
           "/cluster/api/KubernetesCluster/00000000-0000-4000-8000-00000000c102/clusterConfig",
           {{"fields", "name"}})
          .body,
      R"([{"name":"v2"}])");
  EXPECT_EQ(Send("GET", "/cluster/api/hostClusters", {{"fields", "name"}}).body,
            R"([{"name":"h2"},{"name":"h3"}])");
}

// The demo's fleet answers the two relations of every host cluster that has a Kubernetes
// cluster, as the listing of host clusters reads them.
TEST(DemoFleet, EveryHostClusterAnswersItsRelations) {
  Emulator demo;
  ASSERT_EQ(demo.Seed(DemoSeed()), nullptr);
  // A status other than 200 is recorded with its path but does not stop the test. The parsed
  // answer is returned by value, so a caller may loop over the result directly.
  auto get = [&](const std::string& path, std::map<std::string, std::string> params) {
    Response answer = demo.Handle(
        Request{"GET", path, std::move(params), "", std::string("KELVORA-API ") + kDemoAPIKey});
    EXPECT_EQ(answer.status, 200) << path << " " << answer.body;
    return json::Parse(answer.body).value;
  };
  std::vector<std::string> rows;
  for (const JSONValue& host : get("/cluster/api/hostclusters", {})) {
    // A row is the name and state, then CPU usage and version if there is a Kubernetes cluster.
    // With an empty list of figures the usage reads "--", as in "lab Ready -- 1.30.1"; without a
    // cluster the row ends after the state, as in "staging Provisioning".
    std::string row = host["name"].get<std::string>() + " " + host["state"].get<std::string>();
    const JSONValue& reference = host["kubernetesCluster"];
    if (!reference.empty()) {
      const std::string at =
          "/cluster/api/KubernetesCluster/" + reference[0]["id"].get<std::string>();
      const JSONValue stats = get(at + "/clusterStats", {{"fields", "cpuUsagePercent"}});
      // The first configuration is read below without a check for an empty list, so each
      // Kubernetes cluster of the demo seed needs one with a version, even where it has no
      // figures.
      const JSONValue config = get(at + "/clusterConfig", {{"fields", "version"}});
      row += " " + (stats.empty() ? "--" : json::Encode(stats[0]["cpuUsagePercent"])) + " " +
             config[0]["version"].get<std::string>();
    }
    rows.push_back(row);
  }
  EXPECT_EQ(rows,
            (std::vector<std::string>{"demo-cluster Ready 23.5 1.29.4", "edge-eu Ready 48.1 1.28.9",
                                      "batch-us Degraded 97.2 1.27.13", "lab Ready -- 1.30.1",
                                      "staging Provisioning"}));
  EXPECT_EQ(
      json::Encode(get("/config/api/CloudProviders",
                       {{"fields", "name"}, {"query", R"({"type" : "GoogleCloudPlatform"})"}})),
      R"([{"name":"demo-gcp"}])");
  EXPECT_EQ(json::Encode(get("/cluster/api/clusterpolicies", {{"fields", "name"}})),
            R"([{"name":"default-policy"},{"name":"gpu-quota"}])");
}

// The delay is taken once per answer, for refusals too; with none, nothing waits.
TEST(AnswerDelay, EveryAnswerWaitsTheDelayOnce) {
  for (std::chrono::microseconds delay :
       {std::chrono::microseconds(0), std::chrono::microseconds(2000)}) {
    SCOPED_TRACE(delay.count());
    std::mutex mu;
    std::vector<long long> waits;
    // The function passed here stands in for sleeping: it notes how long the server wanted to wait
    // and returns at once. mu and waits are declared before served, so they outlive the server
    // thread that uses them.
    Served served(nullptr, [&](Server& server) {
      server.SetAnswerDelay(delay, [&](std::chrono::microseconds wait) {
        std::lock_guard<std::mutex> lock(mu);
        waits.push_back(wait.count());
      });
    });
    httplib::Client client("127.0.0.1", served.Port());
    const httplib::Headers auth = {{"Authorization", "KELVORA-API key-ann"}};
    // One answer of each kind: a listing, a request without a key, and an id that does not exist.
    // Each should add one wait, whatever its status.
    auto ok = client.Get("/cluster/api/hostClusters", auth);
    auto refused = client.Get("/cluster/api/hostClusters");
    auto missing =
        client.Get("/cluster/api/HostCluster/00000000-0000-4000-8000-00000000a109", auth);
    // Stopping first means all waits are recorded before they are compared, which is why the
    // comparison takes no lock.
    served.Stop();
    ASSERT_TRUE(ok && refused && missing);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(missing->status, 404);
    // With a delay of 0 the wait function must not be called at all, so the expected list is empty
    // and not three zeros.
    const std::vector<long long> expected =
        delay.count() == 0 ? std::vector<long long>{} : std::vector<long long>{2000, 2000, 2000};
    EXPECT_EQ(waits, expected);
  }
}

// Each request is logged once: by the handler before its answer goes out, so requests on
// separate connections are logged in the order they were made, and by the library's
// logger for what the library answers itself (here a body over the size limit).
TEST(ServerLog, EveryRequestIsLoggedOnceInOrder) {
  std::ostringstream log;
  // A delay is set but its wait function does nothing, so answers take the delayed path without
  // slowing the test.
  Served served(&log, [](Server& server) {
    server.SetAnswerDelay(std::chrono::microseconds(1000), [](std::chrono::microseconds) {});
  });
  const httplib::Headers auth = {{"Authorization", "KELVORA-API key-ann"}};
  std::string expected;
  for (int i = 0; i < 20; ++i) {
    httplib::Client client("127.0.0.1", served.Port());  // a connection each
    // The path and the key vary with i, so neighbouring lines differ and a swap would show: i = 4
    // asks for H0 with the key, i = 5 for H1 without it.
    const std::string path = "/cluster/api/HostCluster/H" + std::to_string(i % 4);
    auto answer = client.Get(path, i % 2 == 0 ? auth : httplib::Headers{});
    ASSERT_TRUE(answer);
    // The status is taken from the answer the client received, which ties each log line to the
    // answer that really went out.
    expected += "GET " + path + " " + std::to_string(answer->status) + "\n";
  }
  httplib::Client client("127.0.0.1", served.Port());
  // 16 << 20 is 16777216, so the body is 16777217 bytes, one more than 16 MiB. Its content does
  // not matter, as it is refused for its size before it is parsed.
  auto tooLarge = client.Post("/cluster/api/hostClusters", auth, std::string((16 << 20) + 1, ' '),
                              "application/json");
  // The log is read only after the server has stopped, since a stream being written by another
  // thread must not be read.
  served.Stop();
  ASSERT_TRUE(tooLarge);
  EXPECT_EQ(tooLarge->status, 413);
  expected += "POST /cluster/api/hostClusters 413\n";
  EXPECT_EQ(log.str(), expected);
}

// A client keeps its one connection for all its requests, as with the platform.
TEST(ServerConnections, OneConnectionServesEveryRequestOfAClient) {
  Served served;
  int opened = 0;
  {
    // The inner block destroys the client, and with it the connection, before the count is checked
    // and the server is stopped.
    httplib::Client client("127.0.0.1", served.Port());
    client.set_keep_alive(true);
    // httplib calls this for each socket the client creates, so the counter goes up with every new
    // connection. If the server closed the connection between requests, the client would open
    // another and the count would pass 1.
    client.set_socket_options([&opened](socket_t) { ++opened; });
    const httplib::Headers auth = {{"Authorization", "KELVORA-API key-ann"}};
    for (int i = 0; i < 40; ++i) {
      auto answer = client.Get(
          "/cluster/api/KubernetesCluster/00000000-0000-4000-8000-00000000c101/clusterStats", auth);
      ASSERT_TRUE(answer) << i;
      EXPECT_EQ(answer->status, 200);
    }
  }
  EXPECT_EQ(opened, 1);
}

TEST(AnswerDelay, TheProgramTakesTheDelayInMilliseconds) {
  // Runs the built program as a process of its own, so the parsing of the command line is tested
  // too. The value 0.5 shows that fractions of a millisecond are accepted.
  testing::EmulatorProcess program({"--demo", "--delay", "0.5"});
  ASSERT_EQ(program.Failure(), "");
  // The port is what follows the last colon of the address, so a host part containing colons would
  // not disturb it.
  const std::string port = program.Address().substr(program.Address().rfind(':') + 1);
  httplib::Client client("127.0.0.1", std::stoi(port));
  auto result = client.Get("/cluster/api/clusterPolicies?fields=name",
                           {{"Authorization", std::string("KELVORA-API ") + kDemoAPIKey}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->body, R"([{"name":"default-policy"},{"name":"gpu-quota"}])");
  EXPECT_EQ(program.Stop().status, 0);

  // Two values lie just outside the range, one has trailing text and one is empty. "nan" needs its
  // own case because comparisons with it are false, so a plain test for too small or too large
  // would let it through.
  for (const char* value : {"-1", "60001", "2ms", "", "nan"}) {
    SCOPED_TRACE(value);
    testing::Child bad({.path = testing::EmulatorBinary(),
                        .args = {"--delay", value},
                        .env = {"PATH=/usr/bin:/bin"},
                        .err = testing::Stdio::Pipe()});
    ASSERT_EQ(bad.Failure(), "");
    std::string err;
    // One deadline covers both reading the error output and waiting for the exit, so a program
    // that wrongly starts serving fails the test after ten seconds instead of hanging it.
    const auto deadline = testing::Clock::now() + std::chrono::seconds(10);
    // The output is drained before Wait, because a child that fills the pipe blocks on writing and
    // would not exit.
    while (testing::AwaitReadable(bad.Err().Get(), deadline) &&
           testing::ReadOnce(bad.Err().Get(), err)) {
    }
    EXPECT_EQ(bad.Wait(deadline).status, 2);
    // Only the first line is compared, so more output may follow it. The value is quoted as given:
    // for the empty one the message has two spaces in a row after "delay".
    EXPECT_EQ(err.substr(0, err.find('\n')), std::string("kelvora-emulator: invalid delay ") +
                                                 value + " (milliseconds from 0 to 60000)");
  }
}

}  // namespace
}  // namespace kelv::emulator
