// kelv environments create against the fake platform, every wait on a fake clock: the
// requests and the whole output of each phase, the credentials attempts and the file.
#include "cmd/catalog_testutil.h"
#include "cmd/environmentCreate_testutil.h"
#include "tests/harness/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using namespace envtest;
using std::chrono::milliseconds;
using std::chrono::seconds;

// kClusters answers the query by name and kCluster the read by identifier that follows it.
// Likewise kCreate takes the POST, while the readiness polls go to the record at kEnvironment.
const char kClusters[] = "/environments/api/Cluster";
const char kCluster[] = "/environments/api/Cluster/K1";
const char kCreate[] = "/environments/api/environments";
const char kEnvironment[] = "/environments/api/Environment/E1";
const char kKubeConfig[] = "/environments/api/kubeconfig";

const std::vector<std::string> kCreateDev = {"environments", "create", "dev",  "--cluster",
                                             "c1",           "--type", "small"};

// It opens with a line break because the line before it, updated or not updated, ends without one.
// The command prints it in both cases, since the environment exists by then.
const std::string kReadyText =
    "\nEnvironment dev is ready for use. You can use \"kubectl\" or \"kelv\" to manage "
    "workloads.\n";

// The same record serves as the answer to the creation and to each poll. The wait compares only
// isReady, so that is the one member that varies.
std::string environment(bool ready) {
  nlohmann::json env = Object("E1", "Environment", "environments", "dev");
  env["isReady"] = ready;
  return env.dump();
}

// A platform that has the cluster c1 (K1, with `clusterRecord`), creates dev (E1), reports
// it ready on the `readyAfter`th poll and answers the kubeconfig requests with `kubeConfig`.
void routeCreation(fake::Platform& platform, const nlohmann::json& clusterRecord, int readyAfter,
                   std::vector<fake::Response> kubeConfig) {
  platform.Route("GET", kClusters, {200, List({Object("K1", "Cluster", "environments", "c1")})});
  platform.Route("GET", kCluster, {200, clusterRecord.dump()});
  platform.Route("POST", kCreate, {201, environment(false)});
  // With readyAfter 3 this gives two answers that are not ready and then a ready one. readyAfter
  // must be at least 1, as 0 would turn the count into a huge unsigned number.
  std::vector<fake::Response> polls(readyAfter - 1, {200, environment(false)});
  polls.push_back({200, environment(true)});
  platform.RouteSequence("GET", kEnvironment, polls);
  platform.RouteSequence("GET", kKubeConfig, std::move(kubeConfig));
}

