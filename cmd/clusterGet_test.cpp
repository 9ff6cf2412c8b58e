// kelv clusters get against the fake platform, its relation reads sequential and parallel.
#include "cmd/cluster_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pkg/json/json.h"
#include "tests/harness/env.h"

namespace kelv::cmd {
namespace {

using namespace clustertest;

// Runs the `clusters get` command against an in-process fake platform and checks its exit status,
// both output streams and the requests it makes. A test registers the answers first, then runs the
// command through Kelv, then reads back the platform's request log, so the routes must be in place
// before the run. The table-driven tests spell out the expected text, trailing spaces included.
// The fleet tests instead take a run with the parallel setting unset as the baseline, check its
// shape, and require runs with explicit settings to match it. InFlight sits inside the relation
// answers there and measures how many overlap.
const std::string kHostHeader =
    "\n"
    "Name    State    Version    Availability    Memory Usage    CPU Usage    \n"
    "----    -----    -------    ------------    ------------    ---------    \n";

// The listing's request, then the two relation reads of each Kubernetes cluster in turn,
// as "METHOD path".
std::vector<std::string> ListingThenReads(const std::vector<std::string>& uuids) {
  // An empty `uuids` gives just the listing request, which is what cases without a usable
  // reference expect. {"K1"} gives three entries: the listing, then K1's clusterStats, then its
  // clusterConfig. Tests that compare this unsorted also fix the order of the reads.
  std::vector<std::string> requests = {std::string("GET ") + kHostClusters};
  for (const std::string& uuid : uuids) {
    requests.push_back("GET " + RelationPath(uuid, "clusterStats"));
    requests.push_back("GET " + RelationPath(uuid, "clusterConfig"));
  }
  return requests;
}

// A reference list that holds an identifier, in map form, of the Kubernetes cluster `uuid`.
nlohmann::json KubeRef(const std::string& uuid) {
  // The member kubernetesCluster is a list even for a single cluster, hence the array around the
  // one Ref.
  return nlohmann::json::array({Ref(uuid, "KubernetesCluster", "cluster")});
}

TEST(ClustersGet, ListsHostClustersWithTheirUsageAndVersions) {
  struct Case {
    const char* name;
    fake::Response listing;
    std::map<std::string, fake::Response> relations;  // path -> answer
    int status;
    std::string out;
    std::vector<std::string> requests;
  };
  const std::vector<std::string> list = ListingThenReads({});
  const nlohmann::json noService =
      nlohmann::json::array({{{"id", "K1"}, {"modelIndex", "KubernetesCluster"}}});
  const Case cases[] = {
      {"no host clusters", {200, "[]"}, {}, 0, kHostHeader, list},
      {"two clusters: two reads each, cluster by cluster",
       {200, List({HostCluster("c1", "ready", "K1"), HostCluster("prod-eu", "pending", "K2")})},
       {{RelationPath("K1", "clusterStats"), {200, Stats(99.5, 40, 12.5)}},
        {RelationPath("K1", "clusterConfig"), {200, Config("1.15.9")}},
        {RelationPath("K2", "clusterStats"), {200, Stats(100, 0, 7.125)}},
        {RelationPath("K2", "clusterConfig"), {200, Config("1.16.13-gke.401")}}},
       0,
       "\n"
       "Name       State      Version            Availability    Memory Usage    CPU Usage    \n"
       "----       -----      -------            ------------    ------------    ---------    \n"
       "c1         ready      1.15.9             99.50%          40.00%          12.50%       \n"
       "prod-eu    pending    1.16.13-gke.401    100.00%         0.00%           7.12%        \n",
       ListingThenReads({"K1", "K2"})},
      {"failed and empty reads leave their members absent, the cluster's own version too",
       {200, List({HostCluster("c1", "ready", "K1"), HostCluster("c2", "ready", "K2"),
                   nlohmann::json{{"name", "c3"},
                                  {"state", "failed"},
                                  {"version", "0.9"},
                                  {"availabilityPercentage", 1},
                                  {"kubernetesCluster", KubeRef("K3")}}
                       .dump()})},
       {{RelationPath("K1", "clusterStats"), {500, "boom"}},
        {RelationPath("K1", "clusterConfig"), {200, Config("1.15.9")}},
        {RelationPath("K2", "clusterStats"),
         {200, R"([{"availabilityPercentage":50,"memoryUsagePercent":null}])"}},
        {RelationPath("K2", "clusterConfig"), {404, "gone"}},
        {RelationPath("K3", "clusterStats"), {200, "[]"}},
        {RelationPath("K3", "clusterConfig"), {200, R"({"version":"1.2"})"}}},
       0,
       kHostHeader.substr(0, 1) +
           "Name    State     Version    Availability    Memory Usage    CPU Usage    \n"
           "----    -----     -------    ------------    ------------    ---------    \n"
           "c1      ready     1.15.9     --              --              --           \n"
           "c2      ready                50.00%          --              --           \n"
           "c3      failed               --              --              --           \n",
       ListingThenReads({"K1", "K2", "K3"})},
      {"references that are not identifiers: each reported, the rows kept, the listing goes on",
       {200,
        List({HostClusterReferring("c1", "ready", noService),
              HostClusterReferring("c2", "ready", nlohmann::json::array({"K2"})),
              HostClusterReferring(
                  "c3", "ready", nlohmann::json::array({Ref("K3", "KubernetesCluster", "nosuch")})),
              HostCluster("c4", "ready", "K4")})},
       {{RelationPath("K4", "clusterStats"), {200, Stats(1, 2, 3)}},
        {RelationPath("K4", "clusterConfig"), {200, Config("1.18")}}},
       0,
       "Error - failed to get Kubernetes Cluster ID: Failed to parse ID. Missing attribute "
       "'service' in map[id:K1 modelIndex:KubernetesCluster]"
       "Error - failed to get Kubernetes Cluster ID: Failed to parse ID. Missing attribute 'id' "
       "in K2"
       "Error - failed to get Kubernetes Cluster ID: Invalid service nosuch" +
           kHostHeader +
           "c1      ready               --              --              --           \n"
           "c2      ready               --              --              --           \n"
           "c3      ready               --              --              --           \n"
           "c4      ready    1.18       1.00%           2.00%           3.00%        \n",
       ListingThenReads({"K4"})},
      {"no reference at all: missing, null, empty, an object, a text",
       {200, List({HostClusterReferring("c1", "new", nlohmann::json()),
                   nlohmann::json{{"name", "c2"}, {"state", "new"}, {"kubernetesCluster", nullptr}}
                       .dump(),
                   HostClusterReferring("c3", "new", nlohmann::json::array()),
                   HostClusterReferring("c4", "new", Ref("K4", "KubernetesCluster", "cluster")),
                   HostClusterReferring("c5", "new", nlohmann::json("K5"))})},
       {},
       0,
       kHostHeader + "c1      new                 --              --              --           \n"
                     "c2      new                 --              --              --           \n"
                     "c3      new                 --              --              --           \n"
                     "c4      new                 --              --              --           \n"
                     "c5      new                 --              --              --           \n",
       list},
      {"the host clusters cannot be read",
       {500, "boom"},
       {},
       1,
       "Error - failed to get hostClusters: ErrorHTTP: 500 Internal Server Error: boom",
       list},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kHostClusters, c.listing);
    for (const auto& [path, answer] : c.relations) platform.Route("GET", path, answer);
    testing::RunResult run = Kelv(platform, {"clusters", "get"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(platform.RequestLog("KELVORA-API T"), c.requests);
    for (const fake::Request& request : platform.Requests()) {
      EXPECT_EQ(request.rawQuery, "") << request.target;
    }
  }
}

TEST(ClustersGet, ChoosesTheResourceByTheFirstWordExactly) {
  const std::string oneCluster =
      "\n"
      "Name    State    Version    Availability    Memory Usage    CPU Usage    \n"
      "----    -----    -------    ------------    ------------    ---------    \n"
      "c1      ready    1.15.9     99.50%          40.00%          12.50%       \n";
  const std::string policies =
      "\n"
      "Name    Created By    Last Modified                   \n"
      "----    ----------    -------------                   \n"
      "p1      a@b.c         Wed Jun 10 2020 16:40:48 UTC    \n"
      "p2                    <nil>                           \n";
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string out;
    std::vector<std::string> requests;
  };
  const std::vector<std::string> reads = ListingThenReads({"K1"});
  const std::string unknown = ". Use hostclusters | clusterpolicies\n";
  const Case cases[] = {
      {{}, 0, oneCluster, reads},
      {{""}, 0, oneCluster, reads},
      {{"hostclusters"}, 0, oneCluster, reads},
      {{"hostcluster", "clusterpolicies"}, 0, oneCluster, reads},
      {{"clusterpolicies"}, 0, policies, {std::string("GET ") + kClusterPolicies}},
      {{"clusterpolicy", "hostclusters"}, 0, policies, {std::string("GET ") + kClusterPolicies}},
      {{"HostClusters"}, 1, "Unknown resource HostClusters" + unknown, {}},
      {{"clusterPolicy"}, 1, "Unknown resource clusterPolicy" + unknown, {}},
      {{"pods", "hostclusters"}, 1, "Unknown resource pods" + unknown, {}},
      {{" hostclusters"}, 1, "Unknown resource  hostclusters" + unknown, {}},
  };
  testing::ScopedTimeZone utc("UTC");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(no word)" : "\"" + c.words[0] + "\"");
    fake::Platform platform;
    platform.Route("GET", kHostClusters, {200, List({HostCluster("c1", "ready", "K1")})});
    platform.Route("GET", RelationPath("K1", "clusterStats"), {200, Stats(99.5, 40, 12.5)});
    platform.Route("GET", RelationPath("K1", "clusterConfig"), {200, Config("1.15.9")});
    platform.Route("GET", kClusterPolicies,
                   {200, R"([{"name":"p1","createdBy":"a@b.c","modifiedOn":1591807248000},)"
                         R"({"name":"p2"}])"});
    for (const char* path : {kHostClusters, kClusterPolicies}) platform.AllowUnused("GET", path);
    for (const char* relation : {"clusterStats", "clusterConfig"}) {
      platform.AllowUnused("GET", RelationPath("K1", relation));
    }
    std::vector<std::string> args{"clusters", "get"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    testing::RunResult run = Kelv(platform, args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(platform.RequestLog("KELVORA-API T"), c.requests);
  }
}

TEST(ClustersGet, ClusterPoliciesThatCannotBeReadEndTheRun) {
  fake::Platform platform;
  platform.Route("GET", kClusterPolicies, {503, "later"});
  testing::RunResult run = Kelv(platform, {"clusters", "get", "clusterpolicies"});
  EXPECT_EQ(run.status, 1);
  // Unlike the host cluster listing's failure, this text has no "Error - failed to get" prefix and
  // does end with a line break.
  EXPECT_EQ(run.out, "ErrorHTTP: 503 Service Unavailable: later\n");
  EXPECT_EQ(run.err, "");
  // Exactly one hit: a 503 is not retried.
  EXPECT_EQ(platform.Hits("GET", kClusterPolicies), 1u);
}

// The setting is checked before the listing: a wrong one makes no request at all.
TEST(ClustersGet, ParallelReadsSettingIsAWholeNumberFromOneToSixteen) {
  struct Case {
    // nullopt leaves the variable unset, while "" sets it to an empty text; both are accepted.
    std::optional<std::string> value;
    std::string error;  // empty: accepted
  };
  const std::string prefix =
      "Error - KELVORA_MAX_PARALLEL_REQUESTS must be a whole number from 1 to 16, not ";
  // The limits are tried from both sides: 1 and 16 pass, 0 and 17 do not. A leading zero is
  // allowed ("08"), but signs, surrounding spaces, decimals and exponents are not. The
  // twenty-digit value exceeds what 64 bits can hold and must be refused like the others, not
  // wrapped into range. The message shows the value quoted and escaped, so a trailing line break
  // appears as \n.
  const Case cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"1", ""},
      {"8", ""},
      {"16", ""},
      {"08", ""},
      {"0", prefix + "\"0\"\n"},
      {"17", prefix + "\"17\"\n"},
      {"-1", prefix + "\"-1\"\n"},
      {"+4", prefix + "\"+4\"\n"},
      {" 4", prefix + "\" 4\"\n"},
      {"4 ", prefix + "\"4 \"\n"},
      {"4.0", prefix + "\"4.0\"\n"},
      {"1e1", prefix + "\"1e1\"\n"},
      {"eight", prefix + "\"eight\"\n"},
      {"99999999999999999999", prefix + "\"99999999999999999999\"\n"},
      {"4\n", prefix + "\"4\\n\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? json::Quote(*c.value) : "unset");
    fake::Platform platform;
    // The route exists only for accepted values, since a rejected one must end the run before the
    // listing is asked for.
    if (c.error.empty()) platform.Route("GET", kHostClusters, {200, "[]"});
    testing::RunResult run = Kelv(platform, {"clusters", "get"}, c.value);
    EXPECT_EQ(run.status, c.error.empty() ? 0 : 1);
    EXPECT_EQ(run.out, c.error.empty() ? kHostHeader : c.error);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(platform.Requests().size(), c.error.empty() ? 1u : 0u);
  }
}

// One host cluster of a fleet and the answers of its two relations.
struct FleetCluster {
  std::string name;
  nlohmann::json reference;  // the kubernetesCluster member
  // Both answers are used only when ReferencedUUID finds an identifier; otherwise ListFleet
  // registers no route for them, so such clusters leave them as {}.
  fake::Response stats;
  fake::Response config;
};

struct Fleet {
  const char* name;
  // Listing order, which is also the order of the table rows and of the sequential reads.
  std::vector<FleetCluster> clusters;
};

// The uuid of the cluster's Kubernetes cluster when its reference is one; else "".
std::string ReferencedUUID(const FleetCluster& cluster) {
  const nlohmann::json& reference = cluster.reference;
  // The order of the checks matters: reference[0] needs a non-empty array, and looking up a member
  // needs an object.
  if (!reference.is_array() || reference.empty() || !reference[0].is_object()) return "";
  // `contains` must come before the lookup, because operator[] on a const JSON object requires
  // that the key exists.
  if (!reference[0].contains("service") || reference[0]["service"] != "cluster") return "";
  return reference[0].value("id", "");
}

std::vector<Fleet> Fleets() {
  // The failing fleet mixes failed statuses, empty answers, a body that is not JSON, an unusable
  // reference (c3) and none at all (c5) with good clusters, so that rows with gaps stand next to
  // full ones.
  std::vector<Fleet> fleets = {
      {"empty", {}},
      {"one cluster", {{"c1", KubeRef("K1"), {200, Stats(99.5, 40, 12.5)}, {200, Config("1.15")}}}},
      {"clusters whose reads fail",
       {{"c1", KubeRef("K1"), {500, "boom"}, {200, Config("1.15")}},
        {"c2", KubeRef("K2"), {200, Stats(1, 2, 3)}, {404, "gone"}},
        {"c3", nlohmann::json::array({"K3"}), {}, {}},
        {"c4", KubeRef("K4"), {200, "[]"}, {200, "{}"}},
        {"c5", nullptr, {}, {}},
        {"c6", KubeRef("K6"), {502, "bad gateway"}, {503, "later"}},
        {"c7", KubeRef("K7"), {200, "not json"}, {200, Config("1.17")}},
        {"c8", KubeRef("K8"), {200, Stats(100, 100, 100)}, {200, Config("1.18")}}}},
  };
  Fleet large{"200 clusters", {}};
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    // The values depend on i, and the version ends in it, so an answer that lands in the wrong row
    // changes the output. For i = 37 the stats are 37, 259 % 100 = 59 and 481 % 100 + 0.25 =
    // 81.25, and the version is 1.14.37.
    large.clusters.push_back({"cluster-" + n,
                              KubeRef("K" + n),
                              {200, Stats(i % 101, (i * 7) % 100, (i * 13) % 100 + 0.25)},
                              {200, Config("1." + std::to_string(i % 23) + "." + n)}});
  }
  // Must stay the last fleet: LargeFleetRowsHoldTheirOwnValues takes it with back().
  fleets.push_back(std::move(large));
  return fleets;
}

