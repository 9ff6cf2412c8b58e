/*
 * Runs whole command lines through RunKelv and checks the exit status and what lands on each
 * stream. Other tests build command trees directly and hold the single-branch tree of
 * NewRootCommandFor to the whole tree of NewRootCommand. Option variables, the binder and the glog
 * flags belong to the process, so a run leaves its values behind: some tests read them after a
 * run, others start a further run to see them reset. Trees are built and used one after the other,
 * because building one resets the variables and the binder. The out-of-memory test runs the real
 * binary in a process of its own.
 */
#include "cmd/root.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>

#include "cmd/build.h"
#include "cmd/flags.h"
#include "cmd/logFlags.h"
#include "tests/fake/platform.h"
#include "tests/harness/run.h"
#include "tests/harness/words.h"

namespace kelv::cmd {
namespace {

using testing::RunKelv;
using testing::RunResult;

const std::string kRootShort = "kelv is the command line interface for Kelvora\n";

// The global options as help prints them, sorted by name. insecureDefault goes between the
// description and the line break, so " (default true)" needs its leading space, and "" stands for
// a default of false.
std::string globalFlags(const std::string& url = defaultPlatformAddress(),
                        const std::string& insecureDefault = "") {
  return "      --insecure       allow connection to an address with a self-signed or "
         "non-verifiable certificate (not recommended)" +
         insecureDefault +
         "\n"
         "      --token string   the API token for your Kelvora account (env KELVORA_TOKEN)\n"
         "      --url string     the URL address for Kelvora (env KELVORA_URL) (default \"" +
         url +
         "\")\n"
         "  -v, --v Level        log level for V logs\n";
}

testing::RunOptions withEnv(std::map<std::string, std::optional<std::string>> env) {
  testing::RunOptions options;
  options.env = std::move(env);
  return options;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Help and version: status 0, the text on standard output, nothing on the error stream.
TEST(Execute, HelpAndVersionGoToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // how standard output begins
  };
  // A group without a subcommand, or with an unknown one, prints its own help with status 0,
  // whereas an unknown top-level word is an error. The version cases show that extra words, and
  // logger options after the command word, are accepted.
  const Case cases[] = {
      {{}, kRootShort + "\nUsage:\n  kelv [command]\n\nAvailable Commands:\n"},
      {{"help"}, kRootShort + "\nUsage:\n  kelv [command]\n"},
      {{"help", "version"}, "Show version and build information\n\nUsage:\n"},
      {{"version", "extra", "words"}, "Version: "},
      {{"version", "--url", "http://x", "--alsologtostderr", "--logtostderr=false"}, "Version: "},
      {{"catalogs"}, "Manage applicaton definitions from a catalog\n"},
      {{"catalogs", "nosuch"}, "Manage applicaton definitions from a catalog\n"},
      {{"clusters", "create"}, "Create a Kubernetes cluster\n"},
      {{"env", "apps", "-h"}, "Manage applications running in a environment\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kelv " + testing::Joined(c.args));
    RunResult run = RunKelv(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(startsWith(run.out, c.out)) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// The logging pre-parse ends the run with status 2 before any command is looked at.
TEST(Execute, PreParseFailuresEndWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The pre-parse does not know the global options of the tree, so --url in front of the command
  // word is refused, and is named with one dash. Asking for help has no message and leaves just
  // the usage text.
  const Case cases[] = {
      {{"--help"}, ""},
      {{"-h"}, ""},
      {{"-h", "version"}, ""},
      {{"--url", "http://x", "catalogs", "get"}, "flag provided but not defined: -url\n"},
      {{"-v=x", "version"}, "invalid value \"x\" for flag -v: parse error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kelv " + testing::Joined(c.args));
    RunResult run = RunKelv(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message + logUsage("kelv"));
  }
}

// A framework error: "Error: " and the text on the error stream, then either the hint or
// the usage; the bare text again on standard output; status 1.
TEST(Execute, FrameworkErrorsEndWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
    std::string after;  // how the error stream continues after the error line
  };
  // An option after the command word is read by the tree and not by the pre-parse. So a bad --v
  // there ends with status 1, while -v=x before the word ends with status 2. An unknown word gets
  // the hint, a bad option the usage of its command.
  const Case cases[] = {
      {{"foo"}, "unknown command \"foo\" for \"kelv\"", "Run 'kelv --help' for usage.\n"},
      {{"version", "--nosuch"}, "unknown flag: --nosuch", "Usage:\n  kelv version [flags]\n"},
      {{"version", "--v=x"},
       "invalid argument \"x\" for \"-v, --v\" flag: parsing \"x\": invalid syntax",
       "Usage:\n  kelv version [flags]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kelv " + testing::Joined(c.args));
    RunResult run = RunKelv(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.text + "\n");
    EXPECT_TRUE(startsWith(run.err, "Error: " + c.text + "\n" + c.after)) << run.err;
  }
  EXPECT_EQ(RunKelv({"foo"}).err,
            "Error: unknown command \"foo\" for \"kelv\"\nRun 'kelv --help' for usage.\n");
}

TEST(Execute, UnknownHelpTopicGoesToTheErrorStream) {
  RunResult run = RunKelv({"help", "nosuch"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(startsWith(run.err, "Unknown help topic [`nosuch`]\nUsage:\n  kelv [command]\n"))
      << run.err;
}

TEST(Execute, VersionPrintsTheBuildVariables) {
  RunResult run = RunKelv({"version", "x"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The hour runs from 01 to 12 because of the AM or PM, and the seconds pattern lets a leap
  // second's 60 through. The version stands here as a literal, so a new version has to change this
  // pattern as well.
  const std::regex form(
      "Version: 2\\.10\\.0\n"
      "Time: [0-9]{4}-[0-9]{2}-[0-9]{2}_(0[1-9]|1[0-2]):[0-5][0-9]:[0-6][0-9](AM|PM)\n"
      "Build Number: [^\n]+\n"
      "Git commit ID: [0-9a-f]{40}\n");
  EXPECT_TRUE(std::regex_match(run.out, form)) << run.out;
  // The pattern checks the shape; this ties each printed value to its build variable.
  EXPECT_EQ(run.out, std::string("Version: ") + buildVersion + "\nTime: " + buildTime +
                         "\nBuild Number: " + buildNumber + "\nGit commit ID: " + buildHash + "\n");
}

TEST(Execute, AliasesSelectTheirGroup) {
  struct Case {
    std::vector<std::string> words;
    std::string shortHelp;
  };
  // Each line prints the help of what it names, so the first line of the output tells which group
  // or command was selected. Aliases work at both levels, as in "cat app".
  const Case cases[] = {
      {{"catalog"}, "Manage applicaton definitions from a catalog"},
      {{"cat"}, "Manage applicaton definitions from a catalog"},
      {{"cat", "app"}, "Manage application definitions in a catalog"},
      {{"catalogs", "applications"}, "Manage application definitions in a catalog"},
      {{"clu"}, "manage Kubernetes clusters"},
      {{"cluster", "create"}, "Create a Kubernetes cluster"},
      {{"environment"}, "Manage environments and workloads"},
      {{"vc"}, "Manage environments and workloads"},
      {{"virtualcluster", "application"}, "Manage applications running in a environment"},
      {{"env", "apps"}, "Manage applications running in a environment"},
      {{"kc"}, "Manage Kubernetes client (e.g. kubectl) configurations"},
      {{"pro"}, "view available cloud providers"},
      {{"prov"}, "view available cloud providers"},
      {{"provider"}, "view available cloud providers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    RunResult run = RunKelv(c.words);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(startsWith(run.out, c.shortHelp + "\n")) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// Every top-level command except completion and __complete runs without its siblings, under
// its name and every alias.
TEST(NewRootCommandFor, EveryTopLevelCommandButCompletionIsABranch) {
  std::unique_ptr<cli::Command> root = NewRootCommand();
  std::vector<std::vector<std::string>> tree;
  for (const auto& child : root->Commands()) {
    if (child->Name() == "completion" || child->Name() == "__complete") continue;
    std::vector<std::string> names{child->Name()};
    names.insert(names.end(), child->aliases.begin(), child->aliases.end());
    tree.push_back(std::move(names));
  }
  // The comparison covers order too. A command added to NewRootCommand but not to kBranches, or
  // entries or aliases in another order, fail here.
  EXPECT_EQ(BranchNames(), tree);
}

// The help of every command of a branch, and what a run of a wrong line prints, are those
// of the whole tree; a first word that names no branch gets the whole tree.
TEST(NewRootCommandFor, ABranchPrintsWhatTheWholeTreePrints) {
  std::vector<std::string> paths;  // every command path under a branch
  std::function<void(const cli::Command&)> walk = [&](const cli::Command& command) {
    paths.push_back(command.CommandPath());
    for (const auto& child : command.Commands()) walk(*child);
  };
  {
    std::unique_ptr<cli::Command> root = NewRootCommand();
    // completion and __complete are walked as well; for them NewRootCommandFor falls back to the
    // whole tree, so both sides are built alike.
    for (const auto& child : root->Commands()) walk(*child);
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::vector<std::string> words;
    std::istringstream split(path);
    for (std::string word; split >> word;) words.push_back(word);
    words.erase(words.begin());  // "kelv"
    std::string whole;
    {
      // The help text is kept and this tree dropped at the end of the block, because building the
      // second tree resets the option variables that both share.
      std::unique_ptr<cli::Command> root = NewRootCommand();
      cli::Command* found = root->Find(words).command;
      ASSERT_NE(found, nullptr);
      whole = found->UsageString();
    }
    std::unique_ptr<cli::Command> root = NewRootCommandFor(words);
    cli::Command* found = root->Find(words).command;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->UsageString(), whole);
  }
  // Besides lines within a branch there are first words that name no branch: catalogss, whose
  // suggestions come from the whole tree, help and --help.
  const std::vector<std::vector<std::string>> lines = {
      {"catalogs", "gett"},     {"cat", "get", "--nosuch"}, {"env", "apps", "run"},
      {"kc", "remove"},         {"version", "extra"},       {"raw"},
      {"clu", "create", "gke"}, {"providers", "--help"},    {"catalogss"},
      {"login", "--url"},       {"help", "catalogs"},       {"--help"}};
  for (const std::vector<std::string>& line : lines) {
    SCOPED_TRACE(line[0] + (line.size() > 1 ? " " + line[1] : ""));
    // Runs a tree it owns, without the logging pre-parse and the terminal filter of Execute.
    // Result, output and error stream are joined into one string, so a single comparison covers
    // them.
    auto run = [&](std::unique_ptr<cli::Command> root) {
      std::istringstream in;
      std::ostringstream out, err;
      cli::IO io{in, out, err};
      const Err failed = root->Execute(line, io);
      return (failed ? "failed: " + failed->Text() : std::string("ok")) + "\nout: " + out.str() +
             "\nerr: " + err.str();
    };
    const std::string whole = run(NewRootCommand());
    EXPECT_EQ(run(NewRootCommandFor(line)), whole);
  }
  // The binder still refers to the options of the last tree, which has been destroyed, so it is
  // cleared before another test can read it.
  resetBinder();
}

// The apps groups list their own name first among the aliases.
TEST(NewRootCommand, AppsGroupsShowAppsTwiceInTheirAliases) {
  std::unique_ptr<cli::Command> root = NewRootCommand();
  for (const char* group : {"catalogs", "environments"}) {
    SCOPED_TRACE(group);
    cli::Command* apps = root->Find({group, "apps"}).command;
    ASSERT_NE(apps, nullptr);
    EXPECT_NE(
        apps->UsageString().find("\n\nAliases:\n  apps, apps, app, applications, application\n\n"),
        std::string::npos)
        << apps->UsageString();
  }
}

// The section of a help text that begins with `heading`, up to the blank line after it.
std::string section(const std::string& help, const std::string& heading) {
  const size_t start = help.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  const size_t end = help.find("\n\n", start + 1);
  // start is the line break before the heading. For "\nFlags:\n  a\n\n" start is 0 and end is 11,
  // so 11 characters from index 1 give "Flags:\n  a\n": the section with its last line break but
  // without the blank line.
  return help.substr(start + 1, end == std::string::npos ? std::string::npos : end - start);
}

TEST(Execute, RootHelpListsTheCommandsAndTheGlobalOptions) {
  RunResult run = RunKelv({});
  ASSERT_EQ(run.status, 0);
  const std::string commands = section(run.out, "Available Commands:");
  for (const char* line : {"\n  help +Help about any command\n",
                           "\n  version +Show version and build information\n"}) {
    EXPECT_TRUE(std::regex_search(commands, std::regex(line))) << line << commands;
  }
  // On the root the global options share one section with --help and are aligned with it; on a
  // subcommand they get a section of their own, as the next test shows.
  EXPECT_EQ(section(run.out, "Flags:"),
            "Flags:\n  -h, --help           help for kelv\n" + globalFlags());
  const std::string last =
      "\n\nUse \"kelv [command] --help\" for more information about a command.\n";
  EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last);
}

TEST(Execute, LeafHelpShowsTheGlobalOptions) {
  RunResult run = RunKelv({"version", "--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "Show version and build information\n\n"
            "Usage:\n  kelv version [flags]\n\n"
            "Flags:\n  -h, --help   help for version\n\n"
            "Global Flags:\n" +
                globalFlags());
  EXPECT_EQ(run.err, "");
}

TEST(Execute, EnvironmentSetsTheDefaultsOfTheGlobalOptions) {
  RunResult run = RunKelv({"version", "-h"}, withEnv({{"KELVORA_URL", "http://127.0.0.1:9"},
                                                      {"KELVORA_INSECURE_CONNECTION", "true"}}));
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find(globalFlags("http://127.0.0.1:9", " (default true)")), std::string::npos)
      << run.out;

  RunKelv({"version"}, withEnv({{"KELVORA_INSECURE_CONNECTION", "true"}}));
  EXPECT_TRUE(flagInsecure);
  // "yes" does not count as true here, and the true left by the run before is reset when the new
  // tree is built.
  RunKelv({"version"}, withEnv({{"KELVORA_INSECURE_CONNECTION", "yes"}}));
  EXPECT_FALSE(flagInsecure);
  RunKelv({"version", "--insecure"});
  EXPECT_TRUE(flagInsecure);
  RunKelv({"version"});
  EXPECT_FALSE(flagInsecure);
}

TEST(Execute, VerbosityBeforeOrAfterTheCommandWord) {
  struct Case {
    std::vector<std::string> args;
    int v;
  };
  // In front of the command word the logging pre-parse reads the level, behind it the tree's own
  // option does; both have to end in glog's FLAGS_v.
  const Case cases[] = {
      {{"-v=3", "version"}, 3},
      {{"version", "-v", "3"}, 3},
      {{"--v", "5", "version"}, 5},
      {{"version", "--v=2"}, 2},
      {{"version"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    RunResult run = RunKelv(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(FLAGS_v, c.v);
    EXPECT_EQ(VLOG_IS_ON(3), c.v >= 3);
    EXPECT_TRUE(FLAGS_logtostderr);
  }
}

// A module pattern stays with the logger for the process; in a later run that does not
// name it again it follows the general level.
TEST(Execute, ModuleLevelsFollowTheRun) {
  // glog matches a module pattern with the source file's name without its extension, so root_test
  // covers the VLOG_IS_ON calls of this file. The general level stays 0.
  RunKelv({"-vmodule=root_test=4", "version"});
  EXPECT_EQ(FLAGS_v, 0);
  EXPECT_TRUE(VLOG_IS_ON(4));
  // This run names no pattern, so the 4 from the run before must give way to the general level 1.
  RunKelv({"-v=1", "version"});
  EXPECT_TRUE(VLOG_IS_ON(1));
  EXPECT_FALSE(VLOG_IS_ON(2));
  RunKelv({"version", "--v=3"});
  EXPECT_TRUE(VLOG_IS_ON(3));
  RunKelv({"version", "--vmodule=root_test=5"});
  EXPECT_TRUE(VLOG_IS_ON(5));
  RunKelv({"version"});
  EXPECT_FALSE(VLOG_IS_ON(1));
}

TEST(Execute, LoggerSettingsDoNotLeakIntoTheNextRun) {
  RunKelv({"--alsologtostderr", "--stderrthreshold=0", "--logtostderr=false", "version"});
  EXPECT_TRUE(FLAGS_alsologtostderr);
  EXPECT_EQ(FLAGS_stderrthreshold, 0);
  // Logging to standard error stays on although the line asks for it to be off.
  EXPECT_TRUE(FLAGS_logtostderr);
  RunKelv({"version"});
  EXPECT_FALSE(FLAGS_alsologtostderr);
  EXPECT_EQ(FLAGS_stderrthreshold, 2);
}

// Memory running out (here a listing of 27 MB, which `catalogs apps get` decodes whole into a
// tree that needs far more than the 250 MB of address space the run may have) ends the run
// with status 1 and a plain message, never an abort.
TEST(Execute, RunningOutOfMemoryEndsWithStatusOne) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of shadow address space at start, so a binary built
  // with it cannot run under an address-space limit at all; the release build runs this test.
  GTEST_SKIP() << "an address-space limit cannot apply to a binary built with AddressSanitizer";
#endif
  std::string listing = "[";
  for (int i = 0; i < 600000; ++i) {
    if (i > 0) listing += ",";
    listing += R"({"name":"c)" + std::to_string(i) + R"(","id":"i","a":[1,2,3]})";
  }
  listing += "]";
  fake::Platform platform;
  platform.Route("GET", "/catalog/api/catalogs", {200, listing});
  // The shell limits itself and then becomes the program through exec, so the test process keeps
  // its memory and the status and signal seen are the program's. "$0" is the binary's path and
  // "$@" the words after it; ulimit -v counts in units of 1024 bytes.
  RunResult run = testing::RunBinary(
      "/bin/sh", {"-c", "ulimit -v 250000 && exec \"$0\" \"$@\"", testing::KelvBinary(), "catalogs",
                  "apps", "get", "--url", platform.URL(), "--token", "T"});
  EXPECT_EQ(run.status, 1) << run.err;
  // An uncaught exception would call abort and end the process by a signal, so 0 here goes with
  // Execute having caught std::bad_alloc.
  EXPECT_EQ(run.termSignal, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error - out of memory\n");
}

}  // namespace
}  // namespace kelv::cmd
