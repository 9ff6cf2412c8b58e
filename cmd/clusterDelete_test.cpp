// kelv clusters delete against the fake platform.
#include "cmd/cluster_testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using namespace clustertest;

TEST(ClustersDelete, LooksTheNameUpInHostClustersThenDeletes) {
  struct Case {
    const char* name;
    std::string clusterName;
    fake::Response lookup;
    fake::Response deletion;
    int status;
    std::string out;
    size_t requests;  // how many of: the lookup, the deletion
  };
  const std::string found = List({HostCluster("c1", "ready", "K1")});
  const Case cases[] = {
      {"deleted", "c1", {200, found}, {200, "{}"}, 0, "Deleted cluster c1", 2},
      {"deleted with an empty answer", "c1", {200, found}, {204, ""}, 0, "Deleted cluster c1", 2},
      {"a name with a quote is one filter value",
       "c\"1",
       {200, found},
       {200, "{}"},
       0,
       "Deleted cluster c\"1",
       2},
      {"no host cluster with the name",
       "c9",
       {200, "[]"},
       {200, ""},
       1,
       "ErrorInternal: Failed to find hostClusters with name c9 in service cluster\n",
       1},
      {"two with the name",
       "c1",
       {200, List({HostCluster("c1", "ready", "K1"), HostCluster("c1", "failed", "K2")})},
       {200, ""},
       1,
       "ErrorInternal: Multiple hostClusters instances with name c1 in service cluster\n",
       1},
      {"the one found has no identity",
       "c1",
       {200, R"([{"name":"c1"}])"},
       {200, ""},
       1,
       "ErrorInternal: Failed to create object\n"
       "caused by: Failed to parse ID. Missing attribute 'id' in map[name:c1]\n",
       1},
      {"the lookup fails",
       "c1",
       {500, "boom"},
       {200, ""},
       1,
       "ErrorHTTP: 500 Internal Server Error: boom\n",
       1},
      {"the deletion is refused",
       "c1",
       {200, found},
       {409, "in use"},
       1,
       "ErrorHTTP: 409 Conflict: in use\n",
       2},
  };
  const std::string lookupPath = "/cluster/api/hostClusters";
  const std::string deletionPath = "/cluster/api/HostCluster/H-c1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", lookupPath, c.lookup);
    platform.Route("DELETE", deletionPath, c.deletion);
    AllowUnusedAfter(platform, c.requests, {{"GET", lookupPath}, {"DELETE", deletionPath}});
    testing::RunResult run = Kelv(platform, {"clusters", "delete", c.clusterName});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    const std::vector<fake::Request> requests = platform.Requests();
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET " + lookupPath);
    EXPECT_EQ(requests[0].Query("fields"), catalogtest::kLookupFields);
    EXPECT_EQ(requests[0].Query("query"),
              "{\"name\" : " + nlohmann::json(c.clusterName).dump() + "}");
    if (c.requests == 2) {
      EXPECT_EQ(requests[1].method + " " + requests[1].path, "DELETE " + deletionPath);
      EXPECT_EQ(requests[1].rawQuery, "action=delete");
    }
    platform.RequestLog("KELVORA-API T");  // every request carries the token
  }
}

}  // namespace
}  // namespace kelv::cmd
