// The token and the apiKey never shown: the built kelv run through every command that takes
// credentials, succeeding and failing, at verbosity 0, 1, 3 and 10, prints neither on
// standard output or standard error and writes neither to any file but the sealed
// configuration.
#include "tests/fake/platform.h"
#include "tests/harness/emulatorProcess.h"
#include "tests/harness/files.h"
#include "tests/harness/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace kelv {
namespace {

using testing::RunResult;
using testing::TempDir;

constexpr char kToken[] = "tok-SECRET-7f3a";
constexpr char kApiKey[] = "key-SECRET-9b2c";
constexpr char kEmail[] = "ann@example.io";
const char* const kVerbosities[] = {"0", "1", "3", "10"};

fake::Response answer(int status, std::string body) {
  return {status, std::move(body), "application/json", {{"Connection", "close"}}};
}

// A record holding the apiKey among the members a listing shows.
std::string record(const std::string& name) {
  return R"({"name":")" + name + R"(","id":"I1","resourceType":"x","applications":[],)" +
         R"("createdBy":"ann","modifiedOn":1700000000000,"apiKey":")" + kApiKey + R"("})";
}

// Where a secret showed: the files under `home` that hold one in the clear, by path (the
// configuration holds the key sealed only).
std::vector<std::string> filesHolding(const std::string& home) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    if (!entry.is_regular_file()) continue;
    const std::string text = testing::ReadFileText(entry.path().string());
    if (text.find(kToken) != std::string::npos || text.find(kApiKey) != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

void expectNoSecret(const std::string& what, const std::string& text) {
  EXPECT_EQ(text.find(kToken), std::string::npos) << what << ":\n" << text;
  EXPECT_EQ(text.find(kApiKey), std::string::npos) << what << ":\n" << text;
}

struct Route {
  std::string method, path;
};

struct Case {
  const char* name;
  std::vector<std::string> args;  // without --url, the token and -v
  Route route;
  std::string success;  // the answer's body on success
};

TEST(Secrets, NoCommandShowsOrWritesTheTokenOrTheApiKey) {
  const std::string postBody = R"({"name":"n1","apiKey":")" + std::string(kApiKey) + R"("})";
  const std::string fetched =
      std::string(R"({"yaml":"apiVersion: v1\nkind: Config\ncurrent-context: e1\nclusters:\n)") +
      R"(- name: e1\n  cluster: {server: 'https://e1.example:6443'}\ncontexts:\n- name: e1\n)" +
      R"(  context: {cluster: e1, user: e1}\nusers:\n- name: e1\n  user: {token: e1}\n",)" +
      R"("apiKey":")" + kApiKey + R"("})";
  const Case cases[] = {
      // What raw prints is the platform's body, so its answers hold no secret; the request
      // does (the token in its header, the apiKey in the POST body).
      {"raw GET", {"raw", "catalogs", "x"}, {"GET", "/catalog/api/x"}, R"({"name":"n1"})"},
      {"raw POST",
       {"raw", "catalogs", "x", "-m", "POST", "--data", postBody},
       {"POST", "/catalog/api/x"},
       R"({"name":"n1"})"},
      {"catalogs get",
       {"catalogs", "get"},
       {"GET", "/catalog/api/catalogs"},
       "[" + record("c1") + "]"},
      {"environments get",
       {"environments", "get"},
       {"GET", "/environments/api/environments"},
       "[" + record("e1") + "]"},
      {"clusters get",
       {"clusters", "get", "hostclusters"},
       {"GET", "/cluster/api/hostclusters"},
       "[" + record("h1") + "]"},
      {"kubeconfig update",
       {"kubeconfig", "update"},
       {"GET", "/environments/api/kubeconfig"},
       fetched},
  };
  // How the token reaches kelv.
  enum class Source { Flag, Environment };
  int runs = 0;
  for (const Case& c : cases) {
    for (int status : {200, 401, 500}) {
      for (Source source : {Source::Flag, Source::Environment}) {
        for (const char* verbosity : kVerbosities) {
          SCOPED_TRACE(std::string(c.name) + ", status " + std::to_string(status) +
                       (source == Source::Flag ? ", --token" : ", KELVORA_TOKEN") +
                       ", -v=" + verbosity);
          fake::Platform platform;
          // A failure's body holds the apiKey too, except raw's, which prints bodies.
          const bool raw = c.args[0] == "raw";
          platform.Route(c.route.method, c.route.path,
                         answer(status, status == 200 ? c.success
                                        : raw         ? R"({"message":"no"})"
                                              : std::string(R"({"message":"no","apiKey":")") +
                                                    kApiKey + R"("})"));
          TempDir home;
          // TMPDIR inside HOME, so that a file written there is scanned too; ~/.kube for
          // the kubeconfig.
          ASSERT_TRUE(testing::WriteFile(home.File("tmp/.keep"), ""));
          ASSERT_TRUE(testing::WriteFile(home.File(".kube/.keep"), ""));
          std::vector<std::string> args = c.args;
          args.insert(args.end(), {"--url", platform.URL(), std::string("-v=") + verbosity});
          testing::RunOptions options{.home = home.Path()};
          options.env["KUBECONFIG"] = std::nullopt;
          options.env["TMPDIR"] = home.File("tmp");
          if (source == Source::Flag) {
            args.insert(args.end(), {"--token", kToken});
          } else {
            options.env["KELVORA_TOKEN"] = kToken;
          }
          RunResult run = testing::RunBinary(testing::KelvBinary(), args, options);
          EXPECT_EQ(run.status, status == 200 ? 0 : 1) << run.out << run.err;
          ASSERT_EQ(platform.Hits(c.route.method, c.route.path), 1u);
          EXPECT_EQ(platform.Requests()[0].Header("Authorization"),
                    std::string("KELVORA-API ") + kToken);
          expectNoSecret("standard output", run.out);
          expectNoSecret("standard error", run.err);
          EXPECT_EQ(filesHolding(home.Path()), std::vector<std::string>{});
          ++runs;
        }
      }
    }
  }
  std::printf("secrets: %d runs of commands scanned\n", runs);
}

// The Kubernetes credentials that the platform hands out in a kubeconfig document (the
// emulator's bearer tokens) show in no log line, at any verbosity: the commands that fetch
// the document write them into the kubeconfig file alone, and raw prints them on standard
// output only, as the body it was asked for.
TEST(Secrets, NoCommandLogsTheKubernetesTokens) {
  TempDir files;
  ASSERT_TRUE(testing::WriteFile(files.File("seed.json"), R"({
    "users": [{"email": "ann@example.com", "name": "Ann", "apiKey": "key-SECRET-9b2c"}],
    "objects": [
      {"service": "cluster", "modelIndex": "HostCluster", "name": "lab"},
      {"service": "environments", "modelIndex": "Environment", "name": "dev",
       "cluster": {"$ref": "cluster/HostCluster/lab"}, "isReady": true},
      {"service": "environments", "modelIndex": "Environment", "name": "qa",
       "cluster": {"$ref": "cluster/HostCluster/lab"}, "isReady": true}
    ]
  })"));
  testing::EmulatorProcess emulator({"--seed", files.File("seed.json")});
  ASSERT_EQ(emulator.Failure(), "");
  const auto kelv = [&](std::vector<std::string> args, const std::string& home) {
    args.insert(args.end(), {"--url", emulator.Address(), "--token", kApiKey});
    testing::RunOptions options{.home = home};
    options.env["KUBECONFIG"] = files.File("kubeconfig");
    options.env["TMPDIR"] = home + "/tmp";
    return testing::RunBinary(testing::KelvBinary(), args, options);
  };

  // The tokens, as the kubeconfig file holds them (its users' tokens, which the servers'
  // addresses carry too).
  TempDir first;
  ASSERT_EQ(kelv({"kubeconfig", "update"}, first.Path()).status, 0);
  const std::string document = testing::ReadFileText(files.File("kubeconfig"));
  std::vector<std::string> tokens;
  const std::regex token("token: (emulator-[0-9a-f-]+)");
  for (std::sregex_iterator it(document.begin(), document.end(), token), end; it != end; ++it) {
    tokens.push_back((*it)[1]);
  }
  ASSERT_EQ(tokens.size(), 2u) << document;

  const std::vector<std::string> commands[] = {{"kubeconfig", "update"},
                                               {"raw", "environments", "kubeconfig"}};
  for (const std::vector<std::string>& command : commands) {
    for (const char* verbosity : kVerbosities) {
      SCOPED_TRACE(command[0] + ", -v=" + verbosity);
      TempDir home;
      ASSERT_TRUE(testing::WriteFile(home.File("tmp/.keep"), ""));
      std::vector<std::string> args = command;
      args.push_back(std::string("-v=") + verbosity);
      RunResult run = kelv(args, home.Path());
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      for (const std::string& secret : tokens) {
        EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find(secret) != std::string::npos, command[0] == "raw") << run.out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path())) {
          if (!entry.is_regular_file()) continue;
          EXPECT_EQ(testing::ReadFileText(entry.path().string()).find(secret), std::string::npos)
              << entry.path();
        }
      }
      if (std::string_view(verbosity) == "10") {
        EXPECT_NE(run.err.find("HTTP response body: {\"yaml\":"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("token: ********"), std::string::npos) << run.err;
      }
    }
  }
  EXPECT_EQ(emulator.Stop().status, 0);
}

