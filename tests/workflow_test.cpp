// Whole stories of the built kelv against a running kelvora-emulator: a user signs in on a
// terminal and later commands work with the stored credentials alone.
#include "tests/harness/emulatorProcess.h"
#include "tests/harness/run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace kelv {
namespace {

using testing::Echo;
using testing::FileMode;
using testing::KelvBinary;
using testing::PtyResult;
using testing::PtyStep;
using testing::ReadFileText;
using testing::RunBinary;
using testing::RunPty;
using testing::RunResult;
using testing::TempDir;

const char kAnnKey[] = "ann-key-5c1f0e7a9b2d4468";
const char kBobKey[] = "bob-key-93d2a6f08e4c1b57";
const char kWrongKey[] = "ann-key-typed-wrongly-0e41";

// Two users, an environment to run in, and a catalog whose times are fixed so that its
// rows print the same on every run.
const char kSeed[] = R"({
  "users": [
    {"email": "ann@example.com", "name": "Ann", "apiKey": "ann-key-5c1f0e7a9b2d4468"},
    {"email": "bob@example.com", "name": "Bob", "apiKey": "bob-key-93d2a6f08e4c1b57"}
  ],
  "objects": [
    {"service": "cluster", "modelIndex": "HostCluster", "name": "lab"},
    {"service": "environments", "modelIndex": "Environment", "name": "dev",
     "cluster": {"$ref": "cluster/HostCluster/lab"}, "isReady": true},
    {"service": "catalog", "modelIndex": "Catalog", "name": "base",
     "createdOn": 1700000000000, "modifiedOn": 1700000000000},
    {"service": "catalog", "modelIndex": "Application", "name": "echo",
     "catalog": {"$ref": "catalog/Catalog/base"}, "yaml": "kind: Pod\n",
     "createdOn": 1700000000000, "modifiedOn": 1700000000000}
  ]
})";
const char kSeedDate[] = "Tue Nov 14 2023 22:13:20 UTC";

// Definition files as an editor on another system may leave them: CRLF line ends, text in
// several scripts (two-, three- and four-byte UTF-8) and no line break at the end.
const char kWebYaml[] =
    "# D\xc3\xa9ploiement \xe2\x80\x94 \xf0\x9f\x9a\x80\r\n"
    "kind: ConfigMap\r\n"
    "metadata:\r\n"
    "  name: web\r\n"
    "  annotations:\r\n"
    "    note: \"caf\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac\"\r\n"
    "data:\r\n"
    "  replicas: 2";
const char kWebYamlV2[] =
    "kind: ConfigMap\r\n"
    "metadata:\r\n"
    "  name: web\r\n"
    "  annotations:\r\n"
    "    note: \"\xc3\xbc\xc3\x9f \xce\xa9\"\r\n"
    "data:\r\n"
    "  replicas: 3\r\n";

// The dates of objects made during a test show the time of the run: each becomes "<now>".
// Lines lose their trailing blanks, whose count follows the width of those dates.
std::string maskNewDates(const std::string& text) {
  static const std::regex date(
      "(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [0-9]{1,2} [0-9]{4} "
      "[0-9]{2}:[0-9]{2}:[0-9]{2} UTC");
  std::string masked;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), date), end; it != end; ++it) {
    masked.append(last, (*it)[0].first);
    masked += it->str() == kSeedDate ? it->str() : "<now>";
    last = (*it)[0].second;
  }
  masked.append(last, text.cend());
  return std::regex_replace(masked, std::regex(" +\n"), "\n");
}

const char kWarning[] =
    "This command will store your credentials on this device and is not recommended for use "
    "on shared devices.\r\n"
    "Alternatively, you can use global flags or set the KELVORA_TOKEN and KELVORA_URL "
    "environment variables.\r\n";

