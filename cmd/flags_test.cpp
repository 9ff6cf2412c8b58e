// Tests of the option reset: a value given in one in-process run never reaches the next.
#include "cmd/flags.h"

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

// Runs the command line twice or more in one process and checks that options of one run leave no
// trace in the next. The evidence is what the fake platform received as well as what was printed,
// since a leftover value would change the method, the body or the number of requests. Each run
// gets its address and token anew through this helper.
std::vector<std::string> withCredentials(std::vector<std::string> args, const std::string& url) {
  args.insert(args.end(), {"--url", url, "--token", "T"});
  return args;
}

// --insecure switches certificate checks off in the process-wide transport; the next run
// without it checks the self-signed certificate again and is refused before it sends.
TEST(ResetFlags, InsecureEndsWithItsRun) {
  fake::Platform platform({.scheme = fake::Scheme::Https});
  platform.Route("GET", "/catalog/api/catalogs", {200, "[]"});
  const std::vector<std::string> get = withCredentials({"raw", "cat", "catalogs"}, platform.URL());

  std::vector<std::string> insecure = get;
  insecure.push_back("--insecure");
  RunResult run = RunKelv(insecure);
  EXPECT_EQ(run.out, "[]\n");
  EXPECT_EQ(run.status, 0);
  // The count must be exactly one here, as the checks after the later runs build on it.
  ASSERT_EQ(platform.Requests().size(), 1u);

  run = RunKelv(get);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out.starts_with("Error - failed to get data from catalogs: ")) << run.out;
  // Still one request: the refused run failed before anything reached the platform.
  EXPECT_EQ(platform.Requests().size(), 1u);

  // Succeeding again with the flag shows that the platform still answers, so the refusal came from
  // the certificate check.
  run = RunKelv(insecure);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(platform.Requests().size(), 2u);
}

TEST(ResetFlags, CommandOptionsEndWithTheirRun) {
  struct Case {
    const char* name;
    std::vector<std::string> first;   // raw's options before "cat x"
    std::vector<std::string> second;  // the same for the next run
    std::string secondOut;
    std::vector<std::string> requests;  // "METHOD body" of both runs
  };
  testing::TempDir dir;
  const std::string file = dir.File("body.json");
  ASSERT_TRUE(testing::WriteFile(file, R"({"from":"file"})"));
  // In the last case the second run names POST but gives no data, so it stops with the message and
  // only the first request is listed. A filename left over from the first run would have sent the
  // file again. The entry "GET " ends in a space because its body is empty.
  const Case cases[] = {
      {"--method and --data",
       {"-m", "POST", "-d", R"({"a":1})"},
       {},
       "{}\n",
       {R"(POST {"a":1})", "GET "}},
      {"--data before --file",
       {"-m", "PUT", "-d", R"({"a":1})"},
       {"-m", "PUT", "-f", file},
       "map[]\n",
       {R"(PUT {"a":1})", R"(PUT {"from":"file"})"}},
      {"--file",
       {"-m", "POST", "-f", file},
       {"-m", "POST"},
       "Missing data. Use flag --data <JSON> | --file <JSON File>\n",
       {R"(POST {"from":"file"})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    for (const char* method : {"GET", "POST", "PUT"}) {
      platform.Route(method, "/catalog/api/x", {200, "{}"});
      // Each case uses at most two of the three routes, so the others must be allowed to stay
      // unused.
      platform.AllowUnused(method, "/catalog/api/x");
    }
    std::vector<std::string> first = {"raw", "cat", "x"};
    first.insert(first.end(), c.first.begin(), c.first.end());
    // A failed first run would leave nothing to prove about the second.
    ASSERT_EQ(RunKelv(withCredentials(first, platform.URL())).status, 0);
    std::vector<std::string> second = {"raw", "cat", "x"};
    second.insert(second.end(), c.second.begin(), c.second.end());
    RunResult run = RunKelv(withCredentials(second, platform.URL()));
    EXPECT_EQ(run.out, c.secondOut);
    std::vector<std::string> seen;
    for (const fake::Request& request : platform.Requests()) {
      seen.push_back(request.method + " " + request.body);
    }
    EXPECT_EQ(seen, c.requests);
  }
}

}  // namespace
}  // namespace kelv::cmd
