// The emulator's environments service: readiness by the injected clock, creation on a host
// cluster, quotas and alarms, running applications and the objects they make, deletion.
#include "emulator/emulator.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "emulator/components.h"
#include "pkg/json/json.h"
#include "pkg/yaml/yaml.h"
#include "tests/harness/run.h"

namespace kelv::emulator {
namespace {

using json::JSONObject;
using json::JSONValue;

// ann and bob; the host cluster c1 (a1 01) with its Kubernetes cluster, the host cluster
// making (still Provisioning), and the type small; the environment old (#2) on c1,
// ready, with an alarm count of each severity given in several forms.
const char kSeed[] = R"({
  "users": [
    {"email": "ann@example.com", "name": "Ann", "apiKey": "key-ann"},
    {"email": "bob@example.com", "name": "Bob", "apiKey": "key-bob"}
  ],
  "objects": [
    {"service": "cluster", "modelIndex": "KubernetesCluster", "name": "k1"},
    {"service": "cluster", "modelIndex": "HostCluster", "name": "c1",
     "id": "00000000-0000-4000-8000-00000000a101",
     "state": "Ready", "kubernetesCluster": [{"$ref": "cluster/KubernetesCluster/k1"}]},
    {"service": "cluster", "modelIndex": "HostCluster", "name": "making",
     "id": "00000000-0000-4000-8000-00000000a102", "state": "Provisioning",
     "kubernetesCluster": []},

    {"service": "environments", "modelIndex": "EnvironmentResourceType", "name": "small",
     "resourceLimits": {"limits.cpu": "2", "limits.memory": "4Gi", "requests.cpu": "1",
                        "requests.memory": "2Gi"}},
    {"service": "environments", "modelIndex": "Environment", "name": "old",
     "id": "00000000-0000-4000-8000-00000000e000",
     "cluster": {"$ref": "cluster/HostCluster/c1"}, "isReady": true,
     "alarms": {"critical": 0, "major": "2", "minor": 5}}
  ]
})";

// In milliseconds, like Options::readyDelayMillis. Sums such as kT0 + 1999 are whole numbers far
// below 2^53, so a double holds them exactly and the tests can check the very millisecond at which
// an environment becomes ready.
constexpr double kT0 = 1700000000000;

// A deployment of two replicas with requests and limits, a job whose container has only
// limits (its request is the limit), a cron job (no pod), a service and a config map.
const char kWorkloads[] =
    "apiVersion: apps/v1\n"
    "kind: Deployment\n"
    "metadata:\n"
    "  name: web\n"
    "spec:\n"
    "  replicas: 2\n"
    "  template:\n"
    "    spec:\n"
    "      containers:\n"
    "      - name: web\n"
    "        resources:\n"
    "          requests: {cpu: 250m, memory: 128Mi}\n"
    "          limits: {cpu: 500m, memory: 256Mi}\n"
    "---\n"
    "kind: Job\n"
    "metadata: {name: migrate}\n"
    "spec:\n"
    "  template:\n"
    "    spec:\n"
    "      containers:\n"
    "      - name: m\n"
    "        resources: {limits: {cpu: 1, memory: 1Gi}}\n"
    "---\n"
    "kind: CronJob\n"
    "metadata: {name: nightly}\n"
    "---\n"
    "kind: Service\n"
    "metadata: {name: web}\n"
    "---\n"
    "kind: ConfigMap\n"
    "metadata: {name: settings}\n";

