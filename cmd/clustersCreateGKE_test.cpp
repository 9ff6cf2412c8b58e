// kelv clusters create gke against the fake platform: provider choice, body and failures.
#include "cmd/cluster_testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using namespace clustertest;

// The creation body on the wire: compact, members in ascending key order, the counts as
// numbers.
std::string Body(const std::string& name, const std::string& providerUUID,
                 const std::string& region, const std::string& version, const std::string& nodeType,
                 const std::string& nodeCount, const std::string& diskSize) {
  // The texts are pasted in without escaping, so a caller passes a value that needs it already
  // escaped: the node type a"b goes in as a\"b. The counts stand outside quotes, so a nodeCount of
  // "3" gives "nodeCount":3. Of the provider, id, modelIndex and service are expected on the wire;
  // its name and type must not travel.
  return R"({"kubernetesCluster":{"clusterConfig":{"cloudProvider":"GoogleCloudPlatform",)"
         R"("cloudProviderRef":{"id":")" +
         providerUUID +
         R"(","modelIndex":"CloudProvider","service":"config"},"modelIndex":"K8sClusterConfig",)"
         R"("nodeCount":)" +
         nodeCount + R"(,"providerK8sClusterConfig":{"diskSize":)" + diskSize +
         R"(,"machineType":")" + nodeType +
         R"(","modelIndex":"ProviderK8sClusterConfig","region":")" + region + R"("},"version":")" +
         version + R"("},"modelIndex":"KubernetesCluster"},"mode":"providerManaged","name":")" +
         name + R"(","orchestrator":"kubernetes","upstreamType":"git"})";
}

// Differs from kByName by the one capital C. getCloudProviderID takes this path when
// --cloud-provider is empty and the other when it is given, so the path in a case also tells which
// branch the case runs.
const char* const kByType = "/config/api/CloudProviders";  // the listing by type
const char* const kByName = "/config/api/cloudProviders";  // the name lookup
// Spelled with a capital C, unlike kHostClusters of the shared header, so the two cannot stand in
// for each other in the exact comparison below.
const char* const kCreation = "/cluster/api/hostClusters";

