// kelv environments apps export against the fake platform.
#include "cmd/catalogShared.h"
#include "cmd/environmentApps_testutil.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace kelv::cmd {
namespace {

using namespace catalogtest;
using namespace envappstest;

const std::string kExport = std::string(kWeb) + "/export";

testing::RunResult exportWith(fake::Response answer, fake::Platform& platform) {
  platform.Route("GET", kEnvironmentLookup, {200, kDev});
  platform.Route("GET", kDevApplications, {200, List({RunningApp("A1", "web")})});
  platform.Route("GET", kExport, std::move(answer));
  return Kelv(platform, {"environments", "apps", "export", "web", "-e", "dev"});
}

// Each YAML text and a line break, the keys not shown; no texts print nothing.
TEST(EnvironmentAppsExport, PrintsEveryYamlText) {
  struct Case {
    const char* body;
    std::string out;
    std::string otherOrder;  // the texts come in no defined order
  };
  const Case cases[] = {
      {R"({"status":0,"message":"ok","yamls":{"svc":"kind: Service","dep":"kind: Deployment\n"}})",
       "kind: Deployment\n\nkind: Service\n", "kind: Service\nkind: Deployment\n\n"},
      {R"({"status":1,"message":"nothing"})", "", ""},
      {R"({"yamls":{}})", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    fake::Platform platform;
    testing::RunResult run = exportWith({200, c.body}, platform);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == c.out || run.out == c.otherOrder) << run.out;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(platform.Requests().size(), 3u);
    EXPECT_EQ(platform.Requests()[2].method, "GET");
    EXPECT_EQ(platform.Requests()[2].target, kExport);
  }
}

// A failed read: the error's text without "Error - ".
TEST(EnvironmentAppsExport, AFailedReadIsPrintedBare) {
  fake::Platform platform;
  testing::RunResult run = exportWith({404, "gone"}, platform);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "ErrorHTTP: 404 Not Found: gone\n");
}

// An answer that is no export record: the decoder's text, the body logged at error
// severity from this command's file.
TEST(EnvironmentAppsExport, AnAnswerThatIsNoExportIsLogged) {
  for (const std::string body : {R"({"yamls":{"svc":1}})", R"({"yamls":3})", "<html>"}) {
    SCOPED_TRACE(body);
    fake::Platform platform;
    testing::RunResult run = exportWith({200, body}, platform);
    EXPECT_EQ(run.status, 1);
    const Err decodeErr = decodeExportResults(body).err;
    ASSERT_NE(decodeErr, nullptr);
    EXPECT_EQ(run.out, decodeErr->Text() + "\n");
    EXPECT_TRUE(std::regex_search(
        run.log,
        std::regex(R"((^|\n)E\d{8} \d\d:\d\d:\d\d\.\d{6} +\d+ )"
                   R"(environmentAppsExport\.cpp:\d+\] Failed to parse )" +
                   std::regex_replace(body, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)") +
                   "\n")))
        << run.log;
  }
}

}  // namespace
}  // namespace kelv::cmd
