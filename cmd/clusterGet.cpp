// kelv clusters get: the host clusters with their usage and versions, or the cluster policies.
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "cmd/keepUntilExit.h"
#include "cmd/output.h"
#include "pkg/client/client.h"
#include "pkg/json/json.h"
#include "pkg/json/project.h"
#include "pkg/jsontabwriter/format.h"
#include "pkg/jsontabwriter/table.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kelv::cmd {
namespace {

enum class ClustersResource { HostClusters, ClusterPolicies, Unknown };

// Only the first argument counts; the words are compared exactly, letter case included.
ClustersResource normalizeClustersResource(const cli::Args& args) {
  const std::string word = args.empty() ? "" : args[0];
  if (word.empty() || word == "hostclusters" || word == "hostcluster") {
    return ClustersResource::HostClusters;
  }
  if (word == "clusterpolicies" || word == "clusterpolicy") {
    return ClustersResource::ClusterPolicies;
  }
  return ClustersResource::Unknown;
}

// The identifier of a host cluster's Kubernetes cluster: the first element of its
// kubernetesCluster list. A host cluster without one (the member missing, null, not a list
// or empty) gives neither identifier nor error; a first element that is not an identifier
// gives ParseIDFromMap's error.
client::ParsedID kubernetesClusterID(const json::JSONObject& hostCluster) {
  auto member = hostCluster.find("kubernetesCluster");
  if (member == hostCluster.end() || !member->is_array() || member->empty()) return {};
  return client::ParseIDFromMap(member->front());
}

// Sets each of `members` of the row to the same member of the relation's object, or
// removes it from the row when the read failed, the relation was empty or the object
// lacks it.
void copyMembers(json::JSONObject& row, const client::RelationResult& relation,
                 const std::vector<const char*>& members) {
  const bool read = !relation.err && relation.object && relation.object->is_object();
  for (const char* name : members) {
    if (read) {
      if (auto value = relation.object->find(name); value != relation.object->end()) {
        row[name] = *value;
        continue;
      }
    }
    row.erase(name);
  }
}

// The relations clusterStats and clusterConfig of each host cluster's Kubernetes cluster,
// up to maxParallel of them read at once. A reference that is not an identifier is reported
// as "Error - failed to get Kubernetes Cluster ID: <error>" (no line break) to `out`, and
// that host cluster has no reads.
struct ClusterDetails {
  std::vector<client::RelationRead> reads;
  std::vector<size_t> rowOfRead;  // the host cluster of each read
  std::vector<client::RelationResult> results;
};
ClusterDetails readClusterDetails(client::Client& api, std::ostream& out,
                                  const std::vector<json::JSONObject>& hostClusters,
                                  int maxParallel) {
  ClusterDetails details;
  for (size_t row = 0; row < hostClusters.size(); ++row) {
    auto [id, err] = kubernetesClusterID(hostClusters[row]);
    if (err) failedTo(out, "get Kubernetes Cluster ID", err);
    if (!id) continue;
    for (const char* relation : {"clusterStats", "clusterConfig"}) {
      details.reads.push_back({id, relation});
      details.rowOfRead.push_back(row);
    }
  }
  details.results = api.GetRelations(details.reads, maxParallel);
  return details;
}

// Adds the usage and version of each host cluster's Kubernetes cluster to its row; a failed
// read leaves the members it would have set absent, unreported.
void addClusterDetails(std::vector<json::JSONObject>& hostClusters, const ClusterDetails& details) {
  for (size_t i = 0; i < details.results.size(); ++i) {
    json::JSONObject& row = hostClusters[details.rowOfRead[i]];
    if (details.reads[i].relation == "clusterStats") {
      copyMembers(row, details.results[i],
                  {"availabilityPercentage", "memoryUsagePercent", "cpuUsagePercent"});
    } else {
      copyMembers(row, details.results[i], {"version"});
    }
  }
}

// Folds each relation object read into the reference it belongs to, the first element of
// the host cluster's kubernetesCluster list, as a member named after the relation; a failed
// read or an empty relation adds nothing.
void foldClusterDetails(std::vector<json::JSONObject>& hostClusters,
                        const ClusterDetails& details) {
  for (size_t i = 0; i < details.results.size(); ++i) {
    const client::RelationResult& result = details.results[i];
    if (result.err || !result.object) continue;
    json::JSONValue& reference = hostClusters[details.rowOfRead[i]]["kubernetesCluster"].front();
    reference[details.reads[i].relation] = *result.object;
  }
}

// What the table shows of each host cluster (its own values stay where it has no Kubernetes
// cluster to read them from), and the reference the reads start from.
const json::Projection kShownHostCluster{
    {"name", "state", "version", "availabilityPercentage", "memoryUsagePercent", "cpuUsagePercent",
     "kubernetesCluster"},
    {}};

// The host clusters whole, each with its relation objects folded in.
Err printHostClusters(cli::Command& cmd, client::Client& api, int maxParallel) {
  std::ostream& out = documentMessages(cmd);
  auto [hostClusters, err] = api.GetCollection(client::ServiceCluster, "hostclusters", {});
  if (err) return failedTo(out, "get hostClusters", err);
  const ClusterDetails details = readClusterDetails(api, out, hostClusters, maxParallel);
  foldClusterDetails(hostClusters, details);
  printDocument(cmd, listOf(std::move(hostClusters)));
  return nullptr;
}

Err getHostClusters(cli::Command& cmd, client::Client& api) {
  std::ostream& out = documentMessages(cmd);
  auto [maxParallel, limitErr] = maxParallelRequests();
  if (limitErr) return reported(out, limitErr);
  if (printsDocument()) return printHostClusters(cmd, api, maxParallel);
  // Only what the table and the reads need is kept of each host cluster, as it is decoded.
  std::vector<json::JSONObject> hostClusters;
  client::ErrorPtr err = api.EachOfCollection(
      client::ServiceCluster, "hostclusters", {}, kShownHostCluster,
      [&](json::JSONObject& hostCluster) { hostClusters.push_back(std::move(hostCluster)); });
  if (err) return failedTo(out, "get hostClusters", err);
  const ClusterDetails details = readClusterDetails(api, out, hostClusters, maxParallel);
  addClusterDetails(hostClusters, details);
  jsontabwriter::NewWriter(out)
      ->Headers({"Name", "State", "Version", "Availability", "Memory Usage", "CPU Usage"})
      .Fields({"name", "state", "version", "availabilityPercentage", "memoryUsagePercent",
               "cpuUsagePercent"})
      .Formatter(jsontabwriter::PercentFormatter,
                 {"availabilityPercentage", "memoryUsagePercent", "cpuUsagePercent"})
      .Data(hostClusters)
      .Write();
  keepUntilExit(std::move(hostClusters));
  return nullptr;
}

Err getClusterPolicies(cli::Command& cmd, client::Client& api) {
  std::ostream& out = documentMessages(cmd);
  auto [policies, err] = api.GetCollection(client::ServiceCluster, "clusterpolicies", {});
  if (err) return reported(out, err);
  if (printsDocument()) {
    printDocument(cmd, listOf(std::move(policies)));
    return nullptr;
  }
  jsontabwriter::NewWriter(out)
      ->Headers({"Name", "Created By", "Last Modified"})
      .Fields({"name", "createdBy", "modifiedOn"})
      .Formatter(jsontabwriter::DateFormatter, {"modifiedOn"})
      .Data(policies)
      .Write();
  keepUntilExit(std::move(policies));
  return nullptr;
}

Err runClustersGet(cli::Command& cmd, const cli::Args& args) {
  auto [api, clientErr] = newPlatformClient(cmd);
  if (clientErr) return clientErr;
  switch (normalizeClustersResource(args)) {
    case ClustersResource::HostClusters: return getHostClusters(cmd, *api);
    case ClustersResource::ClusterPolicies: return getClusterPolicies(cmd, *api);
    case ClustersResource::Unknown: break;
  }
  return reported(documentMessages(cmd),
                  NewError("Unknown resource " + args[0] + ". Use hostclusters | clusterpolicies"));
}

}  // namespace

void addClusterGet(cli::Command& clustersCmd) {
  cli::Command& clusterGetCmd = clustersCmd.AddCommand("get", "Retrieve cluster information");
  // Offered to completion only: no rule checks the words.
  clusterGetCmd.validArgs = {"hostclusters", "hostcluster", "clusterpolicies", "clusterpolicy"};
  clusterGetCmd.run = runClustersGet;
  addOutputFlag(clusterGetCmd);
}

}  // namespace kelv::cmd