struct FleetRun {
  testing::RunResult run;
  std::vector<std::string> requests;
  int mostInFlight = 0;  // the most relation reads the platform was answering at once
};

// An answer that counts the reads being answered at the same time.
class InFlight {
 public:
  // The handler keeps a pointer to this object and its own copy of the response. All handlers of
  // one run share the same counters, so the peak spans every cluster and both relations.
  fake::Handler Answer(fake::Response response) {
    return [this, response](const fake::Request&) {
      // The pre-increment yields this handler's own view of the count, which later changes by
      // other threads do not alter.
      const int now = ++inFlight_;
      // Raises the peak without a lock. When the exchange fails it reloads `most`, and the loop
      // tries again only while `now` is still higher. With now = 3 and most = 2, if another thread
      // stores 4 first, the exchange fails, `most` becomes 4 and the loop ends with 4 kept.
      for (int most = most_; now > most && !most_.compare_exchange_weak(most, now);) {
      }
      // Counted down before the response is handed back, while the client is still waiting for it.
      // Doing it after the client had its answer could let the next read overlap this one in the
      // count and exceed the setting.
      --inFlight_;
      return response;
    };
  }
  int Most() const { return most_; }

 private:
  std::atomic<int> inFlight_{0};
  std::atomic<int> most_{0};
};