// Each test talks to an Emulator of its own, seeded with kSeed, by calling Handle directly. Time
// and new ids come from now_ and made_, so a test moves the clock by assigning now_ and nothing
// waits in real time. The delay is 2000 ms unless the test calls Start again.
class EnvironmentsTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(2000); }

  // A second call in a test replaces the emulator with a freshly seeded one, so everything created
  // before is gone. now_ and made_ carry on from where they were. A failed ASSERT in here ends
  // only Start, not the test that called it.
  void Start(double readyDelayMillis) {
    Options options;
    // Reads now_ at each call and keeps no copy, so an assignment to now_ in a test counts from
    // the next request on.
    options.clocks.now = [this] { return now_; };
    // Ids run N1, N2, N3 and so on, unique within a test, even across a second Start.
    options.clocks.newId = [this] { return "N" + std::to_string(++made_); };
    options.readyDelayMillis = readyDelayMillis;
    emulator_ = std::make_unique<Emulator>(std::move(options));
    // Seed answers null when it took the objects; a non-null answer is the problem it found.
    ASSERT_EQ(emulator_->Seed(json::Parse(kSeed).value), nullptr);
  }

  // One request; "path?a=b&c=d" gives the parameters as written (no decoding).
  Response Send(const std::string& method, const std::string& target, const std::string& body = "",
                const std::string& token = "key-ann") {
    Request request;
    request.method = method;
    // Without a '?' find returns npos, and substr then takes the whole target as the path.
    request.path = target.substr(0, target.find('?'));
    if (size_t mark = target.find('?'); mark != std::string::npos) {
      std::string query = target.substr(mark + 1);
      // With "a=b&c=d" (7 characters) the first round takes 0 to 3, the second starts at 4, finds
      // no '&' and is clamped to 7, and start becomes 8, which ends the loop. Because of the <=,
      // an empty query or a trailing '&' still gives one parameter with an empty name.
      for (size_t start = 0; start <= query.size();) {
        size_t end = std::min(query.find('&', start), query.size());
        std::string pair = query.substr(start, end - start);
        // Only the first '=' splits the pair, so a value may hold more of them. A pair without '='
        // becomes a name with an empty value, and a repeated name keeps its last value.
        size_t eq = pair.find('=');
        request.params[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
        start = end + 1;
      }
    }
    request.body = body;
    // The Content-Type kelv sends: YAML for documents, JSON for the rest.
    if (method == "POST" || method == "PUT") {
      // The Git route, which ends in "/applications", matches neither text and so gets JSON, one
      // of the two types its Body::JSONOrYAML takes.
      const bool yaml = request.path.find("/createApplication") != std::string::npos ||
                        request.path.find("/import") != std::string::npos;
      request.headers["content-type"] = yaml ? "application/yaml" : "application/json";
    }
    request.authorization = "KELVORA-API " + token;
    request.host = "127.0.0.1:9";
    return emulator_->Handle(request);
  }

  // The decoded body of a request that must succeed with `status`.
  JSONValue Read(const std::string& method, const std::string& target, const std::string& body = "",
                 int status = 200) {
    // Asks as ann, since no token is passed on; a test that needs bob, or a refusal, uses Send. A
    // wrong status is recorded but does not stop the test, so later checks may then fail on the
    // body of an error.
    Response answer = Send(method, target, body);
    EXPECT_EQ(answer.status, status) << method << " " << target << ": " << answer.body;
    json::ParseResult parsed = json::Parse(answer.body);
    EXPECT_EQ(parsed.err, nullptr) << answer.body;
    return parsed.value;
  }

  // Creates an environment on c1 the way the client does and returns its id.
  std::string Create(const std::string& name) {
    // The name is put into the JSON text without escaping, so it must hold no quote or backslash.
    // The environment is still Provisioning when the id comes back, unless the delay is 0.
    const std::string body =
        R"({"hostCluster":{"id":"00000000-0000-4000-8000-00000000a101","modelIndex":"HostCluster",)"
        R"("service":"cluster"},"name":")" +
        name + R"(","resourceType":"small"})";
    return Read("POST", "/environments/api/environments", body, 201).value("id", "");
  }

  // The contexts of the signed-in user's kubeconfig document ("" when there is none).
  std::string Contexts() {
    // Read expects status 200 here, so a user without any ready environment, who is answered 404,
    // would fail the test at this line.
    JSONValue body = Read("GET", "/environments/api/kubeconfig");
    if (!body.contains("yaml")) return "";
    yaml::ParseResult document = yaml::Parse(body["yaml"].get<std::string>());
    std::string names;
    // The names are joined by spaces in the order of the document, as in "c1-old c1-qa" (host
    // cluster, then environment), so a comparison checks the order too.
    for (const JSONValue& context : document.value["contexts"]) {
      names += (names.empty() ? "" : " ") + context["name"].get<std::string>();
    }
    return names;
  }

  // Members are destroyed in reverse order, so emulator_ must stay last: its clock functions read
  // now_ and made_ through this fixture.
  double now_ = kT0;
  int made_ = 0;
  std::unique_ptr<Emulator> emulator_;
};