// The whole path in one run: cluster lookup, cluster record, creation, polls, then the
// credentials, with output, requests, sleeps and the written file all compared.
TEST(EnvironmentCreate, CreatesWaitsUntilReadyAndMergesTheCredentials) {
  testing::TempDir home;
  // No kubeconfig file yet, only its directory.
  ASSERT_TRUE(std::filesystem::create_directory(home.Path() + "/.kube"));
  fake::Platform platform;
  nlohmann::json cluster = Object("K1", "Cluster", "environments", "c1");
  // The reference gets its own identifier, H1, so that sending the cluster's K1 as hostCluster
  // would be noticed.
  cluster["clusterRef"] = objecttest::Ref("H1", "HostCluster", "infra");
  routeCreation(platform, cluster, 3,
                {{404, "not yet"}, {200, "{}"}, {200, kubetest::AnswerWith(kDevDocument)}});
  // The command's sleeps run on this clock, so the durations in the output are exact and the test
  // does not really wait.
  client::FakeClock clock;

  testing::RunResult run = KelvAt(platform, kCreateDev, home.Path(), clock);

  EXPECT_EQ(run.status, 0);
  // Three polls, each a second after the last, give the first 3s; three fetches, each after a
  // pause of a second, give the second. fetchCredentials retries only on an error that holds
  // "404", so the error for an answer without a document must hold it too.
  EXPECT_EQ(run.out,
            "Creating environment dev\n"
            "Checking environment state...ready!\n"
            "Created environment dev of type small on cluster c1 in 3s!\n"
            "Fetching Kubernetes credentials"
            "\nWaiting for credentials..."  // the HTTP 404
            "\nWaiting for credentials..."  // an answer without a document
            "\nCurrent KubeConfig context is set to c1-dev"
            "\nUpdated KubeConfig file " +
                KubeConfigIn(home) + "\nUpdated KubeConfig in 3s!" + kReadyText);
  EXPECT_EQ(run.err, "");
  const std::string poll = std::string("GET ") + kEnvironment;
  const std::string fetch = std::string("GET ") + kKubeConfig;
  // The polls all come before the first fetch, because the credentials are asked for only once
  // createAndAwait has succeeded.
  EXPECT_EQ(platform.RequestLog("KELVORA-API T"),
            (std::vector<std::string>{
                std::string("GET ") + kClusters, std::string("GET ") + kCluster,
                std::string("POST ") + kCreate, poll, poll, poll, fetch, fetch, fetch}));
  // The indexes below follow the log above: 0 is the lookup, 1 the cluster record, 2 the creation
  // and 3 the first poll.
  const std::vector<fake::Request> requests = platform.Requests();
  EXPECT_EQ(requests[0].Query("query"), R"({"name" : "c1"})");
  EXPECT_EQ(requests[1].rawQuery, "");  // the cluster record is read whole
  EXPECT_EQ(
      nlohmann::json::parse(requests[2].body),
      (nlohmann::json{
          {"hostCluster", cluster["clusterRef"]}, {"name", "dev"}, {"resourceType", "small"}}));
  // A poll asks for the identity members and the one member it waits on, not for the whole record.
  EXPECT_EQ(requests[3].Query("fields"), "id, modelIndex, service, name, isReady");
  // Polls one second apart from the creation, then a pause of a second before each fetch.
  EXPECT_EQ(clock.Sleeps(), (std::vector<milliseconds>{seconds(1), seconds(2), seconds(3),
                                                       seconds(4), seconds(5), seconds(6)}));
  // The file did not exist before the run, so the merged document's context is the only one and
  // becomes the current one.
  kubeconfig::Config config = kubetest::ReadConfig(KubeConfigIn(home));
  EXPECT_EQ(config.CurrentContext, "c1-dev");
  EXPECT_EQ(kubetest::Names(config.Contexts), std::vector<std::string>{"c1-dev"});
}