TEST(Secrets, LoginShowsTheKeyNowhereButSealed) {
  for (int status : {200, 401, 500}) {
    for (const char* verbosity : kVerbosities) {
      SCOPED_TRACE("status " + std::to_string(status) + ", -v=" + verbosity);
      fake::Platform platform;
      const std::string users =
          std::string(R"([{"id":"U1","email":")") + kEmail + R"(","apiKey":")" + kApiKey + R"("}])";
      platform.Route("GET", "/users/api/user",
                     answer(status, status == 200 ? users
                                                  : std::string(R"({"message":"no","apiKey":")") +
                                                        kApiKey + R"("})"));
      TempDir home;
      ASSERT_TRUE(testing::WriteFile(home.File("tmp/.keep"), ""));
      testing::RunOptions options{.home = home.Path()};
      options.env["TMPDIR"] = home.File("tmp");
      testing::PtyResult run = testing::RunPty(
          testing::KelvBinary(), {"login", "--url", platform.URL(), std::string("-v=") + verbosity},
          {{"Enter Kelvora address [", ""},
           {"]: ", "\n"},
           {"Enter email: ", std::string(kEmail) + "\n"},
           {"Enter API key: ", std::string(kApiKey) + "\n", testing::Echo::Off}},
          options);
      ASSERT_EQ(run.failure, "");
      EXPECT_EQ(run.status, status == 200 ? 0 : 1) << run.transcript;
      expectNoSecret("the terminal", run.transcript);
      const std::string sealed = home.File(".kelvora/config");
      EXPECT_EQ(testing::FileMode(sealed) != -1, status == 200);
      EXPECT_EQ(filesHolding(home.Path()), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace kelv
