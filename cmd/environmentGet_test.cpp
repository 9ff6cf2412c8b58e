// kelv environments get against the fake platform: the dispatch on the arguments, the
// environment table, the report on one environment, and the application and component tables.
#include "cmd/environmentGet.h"

#include "cmd/catalog_testutil.h"
#include "cmd/environmentResources.h"
#include "pkg/client/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <regex>
#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using catalogtest::AllowUnusedAfter;
using catalogtest::Kelv;
using catalogtest::kModifiedMillis;
using objecttest::List;

// Paths the fake platform serves. The lower-case plurals are listings; the singular Environment
// path answers the search by name and, with an id after it, one record. The E1 in kDevRecord and
// kDevAlarms has to stay the id that kDevFound gives, since the report asks for the record and the
// alarms under the id the lookup returned.
const char* const kEnvironments = "/environments/api/environments";
const char* const kApplications = "/environments/api/applications";
const char* const kLookup = "/environments/api/Environment";
const char* const kDevRecord = "/environments/api/Environment/E1";
const char* const kDevAlarms = "/environments/api/Environment/E1/currentAlarmSummary";
// The lookup answers with a list, and exactly one element counts as found: ReportFailures shows
// that an empty list and a list of two both end the command after this first request.
const std::string kDevFound =
    R"([{"id":"E1","modelIndex":"Environment","service":"environments","name":"dev"}])";

// The first record fills all five columns and the second leaves out applications, createdBy and
// modifiedOn, so one listing covers both the filled cells and the text shown for each missing
// member.
const std::string kTwoEnvironments =
    std::string(R"([{"name":"dev","resourceType":"small","applications":[{"name":"web"},)") +
    R"({"name":"db"}],"createdBy":"ann","modifiedOn":)" + kModifiedMillis +
    R"(},{"name":"qa","resourceType":"large"}])";
// Apps is the length of the applications list, 2 for dev. A missing list shows as "--", a missing
// creator as an empty cell and a missing date as <nil>. Each column is as wide as its widest cell
// plus four spaces, which also pad the end of the line, so a longer value in the records changes
// the headings and dashes too.
const std::string kEnvironmentTable =
    "\n"
    "Name    Type     Apps    Created By    Last Modified                   \n"
    "----    ----     ----    ----------    -------------                   \n"
    "dev     small    2       ann           Wed Jun 10 2020 16:40:48 UTC    \n"
    "qa      large    --                    <nil>                           \n";

// Used twice: as the answer of the applications listing and, inside kDevRecordBody, as the
// applications member of the environment record. A change here has to be carried into both
// kApplicationTable and the indented table at the end of kDevReport.
const std::string kTwoApplications =
    std::string(R"([{"name":"web","createdBy":"ann","modifiedOn":)") + kModifiedMillis +
    R"(,"state":"RUNNING"},{"name":"db","state":"FAILED"}])";
const std::string kApplicationTable =
    "\n"
    "Name    Created By    Last Modified                   State      \n"
    "----    ----------    -------------                   -----      \n"
    "web     ann           Wed Jun 10 2020 16:40:48 UTC    RUNNING    \n"
    "db                    <nil>                           FAILED     \n";

// Pods: the date member comes as it was sent, so a number in milliseconds shows in the
// table writer's exponent form; a record without "createdBy" leaves that cell empty.
const std::string kTwoPods = std::string(R"([{"name":"web-1","createdBy":"ann","modifiedOn":)") +
                             kModifiedMillis + R"(},{"name":"db-0","modifiedOn":"yesterday"}])";
// The date column follows the exponent form: 1.591807248e+12 has 15 characters against 13 in the
// heading, so the column takes 15 plus the four spaces between columns. Unlike the environment and
// application tables, a date is not turned into a calendar date here.
const std::string kPodTable =
    "\n"
    "Name     Created By    Last Modified      \n"
    "----     ----------    -------------      \n"
    "web-1    ann           1.591807248e+12    \n"
    "db-0                   yesterday          \n";

// `kelv environments get words... --url <platform> --token T`.
testing::RunResult KelvGet(const fake::Platform& platform, const std::vector<std::string>& words) {
  std::vector<std::string> args{"environments", "get"};
  args.insert(args.end(), words.begin(), words.end());
  return Kelv(platform, args);
}

// One command line and what it must cause. The path does double duty: it selects which route the
// fake platform gets and, when empty, states that no request may be made at all.
struct Dispatch {
  const char* name;
  std::vector<std::string> args;
  std::string path;  // the one request; empty for none
  std::string out;
};