// Follows one environment over its due time, createdOn + 2000. Readiness::settle compares that
// time with the store's clock when requests come in, so setting now_ and then reading is enough to
// see the change.
TEST_F(EnvironmentsTest, ANewEnvironmentBecomesReadyAfterTheDelay) {
  const std::string id = Create("qa");
  const std::string path = "/environments/api/Environment/" + id + "?fields=isReady,state";
  EXPECT_EQ(json::Encode(Read("GET", path)), R"({"isReady":false,"state":"Provisioning"})");
  // An environment that is still Provisioning gives no context; only the seeded one, marked ready,
  // is there.
  EXPECT_EQ(Contexts(), "c1-old");
  // One millisecond early: the due time kT0 + 2000 is still greater than now, so settle keeps the
  // entry.
  now_ = kT0 + 1999;
  EXPECT_EQ(json::Encode(Read("GET", path)), R"({"isReady":false,"state":"Provisioning"})");
  // At exactly the due time the entry is no longer greater than now, so settle marks the
  // environment ready and drops the entry.
  now_ = kT0 + 2000;
  EXPECT_EQ(json::Encode(Read("GET", path)), R"({"isReady":true,"state":"Ready"})");
  EXPECT_EQ(Contexts(), "c1-old c1-qa");
  // Another user sees the environment but has no credentials for it.
  Response bob = Send("GET", "/environments/api/kubeconfig", "", "key-bob");
  EXPECT_EQ(bob.status, 404);
  EXPECT_EQ(bob.body,
            R"({"message":"no kubeconfig yet: bob@example.com has no ready environment"})");

  // With no delay an environment is ready when it is made.
  Start(0);
  // With a delay of 0 createEnvironment writes isReady as true into the draft and notes no due
  // time, so no later request has to settle it.
  const std::string at = Create("now");
  EXPECT_EQ(json::Encode(Read("GET", "/environments/api/Environment/" + at + "?fields=isReady")),
            R"({"isReady":true})");
}

