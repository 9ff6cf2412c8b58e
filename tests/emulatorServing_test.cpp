// The built kelv against a kelvora-emulator that serves HTTPS, and an emulator whose state
// survives a restart.
#include "tests/harness/emulatorProcess.h"
#include "tests/harness/run.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "emulator/tls.h"

namespace kelv {
namespace {

using testing::KelvBinary;
using testing::ReadFileText;
using testing::RunBinary;
using testing::RunResult;
using testing::TempDir;

// The key that --demo gives its user unless KELVORA_EMULATOR_DEMO_KEY is set. The help test at the
// end spells it out again, so the two change together.
const char kDemoKey[] = "demo-key-0123456789abcdef";
// How the table must open: a blank line, the titles and the rule. The trailing spaces count, since
// the output is compared with this byte for byte.
const char kCatalogs[] =
    "\nName       Applications    Created By            Last Modified                  \n"
    "----       ------------    ----------            -------------                  \n";

// Appends the address and key after the subcommand's own arguments. With `caFile` nullopt no
// authority is named, so a certificate the emulator made must fail verification.
RunResult kelv(const std::string& address, std::vector<std::string> args,
               std::optional<std::string> caFile) {
  args.insert(args.end(), {"--url", address, "--token", kDemoKey});
  // UTC keeps printed times independent of the machine's zone. SSL_CERT_DIR is cleared in each run
  // so that a directory from the tester's environment cannot add authorities.
  return RunBinary(
      KelvBinary(), std::move(args),
      {.env = {{"TZ", "UTC"}, {"SSL_CERT_FILE", caFile}, {"SSL_CERT_DIR", std::nullopt}}});
}

// Over HTTPS kelv verifies the emulator through SSL_CERT_FILE, refuses it without, and
// takes it with --insecure: with the certificate --tls makes, and with one's own given by
// --cert and --key.
TEST(EmulatorTLS, VerifiedThroughSSLCertFileRefusedWithoutAcceptedInsecure) {
  // Declared before the emulators, so it is destroyed after them: their logs and certificates lie
  // in it.
  TempDir files;
  emulator::TLSMaterial own;
  ASSERT_EQ(emulator::MakeTLSMaterial(&own), nullptr);
  ASSERT_TRUE(testing::WriteFile(files.File("cert.pem"), own.certificateChain));
  ASSERT_TRUE(testing::WriteFile(files.File("key.pem"), own.privateKey));
  // The emulator is given only the chain and the key; this authority goes to the client alone.
  ASSERT_TRUE(testing::WriteFile(files.File("own-ca.pem"), own.authority));
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"--tls", {"--demo", "--tls"}},
      {"--cert and --key",
       {"--demo", "--cert", files.File("cert.pem"), "--key", files.File("key.pem")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::EmulatorProcess served(c.args, files.File("emulator.log"));
    ASSERT_EQ(served.Failure(), "");
    const std::string address = served.Address();
    ASSERT_EQ(address.rfind("https://127.0.0.1:", 0), 0u) << address;
    // An empty AuthorityFile() means the emulator made no certificate itself, so the client needs
    // the authority written above.
    const std::string caFile =
        served.AuthorityFile().empty() ? files.File("own-ca.pem") : served.AuthorityFile();
    // The case's name doubles as the condition here, so renaming the "--tls" case breaks this
    // check.
    EXPECT_EQ(served.AuthorityFile().empty(), std::string(c.name) != "--tls");

    RunResult verified = kelv(address, {"catalogs", "get"}, caFile);
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    // `sizeof` counts the terminating NUL, hence the - 1. Only the start is compared; the rows
    // follow it.
    EXPECT_EQ(verified.out.substr(0, sizeof kCatalogs - 1), kCatalogs);
    // The newline before and the space after tie the match to a row whose first column is exactly
    // "demo".
    EXPECT_NE(verified.out.find("\ndemo "), std::string::npos) << verified.out;

    RunResult refused = kelv(address, {"catalogs", "get"}, std::nullopt);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "");
    // The whole output is compared: the error goes to stdout, without a final newline, and stderr
    // stays empty.
    EXPECT_EQ(refused.out, "Error - failed to get catalogs: ErrorHTTP: HTTP GET request " +
                               address +
                               "/catalog/api/catalogs\ncaused by: TLS certificate of 127.0.0.1 "
                               "not accepted: unable to get local issuer certificate");

    RunResult insecure = kelv(address, {"catalogs", "get", "--insecure"}, std::nullopt);
    EXPECT_EQ(insecure.status, 0) << insecure.err;
    // Skipping verification must change nothing else in what is printed.
    EXPECT_EQ(insecure.out, verified.out);

    EXPECT_EQ(served.Stop().status, 0);
    // Checked only after Stop(), because the running emulator still needs the file to be there for
    // its clients. FileMode gives -1 for a missing file.
    if (!served.AuthorityFile().empty()) {
      EXPECT_EQ(testing::FileMode(served.AuthorityFile()), -1) << "left after the stop";
    }
  }
}

// What kelv and other clients changed is there after a restart with the same --state,
// and --demo is not loaded over it again.
TEST(EmulatorState, KeepsTheStoreAcrossARestart) {
  TempDir files;
  const std::string state = files.File("state.json");
  const httplib::Headers auth = {{"Authorization", std::string("KELVORA-API ") + kDemoKey}};
  // The first two lists show the changes made below; the other two show that untouched data
  // survives as well.
  const std::vector<std::string> reads = {"/catalog/api/catalogs", "/cluster/api/hostClusters",
                                          "/environments/api/environments",
                                          "/catalog/api/applications"};
  // Joins path, status and body of each answer into one text, so that a single comparison covers
  // all the lists. A request without an answer adds "-" instead of dereferencing an empty result.
  auto readAll = [&](const std::string& address) {
    httplib::Client client(address);
    std::string all;
    for (const std::string& path : reads) {
      auto answer = client.Get(path, auth);
      all +=
          path + " " + (answer ? std::to_string(answer->status) + " " + answer->body : "-") + "\n";
    }
    return all;
  };

  std::string before;
  {
    testing::EmulatorProcess first({"--demo", "--state", state}, files.File("first.log"));
    ASSERT_EQ(first.Failure(), "");
    RunResult created = kelv(first.Address(), {"catalogs", "create", "kept"}, std::nullopt);
    EXPECT_EQ(created.status, 0) << created.out << created.err;
    httplib::Client client(first.Address());
    auto clusters = client.Get("/cluster/api/hostClusters?fields=id,name", auth);
    ASSERT_TRUE(clusters);
    // The pattern starts at the quote that closes the id, which works because `fields=id,name`
    // puts the two side by side.
    const size_t staging = clusters->body.find(R"(","name":"staging")");
    ASSERT_NE(staging, std::string::npos) << clusters->body;
    // Steps back to the nearest `"id":"` and over its 6 characters. In
    // `[{"id":"U7","name":"staging"}]` the pattern is found at 10 and the id starts at 2 + 6 = 8,
    // so the 2 characters from there are U7.
    const size_t id = clusters->body.rfind(R"("id":")", staging) + 6;
    const std::string uuid = clusters->body.substr(id, staging - id);
    auto removed = client.Delete("/cluster/api/HostCluster/" + uuid + "?action=delete", auth);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->status, 200) << removed->body;
    // Read after both changes and before the stop, so it holds what the second emulator must
    // serve.
    before = readAll(first.Address());
    EXPECT_EQ(first.Stop().status, 0);
  }
  // Without these two checks, two equally failed readings would compare equal below.
  EXPECT_NE(before.find(R"("name":"kept")"), std::string::npos) << before;
  EXPECT_EQ(before.find(R"("name":"staging")"), std::string::npos) << before;

