// Tests of `kelv raw` against the fake platform, in-process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fake/platform.h"
#include "tests/harness/files.h"
#include "tests/harness/run.h"

namespace kelv::cmd {
namespace {

using testing::RunKelv;
using testing::RunResult;

// An answer of the fake platform that closes the connection. The client keeps connections
// open for the run (here: the test process), and the fake platform's destructor would wait
// for such a connection to time out.
fake::Response reply(int status, std::string body) {
  return {status, std::move(body), "application/json", {{"Connection", "close"}}};
}

// `kelv raw ARGS... --url <platform> --token T`.
RunResult raw(const fake::Platform& platform, std::vector<std::string> args) {
  // The caller's words come right after "raw" and the global options come last. In front of the
  // command word, --url would reach the logging pre-parse, which does not know it and ends the run
  // with status 2.
  std::vector<std::string> line = {"raw"};
  line.insert(line.end(), args.begin(), args.end());
  line.insert(line.end(), {"--url", platform.URL(), "--token", "T"});
  return RunKelv(line);
}

TEST(Raw, ServiceWordsAreMatchedExactly) {
  struct Case {
    const char* word;
    const char* service;  // empty: rejected
  };
  const Case cases[] = {
      {"cat", "catalog"},
      {"catalog", "catalog"},
      {"catalogs", "catalog"},
      {"env", "environments"},
      {"environment", "environments"},
      {"environments", "environments"},
      {"clu", "cluster"},
      {"cluster", "cluster"},
      {"clusters", "cluster"},
      {"user", "users"},
      {"users", "users"},
      {"security", "security"},
      {"config", "config"},
      {"Catalog", ""},
      {"ENV", ""},
      {"Users", ""},
      {"configs", ""},
      {"apps", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    fake::Platform platform;
    // For "env" this is /environments/api/Environment: the word typed is replaced by the service's
    // own name, and "/api/" goes before the path argument. A rejected word has no service name, so
    // its path is built but not routed.
    const std::string path = std::string("/") + c.service + "/api/Environment";
    if (*c.service != '\0') platform.Route("GET", path, reply(200, R"([{"a":1}])"));
    RunResult run = raw(platform, {c.word, "Environment"});
    if (*c.service == '\0') {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, std::string("Invalid service ") + c.word +
                             ". Use: catalogs | environments | clusters \n");
      EXPECT_TRUE(platform.Requests().empty());
    } else {
      EXPECT_EQ(run.status, 0);
      // A list is fine for GET, because getRaw prints the body as text and adds one line break. A
      // list in answer to a POST fails, since that has to decode into an object.
      EXPECT_EQ(run.out, "[{\"a\":1}]\n");
      ASSERT_EQ(platform.Requests().size(), 1u);
      EXPECT_EQ(platform.Requests()[0].method, "GET");
      EXPECT_EQ(platform.Requests()[0].path, path);
      EXPECT_EQ(platform.Requests()[0].Header("Authorization"), "KELVORA-API T");
    }
    EXPECT_EQ(run.err, "");
  }
}

TEST(Raw, MethodOptionSelectsTheRequestIgnoringCase) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* method;  // what the platform sees
    fake::Response answer;
    std::string out;
  };
  // GET prints the body itself, while POST, PUT and OPTIONS decode it and print the object in text
  // form, so {"k":"v"} becomes map[k:v]. The DELETE answer is not JSON and the run still succeeds,
  // since deleteRaw prints a line of its own without looking at the body.
  const Case cases[] = {
      {"no method", {"cat", "catalogs"}, "GET", reply(200, "[]"), "[]\n"},
      {"get in lower case", {"cat", "catalogs", "-m", "get"}, "GET", reply(200, "[]"), "[]\n"},
      {"Post",
       {"cat", "catalogs", "-m", "Post", "-d", "{}"},
       "POST",
       reply(201, R"({"k":"v"})"),
       "map[k:v]\n"},
      {"put",
       {"cat", "catalogs", "--method", "put", "--data", "{}"},
       "PUT",
       reply(200, R"({"k":"v"})"),
       "map[k:v]\n"},
      {"delete",
       {"cat", "catalogs", "-m", "DELETE"},
       "DELETE",
       reply(200, "not json"),
       "Deleted resource catalog/catalogs.\n"},
      {"options",
       {"cat", "catalogs", "-m", "options"},
       "OPTIONS",
       reply(200, R"({"allow":["GET"]})"),
       "map[allow:[GET]]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route(c.method, "/catalog/api/catalogs", c.answer);
    RunResult run = raw(platform, c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    ASSERT_EQ(platform.Requests().size(), 1u);
    EXPECT_EQ(platform.Requests()[0].method, c.method);
    EXPECT_EQ(platform.Requests()[0].Header("Authorization"), "KELVORA-API T");
  }
}

TEST(Raw, InvalidMethodSendsNothingAndFails) {
  fake::Platform platform;
  // The service word is valid here, so the failure comes from the method. It is shown as typed,
  // "patch", because runRaw upper-cases a copy for the lookup.
  RunResult run = raw(platform, {"config", "x", "-m", "patch"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Invalid method patch. Use GET | POST | PUT | DELETE | OPTIONS \n");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(platform.Requests().empty());
}

TEST(Raw, GetSendsTheNormalisedQueryAndPrintsTheBodyUnchanged) {
  fake::Platform platform;
  platform.Route("GET", "/environments/api/Environment", reply(200, "  not {json} at all\n"));
  // The query is put in order by name, values of one name keep their order, and a space is sent as
  // a plus sign: b=2&a=x y&a=1 becomes a=x+y&a=1&b=2.
  RunResult run = raw(platform, {"env", "Environment?b=2&a=x y&a=1"});
  EXPECT_EQ(run.status, 0);
  // The first line break is the body's own and the second is the one getRaw adds. The body is
  // neither trimmed nor parsed, so text that is not JSON passes too.
  EXPECT_EQ(run.out, "  not {json} at all\n\n");
  ASSERT_EQ(platform.Requests().size(), 1u);
  EXPECT_EQ(platform.Requests()[0].target, "/environments/api/Environment?a=x+y&a=1&b=2");
}

TEST(Raw, GetFailureLineHasNoLineBreak) {
  fake::Platform platform;
  platform.Route("GET", "/catalog/api/x", reply(404, R"({"message":"gone"})"));
  RunResult run = raw(platform, {"cat", "x"});
  EXPECT_EQ(run.status, 1);
  // getRaw reports through failedTo, which ends without a line break, unlike reported, which the
  // other methods use. The body of the 404 answer follows the status in the text.
  EXPECT_EQ(run.out,
            R"(Error - failed to get data from x: ErrorHTTP: 404 Not Found: {"message":"gone"})");
}

TEST(Raw, PostBodyComesFromDataBeforeFile) {
  testing::TempDir dir;
  const std::string file = dir.File("body.json");
  ASSERT_TRUE(testing::WriteFile(file, "not checked to be JSON"));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string sent;  // the body the platform saw
  };
  // The second case names a file that does not exist. Reading it would end the run with status 1,
  // so a successful run shows that --data alone was used.
  const Case cases[] = {
      {"data alone", {"-d", R"({"a":1})"}, R"({"a":1})"},
      {"data wins over file", {"-d", R"({"a":1})", "-f", dir.File("missing.json")}, R"({"a":1})"},
      {"file alone", {"--file", file}, "not checked to be JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("POST", "/cluster/api/HostCluster", reply(201, R"({"id":"I"})"));
    std::vector<std::string> args = {"clusters", "HostCluster", "-m", "post"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult run = raw(platform, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "map[id:I]\n");
    ASSERT_EQ(platform.Requests().size(), 1u);
    EXPECT_EQ(platform.Requests()[0].body, c.sent);
    EXPECT_EQ(platform.Requests()[0].Header("Content-Type"), "application/json");
  }
}

// getData runs before the request is built, so each of these lines ends without contacting the
// platform, and no route is needed.
TEST(Raw, PostOrPutWithoutABodyFailsBeforeSending) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  // A path that does not exist fails on opening, hence "open"; a directory can be opened for
  // reading and fails on the first read, hence "read".
  const Case cases[] = {
      {"post, no body",
       {"cat", "x", "-m", "POST"},
       "Missing data. Use flag --data <JSON> | --file <JSON File>\n"},
      {"put, no body",
       {"cat", "x", "-m", "PUT"},
       "Missing data. Use flag --data <JSON> | --file <JSON File>\n"},
      {"missing file",
       {"cat", "x", "-m", "PUT", "-f", dir.File("none.json")},
       "open " + dir.File("none.json") + ": No such file or directory\n"},
      {"directory",
       {"cat", "x", "-m", "POST", "-f", dir.Path()},
       "read " + dir.Path() + ": Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    RunResult run = raw(platform, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(platform.Requests().empty());
  }
}

TEST(Raw, AnswersArePrintedInTheDefaultTextForm) {
  fake::Platform platform;
  platform.Route(
      "POST", "/catalog/api/catalogs",
      reply(201, R"({"name":"n","id":"i","nested":{"b":1000000,"a":[1.5,"x y",null,true]}})"));
  RunResult run = raw(platform, {"cat", "catalogs", "-m", "post", "-d", "{}"});
  EXPECT_EQ(run.status, 0);
  // The keys come out sorted at each level, so name, id, nested is printed as id, name, nested.
  // Strings lose their quotes, null becomes <nil>, and 1000000 is shown as 1e+06 while 1.5 stays
  // as it is.
  EXPECT_EQ(run.out, "map[id:i name:n nested:map[a:[1.5 x y <nil> true] b:1e+06]]\n");
}

// Every number is a double, so a zero written with a minus sign keeps it, whether written
// as a whole number or with a fraction, and whichever reader took the text.
TEST(Raw, ANegativeZeroKeepsItsSign) {
  // An integer has no negative zero, so a reader that stored -0 as one would print map[z:0]. In
  // the last case 1e-400 becomes 0, and the z beside it has to keep its sign all the same.
  const struct {
    const char* body;
    const char* out;
  } cases[] = {
      {R"({"z":-0})", "map[z:-0]\n"},
      {R"({"z":-0.0})", "map[z:-0]\n"},
      {R"({"z":0})", "map[z:0]\n"},
      // a number below a double's range leaves the text to the library's reader
      {R"({"tiny":1e-400,"z":-0})", "map[tiny:0 z:-0]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake::Platform platform;
    platform.Route("POST", "/catalog/api/catalogs", reply(201, c.body));
    RunResult run = raw(platform, {"cat", "catalogs", "-m", "post", "-d", "{}"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
  }
}

TEST(Raw, FailedRequestsWithABodyPrintTheErrorAndFail) {
  struct Case {
    const char* name;
    const char* method;
    fake::Response answer;
    std::string out;  // after the platform address
  };
  // An empty body leaves the space after the colon in place, as the 405 case shows. The last case
  // has status 200 and fails all the same: the answer to a POST must be an object, and the cause
  // is added on a line of its own.
  const Case cases[] = {
      {"post refused", "POST", reply(500, "boom"), "ErrorHTTP: 500 Internal Server Error: boom\n"},
      {"put not found", "PUT", reply(404, "{}"), "ErrorHTTP: 404 Not Found: {}\n"},
      {"delete refused", "DELETE", reply(403, "no"), "ErrorHTTP: 403 Forbidden: no\n"},
      {"options refused", "OPTIONS", reply(405, ""), "ErrorHTTP: 405 Method Not Allowed: \n"},
      {"post answered with a list", "POST", reply(200, "[]"),
       "ErrorHTTP: HTTP POST request {URL}/catalog/api/x\n"
       "caused by: json: cannot decode a list into an object\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route(c.method, "/catalog/api/x", c.answer);
    // The body is given for each method. Without it POST and PUT would stop before sending;
    // deleteRaw and optionsRaw do not call getData, so it changes nothing for them.
    RunResult run = raw(platform, {"cat", "x", "-m", c.method, "-d", "{}"});
    std::string out = c.out;
    // The address is not known until this case's platform exists, so the table holds {URL}, five
    // characters long, and the address takes its place here.
    if (size_t at = out.find("{URL}"); at != std::string::npos) out.replace(at, 5, platform.URL());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, out);
    // One request, also after a 500: a failed request is not sent again.
    EXPECT_EQ(platform.Requests().size(), 1u);
  }
}

TEST(Raw, CredentialsAreCheckedBeforeTheServiceWord) {
  // Both checks would fail on this line, as foo names no service, and the credentials message
  // shows which comes first. RunKelv is called directly because raw() would add a token.
  RunResult run = RunKelv({"raw", "foo", "x"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Error - missing credentials. Use \"kelv login -h\" for sign in options.\n");
}

// A token with a line break, from the option or from the environment, would add headers of
// its own to the request: the command ends with status 1 before anything is sent.
TEST(Raw, ATokenWithALineBreakIsNeverSent) {
  const std::string token = "T\r\nX-Injected: 1";
  struct Case {
    const char* name;
    bool fromEnvironment;
  };
  for (const Case& c : {Case{"--token", false}, Case{"KELVORA_TOKEN", true}}) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    RunResult run =
        c.fromEnvironment
            ? RunKelv({"raw", "cat", "catalogs", "--url", platform.URL()},
                      {.env = {{"KELVORA_TOKEN", token}}})
            : RunKelv({"raw", "cat", "catalogs", "--url", platform.URL(), "--token", token});
    EXPECT_EQ(run.status, 1);
    // The error names the header and leaves out its value, so the token does not show up in the
    // output. Like the other GET failure above, it has no line break at the end.
    EXPECT_EQ(run.out, "Error - failed to get data from catalogs: ErrorHTTP: HTTP GET request " +
                           platform.URL() +
                           "/catalog/api/catalogs\ncaused by: invalid control character in "
                           "header \"Authorization\"");
    EXPECT_EQ(run.out.find("X-Injected"), std::string::npos);
    EXPECT_TRUE(platform.Requests().empty());
  }
}

TEST(Raw, NeedsExactlyTwoArguments) {
  fake::Platform platform;
  RunResult run = raw(platform, {"cat"});
  EXPECT_EQ(run.status, 1);
  // ExactArgs(2) refuses the line before runRaw is called. That is a framework error, so
  // executeLine prints its bare text on standard output.
  EXPECT_EQ(run.out, "accepts 2 arg(s), received 1\n");
  EXPECT_TRUE(platform.Requests().empty());
}

}  // namespace
}  // namespace kelv::cmd