// Which listing the arguments choose. Only the first of two or more words is read, as an
// exact, case-sensitive kind of object; a word that names none prints nothing and succeeds.
TEST(EnvironmentGet, TheArgumentsChooseTheListing) {
  // The expected tables spell the date in UTC, so the time zone is fixed for the length of the
  // test; otherwise the text would depend on the machine's own zone.
  testing::ScopedTimeZone utc("UTC");
  // Apart from the empty argument list, each case has at least two words, because a single word is
  // taken as the name of an environment and leads to the report instead. That is why "pods" lists
  // pods here, while ReportFailures gives it alone and gets a failed search for an environment
  // called pods.
  const Dispatch cases[] = {
      {"no argument", {}, kEnvironments, kEnvironmentTable},
      {"envs and a word that is not read", {"envs", "x"}, kEnvironments, kEnvironmentTable},
      {"env and more words", {"env", "pods", "dev"}, kEnvironments, kEnvironmentTable},
      {"applications: the table is not indented",
       {"applications", "x"},
       kApplications,
       kApplicationTable},
      {"app", {"app", "dev"}, kApplications, kApplicationTable},
      {"pods, whatever the second word", {"pods", "dev"}, "/environments/api/pods", kPodTable},
      {"ingresses asks for the singular",
       {"ingresses", "x"},
       "/environments/api/ingress",
       kPodTable},
      {"the environment's name first is no kind", {"dev", "pods"}, "", ""},
      {"capitalised", {"Pods", "x"}, "", ""},
      {"cm is not configMaps", {"cm", "x"}, "", ""},
      {"configmaps in lower case", {"configmaps", "x"}, "", ""},
      {"an empty word", {"", "pods"}, "", ""},
  };
  for (const Dispatch& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    // At most one route is set up, with the body that fits the table the path leads to:
    // environments, applications, or the pods body for any other collection. With an empty path
    // nothing is routed.
    if (c.path == kEnvironments) platform.Route("GET", c.path, {200, kTwoEnvironments});
    if (c.path == kApplications) platform.Route("GET", c.path, {200, kTwoApplications});
    if (!c.path.empty() && c.path != kEnvironments && c.path != kApplications) {
      platform.Route("GET", c.path, {200, kTwoPods});
    }
    testing::RunResult run = KelvGet(platform, c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    const std::vector<fake::Request> requests = platform.Requests();
    // The count is asserted, not just expected, because requests[0] is read below and must exist.
    // Cases without a request leave the loop just after for the same reason.
    ASSERT_EQ(requests.size(), c.path.empty() ? 0u : 1u);
    if (c.path.empty()) continue;
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, c.path);
    EXPECT_EQ(requests[0].rawQuery, "");  // whole records, the applications lists included
    EXPECT_EQ(requests[0].Header("Authorization"), "KELVORA-API T");
  }
}

// Every accepted word, given as the first of two, requests its collection and prints the
// component table (or the environment or application table for those two kinds).
TEST(EnvironmentGet, EveryAcceptedWordRequestsItsCollection) {
  // The words are the accepted spellings of one kind. The collection is both what
  // normalizeEnvironmentResource must return for each of them and the last segment of the path
  // requested.
  struct Row {
    std::vector<std::string> words;
    std::string collection;
  };
  // Spellings are listed one by one because case matters and not evenly so: networkpolicies is
  // accepted beside networkPolicies, while configmaps is not accepted beside configMaps. The
  // collection need not be the plural either: ingresses asks for ingress.
  const Row rows[] = {
      {{"environments", "environment", "envs", "env"}, "environments"},
      {{"applications", "application", "apps", "app"}, "applications"},
      {{"deployments", "deploy", "deployment"}, "deployments"},
      {{"pods", "pod"}, "pods"},
      {{"jobs", "job"}, "jobs"},
      {{"cronjob", "cronjobs"}, "cronjobs"},
      {{"sts", "statefulsets", "statefulset"}, "statefulsets"},
      {{"ds", "daemonsets", "daemonset"}, "daemonsets"},
      {{"configMaps", "configMap"}, "configMaps"},
      {{"secrets", "secret"}, "secrets"},
      {{"networkPolicies", "networkpolicies", "networkpolicy", "networkPolicy", "netpol"},
       "networkPolicies"},
      {{"services", "service", "svc"}, "services"},
      {{"ingresses", "ingress"}, "ingress"},
      {{"pvcs", "pvc", "persistentVolumeClaims", "persistentVolumeClaim"},
       "persistentVolumeClaims"},
      {{"ns", "namespaces", "namespace"}, "namespaces"},
      {{"lr", "limitranges", "limitrange"}, "limitranges"},
      {{"rq", "resourceQuota", "resourceQuotas"}, "resourceQuotas"},
  };
  // With no rows, each column is just its heading plus four spaces. An empty listing still prints
  // the headings and succeeds.
  const std::string emptyComponents =
      "\n"
      "Name    Created By    Last Modified    \n"
      "----    ----------    -------------    \n";
  for (const Row& row : rows) {
    for (const std::string& word : row.words) {
      SCOPED_TRACE(word);
      EXPECT_EQ(normalizeEnvironmentResource(word), row.collection);
      // A new platform for each word keeps the request log to this one run, so that the counts of
      // 1 below also show that no second collection was asked for.
      fake::Platform platform;
      const std::string path = "/environments/api/" + row.collection;
      platform.Route("GET", path, {200, "[]"});
      // The extra "x" makes the word count as a kind of object. Given alone, the same word would
      // be looked up as an environment's name.
      testing::RunResult run = KelvGet(platform, {word, "x"});
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(platform.Hits("GET", path), 1u);
      EXPECT_EQ(platform.Requests().size(), 1u);
      if (row.collection == "environments") {
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the output begins with the heading. The rest of the output is left to the tests that
        // compare whole tables.
        EXPECT_TRUE(run.out.rfind("\nName    Type    Apps    ", 0) == 0) << run.out;
      } else if (row.collection == "applications") {
        EXPECT_TRUE(run.out.rfind("\nName    Created By    Last Modified    State    \n", 0) == 0)
            << run.out;
      } else {
        EXPECT_EQ(run.out, emptyComponents);
      }
    }
  }
}