// creationBody copies clusterRef without looking at its JSON type, and hands the type over as
// typed. Judging either is left to the platform.
TEST(EnvironmentCreate, SendsTheClusterReferenceAsItCameAndTheTypeUnchecked) {
  struct Case {
    const char* name;
    nlohmann::json clusterRef;  // discarded: absent from the record
    std::string type;
    nlohmann::json hostCluster;
  };
  // A null reference and an absent one lead to the same body. The last row also shows that a
  // required option may be given an empty value: it has to be set, not filled.
  const Case cases[] = {
      {"a reference object",
       {{"id", "H1"}, {"service", "infra"}},
       "small",
       {{"id", "H1"}, {"service", "infra"}}},
      {"a text", "host-7", "no-such-type", "host-7"},
      {"null", nullptr, "Large Type", nullptr},
      {"absent: null is sent", nlohmann::json::value_t::discarded, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    fake::Platform platform;
    nlohmann::json cluster = Object("K1", "Cluster", "environments", "c1");
    // A discarded value is the JSON library's marker for "no value" and differs from null. The row
    // with null therefore writes a null member, and the last row leaves the member out.
    if (!c.clusterRef.is_discarded()) cluster["clusterRef"] = c.clusterRef;
    routeCreation(platform, cluster, 1, {{200, kubetest::AnswerWith(kDevDocument)}});
    client::FakeClock clock;
    testing::RunResult run =
        KelvAt(platform, {"environments", "create", "dev", "--cluster", "c1", "--type", c.type},
               home.Path(), clock);
    EXPECT_EQ(run.status, 0) << run.out;
    // Stops the test here if the creation was not sent, so that requests[2] below is not read past
    // the end of the list.
    ASSERT_EQ(platform.Hits("POST", kCreate), 1u);
    const std::vector<fake::Request> requests = platform.Requests();
    EXPECT_EQ(requests[2].Header("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(requests[2].body),
              (nlohmann::json{
                  {"hostCluster", c.hostCluster}, {"name", "dev"}, {"resourceType", c.type}}));
  }
}

// The advice when the directory of the kubeconfig file exists. When it is missing, the command
// names the directory to create instead.
constexpr char kNotUpdated[] =
    "\nThe KubeConfig was not updated: run \"kelv kubeconfig update\" to fetch it later.";

// Whatever becomes of the credentials, the status stays 0. The cases differ in the number of
// attempts, the text printed and whether the file changes.
TEST(EnvironmentCreate, TriesTheCredentialsUpToThirtyTimesWhileThePlatformAnswers404) {
  struct Case {
    const char* name;
    std::vector<fake::Response> answers;  // the last one repeats
    size_t attempts;
    std::string printed;  // between the fetching line and the updated line
    bool fileChanged;
  };
  const std::string waiting = "\nWaiting for credentials...";
  std::string thirtyWaits;
  // Thirty lines for thirty attempts, not twenty-nine: the line is printed after each 404,
  // including the last one, which no attempt follows.
  for (int i = 0; i < 30; ++i) thirtyWaits += waiting;
  const std::string document = kubetest::AnswerWith(kDevDocument);
  // A wait line belongs to an attempt that is retried or runs out, so two 404s and a document make
  // 3 attempts and 2 lines. A 404 and then a 500 make 2 attempts and 1 line, because the 500 ends
  // the loop before the line is printed.
  const Case cases[] = {
      {"at once", {{200, document}}, 1, "", true},
      {"two 404s, then the document",
       {{404, "none"}, {404, "none"}, {200, document}},
       3,
       waiting + waiting,
       true},
      {"thirty 404s: the attempts end and the command succeeds",
       {{404, "none"}},
       30,
       thirtyWaits,
       false},
      {"thirty answers without a document", {{200, R"({"yaml":null})"}}, 30, thirtyWaits, false},
      {"a failure without 404 ends the attempts, the command still succeeds",
       {{404, "none"}, {500, "broken"}},
       2,
       waiting,
       false},
      {"a document that is no kubeconfig",
       {{200, kubetest::AnswerWith(kubetest::kNotYAML)}},
       1,
       "Failed to parse YAML: 12 bytes\nyaml: line 2, column 1: did not find expected node "
       "content\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    // A file with contexts of its own is there beforehand, so a failed update can be shown to
    // leave it as it was.
    ASSERT_TRUE(testing::WriteFile(KubeConfigIn(home), kubetest::kTwoContextsAsKubectlWrote));
    fake::Platform platform;
    // One poll is enough here, hence "in 1s" in the expected text, and any further time on the
    // clock comes from the credential attempts.
    routeCreation(platform, Object("K1", "Cluster", "environments", "c1"), 1, c.answers);
    client::FakeClock clock;
    const milliseconds beforeFetch = seconds(1);  // the one readiness poll

    testing::RunResult run = KelvAt(platform, kCreateDev, home.Path(), clock);

    EXPECT_EQ(run.status, 0);
    std::string expected =
        "Creating environment dev\nChecking environment state...ready!\nCreated environment "
        "dev of type small on cluster c1 in 1s!\nFetching Kubernetes credentials" +
        c.printed;
    // These two lines come from the update itself, the "Updated KubeConfig in" line from the
    // command. The latter shows as many seconds as there were attempts, since a pause of one
    // second precedes each.
    if (c.fileChanged) {
      expected += "\nCurrent KubeConfig context is set to c1-dev\nUpdated KubeConfig file " +
                  KubeConfigIn(home);
    }
    // A failed update is never reported as an update.
    expected += c.fileChanged ? "\nUpdated KubeConfig in " + std::to_string(c.attempts) + "s!"
                              : std::string(kNotUpdated);
    EXPECT_EQ(run.out, expected + kReadyText);
    EXPECT_EQ(platform.Hits("GET", kKubeConfig), c.attempts);
    // Thirty attempts end at 1 + 30 = 31 seconds. The pause comes before an attempt, so the first
    // one waits as well and nothing is slept after the last.
    EXPECT_EQ(clock.Elapsed(), beforeFetch + seconds(c.attempts));
    const std::string file = testing::ReadFileText(KubeConfigIn(home));
    if (c.fileChanged) {
      EXPECT_NE(file, kubetest::kTwoContextsAsKubectlWrote);
      EXPECT_EQ(kubetest::ReadConfig(KubeConfigIn(home)).CurrentContext, "c1-dev");
    } else {
      EXPECT_EQ(file, kubetest::kTwoContextsAsKubectlWrote);  // byte for byte
    }
    // No temporary or backup file may stay beside the config, whether the update worked or not.
    EXPECT_EQ(testing::EntryNames(home.Path() + "/.kube"), std::vector<std::string>{"config"});
  }
}

// Without ~/.kube (kubectl never used) the write fails and creates nothing; the environment
// exists, so the command succeeds and says which directory to create.
TEST(EnvironmentCreate, NamesTheMissingKubeConfigDirectory) {
  // The home directory is left empty on purpose: with a .kube directory in it the write would
  // succeed.
  testing::TempDir home;
  fake::Platform platform;
  routeCreation(platform, Object("K1", "Cluster", "environments", "c1"), 1,
                {{200, kubetest::AnswerWith(kDevDocument)}});
  client::FakeClock clock;

  testing::RunResult run = KelvAt(platform, kCreateDev, home.Path(), clock);

  EXPECT_EQ(run.status, 0);
  const std::string kube = home.Path() + "/.kube";
  EXPECT_EQ(run.out.find("Updated KubeConfig in"), std::string::npos) << run.out;
  // Only the start of the message is compared, as the reason after the colon comes from outside
  // this test.
  EXPECT_NE(run.out.find("\nFailed to write file " + KubeConfigIn(home) + ": "), std::string::npos)
      << run.out;
  // The command looks at the parent of the default file's path, finds no directory there and names
  // it in full. The closing text still follows.
  EXPECT_TRUE(run.out.ends_with("\nThe KubeConfig was not updated: create the directory " + kube +
                                ", then run \"kelv kubeconfig update\" to fetch it." +
                                kReadyText))
      << run.out;
  // The advice to create the directory holds only if the command has not made it along the way.
  EXPECT_FALSE(std::filesystem::exists(kube));
}

// Each step of createAndAwait returns on its failure, so the steps after it send nothing and the
// credentials are never fetched.
TEST(EnvironmentCreate, StopsAtTheFirstFailingStepAndPrintsIt) {
  struct Case {
    const char* name;
    // The answers to the first three requests in order. An empty one stands for a request that the
    // case never reaches.
    fake::Response lookup, cluster, creation;
    std::vector<fake::Response> polls;  // the last one repeats
    std::string printed;                // after the creating line
    size_t requests;                    // how many the command made
    // The time on the fake clock at the end. Only the polls sleep in these cases, so it stays 0
    // until the creation has succeeded.
    milliseconds waited;
  };
  const std::string found = List({Object("K1", "Cluster", "environments", "c1")});
  const std::string clusterRecord = Object("K1", "Cluster", "environments", "c1").dump();
  const fake::Response created{201, environment(false)};
  const fake::Response notReady{200, environment(false)};
  // Lookup, record and creation make 3 requests. With the third poll failing that is 3 + 3 = 6
  // requests after 3 seconds. In the case that is never ready, polls run from second 1 to 299, and
  // the clock then reaches the limit of 300 seconds without another poll.
  const Case cases[] = {
      {"no cluster of the name",
       {200, "[]"},
       {},
       {},
       {notReady},
       "Error - ErrorInternal: Failed to find Cluster with name c1 in service environments",
       1,
       milliseconds(0)},
      {"two clusters of the name",
       {200, List({Object("K1", "Cluster", "environments", "c1"),
                   Object("K2", "Cluster", "environments", "c1")})},
       {},
       {},
       {notReady},
       "Error - ErrorInternal: Multiple Cluster instances with name c1 in service environments",
       1,
       milliseconds(0)},
      {"the cluster record cannot be read",
       {200, found},
       {403, "not yours"},
       {},
       {notReady},
       "Error - ErrorHTTP: 403 Forbidden: not yours",
       2,
       milliseconds(0)},
      {"the creation is refused",
       {200, found},
       {200, clusterRecord},
       {400, "bad type"},
       {notReady},
       "Error - failed to create environment: ErrorHTTP: 400 Bad Request: bad type",
       3,
       milliseconds(0)},
      {"the created record has no identity",
       {200, found},
       {200, clusterRecord},
       {201, R"({"name":"dev"})"},
       {notReady},
       "Error - failed to decode environment <nil>: Failed to parse ID. Missing attribute 'id' "
       "in map[name:dev]",
       3,
       milliseconds(0)},
      {"a poll fails: no further poll",
       {200, found},
       {200, clusterRecord},
       created,
       {notReady, notReady, {404, "gone"}},
       "Checking environment state...\nError - ErrorHTTP: 404 Not Found: gone",
       6,
       seconds(3)},
      {"never ready: the wait ends after five minutes",
       {200, found},
       {200, clusterRecord},
       created,
       {notReady},
       "Checking environment state...\nError - ErrorInternal: Timed out on isReady = true",
       3 + 299,  // the poll that would fall on the time limit is not made
       seconds(300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    ASSERT_TRUE(testing::WriteFile(KubeConfigIn(home), kubetest::kTwoContextsAsKubectlWrote));
    fake::Platform platform;
    platform.Route("GET", kClusters, c.lookup);
    platform.Route("GET", kCluster, c.cluster);
    platform.Route("POST", kCreate, c.creation);
    platform.RouteSequence("GET", kEnvironment, c.polls);
    // A good document is routed although it must not be asked for: a command that went on after a
    // failure would change the file and be caught below.
    platform.Route("GET", kKubeConfig, {200, kubetest::AnswerWith(kDevDocument)});
    // The polls share one route, so the counts of 6 and 302 mean that all four routes here are
    // used. With 2 requests, the creation and the polls may stay unused.
    catalogtest::AllowUnusedAfter(
        platform, c.requests,
        {{"GET", kClusters}, {"GET", kCluster}, {"POST", kCreate}, {"GET", kEnvironment}});
    platform.AllowUnused("GET", kKubeConfig);
    client::FakeClock clock;

    testing::RunResult run = KelvAt(platform, kCreateDev, home.Path(), clock);

    EXPECT_EQ(run.status, 1);
    // The comparison covers the whole output, so neither "ready!" nor the line about the created
    // environment may appear after a failure.
    EXPECT_EQ(run.out, "Creating environment dev\n" + c.printed);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(platform.Requests().size(), c.requests);
    EXPECT_EQ(platform.Hits("GET", kKubeConfig), 0u);
    EXPECT_EQ(clock.Elapsed(), c.waited);
    EXPECT_EQ(testing::ReadFileText(KubeConfigIn(home)), kubetest::kTwoContextsAsKubectlWrote);
  }
}

// The checks on arguments and required options run before the handler, so there is no request and
// no file. The rows for delete cover the same rule for its single argument.
TEST(EnvironmentCreate, RefusesAMissingOptionOrNameBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // the framework's, before the usage; repeated bare on stdout
  };
  const Case cases[] = {
      {{"environments", "create", "dev", "--cluster", "c1"}, "required flag(s) \"type\" not set"},
      {{"environments", "create", "dev"}, "required flag(s) \"cluster\", \"type\" not set"},
      {{"environments", "create", "--cluster", "c1", "--type", "small"},
       "accepts 1 arg(s), received 0"},
      {{"environments", "create", "a", "b", "--cluster", "c1", "--type", "small"},
       "accepts 1 arg(s), received 2"},
      {{"environments", "delete"}, "accepts 1 arg(s), received 0"},
      {{"environments", "delete", "a", "b", "--force"}, "accepts 1 arg(s), received 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    testing::TempDir home;
    fake::Platform platform;
    client::FakeClock clock;
    testing::RunResult run = KelvAt(platform, c.args, home.Path(), clock);
    EXPECT_EQ(run.status, 1);
    // These errors appear twice, bare on standard output and with "Error: " and the usage on
    // standard error. A failure inside the create handler leaves standard error empty.
    EXPECT_EQ(run.out, c.error + "\n");
    const std::string first = "Error: " + c.error + "\n";
    // Only the start is compared exactly, because the usage text that follows depends on the
    // command.
    EXPECT_EQ(run.err.substr(0, first.size()), first) << run.err;
    EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
    EXPECT_TRUE(platform.Requests().empty());
    EXPECT_TRUE(testing::EntryNames(home.Path()).empty());  // no kubeconfig made
  }
}

}  // namespace
}  // namespace kelv::cmd