  // Passes --demo again on purpose: loading it over the state would bring "staging" back and fail
  // the comparison.
  testing::EmulatorProcess second({"--demo", "--state", state}, files.File("second.log"));
  ASSERT_EQ(second.Failure(), "");
  EXPECT_EQ(readAll(second.Address()), before);
  EXPECT_EQ(second.Stop().status, 0);
  // Read after the stop, when the log is complete; only its first line is compared.
  const std::string log = ReadFileText(files.File("second.log"));
  EXPECT_EQ(log.substr(0, log.find('\n')), "kelvora-emulator: the store is loaded from " + state +
                                               "; --demo and --seed are not loaded again");
}

// Options that cannot be served are refused at the start with status 2.
TEST(EmulatorOptions, RefusesBadFaultRulesAndHalfATLSSetUp) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each value lies just outside a rule: 700 is above 599, a share of 2 is above 1, and x is no
  // number. The .pem files are never created, so the expected messages must come from the
  // combination of options, not from reading them.
  const Case cases[] = {
      {{"--fail", "GET /x=700"},
       "invalid fault rule GET /x=700: the action must be a status from 400 to 599, drop, "
       "drop-after or slow:MS"},
      {{"--fail", "*=drop@2"},
       "invalid fault rule *=drop@2: the share after @ must be a number greater than 0 and at "
       "most 1"},
      {{"--fail-seed", "x"}, "invalid fail seed x (a whole number from 0 to 18446744073709551615)"},
      {{"--cert", "c.pem"}, "--cert and --key go together"},
      {{"--tls", "--cert", "c.pem", "--key", "k.pem"},
       "--tls makes its own certificate: give it or --cert and --key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult run = RunBinary(testing::EmulatorBinary(), c.args, {});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Only the first line is compared; further text on stderr is allowed.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "kelvora-emulator: " + c.message);
  }
}

// --version names the emulator and the project's version; --help names the variable that
// sets the demo key.
TEST(EmulatorOptions, PrintsItsVersionAndNamesTheDemoKeyVariable) {
  RunResult version = RunBinary(testing::EmulatorBinary(), {"--version"}, {});
  EXPECT_EQ(version.status, 0);
  // regex_match must cover the whole output, so "1.4.0" and one newline pass while "1.4" or extra
  // text fails. The number itself is left open, so a new version needs no change here.
  EXPECT_TRUE(std::regex_match(version.out,
                               std::regex("kelvora-emulator version [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  RunResult help = RunBinary(testing::EmulatorBinary(), {"--help"}, {});
  EXPECT_EQ(help.status, 0);
  // The line break is part of the text sought, so rewrapping the help also means changing this
  // string.
  EXPECT_NE(help.out.find("The demo user's API key is demo-key-0123456789abcdef, or the value of "
                          "the\nenvironment variable KELVORA_EMULATOR_DEMO_KEY when it is set.\n"),
            std::string::npos)
      << help.out;
}

}  // namespace
}  // namespace kelv