// Two records stand for one host cluster: the HostCluster of the cluster service, and the Cluster
// of this service whose "clusterRef" names it. A new environment keeps the first in "hostCluster"
// and the second in "cluster".
TEST_F(EnvironmentsTest, CreatesOnTheClusterRecordOfTheHostCluster) {
  // The lookup the client makes: the service's Cluster of that name, naming c1 in clusterRef.
  JSONValue clusters = Read("GET", R"(/environments/api/Cluster?fields=name,clusterRef&)"
                                   R"(query={"name" : "c1"})");
  // The seed holds no Cluster of this service. Listing the collection makes the records first,
  // through recordHostClusters, and then answers the query.
  EXPECT_EQ(
      json::Encode(clusters),
      R"([{"clusterRef":{"id":"00000000-0000-4000-8000-00000000a101",)"
      R"("modelIndex":"HostCluster","service":"cluster"},)"
      R"("name":"c1"}])");
  // It is made once however often it is asked for.
  EXPECT_EQ(Read("GET", "/environments/api/clusters").size(), 2u);

  // Spelled out here and not left to Create, because the checks below need the whole answer and
  // not just the id.
  JSONValue created = Read(
      "POST", "/environments/api/environments",
      R"({"hostCluster":{"id":"00000000-0000-4000-8000-00000000a101","modelIndex":"HostCluster",)"
      R"("service":"cluster"},"name":"qa","resourceType":"small"})",
      201);
  EXPECT_EQ(created.value("createdBy", ""), "ann@example.com");
  EXPECT_EQ(created.value("namespaceName", ""), "qa");
  // The body becomes the members of the record, so the reference comes back as the client sent it.
  EXPECT_EQ(
      json::Encode(created["hostCluster"]),
      R"({"id":"00000000-0000-4000-8000-00000000a101",)"
      R"("modelIndex":"HostCluster","service":"cluster"})");
  const std::string id = created.value("id", "");
  // Following "cluster" leads to this service's own Cluster record, as its modelIndex and service
  // show, and gives a list even for a single reference.
  EXPECT_EQ(json::Encode(Read("GET", "/environments/api/Environment/" + id +
                                         "/cluster?fields=name,modelIndex,service")),
            R"([{"modelIndex":"Cluster","name":"c1","service":"environments"}])");

  // An empty message means that only the status is checked, as for a syntax error, whose text
  // comes from the parser.
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string message;
  };
  const std::string c1 =
      R"({"id":"00000000-0000-4000-8000-00000000a101",)"
      R"("modelIndex":"HostCluster","service":"cluster"})";
  // createEnvironment checks the body, the name, the type, the host cluster and its state in this
  // order, and the first failure answers. Each body is therefore valid up to the check it is meant
  // to hit; "name taken" passes all of them and is refused by the store's Insert.
  const Case cases[] = {
      {"not JSON", "{", 400, ""},
      {"not an object", "[]", 400, "the body must be a JSON object"},
      {"no name", R"({"hostCluster":)" + c1 + R"(,"resourceType":"small"})", 400,
       "a name is required"},
      {"unknown type", R"({"hostCluster":)" + c1 + R"(,"name":"x","resourceType":"huge"})", 400,
       "unknown environment type \"huge\""},
      {"no type", R"({"hostCluster":)" + c1 + R"(,"name":"x"})", 400,
       "unknown environment type null"},
      {"no cluster reference", R"({"hostCluster":null,"name":"x","resourceType":"small"})", 400,
       "hostCluster must name a host cluster, not null"},
      {"a cluster that does not exist",
       R"({"hostCluster":{"id":"00000000-0000-4000-8000-00000000a109",)"
       R"("modelIndex":"HostCluster","service":"cluster"},)"
       R"("name":"x","resourceType":"small"})",
       400,
       R"(hostCluster must name a host cluster, not {"id":"00000000-0000-4000-8000-00000000a109",)"
       R"("modelIndex":"HostCluster",)"
       R"("service":"cluster"})"},
      {"name taken", R"({"hostCluster":)" + c1 + R"(,"name":"qa","resourceType":"small"})", 409,
       "Environment qa already exists"},
      {"a host cluster still being made",
       R"({"hostCluster":{"id":"00000000-0000-4000-8000-00000000a102","modelIndex":"HostCluster",)"
       R"("service":"cluster"},"name":"x","resourceType":"small"})",
       409, "host cluster making is still Provisioning: wait until it is Ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response answer = Send("POST", "/environments/api/environments", c.body);
    EXPECT_EQ(answer.status, c.status);
    if (!c.message.empty()) {
      EXPECT_EQ(answer.body, json::Encode(JSONObject{{"message", c.message}}));
    }
  }
  // The environments old and qa: the refused requests left no record behind.
  EXPECT_EQ(Read("GET", "/environments/api/environments").size(), 2u);

  // A host cluster goes only once no environment is placed on it, and takes the service's
  // record of it along.
  Response refused =
      Send("DELETE", "/cluster/api/HostCluster/00000000-0000-4000-8000-00000000a101?action=delete");
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body,
            R"({"message":"cluster/HostCluster/c1 is in use: environments/Environment/old refers )"
            R"(to it in cluster"})");
  // Neither environment runs an application, so both may go. qa is still Provisioning, and its due
  // time is dropped with it.
  Read("DELETE", "/environments/api/Environment/00000000-0000-4000-8000-00000000e000");
  Read("DELETE", "/environments/api/Environment/" + id);
  Read("DELETE", "/cluster/api/HostCluster/00000000-0000-4000-8000-00000000a101?action=delete");
  // This listing would make a record for a host cluster that lacks one, so the absence of c1 shows
  // that both the host cluster and its record are gone.
  EXPECT_EQ(json::Encode(Read("GET", "/environments/api/clusters?fields=name")),
            R"([{"name":"making"}])");
  // A host cluster made anew under the name of one that went has a record of its own.
  JSONValue again = Read("POST", "/cluster/api/hostClusters", R"({"name":"c1"})", 201);
  EXPECT_EQ(json::Encode(Read("GET", R"(/environments/api/clusters?fields=clusterRef&)"
                                     R"(query={"name" : "c1"})")),
            json::Encode(JSONValue::array({JSONObject{{"clusterRef", IdentityOf(again)}}})));
}

