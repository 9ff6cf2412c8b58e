// kelv environments delete against the fake platform: the lookup, the cluster read before
// the deletion, the --force hint, the kubeconfig clean-up, and --force deleting the
// applications first and waiting (on a fake clock) until they are gone.
#include "cmd/catalog_testutil.h"
#include "cmd/environmentCreate_testutil.h"
#include "tests/harness/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using namespace envtest;
using std::chrono::milliseconds;
using std::chrono::seconds;

const char kEnvironments[] = "/environments/api/Environment";
const char kApps[] = "/environments/api/Environment/E1/applications";
const char kRelation[] = "/environments/api/Environment/E1/cluster";
const char kEnvironment[] = "/environments/api/Environment/E1";
const char kCluster[] = "/environments/api/Cluster/K1";
const char kApp1[] = "/environments/api/Application/A1";
const char kApp2[] = "/environments/api/Application/A2";

// Contexts a and c1-dev, current c1-dev: the deletion of dev on c1 removes the second one.
const char kWithDev[] =
    "apiVersion: v1\n"
    "clusters:\n"
    "- cluster:\n"
    "    server: https://a.example\n"
    "  name: a\n"
    "- cluster:\n"
    "    server: https://dev.example\n"
    "  name: c1-dev\n"
    "contexts:\n"
    "- context:\n"
    "    cluster: a\n"
    "    user: a\n"
    "  name: a\n"
    "- context:\n"
    "    cluster: c1-dev\n"
    "    user: dev\n"
    "  name: c1-dev\n"
    "current-context: c1-dev\n"
    "kind: Config\n"
    "users:\n"
    "- name: a\n"
    "  user:\n"
    "    token: a-token\n"
    "- name: dev\n"
    "  user:\n"
    "    token: dev-token\n";

// Starts with two line breaks and ends with none, because the tests append it straight to the
// error text and expect nothing after it.
const std::string kHint =
    "\n\nUse the `--force` flag to delete all applications and the environment";

std::string foundDev() { return List({Object("E1", "Environment", "environments", "dev")}); }
std::string clusterRelation() { return List({Object("K1", "Cluster", "environments", "c1")}); }
std::string clusterC1() { return Object("K1", "Cluster", "environments", "c1").dump(); }

// Replaces each "FILE" in `text` by the path.
std::string withFile(std::string text, const std::string& file) {
  for (size_t at = text.find("FILE"); at != std::string::npos; at = text.find("FILE", at)) {
    text.replace(at, 4, file);
    // Moves past the inserted path, so that a path which itself contains FILE is not matched
    // again; without this step such a path would keep the loop running forever.
    at += file.size();
  }
  return text;
}