TEST(ClustersCreateGKE, ChoosesTheProviderThenPostsTheCluster) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after `clusters create`
    const char* providersPath;
    fake::Response providers;
    // Left as {} where the run must stop before the POST. Both 200 and 201 count as success.
    fake::Response creation;
    int status;
    // The whole standard output, compared to the last character: the text of the refused creation
    // ends without a newline, the others with one.
    std::string out;
    std::string body;  // empty: nothing is posted
  };
  const std::string google = Provider("P1", "p1", "GoogleCloudPlatform");
  // Repeats the option defaults declared in addGKEFlags. A change there must be made here too, and
  // in the text of the refused creation, which spells them out again.
  const std::string defaults =
      Body("c1", "P1", "us-central1-a", "1.15.9-gke.26", "n1-standard-2", "1", "60");
  // The two large counts are chosen to expose a narrower type: 9007199254740993 is 2^53 + 1, which
  // a double would round to 9007199254740992, and 3000000000 is above the 32-bit signed maximum of
  // 2147483647. A region given as "" must stay empty and not fall back to us-central1-a. In a row
  // that uses kByName the provider's name has to be the last argument, because the query check
  // reads it from there.
  const Case cases[] = {
      {"the defaults and the account's one Google provider",
       {"gke", "c1"},
       kByType,
       {200, List({google})},
       {201, R"({"id":"H1"})"},
       0,
       "Created cluster c1\n",
       defaults},
      {"the alias, and an answer that is not used",
       {"GKE", "c1"},
       kByType,
       {200, List({google})},
       {200, "{}"},
       0,
       "Created cluster c1\n",
       defaults},
      {"every option; the named provider's type is not checked",
       {"gke", "prod", "--region", "europe-west1-b", "--kubernetes-version", "1.16.8-gke.3",
        "--node-type", "e2-medium", "--node-count", "3", "--disk-size", "100", "--cloud-provider",
        "p2"},
       kByName,
       {200, List({Provider("P2", "p2", "AmazonWebServices")})},
       {201, "{}"},
       0,
       "Created cluster prod\n",
       Body("prod", "P2", "europe-west1-b", "1.16.8-gke.3", "e2-medium", "3", "100")},
      {"values are sent as they are",
       {"gke", "c1", "--node-count=-2", "--disk-size", "0", "--region", "", "--node-type", "a\"b"},
       kByType,
       {200, List({google})},
       {201, "{}"},
       0,
       "Created cluster c1\n",
       Body("c1", "P1", "", "1.15.9-gke.26", "a\\\"b", "-2", "0")},
      {"the counts are 64-bit and sent exactly",
       {"gke", "c1", "--disk-size=3000000000", "--node-count", "9007199254740993"},
       kByType,
       {200, List({google})},
       {201, "{}"},
       0,
       "Created cluster c1\n",
       Body("c1", "P1", "us-central1-a", "1.15.9-gke.26", "n1-standard-2", "9007199254740993",
            "3000000000")},
      {"several Google providers and no choice",
       {"gke", "c1"},
       kByType,
       {200, List({google, Provider("P2", "p2", "GoogleCloudPlatform")})},
       {},
       1,
       "Flag --cloud-provider <name> is required.\nAvailable Cloud Providers: p1, p2\n",
       ""},
      {"names that are not texts",
       {"gke", "c1"},
       kByType,
       {200, R"([{"id":"A","modelIndex":"CloudProvider","service":"config","name":5},)"
             R"({"id":"B","modelIndex":"CloudProvider","service":"config"},)"
             R"({"id":"C","modelIndex":"CloudProvider","service":"config","name":"p3"}])"},
       {},
       1,
       "Flag --cloud-provider <name> is required.\nAvailable Cloud Providers: 5, <nil>, p3\n",
       ""},
      {"no Google provider",
       {"gke", "c1"},
       kByType,
       {200, "[]"},
       {},
       1,
       "No cloud provider of type GoogleCloudPlatform found. Use --cloud-provider <name> to name "
       "one.\n",
       ""},
      {"the one provider has no identity",
       {"gke", "c1"},
       kByType,
       {200, R"([{"name":"p1","type":"GoogleCloudPlatform"}])"},
       {},
       1,
       "Failed to parse ID. Missing attribute 'id' in map[name:p1 type:GoogleCloudPlatform]\n",
       ""},
      {"the providers cannot be read",
       {"gke", "c1"},
       kByType,
       {500, "boom"},
       {},
       1,
       "ErrorHTTP: 500 Internal Server Error: boom\n",
       ""},
      {"the named provider does not exist",
       {"gke", "c1", "--cloud-provider", "p9"},
       kByName,
       {200, "[]"},
       {},
       1,
       "ErrorInternal: Failed to find cloudProviders with name p9 in service config\n",
       ""},
      {"the name is not unique",
       {"gke", "c1", "--cloud-provider", "p1"},
       kByName,
       {200, List({google, google})},
       {},
       1,
       "ErrorInternal: Multiple cloudProviders instances with name p1 in service config\n",
       ""},
      {"the platform refuses the cluster: the body in its text form",
       {"gke", "c1"},
       kByType,
       {200, List({google})},
       {400, "no quota"},
       1,
       "Error - failed to create cluster c1 with data map[kubernetesCluster:map[clusterConfig:"
       "map[cloudProvider:GoogleCloudPlatform cloudProviderRef:map[id:P1 modelIndex:CloudProvider "
       "service:config] modelIndex:K8sClusterConfig nodeCount:1 providerK8sClusterConfig:"
       "map[diskSize:60 machineType:n1-standard-2 modelIndex:ProviderK8sClusterConfig "
       "region:us-central1-a] version:1.15.9-gke.26] modelIndex:KubernetesCluster] "
       "mode:providerManaged name:c1 orchestrator:kubernetes upstreamType:git]: ErrorHTTP: 400 "
       "Bad Request: no quota",
       defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new platform for each case, so that requests[0] below is this case's own first request.
    fake::Platform platform;
    platform.Route("GET", c.providersPath, c.providers);
    platform.Route("POST", kCreation, c.creation);
    // The POST route is set up for every case, so a case that expects no creation has to mark it
    // as one that may stay unused. That nothing was posted is proved by the request count below.
    if (c.body.empty()) platform.AllowUnused("POST", kCreation);
    std::vector<std::string> args{"clusters", "create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The Kelv of clustertest, called without `parallel`, so KELVORA_MAX_PARALLEL_REQUESTS is
    // unset for the run.
    testing::RunResult run = Kelv(platform, args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    // Holds for the failures too: createCluster hands cmd.io().out to reported and failedTo, so
    // their messages are expected in run.out.
    EXPECT_EQ(run.err, "");
    const std::vector<fake::Request> requests = platform.Requests();
    // The provider request comes first and is made in every case; a failure there leaves the count
    // at 1, while a refused creation still makes 2. This is an ASSERT because the lines below
    // index requests[0] and requests[1].
    ASSERT_EQ(requests.size(), c.body.empty() ? 1u : 2u);
    EXPECT_EQ(requests[0].method + " " + requests[0].path, std::string("GET ") + c.providersPath);
    // Compares the pointers, not the characters. It works because the rows store the constant
    // kByType itself; a row with the same path written as a literal could end up in the other
    // branch.
    if (c.providersPath == kByType) {
      EXPECT_EQ(requests[0].Query("fields"), catalogtest::kModelIDFields);
      EXPECT_EQ(requests[0].Query("query"), R"({"type" : "GoogleCloudPlatform"})");
      EXPECT_FALSE(requests[0].query.count("mode"));
    } else {
      EXPECT_EQ(requests[0].Query("fields"), catalogtest::kLookupFields);
      // For a row that ends in "--cloud-provider", "p2" this expects {"name" : "p2"}, with the
      // spaces around the colon.
      EXPECT_EQ(requests[0].Query("query"), "{\"name\" : \"" + c.args.back() + "\"}");
    }
    if (!c.body.empty()) {
      EXPECT_EQ(requests[1].method + " " + requests[1].target, std::string("POST ") + kCreation);
      // Compared as text and not as parsed JSON, so a changed member order, an added space or a
      // count sent in quotes fails here.
      EXPECT_EQ(requests[1].body, c.body);
      EXPECT_EQ(requests[1].Header("Content-Type"), "application/json");
    }
    platform.RequestLog("KELVORA-API T");  // every request carries the token
  }
}

}  // namespace
}  // namespace kelv::cmd