FleetRun ListFleet(const Fleet& fleet, std::optional<std::string> parallel) {
  InFlight inFlight;  // outlives the platform, whose threads call its answers
  fake::Platform platform;
  std::vector<std::string> hostClusters;
  for (const FleetCluster& cluster : fleet.clusters) {
    nlohmann::json hostCluster = {{"name", cluster.name}, {"state", "ready"}};
    if (!cluster.reference.is_null()) hostCluster["kubernetesCluster"] = cluster.reference;
    hostClusters.push_back(hostCluster.dump());
    if (const std::string uuid = ReferencedUUID(cluster); !uuid.empty()) {
      platform.RouteFunc("GET", RelationPath(uuid, "clusterStats"), inFlight.Answer(cluster.stats));
      platform.RouteFunc("GET", RelationPath(uuid, "clusterConfig"),
                         inFlight.Answer(cluster.config));
    }
  }
  platform.Route("GET", kHostClusters, {200, List(hostClusters)});
  testing::RunResult run = Kelv(platform, {"clusters", "get"}, parallel);
  return {run, platform.RequestLog("KELVORA-API T"), inFlight.Most()};
}

// Whatever the number of reads in flight, the output is the sequential run's byte for byte,
// the same requests are made, none twice, and the platform never answers more reads at once
// than the setting allows.
TEST(ClustersGet, ParallelReadsPrintWhatSequentialReadsPrint) {
  for (const Fleet& fleet : Fleets()) {
    SCOPED_TRACE(fleet.name);
    const FleetRun sequential = ListFleet(fleet, std::nullopt);
    // Stops the test here, because the parallel runs have nothing sound to be compared with if the
    // baseline failed.
    ASSERT_EQ(sequential.run.status, 0);
    EXPECT_EQ(sequential.run.err, "");
    std::vector<std::string> uuids;
    for (const FleetCluster& cluster : fleet.clusters) {
      if (const std::string uuid = ReferencedUUID(cluster); !uuid.empty()) uuids.push_back(uuid);
    }
    std::vector<std::string> expected = ListingThenReads(uuids);
    // Compared unsorted: with the setting unset, the reads must arrive cluster by cluster, stats
    // before config.
    EXPECT_EQ(sequential.requests, expected);
    // Not equal to 1, because the empty fleet makes no relation read and its peak is 0.
    EXPECT_LE(sequential.mostInFlight, 1);
    // The 3 stands for the blank line, the column names and the dashes. The fleet with failing
    // reads thus has 8 + 3 = 11 line breaks; the error for c3 adds none, as it ends without one.
    EXPECT_EQ(std::count(sequential.run.out.begin(), sequential.run.out.end(), '\n'),
              static_cast<long>(fleet.clusters.size()) + 3);
    for (const FleetCluster& cluster : fleet.clusters) {
      // The line break before and the space after the name match it as a whole first cell, so
      // "cluster-1" is not found in the row of "cluster-10".
      EXPECT_NE(sequential.run.out.find("\n" + cluster.name + " "), std::string::npos)
          << cluster.name;
    }
    // Sorted only now, after the sequential order has been checked. Parallel reads may arrive in
    // any order, so from here on the requests are compared as sorted lists.
    std::sort(expected.begin(), expected.end());
    for (const char* parallel : {"1", "2", "8", "16"}) {
      SCOPED_TRACE(std::string("KELVORA_MAX_PARALLEL_REQUESTS=") + parallel);
      const FleetRun run = ListFleet(fleet, parallel);
      EXPECT_EQ(run.run.status, 0);
      EXPECT_EQ(run.run.out, sequential.run.out);
      EXPECT_EQ(run.run.err, "");
      EXPECT_LE(run.requests.size(), sequential.requests.size());
      EXPECT_LE(run.mostInFlight, std::stoi(parallel));
      // Guards front() below, which is undefined on an empty vector.
      ASSERT_FALSE(run.requests.empty());
      // The listing must come first at every setting, since the identifiers to read come from its
      // answer.
      EXPECT_EQ(run.requests.front(), std::string("GET ") + kHostClusters);
      std::vector<std::string> sorted = run.requests;
      std::sort(sorted.begin(), sorted.end());
      // Sorting keeps duplicates, so a repeated read fails this as surely as a missing one.
      EXPECT_EQ(sorted, expected);
    }
  }
}

