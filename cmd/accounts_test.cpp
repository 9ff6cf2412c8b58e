// Several accounts side by side: KELVORA_CONFIG names the configuration file that login
// writes and every command reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pkg/cfg/cfg.h"
#include "tests/fake/platform.h"
#include "tests/harness/files.h"
#include "tests/harness/run.h"

namespace kelv::cmd {
namespace {

using testing::FileMode;
using testing::RunKelv;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

// One account: its platform, its e-mail and key, and the file that KELVORA_CONFIG names.
struct Account {
  std::string email;
  std::string key;
  std::string config;
  fake::Platform platform{};
};

RunResult kelv(const TempDir& home, const std::string& config, std::vector<std::string> args,
               const std::string& typed = "") {
  RunOptions options;
  options.env = {{"KELVORA_CONFIG", config}};
  options.stdinText = typed;
  options.stdinIsTerminal = true;
  options.home = home.Path();
  return RunKelv(std::move(args), options);
}

TEST(Accounts, EachConfigurationFileServesItsOwnAccount) {
  TempDir home;
  // The production file stays in its own directory; the staging one is in a directory that
  // does not exist yet, two levels deep.
  Account accounts[2] = {
      {"ann@example.io", "key-prod-1111", home.Path() + "/.kelvora/config"},
      {"ann@staging.io", "key-stage-2222", home.Path() + "/accounts/staging/config"},
  };
  for (Account& account : accounts) {
    SCOPED_TRACE(account.config);
    account.platform.Route("GET", "/users/api/user",
                           {200, R"([{"id":"U1","email":")" + account.email + R"(","apiKey":")" +
                                     account.key + R"("}])"});
    account.platform.Route("GET", "/catalog/api/catalogs",
                           {200, R"([{"name":")" + account.email + R"("}])"});
    RunResult run = kelv(home, account.config, {"login"},
                         account.platform.URL() + "\n" + account.email + "\n" + account.key + "\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Wrote configuration to " + account.config + "\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(FileMode(account.config), 0600);
  }
  EXPECT_EQ(FileMode(home.Path() + "/accounts"), 0700);
  EXPECT_EQ(FileMode(home.Path() + "/accounts/staging"), 0700);
  // Nothing else was written: each login wrote only the file it was given.
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path())) {
    if (entry.is_regular_file()) written.push_back(entry.path().string());
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{accounts[0].config, accounts[1].config}));

  // Each file holds its own account, token sealed; reads with one never reach the other.
  for (Account& account : accounts) {
    SCOPED_TRACE(account.config);
    auto [config, err] = cfg::ReadFile(account.config);
    ASSERT_EQ(err, nullptr) << err->Text();
    EXPECT_EQ(config.Address, account.platform.URL());
    EXPECT_EQ(config.Email, account.email);
    EXPECT_EQ(config.Token, account.key);
    EXPECT_EQ(testing::ReadFileText(account.config).find(account.key), std::string::npos);

    RunResult run = kelv(home, account.config, {"catalogs", "get", "-o", "json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, R"([{"name":")" + account.email + "\"}]\n");
    const std::vector<fake::Request> requests = account.platform.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/catalog/api/catalogs");
    EXPECT_EQ(requests[1].Header("Authorization"), "KELVORA-API " + account.key);
  }

  // An empty KELVORA_CONFIG is the default file: the production account.
  RunResult run = kelv(home, "", {"catalogs", "get", "-o", "json"});
  EXPECT_EQ(run.out, R"([{"name":"ann@example.io"}])"
                     "\n");
  EXPECT_EQ(accounts[0].platform.Hits("GET", "/catalog/api/catalogs"), 2u);
  EXPECT_EQ(accounts[1].platform.Hits("GET", "/catalog/api/catalogs"), 1u);
}

TEST(Accounts, AMissingNamedFileIsMissingCredentialsNotTheDefaultFile) {
  TempDir home;
  fake::Platform platform;
  platform.Route("GET", "/users/api/user",
                 {200, R"([{"id":"U1","email":"ann@example.io","apiKey":"key-1"}])"});
  // The default file holds an account...
  ASSERT_EQ(kelv(home, "", {"login"}, platform.URL() + "\nann@example.io\nkey-1\n").status, 0);
  // ...which a command given another file does not fall back to.
  RunResult run = kelv(home, home.Path() + "/none/config", {"catalogs", "get"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Error - missing credentials. Use \"kelv login -h\" for sign in options.\n");
  EXPECT_EQ(platform.Requests().size(), 1u);  // the login's alone
}

}  // namespace
}  // namespace kelv::cmd