TEST(EnvironmentDelete, DeletesAndRemovesTheContextOrSaysWhatFailed) {
  struct Case {
    const char* name;
    fake::Response lookup, relation, deletion, cluster;
    int status;
    std::string out;  // FILE: the kubeconfig file
    std::vector<std::string> requests;
    bool contextRemoved;
  };
  const std::string lookup = std::string("GET ") + kEnvironments;
  const std::string relation = std::string("GET ") + kRelation;
  const std::string deletion = std::string("DELETE ") + kEnvironment;
  const std::string cluster = std::string("GET ") + kCluster;
  const std::string removed =
      "Deleting environment dev\nEnvironment dev has been deleted\nCleaning up KubeConfig";
  const Case cases[] = {
      {"deleted, and the context cluster-environment removed",
       {200, foundDev()},
       {200, clusterRelation()},
       {200, ""},
       {200, clusterC1()},
       0,
       removed + "\nRemoving context c1-dev from KubeConfig file FILE\n\nDone!\n",
       {lookup, relation, deletion, cluster},
       true},
      {"no environment of the name",
       {200, "[]"},
       {200, clusterRelation()},
       {200, ""},
       {200, clusterC1()},
       1,
       "Deleting environment dev\nError - ErrorInternal: Failed to find Environment with name "
       "dev in service environments",
       {lookup},
       false},
      {"refused while it holds applications: the message continues the first line",
       {200, foundDev()},
       {200, clusterRelation()},
       {409, "environment has applications"},
       {200, clusterC1()},
       1,
       "Deleting environment devError - failed to delete environment dev: ErrorHTTP: 409 "
       "Conflict: environment has applications" +
           kHint,
       {lookup, relation, deletion},
       false},
      {"the cluster relation was not read: deleted, the file untouched",
       {200, foundDev()},
       {500, "no relation"},
       {200, ""},
       {200, clusterC1()},
       1,
       removed +
           "\nError - failed to query cluster name dev: ErrorHTTP: 500 Internal Server Error: "
           "no relation",
       {lookup, relation, deletion},
       false},
      {"an empty cluster relation",
       {200, foundDev()},
       {200, "[]"},
       {200, ""},
       {200, clusterC1()},
       1,
       removed + "\nError - failed to query cluster name dev: ErrorHTTP: ID parse error\ncaused "
                 "by: Failed to parse ID. Empty list",
       {lookup, relation, deletion},
       false},
      {"the cluster record cannot be read: the missing record is the failure",
       {200, foundDev()},
       {200, clusterRelation()},
       {200, ""},
       {404, "gone"},
       1,
       removed + "\nError - Failed to parse ID. Missing attribute 'id' in <nil>",
       {lookup, relation, deletion, cluster},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    const std::string file = KubeConfigIn(home);
    ASSERT_TRUE(testing::WriteFile(file, kWithDev));
    fake::Platform platform;
    platform.Route("GET", kEnvironments, c.lookup);
    platform.Route("GET", kRelation, c.relation);
    platform.Route("DELETE", kEnvironment, c.deletion);
    platform.Route("GET", kCluster, c.cluster);
    catalogtest::AllowUnusedAfter(
        platform, c.requests.size(),
        {{"GET", kEnvironments}, {"GET", kRelation}, {"DELETE", kEnvironment}, {"GET", kCluster}});
    client::FakeClock clock;

    testing::RunResult run =
        KelvAt(platform, {"environments", "delete", "dev"}, home.Path(), clock);

    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, withFile(c.out, file));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(platform.RequestLog("KELVORA-API T"), c.requests);
    const std::vector<fake::Request> requests = platform.Requests();
    EXPECT_EQ(requests[0].Query("query"), R"({"name" : "dev"})");
    if (requests.size() > 2) {
      EXPECT_EQ(requests[2].rawQuery, "deleteFromCluster=true");
    }
    if (requests.size() > 3) {
      EXPECT_EQ(requests[3].Query("fields"), "id, modelIndex, service, name");
    }
    if (c.contextRemoved) {
      kubeconfig::Config config = kubetest::ReadConfig(file);
      EXPECT_EQ(kubetest::Names(config.Contexts), std::vector<std::string>{"a"});
      EXPECT_EQ(kubetest::Names(config.Clusters), std::vector<std::string>{"a"});
      EXPECT_EQ(kubetest::Names(config.Users), std::vector<std::string>{"a"});
    } else {
      EXPECT_EQ(testing::ReadFileText(file), kWithDev);
    }
    EXPECT_EQ(clock.Elapsed(), milliseconds(0));  // nothing waits without --force
  }
}

TEST(EnvironmentDelete, ForceDeletesEachApplicationAndWaitsUntilNoneIsLeft) {
  testing::TempDir home;
  ASSERT_TRUE(testing::WriteFile(KubeConfigIn(home), kWithDev));
  fake::Platform platform;
  platform.Route("GET", kEnvironments, {200, foundDev()});
  nlohmann::json noIdentity = {{"name", "stray"}};
  platform.RouteSequence(
      "GET", kApps,
      {{200, List({Object("A1", "Application", "environments", "web"), noIdentity,
                   Object("A2", "Application", "environments", "db")})},
       {200, List({Object("A2", "Application", "environments", "db")})},
       {200, List({Object("A2", "Application", "environments", "db")})},
       {200, "[]"}});
  platform.Route("DELETE", kApp1, {200, ""});
  platform.Route("DELETE", kApp2, {500, "stuck"});  // still announced
  platform.Route("GET", kRelation, {200, clusterRelation()});
  platform.Route("DELETE", kEnvironment, {200, ""});
  platform.Route("GET", kCluster, {200, clusterC1()});
  client::FakeClock clock;

  testing::RunResult run =
      KelvAt(platform, {"environments", "delete", "dev", "--force"}, home.Path(), clock);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "Deleting environment dev"
            "\nDeleting application web\n"
            "\nDeleting application db\n"
            "Waiting for 1 applications to be deleted\n"
            "Waiting for 1 applications to be deleted\n"
            "\nEnvironment dev has been deleted\nCleaning up KubeConfig"
            "\nRemoving context c1-dev from KubeConfig file " +
                KubeConfigIn(home) + "\n\nDone!\n");
  const std::string list = std::string("GET ") + kApps;
  EXPECT_EQ(platform.RequestLog("KELVORA-API T"),
            (std::vector<std::string>{
                std::string("GET ") + kEnvironments, list, std::string("DELETE ") + kApp1,
                std::string("DELETE ") + kApp2, list, list, list, std::string("GET ") + kRelation,
                std::string("DELETE ") + kEnvironment, std::string("GET ") + kCluster}));
  const std::vector<fake::Request> requests = platform.Requests();
  EXPECT_EQ(requests[1].Query("fields"), "id, modelIndex, service, name");
  EXPECT_EQ(requests[2].rawQuery, "deleteFromCluster=true");
  EXPECT_EQ(requests[3].rawQuery, "deleteFromCluster=true");
  // The second listing follows the deletions at once; the next ones a second apart.
  EXPECT_EQ(clock.Sleeps(), (std::vector<milliseconds>{seconds(1), seconds(2)}));
  EXPECT_EQ(kubetest::Names(kubetest::ReadConfig(KubeConfigIn(home)).Contexts),
            std::vector<std::string>{"a"});
}

