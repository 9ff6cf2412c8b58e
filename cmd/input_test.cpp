/*
 * Runs a throwaway subcommand on the real root command and checks which address and token come out
 * of options, environment variables and the configuration file, and what is printed on the way.
 * Each test prepares a temporary directory and an isolated environment, then calls resolve, which
 * hands back the credentials together with the text written to the command's output. The
 * environment has to be in place before that call, because the root is built and executed inside
 * it.
 */
#include "cmd/input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "cmd/build.h"
#include "cmd/root.h"
#include "pkg/cfg/cfg.h"
#include "tests/harness/env.h"
#include "tests/harness/files.h"
#include "tests/harness/run.h"

namespace kelv::cmd {
namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// The environment of one test: `env`, with HOME and every variable that credential
// resolution reads unset unless `env` names it.
testing::ScopedEnv isolated(Env env) {
  // try_emplace inserts only a missing key, so a HOME the test passes survives. Otherwise HOME is
  // unset, and the configuration in the home of whoever runs the tests cannot supply credentials.
  env.try_emplace("HOME", std::nullopt);
  return testing::ScopedEnv(testing::WithoutShellSettings(std::move(env)));
}

struct Resolved {
  AddressToken got;
  std::string out;  // what the handler printed
};

// Runs `kelv probe args...` on the real root, where probe is a leaf whose handler resolves
// the credentials as every platform command does.
Resolved resolve(const std::vector<std::string>& args) {
  // Built anew in each call, so whatever the root reads from the environment, such as $KELVORA_URL
  // for the default of --url, has the values of the caller's test.
  std::unique_ptr<cli::Command> root = NewRootCommand();
  Resolved result;
  cli::Command& probe = root->AddCommand("probe", "resolves the credentials");
  // Capturing result by reference works because the handler runs inside Execute below, while
  // result is alive. Returning the error lets the run fail as a platform command would.
  probe.run = [&result](cli::Command& cmd, const cli::Args&) {
    result.got = parseAddressTokenOrReport(cmd.io().out);
    return result.got.err;
  };
  // The subcommand's name goes first, so the options are parsed as its own: {"--token", "T"}
  // becomes probe --token T.
  std::vector<std::string> line = {"probe"};
  line.insert(line.end(), args.begin(), args.end());
  std::istringstream in;
  std::ostringstream out, err;
  cli::IO io{in, out, err};
  root->Execute(line, io);
  result.out = out.str();
  // Holds for failing runs too: the failure's text belongs on out alone. EXPECT is needed here, as
  // the ASSERT macros work only in functions that return void.
  EXPECT_EQ(err.str(), "");
  return result;
}

const char kMissing[] = "Error - missing credentials. Use \"kelv login -h\" for sign in options.";

// The file with its own address and token is there in every case, so an expected "T" or "k" also
// shows that the file did not replace what was given.
TEST(ParseAddressToken, TakesOptionsAndEnvironmentInOrder) {
  testing::TempDir home;
  const std::string file = home.File(".kelvora/config");
  ASSERT_FALSE(cfg::WriteFile(file, {"https://file.example", "a@b.c", "file-token"}));
  const std::string def = defaultPlatformAddress();
  struct Case {
    const char* name;
    Env env;
    std::vector<std::string> args;
    std::string address, token;
  };
  const Case cases[] = {
      {"--token alone: the default address, the file unread", {}, {"--token", "T"}, def, "T"},
      {"--url and --token", {}, {"--url", "http://u", "--token", "T"}, "http://u", "T"},
      {"$KELVORA_URL is the default of --url",
       {{"KELVORA_URL", "http://k"}},
       {"--token", "T"},
       "http://k",
       "T"},
      {"$URL before the default of --url",
       {{"URL", "http://e"}, {"KELVORA_URL", "http://k"}},
       {"--token", "T"},
       "http://e",
       "T"},
      {"--url before $URL",
       {{"URL", "http://e"}},
       {"--url=http://u", "--token", "T"},
       "http://u",
       "T"},
      {"empty --url falls back to $KELVORA_URL",
       {{"URL", "http://e"}, {"KELVORA_URL", "http://k"}},
       {"--url=", "--token", "T"},
       "http://k",
       "T"},
      {"empty --url falls back to the default address",
       {},
       {"--url", "", "--token", "T"},
       def,
       "T"},
      {"$TOKEN before $KELVORA_TOKEN", {{"TOKEN", "t"}, {"KELVORA_TOKEN", "k"}}, {}, def, "t"},
      {"empty $TOKEN counts as unset", {{"TOKEN", ""}, {"KELVORA_TOKEN", "k"}}, {}, def, "k"},
      {"--token before $TOKEN", {{"TOKEN", "t"}}, {"--token", "T"}, def, "T"},
      {"empty --token falls back to $KELVORA_TOKEN",
       {{"TOKEN", "t"}, {"KELVORA_TOKEN", "k"}},
       {"--token="},
       def,
       "k"},
      {"no token: both from the file, --url unused",
       {},
       {"--url", "http://u"},
       "https://file.example",
       "file-token"},
      {"no token: both from the file, $KELVORA_URL unused",
       {{"KELVORA_URL", "http://k"}},
       {},
       "https://file.example",
       "file-token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Env env = c.env;
    env["HOME"] = home.Path();
    testing::ScopedEnv scoped = isolated(env);
    Resolved r = resolve(c.args);
    // The streamed text is evaluated only when the check fails, which is when err is not null, so
    // a passing case never dereferences the null pointer.
    EXPECT_EQ(r.got.err, nullptr) << r.got.err->Text();
    EXPECT_EQ(r.got.address, c.address);
    EXPECT_EQ(r.got.token, c.token);
    EXPECT_EQ(r.out, "");
  }
}

// The file is consulted only when no token is given; replace it with something unreadable
// to show it is not even opened.
TEST(ParseAddressToken, DoesNotReadTheFileWhenATokenIsGiven) {
  testing::TempDir home;
  // Text that is not valid YAML: opening it would turn the run into a failure. $KELVORA_TOKEN and
  // the default address leave neither value empty, so the file branch is skipped.
  ASSERT_TRUE(testing::WriteFile(home.File(".kelvora/config"), "not: [valid"));
  testing::ScopedEnv scoped = isolated({{"HOME", home.Path()}, {"KELVORA_TOKEN", "k"}});
  Resolved r = resolve({});
  EXPECT_EQ(r.got.err, nullptr);
  EXPECT_EQ(r.got.token, "k");
}

// An address is given twice, by option and by environment, but no token, so each case goes to the
// file. "url is required" for a file without an address thus shows that the given address was
// dropped.
TEST(ParseAddressToken, FailuresArePrintedByTheHandlerHelper) {
  testing::TempDir home;
  const std::string file = home.File(".kelvora/config");
  struct Case {
    const char* name;
    std::function<void()> prepare;  // makes what lies at the file's path
    std::string error;              // empty: the text of cfg::ReadFile's error
  };
  const Case cases[] = {
      {"no file", [] {}, kMissing},
      {"file without an address",
       [&] {
         ASSERT_FALSE(cfg::WriteFile(file, {"", "a@b.c", "file-token"}));
       },
       "url is required"},
      {"file with an empty token",
       [&] {
         ASSERT_FALSE(cfg::WriteFile(file, {"https://file.example", "a@b.c", ""}));
       },
       "token is required"},
      {"file with neither: the address is checked first",
       [&] {
         ASSERT_FALSE(cfg::WriteFile(file, {"", "", ""}));
       },
       "url is required"},
      {"file the reader rejects", [&] { ASSERT_TRUE(testing::WriteFile(file, "token: x\n")); }, ""},
      {"a directory in the file's place", [&] { std::filesystem::create_directories(file); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left. Without it the directory of the last case could not be
    // created where the rejected file before it still stands.
    std::filesystem::remove_all(home.File(".kelvora"));
    c.prepare();
    std::string want = c.error;
    // The expected text is taken from the reader itself, so the test checks that its error passes
    // through unchanged without fixing its wording.
    if (want.empty()) {
      cfg::ReadResult read = cfg::ReadFile(file);
      ASSERT_NE(read.err, nullptr);
      want = read.err->Text();
    }
    testing::ScopedEnv scoped = isolated({{"HOME", home.Path()}, {"KELVORA_URL", "http://k"}});
    Resolved r = resolve({"--url", "http://u"});
    ASSERT_NE(r.got.err, nullptr);
    EXPECT_EQ(r.got.err->Text(), want);
    EXPECT_EQ(r.got.address, "");
    EXPECT_EQ(r.got.token, "");
    EXPECT_EQ(r.out, want + "\n");
  }
}

// Without a home directory the relative path is used, after the platform's complaint.
TEST(ParseAddressToken, UnknownHomeUsesTheRelativePath) {
  testing::TempDir dir;
  // The relative path is resolved against the working directory, so the test moves into an empty
  // one, where no configuration file exists yet.
  testing::ScopedChdir inDir(dir.Path());
  testing::ScopedEnv scoped = isolated({});
  // Captures the complaint from a direct call, to compare with later without spelling it out. It
  // precedes the missing-credentials text because the path is determined before the file is looked
  // for.
  std::ostringstream complaint;
  EXPECT_EQ(cfg::GetPath(complaint), ".kelvora/config");

  Resolved missing = resolve({});
  ASSERT_NE(missing.got.err, nullptr);
  EXPECT_EQ(missing.out, complaint.str() + kMissing + "\n");

  // The same file that the relative path names. This time the run succeeds, yet the complaint is
  // still printed, and nothing else.
  ASSERT_FALSE(cfg::WriteFile(dir.File(".kelvora/config"), {"https://rel", "", "rel-token"}));
  Resolved found = resolve({});
  EXPECT_EQ(found.got.err, nullptr);
  EXPECT_EQ(found.got.address, "https://rel");
  EXPECT_EQ(found.got.token, "rel-token");
  EXPECT_EQ(found.out, complaint.str());
}

}  // namespace
}  // namespace kelv::cmd