class Workflow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteFile(files_.File("seed.json"), kSeed));
    emulator_.emplace(std::vector<std::string>{"--seed", files_.File("seed.json")},
                      files_.File("emulator.log"));
    ASSERT_NE(emulator_->Address(), "") << emulator_->Failure();
  }

  void TearDown() override {
    if (!emulator_) return;
    EXPECT_EQ(emulator_->Stop().status, 0) << ReadFileText(files_.File("emulator.log"));
    seen_ += ReadFileText(files_.File("emulator.log"));
    for (const char* secret : {kAnnKey, kBobKey, kWrongKey}) {
      EXPECT_EQ(seen_.find(secret), std::string::npos) << secret << " shown in:\n" << seen_;
    }
  }

  std::string ConfigPath() const { return home_.File(".kelvora/config"); }

  // `kelv args...` with nothing but HOME to find its credentials.
  RunResult Kelv(std::vector<std::string> args) {
    RunResult run =
        RunBinary(KelvBinary(), std::move(args), {.env = {{"TZ", "UTC"}}, .home = home_.Path()});
    seen_ += run.out + run.err;
    return run;
  }

  // `kelv login [extra...]` on a terminal, typing the emulator's address, the e-mail
  // address and the key; returns the transcript.
  PtyResult Login(const std::string& email, const std::string& key,
                  std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"login"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<PtyStep> script{{"Enter Kelvora address [", ""},
                                {"]: ", emulator_->Address() + "\n"},
                                {"Enter email: ", email + "\n"},
                                {"Enter API key: ", key + "\n", Echo::Off}};
    PtyResult run = RunPty(KelvBinary(), args, script, {.home = home_.Path()});
    seen_ += run.transcript;
    return run;
  }

  // What a login prints up to the key prompt's redaction mark: the warning and the three
  // prompts with their answers. The default address in brackets is the build's.
  std::string Prompts(const std::string& transcript, const std::string& email) const {
    const std::string open = "Enter Kelvora address [";
    size_t from = transcript.find(open);
    size_t to = transcript.find("]: ", from);
    std::string defaultAddress = "?";
    if (from != std::string::npos && to != std::string::npos) {
      defaultAddress = transcript.substr(from + open.size(), to - from - open.size());
    }
    return std::string(kWarning) + open + defaultAddress + "]: " + emulator_->Address() +
           "\r\nEnter email: " + email + "\r\nEnter API key: *** redacted ***\r\n";
  }

  // Everything a step printed, for the check that no key was ever shown.
  std::string seen_;
  TempDir home_{"kelv-workflow-home"};
  TempDir files_{"kelv-workflow"};
  std::optional<testing::EmulatorProcess> emulator_;
};

const char kBaseOnly[] =
    "\n"
    "Name    Applications    Created By         Last Modified                   \n"
    "----    ------------    ----------         -------------                   \n"
    "base    1               ann@example.com    Tue Nov 14 2023 22:13:20 UTC    \n";

