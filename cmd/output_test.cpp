// The hidden -o/--output of the get commands against the fake platform: the objects read,
// as the platform sent them, in JSON and YAML; the same reads, statuses and error texts as
// the table's run.
#include "cmd/output.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cmd/cluster_testutil.h"
#include "cmd/environmentApps_testutil.h"
#include "cmd/flags.h"
#include "pkg/json/parse.h"
#include "pkg/yaml/yaml.h"
#include "tests/fake/platform.h"
#include "tests/harness/run.h"

namespace kelv::cmd {
namespace {

using catalogtest::Catalog;
using catalogtest::Definition;
using catalogtest::List;
using clustertest::HostCluster;
using clustertest::HostClusterReferring;
using clustertest::RelationPath;
using envappstest::Environment;
using envappstest::RunningApp;
using Value = nlohmann::json;

// Members that a table never shows and that YAML must carry back unchanged: markup
// characters, text that reads as another type, numbers of every form, empty and nested
// values, several lines.
const std::string kExtras =
    R"("markup":"<b>&</b> café ☃","looksLikeNumber":"017","looksLikeBool":"yes",)"
    R"("empty":"","lines":"one\ntwo\n","count":3,"ratio":0.25,"big":1e21,"small":-2.5e-7,)"
    R"("flag":false,"none":null,"nested":{"list":[1,"two",{"three":[]}],"obj":{}})";

// A platform object with the extras.
std::string withExtras(std::string object) {
  object.pop_back();
  return object + "," + kExtras + "}";
}

Value parsed(const std::string& text) { return Value::parse(text); }

// The items of JSON lists, one list.
Value joinedLists(const std::vector<std::string>& lists) {
  Value all = Value::array();
  for (const std::string& list : lists) {
    for (Value& item : parsed(list)) all.push_back(std::move(item));
  }
  return all;
}

struct Route {
  std::string path;
  fake::Response answer;
};

std::vector<std::string> targets(const fake::Platform& platform) {
  std::vector<std::string> seen;
  for (const fake::Request& request : platform.Requests()) seen.push_back(request.target);
  return seen;
}

const std::string kCatalogs = List({withExtras(Catalog("C1", "demo")), Catalog("C2", "samples")});
const std::string kDemoDefinitions =
    List({withExtras(Definition("D1", "nginx")), Definition("D2", "redis")});
const std::string kSamplesDefinitions = List({Definition("D3", "hello")});
const std::string kEnvironments =
    List({withExtras(Environment("E1", "dev")), Environment("E2", "qa")});
const std::string kDevApps = List({withExtras(RunningApp("A1", "web")), RunningApp("A2", "db")});
const std::string kDevRecord = withExtras(
    R"({"name":"dev","createdBy":"ann","resourceQuota":[{"status":[{"used":{"limits.cpu":"1"}}]}]})");
const std::string kDevAlarms = R"({"categoryCounts":{"Environments":{"minor":1,"major":0}}})";
const std::string kStats = R"([{"cpuUsagePercent":12.5,"memoryUsagePercent":40}])";
const std::string kConfig = R"([{"version":"1.29.1","id":"CC1"}])";

// The host clusters as the document shows them: the relation objects read folded into
// the Kubernetes cluster's reference; a failed read and an empty relation add nothing.
Value foldedHostClusters(const std::string& hostClusters) {
  Value folded = parsed(hostClusters);
  folded[0]["kubernetesCluster"][0]["clusterStats"] = parsed(kStats)[0];
  folded[0]["kubernetesCluster"][0]["clusterConfig"] = parsed(kConfig)[0];
  return folded;
}

TEST(OutputDocument, PrintsTheObjectsReadAsTheyWereSent) {
  const std::string hostClusters =
      List({withExtras(HostCluster("a", "ready", "K1")), HostClusterReferring("b", "new", nullptr),
            HostCluster("c", "failed", "K3")});
  Value devDocument = parsed(kDevRecord);
  devDocument["currentAlarmSummary"] = parsed(kDevAlarms);
  struct Case {
    std::vector<std::string> args;
    std::vector<Route> routes;
    Value document;
    std::string err = "";  // a message of the table's run, moved to standard error
  };
  const Case cases[] = {
      {{"catalogs", "get"}, {{"/catalog/api/catalogs", {200, kCatalogs}}}, parsed(kCatalogs)},
      {{"catalogs", "get"}, {{"/catalog/api/catalogs", {200, "[]"}}}, Value::array()},
      {{"catalogs", "apps", "get", "-c", "demo"},
       {{"/catalog/api/catalogs", {200, List({Catalog("C1", "demo")})}},
        {"/catalog/api/Catalog/C1/applications", {200, kDemoDefinitions}}},
       parsed(kDemoDefinitions)},
      // Every catalog's definitions in one list, in the platform's order.
      {{"catalogs", "apps", "get"},
       {{"/catalog/api/catalogs", {200, kCatalogs}},
        {"/catalog/api/Catalog/C1/applications", {200, kDemoDefinitions}},
        {"/catalog/api/Catalog/C2/applications", {200, kSamplesDefinitions}}},
       joinedLists({kDemoDefinitions, kSamplesDefinitions})},
      {{"catalogs", "apps", "get"},
       {{"/catalog/api/catalogs", {200, "[]"}}},
       Value::array(),
       "0 catalogs available. Please contact your Kelvora adminsitator to access a catalog."},
      {{"environments", "get"},
       {{"/environments/api/environments", {200, kEnvironments}}},
       parsed(kEnvironments)},
      {{"environments", "get", "dev"},
       {{"/environments/api/Environment", {200, List({Environment("E1", "dev")})}},
        {"/environments/api/Environment/E1", {200, kDevRecord}},
        {"/environments/api/Environment/E1/currentAlarmSummary", {200, kDevAlarms}}},
       devDocument},
      // Two words or more: the first names the kind.
      {{"environments", "get", "pods", "web"},
       {{"/environments/api/pods", {200, kDevApps}}},
       parsed(kDevApps)},
      {{"environments", "get", "apps", "x", "y"},
       {{"/environments/api/applications", {200, kDevApps}}},
       parsed(kDevApps)},
      {{"environments", "get", "envs", "x"},
       {{"/environments/api/environments", {200, kEnvironments}}},
       parsed(kEnvironments)},
      {{"environments", "types"},
       {{"/environments/api/environmentResourceTypes",
         {200, R"([{"name":"small","resourceLimits":{"limits.cpu":2,"limits.memory":"4Gi"}}])"}}},
       parsed(R"([{"name":"small","resourceLimits":{"limits.cpu":2,"limits.memory":"4Gi"}}])")},
      // Every environment's running applications in one list; each names its parent.
      {{"environments", "apps", "get"},
       {{"/environments/api/environments", {200, kEnvironments}},
        {"/environments/api/Environment/E1/applications", {200, kDevApps}},
        {"/environments/api/Environment/E2/applications", {200, "[]"}}},
       parsed(kDevApps)},
      {{"clusters", "get"},
       {{"/cluster/api/hostclusters", {200, hostClusters}},
        {RelationPath("K1", "clusterStats"), {200, kStats}},
        {RelationPath("K1", "clusterConfig"), {200, kConfig}},
        {RelationPath("K3", "clusterStats"), {500, "boom"}},
        {RelationPath("K3", "clusterConfig"), {200, "[]"}}},
       foldedHostClusters(hostClusters)},
      {{"clusters", "get", "clusterpolicies"},
       {{"/cluster/api/clusterpolicies", {200, kCatalogs}}},
       parsed(kCatalogs)},
      {{"providers", "get"}, {{"/config/api/cloudProviders", {200, kCatalogs}}}, parsed(kCatalogs)},
  };
  for (const Case& c : cases) {
    for (const char* format : {"json", "yaml"}) {
      SCOPED_TRACE(::testing::PrintToString(c.args) + " -o " + format);
      fake::Platform platform;
      for (const Route& route : c.routes) platform.Route("GET", route.path, route.answer);
      const testing::RunResult table = catalogtest::Kelv(platform, c.args);
      const std::vector<std::string> tableReads = targets(platform);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"-o", format});
      const testing::RunResult run = catalogtest::Kelv(platform, args);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, c.err);
      if (std::string(format) == "json") {
        // One line in the wire form.
        ASSERT_FALSE(run.out.empty());
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
        json::ParseResult back = json::Parse(run.out);  // kelv's reader: numbers as doubles
        ASSERT_EQ(back.err, nullptr) << back.err->Text();
        EXPECT_EQ(back.value, json::Parse(c.document.dump()).value) << run.out;
      } else {
        // Block style, which a JSON text read as YAML would not show.
        if (!c.document.empty()) {
          EXPECT_EQ(run.out.rfind(c.document.is_array() ? "- " : "", 0), 0u) << run.out;
          EXPECT_NE(run.out.front(), '{') << run.out;
        }
        yaml::ParseResult back = yaml::Parse(run.out);
        ASSERT_EQ(back.err, nullptr) << back.err->Text();
        EXPECT_EQ(back.value, json::Parse(c.document.dump()).value) << run.out;
      }
      // The same requests as the table's run, in the same order.
      const std::vector<std::string> all = targets(platform);
      EXPECT_EQ(std::vector<std::string>(all.begin() + tableReads.size(), all.end()), tableReads);
      EXPECT_EQ(table.status, 0);
    }
  }
}

