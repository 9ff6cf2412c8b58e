// kelv catalogs apps export against the fake platform, and the decoding of an export.
#include "cmd/catalogShared.h"
#include "cmd/catalog_testutil.h"

#include <gtest/gtest.h>

#include <regex>

namespace kelv::cmd {
namespace {

using namespace catalogtest;

// Runs the export command against a fake platform and checks its exit status, output, log line and
// requests, then calls decodeExportResults directly for the shapes of an answer. A full run makes
// three requests in order: the catalog by name, the definition by name within that catalog, and
// the export of the definition found. exportWith lets both lookups succeed, so a test using it
// varies just the export answer; the failure table sets its own routes because it varies the
// definitions answer too.
const char* const kDefinitions = "/catalog/api/Catalog/C1/applications";
const char* const kExport = "/catalog/api/Application/A1/export";

// The caller owns the platform, so the requests recorded during the run can still be read after
// this returns.
testing::RunResult exportWith(fake::Response answer, fake::Platform& platform) {
  RouteCatalogC1(platform);
  platform.Route("GET", kDefinitions, {200, List({Definition("A1", "web")})});
  platform.Route("GET", kExport, std::move(answer));
  return Kelv(platform, {"catalogs", "apps", "export", "web", "-c", "c1"});
}

TEST(CatalogAppExport, PrintsEveryYamlTextFollowedByALineBreak) {
  fake::Platform platform;
  testing::RunResult run = exportWith(
      {200, R"({"status":0,"message":"ok","yamls":{"svc":"kind: Service\n","dep":"kind: A"}})"},
      platform);
  // The added line break does not depend on how a text ends: "kind: Service\n" comes out followed
  // by a blank line, while "kind: A" gets its one line break.
  EXPECT_EQ(run.status, 0);
  // The order of the texts is not defined.
  EXPECT_TRUE(run.out == "kind: Service\n\nkind: A\n" || run.out == "kind: A\nkind: Service\n\n")
      << run.out;
  EXPECT_EQ(run.err, "");
  const std::vector<fake::Request> requests = platform.Requests();
  // The fatal form stops the test here on a wrong count, before the indexing below could run past
  // the end.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].Query("query"), R"({"name" : "web"})");
  EXPECT_EQ(requests[2].method, "GET");
  EXPECT_EQ(requests[2].target, kExport);
  EXPECT_EQ(requests[2].Header("Authorization"), "KELVORA-API T");
}

TEST(CatalogAppExport, NoYamlsPrintNothing) {
  // The member may be missing, empty, or the whole answer null. The first body also shows that a
  // nonzero "status" in the answer does not fail the run: the exit status stays 0.
  for (const char* body : {R"({"status":1})", R"({"yamls":{}})", "null"}) {
    SCOPED_TRACE(body);
    fake::Platform platform;
    testing::RunResult run = exportWith({200, body}, platform);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
  }
}

// An answer that is no export: the decoder's text on standard output, the body in an
// error-severity log line.
TEST(CatalogAppExport, AnAnswerThatIsNoExportIsLogged) {
  // The first body is not JSON at all; the second parses but holds a number where a text is
  // required. Both have to take the same path to the log.
  for (const std::string body : {"not json", R"({"yamls":{"a":1}})"}) {
    SCOPED_TRACE(body);
    fake::Platform platform;
    testing::RunResult run = exportWith({200, body}, platform);
    EXPECT_EQ(run.status, 1);
    // The expected text comes from the decoder itself, so this test does not depend on the wording
    // of a parse error.
    const Err decodeErr = decodeExportResults(body).err;
    ASSERT_NE(decodeErr, nullptr);
    EXPECT_EQ(run.out, decodeErr->Text() + "\n");
    // The tail begins with the bracket that closes the log prefix, so its position marks where the
    // prefix ends.
    const std::string tail = "] Failed to parse " + body + "\n";
    const size_t at = run.log.find(tail);
    ASSERT_NE(at, std::string::npos) << run.log;
    // The line begins after the last line break before the tail, or at 0 when it is the first line
    // of the log.
    const size_t start =
        run.log.rfind('\n', at) == std::string::npos ? 0 : run.log.rfind('\n', at) + 1;
    // regex_match has to cover the whole prefix, not a part of it: severity E, eight digits, a
    // time with six decimals, a number, then the source file and line. Moving the logging call to
    // another source file breaks this match.
    EXPECT_TRUE(std::regex_match(
        run.log.substr(start, at - start),
        std::regex(R"(E\d{8} \d\d:\d\d:\d\d\.\d{6} +\d+ catalogAppExport\.cpp:\d+)")))
        << run.log;
  }
}

TEST(CatalogAppExport, LookupAndRequestFailures) {
  struct Case {
    const char* name;
    fake::Response definitions;
    fake::Response answer;
    std::string out;
    // How many requests the run makes before it stops: 2 when the definition is not found, 3 when
    // the export itself is refused.
    size_t requests;
  };
  const Case cases[] = {
      {"no definition with the name",
       {200, "[]"},
       {200, "{}"},
       "Application web not found in catalog c1\n",
       2},
      {"the export fails",
       {200, List({Definition("A1", "web")})},
       {404, "gone"},
       "ErrorHTTP: 404 Not Found: gone\n",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    RouteCatalogC1(platform);
    platform.Route("GET", kDefinitions, c.definitions);
    platform.Route("GET", kExport, c.answer);
    // The routes stand in the order the command requests them, so with a count of 2 the export
    // route is the one left unused.
    AllowUnusedAfter(platform, c.requests,
                     {{"GET", kCatalogs}, {"GET", kDefinitions}, {"GET", kExport}});
    testing::RunResult run = Kelv(platform, {"catalogs", "apps", "export", "web", "-c", "c1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(platform.Requests().size(), c.requests);
  }
}

TEST(DecodeExportResults, TakesTheThreeMembersOfTheirKinds) {
  // Member names are matched by case, so "Status":"x" neither replaces the 3 nor counts as a wrong
  // kind, and the unknown "extra" is passed over. A null text keeps its key with an empty value.
  auto [results, err] = decodeExportResults(
      R"({"status":3,"message":"ok","yamls":{"a":"x: 1","b":null},"extra":[1],"Status":"x"})");
  // The streamed text is evaluated only when the assertion fails, so a null err is not
  // dereferenced here.
  ASSERT_EQ(err, nullptr) << err->Text();
  EXPECT_EQ(results.Status, 3);
  EXPECT_EQ(results.Message, "ok");
  EXPECT_EQ(results.Yamls, (std::map<std::string, std::string>{{"a", "x: 1"}, {"b", ""}}));

  // Null counts as absent at both levels, for the whole answer and for a single member, and leaves
  // the defaults without an error.
  for (const char* body : {"null", "{}", R"({"status":null,"message":null,"yamls":null})"}) {
    SCOPED_TRACE(body);
    auto [empty, emptyErr] = decodeExportResults(body);
    EXPECT_EQ(emptyErr, nullptr);
    EXPECT_EQ(empty.Status, 0);
    EXPECT_EQ(empty.Message, "");
    EXPECT_TRUE(empty.Yamls.empty());
  }
}

TEST(DecodeExportResults, RefusesMembersOfTheWrongKind) {
  struct Case {
    const char* body;
    std::string text;
  };
  // Being a number is not enough for "status": 1.5 has a fraction and 1e300 is far beyond any
  // integer type. In the last case JSON turns the \n of the member name into a real line break,
  // and the message must show it escaped again so that it stays on one line.
  const Case cases[] = {
      {"[]", "cannot decode export results: the answer is not an object"},
      {R"("text")", "cannot decode export results: the answer is not an object"},
      {R"({"status":1.5})", "cannot decode export results: \"status\" is not an integer"},
      {R"({"status":"3"})", "cannot decode export results: \"status\" is not an integer"},
      {R"({"status":1e300})", "cannot decode export results: \"status\" is not an integer"},
      {R"({"message":3})", "cannot decode export results: \"message\" is not a text"},
      {R"({"yamls":["a"]})", "cannot decode export results: \"yamls\" is not an object"},
      {R"({"yamls":{"a\n":{}}})",
       "cannot decode export results: \"yamls\" member \"a\\n\" is not a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto [results, err] = decodeExportResults(c.body);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->Text(), c.text);
    // A refused answer must not leave part of its texts in the result.
    EXPECT_TRUE(results.Yamls.empty());
  }
  // Both inputs end before a JSON value is complete. Just the presence of an error is checked,
  // since no wording is fixed for it here.
  EXPECT_NE(decodeExportResults("").err, nullptr);
  EXPECT_NE(decodeExportResults("{\"yamls\":").err, nullptr);
}

}  // namespace
}  // namespace kelv::cmd
