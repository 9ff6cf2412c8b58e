// The listings whose tables keep only the members they show: members a table does not show,
// however large, change nothing of what it prints, and the document still prints them.
#include "cmd/cluster_testutil.h"
#include "cmd/environmentApps_testutil.h"
#include "pkg/client/parse.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/harness/env.h"

namespace kelv::cmd {
namespace {

using namespace clustertest;

// The listing with members no table shows added to each object: a large nested one that
// holds, deep inside, members named as the shown ones, and a small one.
std::string WithExtraMembers(const std::string& listing) {
  nlohmann::json inner = nlohmann::json::array();
  for (int i = 0; i < 300; ++i) {
    inner.push_back(
        {{"name", "inner-" + std::to_string(i)},
         {"state", "inner"},
         {"run", "inner"},
         {"version", "9.9"},
         {"kubernetesCluster", nlohmann::json::array({Ref("KX", "KubernetesCluster", "cluster")})},
         {"padding", std::string(400, 'p')}});
  }
  nlohmann::json objects = nlohmann::json::parse(listing);
  for (nlohmann::json& object : objects) {
    object["aaExtra"] = {{"name", "extra"}, {"items", inner}, {"deep", {{"list", {{{"x", {1}}}}}}}};
    object["zzNote"] = "not shown";
  }
  return objects.dump();
}

struct Route {
  std::string path;
  std::string body;
  bool listing;  // a listing of the command: its objects get members no table shows
};

void RouteAll(fake::Platform& platform, const std::vector<Route>& routes, bool extra) {
  for (const Route& route : routes) {
    const std::string body = extra && route.listing ? WithExtraMembers(route.body) : route.body;
    platform.Route("GET", route.path, {200, body});
  }
}

TEST(ListingProjection, MembersATableDoesNotShowChangeNothingOfIt) {
  testing::ScopedTimeZone utc("UTC");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<Route> routes;
    std::vector<std::string> cells;  // texts of the listings that the table shows
  };
  nlohmann::json provider = nlohmann::json::parse(Provider("P1", "gcp-main", "GoogleCloud"));
  provider["state"] = "ready";
  provider["createdBy"] = "ops@example.com";
  provider["description"] = "the main project";
  nlohmann::json ownValues = nlohmann::json::parse(HostClusterReferring("c2", "idle", nullptr));
  ownValues["version"] = "0.9";
  ownValues["availabilityPercentage"] = 12;
  nlohmann::json definition = nlohmann::json::parse(catalogtest::Definition("D1", "web-def"));
  definition["createdBy"] = "ann";
  definition["modifiedOn"] = 1591807248000;
  nlohmann::json record = nlohmann::json::parse(envappstest::RunningApp("A1", "web-run"));
  record["state"] = "running";
  record["executionState"] = "RUNNING";
  record["createdBy"] = "bo";
  record["modifiedOn"] = 1591807248000;
  const Case cases[] = {
      {"providers get",
       {"providers", "get"},
       {{"/config/api/cloudProviders", List({provider.dump()}), true}},
       {"gcp-main", "ready", "GoogleCloud", "ops@example.com", "the main project"}},
      {"environments types",
       {"environments", "types"},
       {{"/environments/api/environmentResourceTypes",
         R"([{"name":"small","resourceLimits":{"limits.cpu":"4","pods":10}}])", true}},
       {"small", "limits.cpu: 4, pods: 10"}},
      {"clusters get",
       {"clusters", "get"},
       {{kHostClusters, List({HostCluster("c1", "ready", "K1"), ownValues.dump()}), true},
        {RelationPath("K1", "clusterStats"), Stats(99.5, 40, 12.5), false},
        {RelationPath("K1", "clusterConfig"), Config("1.15.9"), false}},
       {"c1", "ready", "1.15.9", "99.50%", "c2", "idle", "0.9", "12.00%"}},
      {"catalogs apps get",
       {"catalogs", "apps", "get"},
       {{catalogtest::kCatalogs, List({catalogtest::Catalog("C1", "main")}), true},
        {"/catalog/api/Catalog/C1/applications", List({definition.dump()}), true}},
       {"Catalog: main", "web-def", "ann", catalogtest::kModifiedText}},
      {"environments apps get",
       {"environments", "apps", "get"},
       {{"/environments/api/environments", List({envappstest::Environment("E1", "dev")}), true},
        {envappstest::kDevApplications, List({record.dump()}), true}},
       {"Environment: dev", "web-run", "running", "RUNNING", "bo", catalogtest::kModifiedText}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform lean;
    RouteAll(lean, c.routes, false);
    testing::RunResult leanRun = Kelv(lean, c.args);
    EXPECT_EQ(leanRun.status, 0);
    EXPECT_EQ(leanRun.err, "");
    for (const std::string& cell : c.cells) {
      EXPECT_NE(leanRun.out.find(cell), std::string::npos) << cell << " in\n" << leanRun.out;
    }
    fake::Platform extra;
    RouteAll(extra, c.routes, true);
    testing::RunResult extraRun = Kelv(extra, c.args);
    EXPECT_EQ(extraRun.status, 0);
    EXPECT_EQ(extraRun.err, "");
    EXPECT_EQ(extraRun.out, leanRun.out);
    EXPECT_EQ(extra.RequestLog("KELVORA-API T", fake::Logged::Target),
              lean.RequestLog("KELVORA-API T", fake::Logged::Target));

    // The document prints the objects whole, the members no table shows included.
    std::vector<std::string> documentArgs = c.args;
    documentArgs.insert(documentArgs.end(), {"-o", "json"});
    fake::Platform document;
    RouteAll(document, c.routes, true);
    testing::RunResult documentRun = Kelv(document, documentArgs);
    EXPECT_EQ(documentRun.status, 0);
    EXPECT_EQ(documentRun.err, "");
    const nlohmann::json printed = nlohmann::json::parse(documentRun.out, nullptr, false);
    ASSERT_TRUE(printed.is_array()) << documentRun.out;
    ASSERT_FALSE(printed.empty());
    for (const nlohmann::json& object : printed) {
      EXPECT_EQ(object.value("zzNote", ""), "not shown");
      ASSERT_TRUE(object.contains("aaExtra"));
      EXPECT_EQ(object["aaExtra"]["items"].size(), 300u);
    }
  }
}

// A listing whose body turns out bad at its end prints only the failure that the whole body
// gives: no heading, no row, and no read that would have followed it.
TEST(ListingProjection, ABadBodyPrintsOnlyItsFailure) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<Route> routes;  // the last one is answered with the bad body
    std::string failure;        // what fails, as the message names it
  };
  const Case cases[] = {
      {"providers get",
       {"providers", "get"},
       {{"/config/api/cloudProviders", List({Provider("P1", "gcp", "GoogleCloud")}), true}},
       "cloud providers"},
      {"environments types",
       {"environments", "types"},
       {{"/environments/api/environmentResourceTypes", R"([{"name":"small"}])", true}},
       "environment resource types"},
      {"clusters get",
       {"clusters", "get"},
       {{kHostClusters, List({HostCluster("c1", "ready", "K1")}), true}},
       "hostClusters"},
      {"catalogs apps get",
       {"catalogs", "apps", "get"},
       {{catalogtest::kCatalogs, List({catalogtest::Catalog("C1", "main")}), true},
        {"/catalog/api/Catalog/C1/applications", List({catalogtest::Definition("D1", "web-def")}),
         true}},
       "applications for catakog"},
      {"environments apps get",
       {"environments", "apps", "get"},
       {{"/environments/api/environments", List({envappstest::Environment("E1", "dev")}), true},
        {envappstest::kDevApplications, List({envappstest::RunningApp("A1", "web-run")}), true}},
       "applications for environment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    std::vector<Route> routes = c.routes;
    const std::string bad = WithExtraMembers(routes.back().body) + "x";
    routes.back().listing = false;
    routes.back().body = bad;
    RouteAll(platform, routes, true);
    testing::RunResult run = Kelv(platform, c.args);
    auto [objects, parseErr] = client::ParseCollection(bad);
    ASSERT_NE(parseErr, nullptr);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Error - failed to get " + c.failure + ": ErrorHTTP: HTTP GET request " +
                           platform.URL() + routes.back().path +
                           "\ncaused by: " + parseErr->Text());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(platform.Requests().size(), routes.size());
  }
}

}  // namespace
}  // namespace kelv::cmd