TEST(OutputDocument, RefusesAnotherFormatBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const Case cases[] = {
      {{"catalogs", "get", "-o", "xml"},
       R"(invalid argument "xml" for "-o, --output" flag: must be json or yaml)"},
      {{"environments", "get", "dev", "--output=JSON"},
       R"(invalid argument "JSON" for "-o, --output" flag: must be json or yaml)"},
      {{"clusters", "get", "-o", ""},
       R"(invalid argument "" for "-o, --output" flag: must be json or yaml)"},
      {{"catalogs", "apps", "get", "-c", "demo", "--output", "yml"},
       R"(invalid argument "yml" for "-o, --output" flag: must be json or yaml)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fake::Platform platform;  // no routes: any request fails the test
    const testing::RunResult run = catalogtest::Kelv(platform, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.text + "\n");
    EXPECT_EQ(run.err.rfind("Error: " + c.text + "\nUsage:\n", 0), 0u) << run.err;
    EXPECT_TRUE(platform.Requests().empty());
  }
  // Not offered where it does not apply: the kubeconfig holds credentials.
  fake::Platform platform;
  const testing::RunResult run = catalogtest::Kelv(platform, {"kubeconfig", "get", "-o", "json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "unknown shorthand flag: 'o' in -o\n");
  EXPECT_TRUE(platform.Requests().empty());
}

// A failure prints nothing to standard output; its text, that of the table's run, goes to
// standard error, with the table's exit status. Messages of a run that succeeds go there too.
TEST(OutputDocument, ErrorTextsGoToStandardErrorAsTheTableRunPrintsThem) {
  const fake::Response boom{500, "boom"};
  const std::string http500 = "ErrorHTTP: 500 Internal Server Error: boom";
  const std::string devLookup = List({Environment("E1", "dev")});
  struct Case {
    std::vector<std::string> args;
    std::vector<Route> routes;
    int status;
    std::string err;
    std::string out = "";  // the document of a run that succeeds
    std::vector<std::pair<std::string, std::string>> env = {};
  };
  const Case cases[] = {
      {{"catalogs", "get"},
       {{"/catalog/api/catalogs", boom}},
       1,
       "Error - failed to get catalogs: " + http500},
      // The first catalog's table is printed by the table's run; the document shows none.
      {{"catalogs", "apps", "get"},
       {{"/catalog/api/catalogs", {200, kCatalogs}},
        {"/catalog/api/Catalog/C1/applications", {200, kSamplesDefinitions}},
        {"/catalog/api/Catalog/C2/applications", boom}},
       1,
       "Error - failed to get applications for catakog: " + http500},
      {{"environments", "get", "dev"},
       {{"/environments/api/Environment", {200, devLookup}},
        {"/environments/api/Environment/E1", {200, kDevRecord}},
        {"/environments/api/Environment/E1/currentAlarmSummary", boom}},
       1,
       "Error - " + http500},
      {{"environments", "get", "dev"},
       {{"/environments/api/Environment", {200, devLookup}},
        {"/environments/api/Environment/E1", {200, kDevRecord}},
        {"/environments/api/Environment/E1/currentAlarmSummary", {200, "[]"}}},
       1,
       "Error - cannot decode the alarm summary: the answer is not an object"},
      {{"environments", "get", "dev"},
       {{"/environments/api/Environment", {200, "[]"}}},
       1,
       "Error - ErrorInternal: Failed to find Environment with name dev in service environments"},
      {{"environments", "apps", "get"},
       {{"/environments/api/environments", {200, kEnvironments}},
        {"/environments/api/Environment/E1/applications", boom}},
       1,
       "Error - failed to get applications for environment: " + http500},
      {{"environments", "types"},
       {{"/environments/api/environmentResourceTypes", boom}},
       1,
       "Error - failed to get environment resource types: " + http500},
      {{"clusters", "get", "nope"},
       {},
       1,
       "Unknown resource nope. Use hostclusters | clusterpolicies\n"},
      {{"clusters", "get", "clusterpolicies"},
       {{"/cluster/api/clusterpolicies", boom}},
       1,
       http500 + "\n"},
      {{"clusters", "get"},
       {},
       1,
       "Error - KELVORA_MAX_PARALLEL_REQUESTS must be a whole number from 1 to 16, not \"0\"\n",
       "",
       {{"KELVORA_MAX_PARALLEL_REQUESTS", "0"}}},
      {{"providers", "get"},
       {{"/config/api/cloudProviders", boom}},
       1,
       "Error - failed to get cloud providers: " + http500},
      // A reference that is no identifier is reported and its host cluster shown as read.
      {{"clusters", "get"},
       {{"/cluster/api/hostclusters",
         {200, List({HostClusterReferring("a", "ready", Value::array({"K1"}))})}}},
       0,
       "Error - failed to get Kubernetes Cluster ID: Failed to parse ID. Missing attribute 'id' "
       "in K1",
       R"([{"id":"H-a","kubernetesCluster":["K1"],"modelIndex":"HostCluster","name":"a",)"
       R"("service":"cluster","state":"ready"}])"
       "\n"},
      // A first word that names no kind reads nothing and prints nothing.
      {{"environments", "get", "dev", "pods"}, {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fake::Platform platform;
    for (const Route& route : c.routes) platform.Route("GET", route.path, route.answer);
    testing::RunOptions options;
    for (const auto& [name, value] : c.env) options.env[name] = value;
    const testing::RunResult table = catalogtest::Kelv(platform, c.args, options);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "json"});
    const testing::RunResult run = catalogtest::Kelv(platform, args, options);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(table.status, c.status);
    if (c.status != 0) {  // the table's run ends with the same text on standard output
      EXPECT_GE(table.out.size(), c.err.size());
      EXPECT_EQ(table.out.substr(table.out.size() - std::min(table.out.size(), c.err.size())),
                c.err);
    }
  }
}

TEST(OutputDocument, CredentialFailuresGoToStandardError) {
  const testing::RunResult run = testing::RunKelv({"providers", "get", "-o", "yaml"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error - missing credentials. Use \"kelv login -h\" for sign in options.\n");
}

// A command whose own -o stands: the option is --output alone there, and the command's own
// check still runs after the format's.
TEST(OutputDocument, LeavesACommandsOwnShorthandAlone) {
  cli::Command root("app");
  cli::Command& get = root.AddCommand("get", "Get");
  std::string own;
  get.Flags().String(&own, "owner", "o", "", "the owner");
  std::vector<std::string> checked;
  get.preRun = [&](cli::Command&, const cli::Args&) -> Err {
    checked.push_back(own);
    return nullptr;
  };
  std::vector<std::string> ran;
  get.run = [&](cli::Command&, const cli::Args&) -> Err {
    ran.push_back(own + "/" + flagOutput);
    return nullptr;
  };
  EXPECT_EQ(addOutputFlag(get).shorthand, "");

  std::istringstream in;
  std::ostringstream out, err;
  cli::IO io{in, out, err};
  EXPECT_EQ(root.Execute({"get", "-o", "ann", "--output", "yaml"}, io), nullptr);
  EXPECT_EQ(checked, std::vector<std::string>{"ann"});
  EXPECT_EQ(ran, std::vector<std::string>{"ann/yaml"});
  const Err refused = root.Execute({"get", "-o", "bob", "--output", "toml"}, io);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->Text(),
            R"(invalid argument "toml" for "--output" flag: must be json or yaml)");
  EXPECT_EQ(checked.size(), 1u);  // refused before the command's own check
  EXPECT_EQ(ran.size(), 1u);
  flagOutput.clear();
}

}  // namespace
}  // namespace kelv::cmd