TEST_F(EnvironmentsTest, ReportsAlarmsQuotaAndApplicationsOfAnEnvironment) {
  // alarmSummary passes each count on as it is stored, so the text "2" stays text and is not
  // turned into a number.
  EXPECT_EQ(json::Encode(Read("GET",
                              "/environments/api/Environment/00000000-0000-4000-8000-00000000e000/"
                              "currentAlarmSummary")),
            R"({"categoryCounts":{"Environments":{"critical":0,"major":"2","minor":5}}})");
  // Create sends no "alarms" member, so each severity falls back to the number 0.
  const std::string id = Create("qa");
  EXPECT_EQ(
      json::Encode(Read("GET", "/environments/api/Environment/" + id + "/currentAlarmSummary")),
      R"({"categoryCounts":{"Environments":{"critical":0,"major":0,"minor":0}}})");
  // The id is that of an existing environment, but the path calls it an Application, and
  // alarmSummary accepts only an Environment.
  EXPECT_EQ(
      Send("GET",
           "/environments/api/Application/00000000-0000-4000-8000-00000000e000/currentAlarmSummary")
          .status,
      404);

  // The mode exportDetails makes getObject put whole application records in "applications", where
  // the default mode shows references.
  const std::string report = "/environments/api/Environment/" + id +
                             "?fields=name,resourceQuota,applications&mode=exportDetails";
  // Without applications "used" still holds all four amounts, each as "0". "hard" is the
  // resourceLimits of the type small.
  EXPECT_EQ(json::Encode(Read("GET", report)),
            R"({"applications":[],"name":"qa","resourceQuota":[{"name":"qa-quota","status":[{)"
            R"("hard":{"limits.cpu":"2","limits.memory":"4Gi","requests.cpu":"1",)"
            R"("requests.memory":"2Gi"},"used":{"limits.cpu":"0","limits.memory":"0",)"
            R"("requests.cpu":"0","requests.memory":"0"}}]}]})");

  // The step of 5 ms tells the application's time from that of the environment. It is also well
  // before the due time: an environment that is still Provisioning accepts applications.
  now_ = kT0 + 5;
  JSONValue app =
      Read("POST", "/environments/api/Environment/" + id + "/createApplication?name=web&run=web",
           kWorkloads, 201);
  // Requests: 2 x 250m + 1 core = 1500m and 2 x 128Mi + 1024Mi = 1280Mi. Limits: 2 x 500m + 1 core
  // = 2 and 2 x 256Mi + 1024Mi = 1536Mi. The cron job adds nothing.
  JSONValue shown = Read("GET", report);
  // Two replicas of 250m/500m and 128Mi/256Mi, and the job's limits of 1 core and 1Gi.
  EXPECT_EQ(json::Encode(shown["resourceQuota"][0]["status"][0]["used"]),
            R"({"limits.cpu":"2","limits.memory":"1536Mi","requests.cpu":"1500m",)"
            R"("requests.memory":"1280Mi"})");
  ASSERT_EQ(shown["applications"].size(), 1u);
  EXPECT_EQ(shown["applications"][0].value("state", ""), "Running");
  EXPECT_EQ(shown["applications"][0].value("createdBy", ""), "ann@example.com");
  EXPECT_EQ(shown["applications"][0].value("modifiedOn", 0.0), kT0 + 5);
  // The default mode keeps the references, and the listing carries the same quota.
  EXPECT_EQ(
      json::Encode(Read("GET", "/environments/api/Environment/" + id + "?fields=applications")),
      json::Encode(JSONObject{{"applications", JSONValue::array({IdentityOf(app)})}}));
  JSONValue listed = Read("GET", "/environments/api/environments?fields=name,resourceQuota");
  // The seeded environment is listed first, so index 1 is qa.
  EXPECT_EQ(listed[1]["resourceQuota"], shown["resourceQuota"]);
  // An environment of no known type has no quota.
  EXPECT_EQ(json::Encode(listed[0]), R"({"name":"old"})");

  EXPECT_EQ(json::Encode(Read("GET",
                              "/environments/api/environmentResourceTypes?fields=name,"
                              "resourceLimits")),
            R"([{"name":"small","resourceLimits":{"limits.cpu":"2","limits.memory":"4Gi",)"
            R"("requests.cpu":"1","requests.memory":"2Gi"}}])");
}