// Sample rows of the 200-cluster fleet as the sequential run prints them, so that the
// comparison above compares tables that hold the values.
TEST(ClustersGet, LargeFleetRowsHoldTheirOwnValues) {
  const Fleet fleet = Fleets().back();
  // Confirms that back() gave the large fleet before its rows are looked up.
  ASSERT_EQ(fleet.clusters.size(), 200u);
  const FleetRun sequential = ListFleet(fleet, std::nullopt);
  ASSERT_EQ(sequential.run.status, 0);
  struct Case {
    int index;
    std::string row;
  };
  // The rows follow from the formulas in Fleets. For 199: 199 % 101 = 98, 1393 % 100 = 93, 2587 %
  // 100 + 0.25 = 87.25, and 199 % 23 = 15 gives version 1.15.199. "cluster-199" is among the
  // longest names, so the State column starts at offset 15 in each row.
  const Case cases[] = {
      {0, "cluster-0      ready    1.0.0       0.00%           0.00%           0.25%        \n"},
      {37, "cluster-37     ready    1.14.37     37.00%          59.00%          81.25%       \n"},
      {199, "cluster-199    ready    1.15.199    98.00%          93.00%          87.25%       \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // The leading line break ties the match to the start of a line, and the whole table is shown
    // on failure.
    EXPECT_NE(sequential.run.out.find("\n" + c.row), std::string::npos) << sequential.run.out;
  }
}

}  // namespace
}  // namespace kelv::cmd