// A word that is not accepted comes back as it was given, so an unchanged result does not by
// itself mean refusal: "pods" also comes back as "pods". The words here are near misses in case,
// spacing or ending, which must not be trimmed, lowered or completed into a known kind.
TEST(NormalizeEnvironmentResource, OtherWordsComeBackUnchanged) {
  for (const std::string word :
       {"", "Pods", "POD", "configmaps", "configmap", "persistentvolumeclaims", "cm", "deploys",
        "Environments", " pods", "pods ", "ingresse", "resourcequotas", "netpols", "x/y"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(normalizeEnvironmentResource(word), word);
  }
}

// The message names the collection and not the word typed: "pvc" fails as persistentVolumeClaims.
// The text goes to standard output with status 1, standard error stays empty, and the single
// request shows that a 500 answer is not tried again.
TEST(EnvironmentGet, ListingFailuresNameTheirCollection) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string out;
  };
  const Case cases[] = {
      {{},
       kEnvironments,
       "Error - failed to get environments: ErrorHTTP: 500 Internal Server Error: boom"},
      {{"apps", "x"},
       kApplications,
       "Error - failed to get applications: ErrorHTTP: 500 Internal Server Error: boom"},
      {{"pvc", "x"},
       "/environments/api/persistentVolumeClaims",
       "Error - failed to get persistentVolumeClaims: ErrorHTTP: 500 Internal Server Error: "
       "boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    fake::Platform platform;
    platform.Route("GET", c.path, {500, "boom"});
    testing::RunResult run = KelvGet(platform, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(platform.Requests().size(), 1u);
  }
}

// The environment listing is decoded into the five members of its table only; whatever the
// body, the command prints what a read through the client's GetCollection gives: the same
// table, whichever decoder takes the body, or the same failure.
TEST(EnvironmentGet, TheListingReadsAsTheClientReadsIt) {
  testing::ScopedTimeZone utc("UTC");
  // Five members are wanted out of many, two of them after deeply nested ones. The escaped
  // surrogate pair in the note of qa makes decodeRecords refuse the whole body even though that
  // member is not kept, so the table has to come from the client's decoder and still be the same.
  const std::string large =
      std::string(R"([{"id":"E1","name":"dev","resourceType":"small","cluster":{"id":"C1",)") +
      R"("deep":[[{"x":[1,2,{"y":null}]}]]},"applications":[{"id":"A1","template":{"a":[1]}},)" +
      R"({"id":"A2"}],"resourceQuota":[{"status":[{"used":{"cpu":"1"}}]}],"createdBy":"ann",)" +
      R"("isReady":true,"modifiedOn":)" + kModifiedMillis + R"(},)" +
      R"({"name":"qa","resourceType":"large","note":"\ud83d\ude00 left to the client"}])";
  // The member x is not kept, but skipping it counts its nesting: 300 lists pass the scanner's
  // limit of 200, and it gives up at the 201st. The client's decoder then takes the body, and the
  // table must not show the difference.
  const std::string deep = R"([{"name":"dev","resourceType":"small","applications":[{},{}],)"
                           R"("createdBy":"ann","modifiedOn":)" +
                           std::string(kModifiedMillis) + R"(,"x":)" + std::string(300, '[') +
                           std::string(300, ']') + R"(},{"name":"qa","resourceType":"large"}])";
  for (const std::string& body : {kTwoEnvironments, large, deep}) {
    SCOPED_TRACE(body.substr(0, 60));
    fake::Platform platform;
    platform.Route("GET", kEnvironments, {200, body});
    testing::RunResult run = KelvGet(platform, {});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kEnvironmentTable);
  }

  // Bodies that both decoders refuse. The one with a NUL byte is built with an explicit length of
  // 4; without it the string would end at "[]", which is a valid empty listing.
  const std::string failing[] = {
      R"({"name":"dev"})",
      "[1]",
      "",
      "[{}",
      R"([{"x":1e999}])",
      R"([{"name":"\ud800"}])",
      std::string("[]\0x", 4),
      "[{\"x\":\"\xFF\"}]",
  };
  for (const std::string& body : failing) {
    SCOPED_TRACE(body);
    fake::Platform platform;
    platform.Route("GET", kEnvironments, {200, body});
    testing::RunResult run = KelvGet(platform, {});
    // The expected text is taken from a direct read of the same body instead of being written out,
    // so the test holds the command to the client's own error, whatever its wording.
    const client::ErrorPtr direct =
        client::NewClient(platform.URL(), "T", false)
            ->GetCollection(client::ServiceEnvironments, "environments", {})
            .err;
    client::CloseConnections();  // so that the platform need not wait for an idle one
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Error - failed to get environments: " + direct->Text());
    EXPECT_EQ(run.err, "");
    // One request from the command and one from the direct read above. The command must therefore
    // hand the body it already has to the second decoder: fetching it again would make this 3.
    EXPECT_EQ(platform.Hits("GET", kEnvironments), 2u);
  }

  // An address that cannot make a request fails before any is sent, with the same text.
  const std::string address = "http://127.0.0.1:9/a\tb";
  testing::RunResult run =
      testing::RunKelv({"environments", "get", "--url", address, "--token", "T"});
  const client::ErrorPtr direct =
      client::NewClient(address, "T", false)
          ->GetCollection(client::ServiceEnvironments, "environments", {})
          .err;
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Error - failed to get environments: " + direct->Text());
}