TEST(EnvironmentDelete, ForceStopsWaitingAfterAMinuteOrAFailedListing) {
  struct Case {
    const char* name;
    std::vector<fake::Response> listings;  // the last one repeats
    size_t lists;
    size_t waitingLines;
    milliseconds waited;
    size_t appDeletions;
  };
  const std::string one = List({Object("A1", "Application", "environments", "web")});
  const Case cases[] = {
      {"the application never goes: 60 s of waiting, 61 listings after the first",
       {{200, one}},
       62,
       60,
       seconds(60),
       1},
      {"a later listing fails: the wait ends there",
       {{200, one}, {200, one}, {500, "down"}},
       3,
       1,
       seconds(1),
       1},
      {"the first listing fails: nothing is deleted and nothing waited for",
       {{500, "down"}},
       1,
       0,
       milliseconds(0),
       0},
      {"no applications", {{200, "[]"}}, 1, 0, milliseconds(0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    ASSERT_TRUE(testing::WriteFile(KubeConfigIn(home), kWithDev));
    fake::Platform platform;
    platform.Route("GET", kEnvironments, {200, foundDev()});
    platform.RouteSequence("GET", kApps, c.listings);
    platform.Route("DELETE", kApp1, {200, ""});
    if (c.appDeletions == 0) platform.AllowUnused("DELETE", kApp1);
    platform.Route("GET", kRelation, {200, clusterRelation()});
    platform.Route("DELETE", kEnvironment, {409, "environment has applications"});
    client::FakeClock clock;

    testing::RunResult run =
        KelvAt(platform, {"environments", "delete", "dev", "--force"}, home.Path(), clock);

    EXPECT_EQ(run.status, 1);
    std::string expected = "Deleting environment dev";
    if (c.appDeletions > 0) expected += "\nDeleting application web\n";
    for (size_t i = 0; i < c.waitingLines; ++i) {
      expected += "Waiting for 1 applications to be deleted\n";
    }
    expected +=
        "Error - failed to delete environment dev: ErrorHTTP: 409 Conflict: environment has "
        "applications" +
        kHint;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(platform.Hits("GET", kApps), c.lists);
    EXPECT_EQ(platform.Hits("DELETE", kApp1), c.appDeletions);
    EXPECT_EQ(platform.Hits("DELETE", kEnvironment), 1u);  // sent whatever the wait's end
    EXPECT_EQ(clock.Elapsed(), c.waited);
    EXPECT_EQ(testing::ReadFileText(KubeConfigIn(home)), kWithDev);
  }
}

TEST(EnvironmentDelete, ForceIsLeftOutOfTheHelp) {
  testing::RunResult help = testing::RunKelv({"environments", "delete", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Delete an environment"), std::string::npos) << help.out;
  // Searches for the bare word, so any help text containing "force" would fail, not just the flag.
  // Users learn of the flag from the hint printed when a deletion is refused.
  EXPECT_EQ(help.out.find("force"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace kelv::cmd
