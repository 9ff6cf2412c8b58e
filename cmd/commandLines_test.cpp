// Command lines that every command refuses before it sends a request: the framework's
// argument counts, required options and option values, and a missing token. One table for
// the catalog, cluster and provider commands, keyed by the command line.
#include "cmd/catalog_testutil.h"
#include "tests/harness/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

// Given runs through catalogtest::Kelv, which supplies the platform's address and the token; None
// calls RunKelv directly and adds the address alone.
enum class Token { Given, None };

const std::string kMissingCredentials =
    "Error - missing credentials. Use \"kelv login -h\" for sign in options.\n";

// With the token T, the framework's text on standard output (and with the usage on the
// error stream); with no token anywhere and no configuration file, the message alone and
// nothing on the error stream. Status 1 and not one request either way.
TEST(CommandLines, AreRefusedBeforeAnyRequest) {
  struct Case {
    // The words after `kelv`, without --url and --token, which the loop sees to.
    std::vector<std::string> args;
    Token token;
    // For a Given row this text is checked twice: as the whole standard output, and after "Error:
    // " at the start of the error stream.
    std::string out;
  };
  // A Given row has a single fault, so its message does not depend on which check comes first: the
  // rows with a wrong argument count still pass -f or -e where it is required, and the rows
  // without a required option have the right count. A None row must get past those checks to reach
  // its handler, so it carries the arguments and options its command needs. No web.yaml is created
  // here, so those rows also show that the token is missed before the file is.
  const Case cases[] = {
      {{"catalogs", "get", "apps"}, Token::Given, "accepts 0 arg(s), received 1\n"},
      {{"catalogs", "create"}, Token::Given, "accepts 1 arg(s), received 0\n"},
      {{"catalogs", "create", "a", "b"}, Token::Given, "accepts 1 arg(s), received 2\n"},
      {{"catalogs", "apps", "create", "-f", "x.yaml"},
       Token::Given,
       "accepts 1 arg(s), received 0\n"},
      {{"catalogs", "apps", "create", "a", "b", "-f", "x.yaml"},
       Token::Given,
       "accepts 1 arg(s), received 2\n"},
      {{"catalogs", "apps", "apply", "-f", "x.yaml"},
       Token::Given,
       "accepts 1 arg(s), received 0\n"},
      {{"catalogs", "apps", "apply", "a", "b", "-f", "x.yaml"},
       Token::Given,
       "accepts 1 arg(s), received 2\n"},
      {{"catalogs", "apps", "export"}, Token::Given, "accepts 1 arg(s), received 0\n"},
      {{"catalogs", "apps", "export", "a", "b"}, Token::Given, "accepts 1 arg(s), received 2\n"},
      {{"catalogs", "apps", "delete"}, Token::Given, "accepts 1 arg(s), received 0\n"},
      {{"catalogs", "apps", "delete", "a", "b"}, Token::Given, "accepts 1 arg(s), received 2\n"},
      {{"catalogs", "apps", "run", "-e", "dev"}, Token::Given, "accepts 1 arg(s), received 0\n"},
      {{"catalogs", "apps", "run", "a", "b", "-e", "dev"},
       Token::Given,
       "accepts 1 arg(s), received 2\n"},
      {{"catalogs", "apps", "create", "web", "-c", "c1"},
       Token::Given,
       "required flag(s) \"file\" not set\n"},
      {{"catalogs", "apps", "apply", "web"}, Token::Given, "required flag(s) \"file\" not set\n"},
      {{"catalogs", "apps", "run", "web", "-c", "c1"},
       Token::Given,
       "required flag(s) \"environment\" not set\n"},
      {{"clusters", "delete"}, Token::Given, "accepts 1 arg(s), received 0\n"},
      {{"clusters", "delete", "c1", "c2"}, Token::Given, "accepts 1 arg(s), received 2\n"},
      {{"clusters", "create", "gke"}, Token::Given, "accepts 1 arg(s), received 0\n"},
      {{"clusters", "create", "GKE", "c1", "c2"}, Token::Given, "accepts 1 arg(s), received 2\n"},
      {{"clusters", "create", "gke", "c1", "--node-count", "x"},
       Token::Given,
       "invalid argument \"x\" for \"--node-count\" flag: parsing \"x\": invalid syntax\n"},
      {{"clusters", "create", "gke", "c1", "--disk-size", "1.5"},
       Token::Given,
       "invalid argument \"1.5\" for \"--disk-size\" flag: parsing \"1.5\": invalid syntax\n"},
      {{"clusters", "create", "gke", "c1", "--zone", "a"}, Token::Given, "unknown flag: --zone\n"},
      {{"catalogs", "get"}, Token::None, kMissingCredentials},
      {{"catalogs", "create", "c1"}, Token::None, kMissingCredentials},
      {{"catalogs", "delete", "c1"}, Token::None, kMissingCredentials},
      {{"catalogs", "apps", "get"}, Token::None, kMissingCredentials},
      {{"catalogs", "apps", "create", "web", "-f", "web.yaml"}, Token::None, kMissingCredentials},
      {{"catalogs", "apps", "apply", "web", "-f", "web.yaml"}, Token::None, kMissingCredentials},
      {{"catalogs", "apps", "export", "web"}, Token::None, kMissingCredentials},
      {{"catalogs", "apps", "delete", "web"}, Token::None, kMissingCredentials},
      {{"catalogs", "apps", "run", "web", "-e", "dev"}, Token::None, kMissingCredentials},
      {{"clusters", "get"}, Token::None, kMissingCredentials},
      {{"clusters", "get", "clusterpolicies"}, Token::None, kMissingCredentials},
      {{"clusters", "get", "nosuch"}, Token::None, kMissingCredentials},
      {{"clusters", "delete", "c1"}, Token::None, kMissingCredentials},
      {{"clusters", "create", "gke", "c1"}, Token::None, kMissingCredentials},
      {{"providers", "get"}, Token::None, kMissingCredentials},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kelv " + testing::Joined(c.args));
    // No route is set up, since no request is expected; the platform is there to record one that
    // should not have been sent.
    fake::Platform platform;
    testing::RunResult run;
    if (c.token == Token::Given) {
      run = catalogtest::Kelv(platform, c.args);
    } else {
      std::vector<std::string> args = c.args;
      // With the address given, the token is the one thing missing, and a request sent in spite of
      // that would reach this platform and be counted below.
      args.insert(args.end(), {"--url", platform.URL()});
      run = testing::RunKelv(args);
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    if (c.token == Token::Given) {
      // rfind with position 0 can match at the start alone, so this is a prefix test: for
      // `catalogs create` the stream must begin with "Error: accepts 1 arg(s), received 0".
      // Equality would fail because the usage follows.
      EXPECT_EQ(run.err.rfind("Error: " + c.out, 0), 0u) << run.err;
    } else {
      // The missing token is found by the handler and not by the framework, so neither an "Error:
      // " line nor the usage is expected.
      EXPECT_EQ(run.err, "");
    }
    // Status and text alone would not reveal a command that contacted the platform first and
    // failed afterwards; this does.
    EXPECT_TRUE(platform.Requests().empty());
  }
}

}  // namespace
}  // namespace kelv::cmd
