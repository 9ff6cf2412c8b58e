// kelv environments types against the fake platform, and the cell of the resource limits.
#include "cmd/environmentTypesGet.h"

#include "cmd/catalog_testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using catalogtest::Kelv;

// Checks the types command at two levels. The first test runs the whole command against a fake
// platform and compares the exit status, the exact output and the one request sent. The second
// calls the formatter directly with JSON values, which covers ordering and number forms without
// the table around them.
const char* const kTypes = "/environments/api/environmentResourceTypes";

TEST(EnvironmentTypesGet, PrintsTheTypesOrTheFailure) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    fake::Response answer;
    int status;
    std::string out;
  };
  // Column widths follow the longest cell plus four spaces: "numbers" has 7 characters, so the
  // first column takes 11, while with no rows the header "Name" sets it to 8. The refused case
  // expects no newline at the end, because failedTo writes none.
  const Case cases[] = {
      {"types with limits of every shape; words after the command are not read",
       {"extra", "words"},
       {200, R"([{"name":"small","resourceLimits":{"limits.memory":"8Gi","limits.cpu":"4"}},)"
             R"({"name":"empty","resourceLimits":{}},{"name":"none"},)"
             R"({"name":"nulled","resourceLimits":null},{"name":"odd","resourceLimits":"n/a"},)"
             R"({"name":"numbers","resourceLimits":{"pods":10,"b":1000000,"a":0.5}}])"},
       0,
       "\n"
       "Name       Resources                            \n"
       "----       ---------                            \n"
       "small      limits.cpu: 4, limits.memory: 8Gi    \n"
       "empty                                           \n"
       "none                                            \n"
       "nulled                                          \n"
       "odd        n/a                                  \n"
       "numbers    a: 0.5, b: 1e+06, pods: 10           \n"},
      {"no type",
       {},
       {200, "[]"},
       0,
       "\n"
       "Name    Resources    \n"
       "----    ---------    \n"},
      {"refused",
       {},
       {403, "no"},
       1,
       "Error - failed to get environment resource types: ErrorHTTP: 403 Forbidden: no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    platform.Route("GET", kTypes, c.answer);
    std::vector<std::string> args{"environments", "types"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::RunResult run = Kelv(platform, args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    const std::vector<fake::Request> requests = platform.Requests();
    // Stops the test before requests[0] is read from an empty list, and shows that the command
    // asks only once.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, kTypes);
    EXPECT_EQ(requests[0].rawQuery, "");
    EXPECT_EQ(requests[0].Header("Authorization"), "KELVORA-API T");
  }
}

TEST(ResourceLimitsFormatter, NamesInByteOrderWithTheirValues) {
  struct Case {
    const char* value;  // nullptr: absent
    std::string text;
  };
  // Byte order puts "B" (0x42) before "_" (0x5F), "a" (0x61) and "b" (0x62), and a name that
  // starts with the UTF-8 byte 0xC3 after "z" (0x7A). Nested maps are sorted too, so x comes
  // before y.
  const Case cases[] = {
      {R"({"limits.memory":"8Gi","limits.cpu":"4"})", "limits.cpu: 4, limits.memory: 8Gi"},
      {R"({"b":1,"B":2,"a":3,"_":4})", "B: 2, _: 4, a: 3, b: 1"},
      {"{\"\xC3\xA9t\xC3\xA9\":\"x\",\"z\":\"y\"}", "z: y, \xC3\xA9t\xC3\xA9: x"},
      {R"({"n":1e21,"m":0.00001,"k":-2.5})", "k: -2.5, m: 1e-05, n: 1e+21"},
      {R"({"on":true,"list":["a",2],"map":{"y":1,"x":"v"},"none":null})",
       "list: [a 2], map: map[x:v y:1], none: <nil>, on: true"},
      {R"({"":"blank"})", ": blank"},
      {"{}", ""},
      {"null", ""},
      {nullptr, ""},
      {R"("8Gi")", "8Gi"},
      {"[1,2]", "[1 2]"},
      {"4", "4"},
  };
  const resourceLimitsFormatter formatter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "absent" : c.value);
    if (c.value == nullptr) {
      EXPECT_EQ(formatter.Apply(nullptr), c.text);
      // A null pointer stands for a missing member. The text "null" is a separate case, since it
      // parses to a value and reaches the is_null() check instead.
      continue;
    }
    const json::ParseResult parsed = json::Parse(c.value);
    ASSERT_EQ(parsed.err, nullptr);
    EXPECT_EQ(formatter.Apply(&parsed.value), c.text);
  }
}

}  // namespace
}  // namespace kelv::cmd