// Runs the command without the address and token that KelvGet's runs carry, so the missing
// credentials have to be reported before the search for dev is tried.
TEST(EnvironmentGet, NoCredentialsNoRequest) {
  testing::RunResult run = testing::RunKelv({"environments", "get", "dev"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Error - missing credentials. Use \"kelv login -h\" for sign in options.\n");
}

// The environment record of the report: quota amounts for three of the four resources, one
// application with a date and one without.
const std::string kDevRecordBody =
    std::string(R"({"id":"E1","modelIndex":"Environment","service":"environments",)") +
    R"("name":"dev","createdBy":"ann","createdOn":)" + kModifiedMillis +
    R"(,"resourceQuota":[{"status":[{"used":{"requests.memory":"1Gi","limits.memory":"2Gi",)" +
    R"("requests.cpu":"500m"},"hard":{"requests.memory":"4Gi","limits.memory":"8Gi",)" +
    R"("requests.cpu":"2","limits.cpu":4}}]}],"applications":)" + kTwoApplications + "}";

// The seven minor alarms must not show: the summary takes the first count of 1 or more in the
// order critical, major, minor. Here 0 is passed over and the 1 gives "1 major alarm", in the
// singular.
const std::string kAlarmsOneMajor =
    R"({"categoryCounts":{"Environments":{"critical":0,"major":1,"minor":7}}})";

// The report, tab by tab: the label column is 16 positions wide (the widest label, Created:,
// plus one, rounded up to a multiple of 8) and the quota labels start one tab in, in a column
// of 24; a missing amount leaves its side of the slash empty; the applications table is
// indented by one cell of four spaces.
const std::string kDevReport =
    "\n"
    "Name:\t\tdev\n"
    "Created:\tby ann on Wed Jun 10 2020 16:40:48 UTC\n"
    "Alarms:\t\t1 major alarm\n"
    "\n"
    "Quotas:\t\n"
    "\tMemory Requests:\t1Gi/4Gi\n"
    "\tMemory Limits:\t\t2Gi/8Gi\n"
    "\tCPU Requests:\t\t500m/2\n"
    "\tCPU Limits:\t\t/4\n"
    "\n"
    "Applications:\t\n"
    "\n"
    "    Name    Created By    Last Modified                   State      \n"
    "    ----    ----------    -------------                   -----      \n"
    "    web     ann           Wed Jun 10 2020 16:40:48 UTC    RUNNING    \n"
    "    db                    <nil>                           FAILED     \n";

// An environment whose record holds JSON null for its name and nothing else of the report:
// the Name value is empty, the quota lines are bare slashes, the table has no rows.
const std::string kBareReport =
    "\n"
    "Name:\t\t\n"
    "Created:\tby  on <nil>\n"
    "Alarms:\t\t\n"
    "\n"
    "Quotas:\t\n"
    "\tMemory Requests:\t/\n"
    "\tMemory Limits:\t\t/\n"
    "\tCPU Requests:\t\t/\n"
    "\tCPU Limits:\t\t/\n"
    "\n"
    "Applications:\t\n"
    "\n"
    "    Name    Created By    Last Modified    State    \n"
    "    ----    ----------    -------------    -----    \n";

// The report takes three reads in a fixed order: the search by name, the record under the id
// found, and the alarm summary of that id. Each case changes only the last two answers, and the
// requests are then checked one by one.
TEST(EnvironmentGet, ReportOnOneEnvironment) {
  testing::ScopedTimeZone utc("UTC");
  struct Case {
    const char* name;
    std::string record;
    std::string alarms;
    std::string out;
  };
  // The last three cases reach the same bare report by different routes: members left out, a quota
  // path that stops at an empty status list, and values of the wrong type. An object with the key
  // "0" must not pass for a list with a first element, and an applications object gives no rows.
  // The alarm answer "{}" leaves the Alarms value empty.
  const Case cases[] = {
      {"whole record", kDevRecordBody, kAlarmsOneMajor, kDevReport},
      {"bare record",
       R"({"id":"E1","modelIndex":"Environment","service":"environments","name":null,)"
       R"("applications":[]})",
       "{}", kBareReport},
      {"no applications member and quota paths that end early",
       R"({"name":null,"resourceQuota":[{"status":[]}]})", "{}", kBareReport},
      {"quota data of the wrong shapes, applications not a list",
       R"({"name":null,"resourceQuota":{"0":{}},"applications":{"name":"web"}})", "{}",
       kBareReport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kLookup, {200, kDevFound});
    platform.Route("GET", kDevRecord, {200, c.record});
    platform.Route("GET", kDevAlarms, {200, c.alarms});
    testing::RunResult run = KelvGet(platform, {"dev"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    const std::vector<fake::Request> requests = platform.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, kLookup);
    // The search text is compared byte for byte, spaces around the colon included, and so is the
    // field list below with its comma and space. Rewriting either in an equivalent form in the
    // command breaks these lines.
    EXPECT_EQ(requests[0].Query("query"), R"({"name" : "dev"})");
    EXPECT_EQ(requests[0].Query("fields"), catalogtest::kLookupFields);
    EXPECT_EQ(requests[1].path, kDevRecord);
    EXPECT_EQ(requests[1].Query("fields"),
              "name, createdBy, createdOn, modifiedOn, resourceQuota, used, hard, status, "
              "state, applications, namespaceName");
    EXPECT_EQ(requests[1].Query("mode"), "exportDetails");
    // The id in the path already selects the record, so this read carries fields and a mode but no
    // search text. The alarm request below has no query string at all.
    EXPECT_EQ(requests[1].Query("query"), "");
    EXPECT_EQ(requests[2].path, kDevAlarms);
    EXPECT_EQ(requests[2].rawQuery, "");
    platform.RequestLog("KELVORA-API T");  // every request carries the token
    for (const fake::Request& request : requests) EXPECT_EQ(request.method, "GET");
  }
}

// A failure ends the report where it happens; the Name and Created lines that the report
// writer holds when the alarm summary fails are never printed.
TEST(EnvironmentGet, ReportFailures) {
  // The three answers are given for every case, even those never fetched. The requests member says
  // how many reads happen up to and including the one that fails: 1 stops at the lookup, 2 at the
  // record, 3 at the alarm summary.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    fake::Response lookup;
    fake::Response record;
    fake::Response alarms;
    size_t requests;
    std::string out;
  };
  const fake::Response ok{200, kDevRecordBody};
  const fake::Response none{200, "{}"};
  const Case cases[] = {
      {"no environment of the name: pods is a name here, not a kind",
       {"pods"},
       {200, "[]"},
       ok,
       none,
       1,
       "Error - ErrorInternal: Failed to find Environment with name pods in service "
       "environments"},
      {"two of the name",
       {"dev"},
       {200, List({R"({"id":"E1","modelIndex":"Environment","service":"environments"})",
                   R"({"id":"E2","modelIndex":"Environment","service":"environments"})"})},
       ok,
       none,
       1,
       "Error - ErrorInternal: Multiple Environment instances with name dev in service "
       "environments"},
      {"lookup refused",
       {"dev"},
       {401, "who"},
       ok,
       none,
       1,
       "Error - ErrorHTTP: 401 Unauthorized: who"},
      {"record refused",
       {"dev"},
       {200, kDevFound},
       {404, "gone"},
       none,
       2,
       "Error - ErrorHTTP: 404 Not Found: gone"},
      {"alarm summary refused",
       {"dev"},
       {200, kDevFound},
       ok,
       {503, "later"},
       3,
       "Error - ErrorHTTP: 503 Service Unavailable: later"},
      {"alarm summary not JSON",
       {"dev"},
       {200, kDevFound},
       ok,
       {200, "{"},
       3,
       "Error - invalid JSON at line 1, column 2: unexpected end of input; expected string "
       "literal"},
      {"alarm summary a list",
       {"dev"},
       {200, kDevFound},
       ok,
       {200, "[]"},
       3,
       "Error - cannot decode the alarm summary: the answer is not an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kLookup, c.lookup);
    platform.Route("GET", kDevRecord, c.record);
    platform.Route("GET", kDevAlarms, c.alarms);
    // The routes are listed in the order they are read, so that those past the first c.requests
    // may stay unused. The exact count checked at the end still catches a read made after the
    // failure.
    AllowUnusedAfter(platform, c.requests,
                     {{"GET", kLookup}, {"GET", kDevRecord}, {"GET", kDevAlarms}});
    testing::RunResult run = KelvGet(platform, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(platform.Requests().size(), c.requests);
  }
}

// With KELVORA_MAX_PARALLEL_REQUESTS the record and the alarm summary are asked for at once
// (the record's answer waits here until the alarm summary has been asked for, so it comes
// last); the report, the document and every failure are those of the reads made one after
// the other, the first failure in that order being the one shown.
TEST(EnvironmentGet, ReadsAtOncePrintWhatReadsOneAfterTheOtherPrint) {
  testing::ScopedTimeZone utc("UTC");
  struct Case {
    const char* name;
    fake::Response lookup, record, alarms;
  };
  const fake::Response ok{200, kDevRecordBody};
  const fake::Response found{200, kDevFound};
  // The third case is the telling one for order: the record's 404 and the alarm summary's 503 both
  // fail, and with reads at once the 503 is answered first. The 404 must still be the one printed,
  // since the record comes first when the reads are made in turn.
  const Case cases[] = {
      {"all answered", found, ok, {200, kAlarmsOneMajor}},
      {"no environment of the name", {200, "[]"}, ok, {200, "{}"}},
      {"record refused, alarm summary too", found, {404, "gone"}, {503, "later"}},
      {"record not an object", found, {200, "[]"}, {200, "{}"}},
      {"alarm summary refused", found, ok, {503, "later"}},
      {"alarm summary not JSON", found, ok, {200, "{"}},
      {"alarm summary a list", found, ok, {200, "[]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"dev"}, std::vector<std::string>{"dev", "-o", "json"}}) {
      SCOPED_TRACE(words.size() == 1 ? "report" : "document");
      struct Seen {
        testing::RunResult run;
        std::vector<std::string> paths;
      };
      // Runs the command once on a fresh platform and returns what it printed and the paths it
      // asked for. No value gives the run with the setting left out, which the others are measured
      // against.
      auto run = [&](std::optional<std::string> parallel) {
        // These three are declared before the platform because its handlers hold references to
        // them. Locals are destroyed in reverse order, so the platform goes first; moved below it,
        // they would be gone while a handler could still use them.
        std::mutex mutex;
        std::condition_variable asked;
        bool alarmsAsked = false;
        // The record's answer is held back only when reads may overlap. With the setting absent or
        // "1" the alarm summary is asked for after the record has been answered, so holding it
        // would just run out the full wait.
        const bool hold = parallel && *parallel != "1";
        fake::Platform platform;
        platform.Route("GET", kLookup, c.lookup);
        platform.RouteFunc("GET", kDevRecord, [&](const fake::Request&) {
          // Waiting releases the mutex, which lets the alarm handler take it and set the flag. The
          // condition is also checked before the wait starts, so an alarm request that came first
          // is not missed.
          std::unique_lock<std::mutex> lock(mutex);
          // At most 10 s, so that a fault cannot hang the test.
          if (hold) asked.wait_for(lock, std::chrono::seconds(10), [&] { return alarmsAsked; });
          return c.record;
        });
        platform.RouteFunc("GET", kDevAlarms, [&](const fake::Request&) {
          std::lock_guard<std::mutex> lock(mutex);
          alarmsAsked = true;
          asked.notify_all();
          return c.alarms;
        });
        // Neither read happens when the lookup finds nothing, and reads in turn stop before the
        // alarm summary when the record is refused, so both routes may go unused.
        platform.AllowUnused("GET", kDevRecord);
        platform.AllowUnused("GET", kDevAlarms);
        testing::RunOptions options;
        options.env["KELVORA_MAX_PARALLEL_REQUESTS"] = parallel;
        std::vector<std::string> args{"environments", "get"};
        args.insert(args.end(), words.begin(), words.end());
        Seen seen{Kelv(platform, args, options), {}};
        // The platforms of the runs differ in their port only.
        for (std::string* text : {&seen.run.out, &seen.run.err}) {
          // Replaces one occurrence at a time, searching from the start again. The loop ends
          // because the replacement does not contain the address it stands for.
          for (size_t at; (at = text->find(platform.URL())) != std::string::npos;) {
            text->replace(at, platform.URL().size(), "<platform>");
          }
        }
        for (const fake::Request& request : platform.Requests()) seen.paths.push_back(request.path);
        client::CloseConnections();
        return seen;
      };
      const Seen sequential = run(std::nullopt);
      // Guards the comparisons below: two runs that both failed before sending anything would
      // agree without showing that the reads do.
      EXPECT_FALSE(sequential.paths.empty());
      for (const char* parallel : {"1", "2", "8"}) {
        SCOPED_TRACE(std::string("KELVORA_MAX_PARALLEL_REQUESTS=") + parallel);
        const Seen seen = run(parallel);
        EXPECT_EQ(seen.run.status, sequential.run.status);
        EXPECT_EQ(seen.run.out, sequential.run.out);
        EXPECT_EQ(seen.run.err, sequential.run.err);
        // With "1", or when the lookup already failed, the paths must match in number and order.
        // Otherwise the two reads may arrive in either order, so only their number is checked. It
        // can exceed the baseline: a refused record ends the reads in turn after 2 requests, while
        // reads at once have made all 3.
        if (std::string(parallel) == "1" || sequential.paths.size() < 2) {
          EXPECT_EQ(seen.paths, sequential.paths);
        } else {  // both reads after the lookup, whatever the record's answer
          EXPECT_EQ(seen.paths.size(), 3u);
        }
      }
    }
  }
}

// A setting that is no whole number from 1 to 16 fails before anything is read.
TEST(EnvironmentGet, ParallelReadsSettingIsCheckedFirst) {
  // No route is set up, and 17 is the first number above the range. The lookup is the first
  // request of a report, so an empty log shows that the setting was read before it.
  fake::Platform platform;
  testing::RunOptions options;
  options.env["KELVORA_MAX_PARALLEL_REQUESTS"] = "17";
  const testing::RunResult run = Kelv(platform, {"environments", "get", "dev"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Error - KELVORA_MAX_PARALLEL_REQUESTS must be a whole number from 1 to 16, not "
            "\"17\"\n");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(platform.Requests().empty());
}

TEST(GetAlarmSummary, OnlyTheMostSevereCategoryWithAlarms) {
  struct Case {
    const char* counts;  // the "Environments" member; nullptr leaves categoryCounts out
    std::string text;
  };
  // Counts are cut to whole numbers before they are compared with 1. So 0.9 becomes 0 and is
  // passed over, while 1.99 becomes 1 and gives the singular "1 major alarm". Negative counts are
  // passed over like 0, and so is 1e30, which no 64-bit integer holds, leaving the 3 minor alarms
  // to be shown.
  const Case cases[] = {
      {R"({"critical":2,"major":0,"minor":5})", "2 critical alarms"},
      {R"({"critical":1,"major":3})", "1 critical alarm"},
      {R"({"critical":0,"major":1,"minor":7})", "1 major alarm"},
      {R"({"major":2})", "2 major alarms"},
      {R"({"critical":-4,"major":0,"minor":1})", "1 minor alarm"},
      {R"({"minor":12})", "12 minor alarms"},
      {R"({"critical":0,"major":0,"minor":0})", ""},
      {R"({})", ""},
      {nullptr, ""},
      {"null", ""},
      {R"([1,2,3])", ""},
      // Numbers are truncated toward zero.
      {R"({"critical":0.9,"major":1.99})", "1 major alarm"},
      {R"({"critical":-0.5,"minor":2.5})", "2 minor alarms"},
      {R"({"critical":1e3})", "1000 critical alarms"},
      // A text that holds a number counts as that number.
      {R"({"critical":"3"})", "3 critical alarms"},
      {R"({"critical":"1"})", "1 critical alarm"},
      {R"({"critical":"2.7","major":1})", "2 critical alarms"},
      {R"({"critical":"+2"})", "2 critical alarms"},
      {R"({"critical":"-3","major":"1e1"})", "10 major alarms"},
      // Any other value counts as 0.
      {R"({"critical":"three","major":"2 ","minor":" 4"})", ""},
      {R"({"critical":"","major":"+-1","minor":"0x10"})", ""},
      {R"({"critical":true,"major":[5],"minor":{"n":5}})", ""},
      {R"({"critical":null,"major":"inf","minor":"nan"})", ""},
      {R"({"critical":"1e30","major":1e30,"minor":3})", "3 minor alarms"},
      // Names are matched exactly.
      {R"({"Critical":4,"MAJOR":4,"minor":1})", "1 minor alarm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counts == nullptr ? "no categoryCounts" : c.counts);
    // The counts are set beside a "Clusters" member with 9 critical alarms. None of the expected
    // texts mentions 9, so a summary that read the wrong category would fail every case that has
    // counts.
    const std::string body = c.counts == nullptr
                                 ? R"({"other":1})"
                                 : std::string(R"({"categoryCounts":{"Environments":)") + c.counts +
                                       R"(,"Clusters":{"critical":9}}})";
    const AlarmSummary summary = getAlarmSummary(body);
    EXPECT_EQ(summary.err, nullptr);
    EXPECT_EQ(summary.text, c.text);
  }
}

// Two kinds of failure are told apart: text that is not JSON gives the decoder's own message,
// while valid JSON of another type, null included, gives the message about the answer. In both the
// text stays empty.
TEST(GetAlarmSummary, TheAnswerMustBeAnObject) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "invalid JSON: unexpected end of input"},
      {"[]", "cannot decode the alarm summary: the answer is not an object"},
      {"null", "cannot decode the alarm summary: the answer is not an object"},
      {"\"3 critical\"", "cannot decode the alarm summary: the answer is not an object"},
  };
  for (const auto& [body, text] : cases) {
    SCOPED_TRACE(body);
    const AlarmSummary summary = getAlarmSummary(body);
    ASSERT_NE(summary.err, nullptr);
    EXPECT_EQ(summary.err->Text(), text);
    EXPECT_EQ(summary.text, "");
  }
  // Only the start of the message is checked, which leaves the position and detail to the JSON
  // decoder.
  const AlarmSummary garbled = getAlarmSummary(R"({"categoryCounts":)");
  ASSERT_NE(garbled.err, nullptr);
  EXPECT_TRUE(garbled.err->Text().rfind("invalid JSON", 0) == 0) << garbled.err->Text();
}

TEST(ExtractCollection, TheObjectsOfAList) {
  struct Case {
    const char* value;  // nullptr: no value
    std::vector<std::string> names;
  };
  // Elements that are not objects are dropped without ending the walk, so "d" is still found after
  // them. Lists inside the list are not searched: the object named "c" is missing from the
  // expected names.
  const Case cases[] = {
      {R"([{"name":"a"},{"name":"b"}])", {"a", "b"}},
      {"[]", {}},
      {nullptr, {}},
      {R"({"name":"a"})", {}},
      {R"("a")", {}},
      {R"([{"name":"a"},"b",3,null,[{"name":"c"}],{"name":"d"}])", {"a", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "none" : c.value);
    json::JSONValue value;
    if (c.value != nullptr) value = json::Parse(c.value).value;
    // A null pointer stands for a member that is not there, which is different from the JSON value
    // null. The parsed value has to outlive the call, so it is held in a local whose address is
    // passed.
    const std::vector<json::JSONObject> objects =
        extractCollection(c.value == nullptr ? nullptr : &value);
    std::vector<std::string> names;
    for (const json::JSONObject& object : objects) names.push_back(object.at("name"));
    EXPECT_EQ(names, c.names);
  }
}

// The group is an ordinary one now: listed in the root help, offered as a suggestion, and
// its help lists the two commands of this file; `get` takes any number of words.
TEST(EnvironmentGet, TheGroupIsListedAndSuggested) {
  testing::RunResult root = testing::RunKelv({});
  // The repeated group steps over the commands listed before this one, each a line indented by two
  // spaces. A dot does not match a line break, so the match cannot leave the list of commands, and
  // the run of spaces lets the column width change.
  EXPECT_TRUE(std::regex_search(root.out,
                                std::regex("\nAvailable Commands:\n(  .*\n)*  environments +Manage "
                                           "environments and workloads\n")))
      << root.out;

  // One letter is missing, which is near enough for a suggestion. The whole message, suggestion
  // included, is expected on standard output with status 1.
  testing::RunResult typo = testing::RunKelv({"environmnts"});
  EXPECT_EQ(typo.status, 1);
  EXPECT_EQ(typo.out,
            "unknown command \"environmnts\" for \"kelv\"\n\nDid you mean this?\n"
            "\tenvironments\n\n");

  // Calls the group by its short name env. The line breaks at both ends of each pattern make it
  // match a whole line of the help, not part of a longer one.
  testing::RunResult group = testing::RunKelv({"env", "--help"});
  EXPECT_EQ(group.status, 0);
  for (const char* line :
       {"\n  get +Retrieve environment data\n", "\n  types +Show environment types\n"}) {
    EXPECT_TRUE(std::regex_search(group.out, std::regex(line))) << line << group.out;
  }
  testing::RunResult get = testing::RunKelv({"env", "get", "-h"});
  EXPECT_EQ(get.status, 0);
  // The usage line gives the full name of the group even though it was called as env. Only the
  // beginning of the help is compared, so the flags listed after it can change freely.
  EXPECT_TRUE(get.out.rfind("Retrieve environment data\n\nUsage:\n  kelv environments get "
                            "<name> [resource or path] [flags]\n",
                            0) == 0)
      << get.out;
}

}  // namespace
}  // namespace kelv::cmd