TEST_F(Workflow, SignInThenCatalogAndDefinitionLifecycleWithStoredCredentials) {
  // 1. Sign in on a terminal; the file keeps the key sealed.
  PtyResult login = Login("ann@example.com", kAnnKey);
  ASSERT_EQ(login.failure, "");
  ASSERT_EQ(login.status, 0) << login.transcript;
  EXPECT_EQ(login.transcript, Prompts(login.transcript, "ann@example.com") +
                                  "\r\nValidating user credentials...done!\r\n"
                                  "Wrote configuration to " +
                                  ConfigPath() + "\r\n");
  std::string config = ReadFileText(ConfigPath());
  EXPECT_NE(config.find(emulator_->Address()), std::string::npos) << config;
  EXPECT_NE(config.find("ann@example.com"), std::string::npos) << config;
  EXPECT_EQ(config.find(kAnnKey), std::string::npos) << config;
  EXPECT_EQ(FileMode(ConfigPath()), 0600);

  // 2. A new catalog, listed after the seeded one.
  RunResult create = Kelv({"catalogs", "create", "sandbox"});
  EXPECT_EQ(create.status, 0) << ::testing::PrintToString(create);
  EXPECT_EQ(create.out, "Created catalog sandbox");
  EXPECT_EQ(create.err, "");
  RunResult listed = Kelv({"catalogs", "get"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(maskNewDates(listed.out),
            "\n"
            "Name       Applications    Created By         Last Modified\n"
            "----       ------------    ----------         -------------\n"
            "base       1               ann@example.com    Tue Nov 14 2023 22:13:20 UTC\n"
            "sandbox    0               ann@example.com    <now>\n");

  // 3. A definition from a CRLF file with non-ASCII text, created with the request logged
  // in full: the dump shows the body but masks the key.
  ASSERT_TRUE(testing::WriteFile(files_.File("web.yaml"), kWebYaml));
  RunResult define = Kelv({"catalogs", "apps", "create", "web", "-f", files_.File("web.yaml"), "-c",
                           "sandbox", "-v=10"});
  EXPECT_EQ(define.status, 0) << ::testing::PrintToString(define);
  EXPECT_EQ(define.out, "Created application web in catalog sandbox\n");
  EXPECT_NE(define.err.find("HTTP request details:"), std::string::npos) << define.err;
  EXPECT_NE(define.err.find("Authorization: "), std::string::npos) << define.err;
  EXPECT_NE(define.err.find("replicas: 2"), std::string::npos) << define.err;

  RunResult apps = Kelv({"catalogs", "apps", "get", "-c", "sandbox"});
  EXPECT_EQ(apps.status, 0);
  EXPECT_EQ(maskNewDates(apps.out),
            "\nCatalog: sandbox\n"
            "\n"
            "Application    Created By         Last Modified\n"
            "-----------    ----------         -------------\n"
            "web            ann@example.com    <now>\n");

  // 4. Export gives the file back byte for byte; after apply, the new content.
  RunResult exported = Kelv({"catalogs", "apps", "export", "web", "-c", "sandbox"});
  EXPECT_EQ(exported.status, 0);
  EXPECT_EQ(exported.out, kWebYaml + std::string("\n"));
  ASSERT_TRUE(testing::WriteFile(files_.File("web-v2.yaml"), kWebYamlV2));
  RunResult applied =
      Kelv({"catalogs", "apps", "apply", "web", "-f", files_.File("web-v2.yaml"), "-c", "sandbox"});
  EXPECT_EQ(applied.status, 0);
  EXPECT_EQ(applied.out,
            "Application web updated with YAML from " + files_.File("web-v2.yaml") + "\n");
  RunResult reexported = Kelv({"catalogs", "apps", "export", "web", "-c", "sandbox"});
  EXPECT_EQ(reexported.out, kWebYamlV2 + std::string("\n"));

  // 5. Run it; the environment then holds a running application with the applied YAML.
  RunResult run = Kelv({"catalogs", "apps", "run", "web", "-c", "sandbox", "-e", "dev"});
  EXPECT_EQ(run.status, 0) << ::testing::PrintToString(run);
  EXPECT_EQ(run.out, "Application web from catalog sandbox is running in dev\n");
  RunResult running = Kelv({"raw", "env", "applications?fields=run,state,createdBy,yaml"});
  EXPECT_EQ(running.status, 0);
  nlohmann::json runningApp = nlohmann::json::parse(
      R"({"createdBy": "ann@example.com", "run": "web", "state": "Running"})");
  runningApp["yaml"] = kWebYamlV2;
  EXPECT_EQ(nlohmann::json::parse(running.out, nullptr, false), nlohmann::json::array({runningApp}))
      << running.out;

  // 6. The raw collection shows both catalogs, each with one definition.
  RunResult raw = Kelv({"raw", "catalogs", "catalogs"});
  EXPECT_EQ(raw.status, 0);
  ASSERT_EQ(raw.out.back(), '\n');
  nlohmann::json catalogs = nlohmann::json::parse(raw.out, nullptr, false);
  ASSERT_TRUE(catalogs.is_array()) << raw.out;
  std::vector<std::string> summary;
  for (const nlohmann::json& catalog : catalogs) {
    summary.push_back(catalog.value("name", "?") + " " +
                      std::to_string(catalog.value("applications", nlohmann::json()).size()) + " " +
                      catalog.value("createdBy", "?"));
  }
  EXPECT_EQ(summary,
            (std::vector<std::string>{"base 1 ann@example.com", "sandbox 1 ann@example.com"}));

  // 7. Delete the definition, then the catalog: neither is found any more.
  RunResult removeApp = Kelv({"catalogs", "apps", "delete", "web", "-c", "sandbox"});
  EXPECT_EQ(removeApp.status, 0);
  EXPECT_EQ(removeApp.out, "Deleted application web from catalog sandbox\n");
  RunResult gone = Kelv({"catalogs", "apps", "export", "web", "-c", "sandbox"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.out, "Application web not found in catalog sandbox\n");
  RunResult removeCatalog = Kelv({"catalogs", "delete", "sandbox"});
  EXPECT_EQ(removeCatalog.status, 0);
  EXPECT_EQ(removeCatalog.out, "Deleting catalog sandbox\nCatalog sandbox has been deleted");
  RunResult after = Kelv({"catalogs", "get"});
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(after.out, kBaseOnly);
  RunResult lookup = Kelv({"catalogs", "apps", "get", "-c", "sandbox"});
  EXPECT_EQ(lookup.status, 1);
  EXPECT_EQ(lookup.out,
            "\nError - ErrorInternal: Failed to find catalogs with name sandbox in service "
            "catalog");
}

// Who made each catalog, as `catalogs get` lists them.
std::string creators(const std::string& table) {
  static const std::regex row("\n([^ \n]+) +[0-9]+ +([^ \n]+) ");
  std::string found;
  for (std::sregex_iterator it(table.begin(), table.end(), row), end; it != end; ++it) {
    found += (*it)[1].str() + ":" + (*it)[2].str() + " ";
  }
  return found;
}

TEST_F(Workflow, WrongKeyWritesNothingAndASecondLoginReplacesTheCredentials) {
  const std::string refused = "\r\nValidating user credentials...\r\nSecurity error: HTTP 401\r\n";

  // 1. A wrong key is refused by the platform and leaves no file, so commands have no
  // credentials.
  PtyResult wrong = Login("ann@example.com", kWrongKey);
  ASSERT_EQ(wrong.failure, "");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.transcript,
            Prompts(wrong.transcript, "ann@example.com") + refused +
                "ErrorHTTP: 401 Unauthorized: {\"message\":\"the API token is not valid\"}\r\n");
  EXPECT_EQ(FileMode(ConfigPath()), -1);
  RunResult anonymous = Kelv({"catalogs", "get"});
  EXPECT_EQ(anonymous.status, 1);
  EXPECT_EQ(anonymous.out,
            "Error - missing credentials. Use \"kelv login -h\" for sign in options.\n");

  // 2. Ann signs in and makes a catalog.
  PtyResult ann = Login("ann@example.com", kAnnKey);
  ASSERT_EQ(ann.status, 0) << ann.failure << ann.transcript;
  std::string annConfig = ReadFileText(ConfigPath());
  seen_ += annConfig;
  EXPECT_EQ(Kelv({"catalogs", "create", "from-ann"}).out, "Created catalog from-ann");

  // 3. Bob signs in on the same account of the machine, with the exchange logged in full:
  // the user record that the platform returns holds his key, which the log masks.
  PtyResult bob = Login("bob@example.com", kBobKey, {"-v=10"});
  ASSERT_EQ(bob.status, 0) << bob.failure << bob.transcript;
  EXPECT_NE(bob.transcript.find("HTTP response body: "), std::string::npos) << bob.transcript;
  EXPECT_NE(bob.transcript.find("\"apiKey\""), std::string::npos) << bob.transcript;
  EXPECT_NE(bob.transcript.find("Wrote configuration to " + ConfigPath() + "\r\n"),
            std::string::npos);
  std::string bobConfig = ReadFileText(ConfigPath());
  seen_ += bobConfig;
  EXPECT_NE(bobConfig, annConfig);
  EXPECT_NE(bobConfig.find("bob@example.com"), std::string::npos) << bobConfig;
  EXPECT_EQ(bobConfig.find("ann@example.com"), std::string::npos) << bobConfig;
  EXPECT_EQ(FileMode(ConfigPath()), 0600);

  // 4. Later commands act as Bob: the platform records him as the creator.
  EXPECT_EQ(Kelv({"catalogs", "create", "from-bob"}).out, "Created catalog from-bob");
  RunResult listed = Kelv({"catalogs", "get"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(creators(listed.out),
            "base:ann@example.com from-ann:ann@example.com from-bob:bob@example.com ");

  // 5. A wrong key after that leaves Bob's file as it was, and it still works.
  PtyResult again = Login("bob@example.com", kWrongKey);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.transcript.find(refused), std::string::npos) << again.transcript;
  EXPECT_EQ(ReadFileText(ConfigPath()), bobConfig);
  RunResult removed = Kelv({"catalogs", "delete", "from-ann"});
  EXPECT_EQ(removed.status, 0);
  EXPECT_EQ(removed.out, "Deleting catalog from-ann\nCatalog from-ann has been deleted");
}

}  // namespace
}  // namespace kelv