// Covers both ways to run an application, from YAML and from Git, in the seeded environment, then
// the replacing and exporting of its documents.
TEST_F(EnvironmentsTest, RunsImportsAndExportsApplications) {
  const std::string env = "/environments/api/Environment/00000000-0000-4000-8000-00000000e000";
  // The carriage returns and the YAML comment would be lost if the text were parsed and written
  // again, so they show that it is stored unchanged.
  const std::string yaml = "kind: Pod\r\nmetadata: {name: p}\r\n# kept as sent\r\n";
  JSONValue fromFile = Read("POST", env + "/createApplication?name=one&run=one", yaml, 201);
  EXPECT_EQ(fromFile.value("yaml", ""), yaml);
  EXPECT_EQ(fromFile.value("run", ""), "one");
  EXPECT_EQ(fromFile.value("executionState", ""), "Running");
  // insertApplication sets "parent" itself from the environment in the path; this request carried
  // none.
  EXPECT_EQ(
      json::Encode(fromFile["parent"]),
      R"({"id":"00000000-0000-4000-8000-00000000e000",)"
      R"("modelIndex":"Environment","service":"environments"})");

  const std::string git =
      R"({"gitUpstream":{"branch":"master","name":"two","repository":"https://git.example/a&b"},)"
      R"("name":"two","parent":{"id":"00000000-0000-4000-8000-00000000e000",)"
      R"("modelIndex":"Environment","service":"environments"},)"
      R"("run":"two","upstreamType":"git"})";
  JSONValue fromGit = Read("POST", env + "/applications", git, 201);
  EXPECT_EQ(fromGit["gitUpstream"], json::Parse(git).value["gitUpstream"]);
  EXPECT_EQ(fromGit.value("upstreamType", ""), "git");
  EXPECT_EQ(fromGit.value("state", ""), "Running");

  // The client's lookup by run name, and the listing of every environment's applications.
  EXPECT_EQ(json::Encode(Read("GET", env + R"(/applications?fields=run&query={"run":"two"})")),
            R"([{"run":"two"}])");
  EXPECT_EQ(Read("GET", "/environments/api/applications").size(), 2u);

  const std::string app = "/environments/api/Application/" + fromFile.value("id", "");
  // The extra parentheses keep the preprocessor from taking the comma inside the braces for one
  // between macro arguments.
  EXPECT_EQ(Read("GET", app + "/export")["yamls"], (JSONObject{{"one", yaml}}));
  Read("POST", app + "/import", "kind: Pod\nmetadata: {name: q}\n");
  EXPECT_EQ(json::Encode(Read("GET", app + "/export")["yamls"]),
            R"({"one":"kind: Pod\nmetadata: {name: q}\n"})");
  // A Git application has no YAML of its own to export.
  EXPECT_EQ(json::Encode(Read("GET", "/environments/api/Application/" + fromGit.value("id", "") +
                                         "/export")["yamls"]),
            "{}");

  struct Case {
    const char* name;
    std::string path;
    std::string body;
    int status;
    std::string message;
  };
  // The record is located first, then the parameters or fields are checked, then Insert refuses a
  // taken name. "no run name" sends good YAML, so its 400 can only be about the parameter.
  const Case cases[] = {
      {"run name taken", env + "/createApplication?name=one&run=one", yaml, 409,
       "Application one already exists"},
      {"no run name", env + "/createApplication", yaml, 400,
       "the parameter run or name is required"},
      {"no YAML", env + "/createApplication?run=x", "", 400, "a YAML body is required"},
      {"not YAML", env + "/createApplication?run=x", "a: [", 400, ""},
      {"not an environment", app + "/createApplication?run=x", yaml, 404,
       "no Environment " + fromFile.value("id", "") + " in service environments"},
      {"Git without a repository", env + "/applications", R"({"run":"x","gitUpstream":{}})", 400,
       "gitUpstream.repository is required"},
      {"Git without a run name", env + "/applications", R"({"gitUpstream":{"repository":"r"}})",
       400, "a run name is required"},
      {"import into an environment", env + "/import", yaml, 404,
       "no Application 00000000-0000-4000-8000-00000000e000 in service environments"},
      {"import of what is not YAML", app + "/import", "{x", 400, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response answer = Send("POST", c.path, c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (!c.message.empty()) {
      EXPECT_EQ(answer.body, json::Encode(JSONObject{{"message", c.message}}));
    }
  }
  // Still the two applications made above: no refused request added one.
  EXPECT_EQ(Read("GET", "/environments/api/applications").size(), 2u);
}

// Deployments, pods and the like are not records of the store: ListComponents derives them from
// the environments and the YAML of their applications. The test compares names and order, then
// checks that ids are stable.
TEST_F(EnvironmentsTest, ListsTheObjectsThatApplicationsMake) {
  const std::string id = Create("qa");
  // Only run is given, so the application is named w as well. The objects take their names from
  // the YAML and not from it.
  JSONValue app = Read("POST", "/environments/api/Environment/" + id + "/createApplication?run=w",
                       kWorkloads, 201);
  struct Case {
    const char* collection;
    std::string names;  // "namespace/name" of each object, in order
  };
  // A collection answers to its plural and to its kind, as pods and Pod do. Pods are named after
  // their workload with a number from 0, so two replicas of web give web-0 and web-1. Namespaces,
  // limit ranges and quotas come from the environment itself, so old has them without running
  // anything.
  const Case cases[] = {
      {"deployments", "qa/web"},
      {"pods", "qa/web-0 qa/web-1 qa/migrate-0"},
      {"Pod", "qa/web-0 qa/web-1 qa/migrate-0"},
      {"jobs", "qa/migrate"},
      {"cronjobs", "qa/nightly"},
      {"statefulsets", ""},
      {"daemonsets", ""},
      {"configMaps", "qa/settings"},
      {"configmaps", "qa/settings"},
      {"secrets", ""},
      {"networkPolicies", ""},
      {"services", "qa/web"},
      {"ingress", ""},
      {"persistentVolumeClaims", ""},
      {"namespaces", "old/old qa/qa"},
      {"limitranges", "old/old-limits qa/qa-limits"},
      {"resourceQuotas", "old/old-quota qa/qa-quota"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.collection);
    JSONValue list = Read("GET", std::string("/environments/api/") + c.collection);
    std::string names;
    for (const JSONValue& object : list) {
      names += (names.empty() ? "" : " ") + object.value("namespace", "") + "/" +
               object.value("name", "");
    }
    EXPECT_EQ(names, c.names);
  }
  EXPECT_EQ(Send("GET", "/environments/api/widgets").body,
            R"({"message":"no collection widgets in service environments"})");

  JSONValue pods = Read("GET", "/environments/api/pods");
  ASSERT_EQ(pods.size(), 3u);
  EXPECT_EQ(pods[0]["application"], IdentityOf(app));
  EXPECT_EQ(pods[0].value("createdBy", ""), "ann@example.com");
  EXPECT_EQ(pods[0].value("phase", ""), "Running");
  // The third pod belongs to the job migrate, and a job's pod is shown as finished.
  EXPECT_EQ(pods[2].value("phase", ""), "Succeeded");
  EXPECT_NE(pods[0].value("id", ""), pods[1].value("id", ""));
  // Ids hold from one read to the next, and one object reads by its id.
  EXPECT_EQ(Read("GET", "/environments/api/pods"), pods);
  // getObject finds no stored record for a pod and looks for the id in a new list from
  // ListComponents, so an id that changed between reads would give 404.
  EXPECT_EQ(Read("GET", "/environments/api/Pod/" + pods[1].value("id", "")), pods[1]);
  EXPECT_EQ(json::Encode(Read("GET",
                              "/environments/api/pods?fields=name&query="
                              R"({"name":"web-1"})")),
            R"([{"name":"web-1"}])");

  // The objects go with their application.
  Read("DELETE", "/environments/api/Application/" + app.value("id", ""));
  EXPECT_EQ(Read("GET", "/environments/api/pods").size(), 0u);
  EXPECT_EQ(Send("GET", "/environments/api/Pod/" + pods[1].value("id", "")).status, 404);
}

// Counts the applications down from two to none and tries the deletion at each stage, then makes
// sure that nothing of the environment comes back once its due time has passed.
TEST_F(EnvironmentsTest, DeletesAnEnvironmentOnlyOnceItRunsNothing) {
  const std::string id = Create("qa");
  const std::string env = "/environments/api/Environment/" + id;
  JSONValue one = Read("POST", env + "/createApplication?run=one", "kind: Pod\n", 201);
  Read("POST", env + "/createApplication?run=two", "kind: Pod\n", 201);

  Response refused = Send("DELETE", env + "?deleteFromCluster=true");
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body,
            R"({"message":"environment qa still runs 2 applications: delete them first"})");
  EXPECT_EQ(Send("DELETE", "/environments/api/environmentResourceType/N4").status, 405);
  // The parameter is checked before the applications are counted, so this message comes even
  // though two of them still run.
  EXPECT_EQ(Send("DELETE", env + "?deleteFromCluster=maybe").body,
            R"({"message":"deleteFromCluster must be true or false, not maybe"})");
  // An application goes with or without deleteFromCluster.
  Read("DELETE", "/environments/api/Application/" + one.value("id", ""));
  EXPECT_EQ(Send("DELETE", env).body,
            R"({"message":"environment qa still runs 1 application: delete them first"})");
  // Only the application named two is left, so the first element is the one to delete.
  JSONValue two = Read("GET", env + "/applications?fields=id");
  Read("DELETE",
       "/environments/api/Application/" + two[0].value("id", "") + "?deleteFromCluster=true");

  EXPECT_EQ(Read("DELETE", env + "?deleteFromCluster=true").value("message", ""),
            "deleted Environment qa");
  EXPECT_EQ(Send("GET", env).status, 404);
  EXPECT_EQ(json::Encode(Read("GET", "/environments/api/namespaces?fields=name")),
            R"([{"name":"old"}])");
  // Its due readiness went with it: the clock passing the time changes nothing.
  now_ = kT0 + 10000;
  EXPECT_EQ(Read("GET", "/environments/api/environments").size(), 1u);
  EXPECT_EQ(Contexts(), "c1-old");
}

// Calls QuotaUse directly, without an emulator: each text may hold several documents, and the
// amounts of all pods are added up and written in the shortest fitting unit.
TEST(QuotaUse, SumsTheContainersOfEveryPod) {
  struct Case {
    const char* name;
    std::vector<std::string> yamls;
    std::string used;  // requests.cpu limits.cpu requests.memory limits.memory
  };
  // The resources go in as an inline mapping on one line. The closing line break lets a case
  // append "---" and a further document.
  auto pod = [](const std::string& resources) {
    return "kind: Pod\nspec:\n  containers:\n  - name: a\n    resources: " + resources + "\n";
  };
  // 300m + 700m is 1000m and is written as 1, and 512Mi + 512Mi as 1Gi, while 1k is 1000 bytes, no
  // multiple of 1024, and stays a bare number. A limit fills in for a missing request but not the
  // other way round, so 100m requested leaves the limit at 0.
  const Case cases[] = {
      {"nothing", {}, "0 0 0 0"},
      {"millicores and binary units",
       {pod("{requests: {cpu: 100m, memory: 64Mi}}")},
       "100m 0 64Mi 0"},
      {"a limit stands for a missing request",
       {pod("{limits: {cpu: 2, memory: 1Gi}}")},
       "2 2 1Gi 1Gi"},
      {"fractions of a core and decimal units",
       {pod("{requests: {cpu: 0.5, memory: 1k}}")},
       "500m 0 1000 0"},
      {"sums over documents and texts",
       {pod("{requests: {cpu: 300m}}") + "---\n" + pod("{requests: {cpu: 700m}}"),
        pod("{requests: {memory: 512Mi}}") + "---\n" + pod("{requests: {memory: 512Mi}}")},
       "1 0 1Gi 0"},
      {"replicas multiply",
       {"kind: StatefulSet\nspec:\n  replicas: 3\n  template:\n    spec:\n      containers:\n"
        "      - {name: a, resources: {requests: {cpu: 10m, memory: 1Ki}}}\n"},
       "30m 0 3Ki 0"},
      {"zero replicas take nothing",
       {"kind: Deployment\nspec:\n  replicas: 0\n  template:\n    spec:\n      containers:\n"
        "      - {name: a, resources: {requests: {cpu: 1}}}\n"},
       "0 0 0 0"},
      {"unreadable amounts and texts count nothing",
       {pod("{requests: {cpu: lots, memory: -1Mi}}"), "a: ["},
       "0 0 0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "?" defaults below make a missing amount visible, as it would otherwise be hard to tell
    // from a used amount of "0".
    JSONObject used = QuotaUse(c.yamls);
    EXPECT_EQ(used.value("requests.cpu", "?") + " " + used.value("limits.cpu", "?") + " " +
                  used.value("requests.memory", "?") + " " + used.value("limits.memory", "?"),
              c.used);
  }
}

// The program takes the delay in seconds, from 0 to 3600; anything else is refused with the
// usage and status 2.
TEST(ReadyDelayOption, TheProgramTakesSecondsFromZeroToAnHour) {
  // Both ends of the range are allowed, and so are fractions. With --help the program prints its
  // usage and ends, so the run does not stay up as a server.
  for (const char* value : {"0", "0.25", "3600"}) {
    SCOPED_TRACE(value);
    testing::RunResult run = testing::RunBinary(testing::EmulatorBinary(),
                                                {std::string("--ready-delay=") + value, "--help"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  --ready-delay S    seconds a new environment takes"),
              std::string::npos)
        << run.out;
  }
  // Besides values just outside the range these are texts a lenient number parser lets through:
  // strtod stops quietly before the "s" of 2s, skips the space in " 1" and reads "nan", which
  // compares false with both bounds. The value is a separate argument here, where the loop above
  // joins it with '='.
  for (const char* value : {"-1", "3600.5", "2s", "", "nan", "1e9", " 1"}) {
    SCOPED_TRACE(value);
    testing::RunResult run =
        testing::RunBinary(testing::EmulatorBinary(), {"--ready-delay", value});
    EXPECT_EQ(run.status, 2);
    // Only the first line of the error output is compared; the usage text follows it.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              std::string("kelvora-emulator: invalid ready delay ") + value +
                  " (seconds from 0 to 3600)");
    EXPECT_NE(run.err.find("Usage: kelvora-emulator"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace kelv::emulator
