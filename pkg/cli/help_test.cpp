// The generated help and usage texts, compared whole.
#include <gtest/gtest.h>

#include "pkg/cli/cli.h"
#include "pkg/cli/testtree_test.h"

namespace kelv::cli {
namespace {

using clitest::NewTree;
using clitest::RunLine;

// Pins the generated help and usage texts character by character, so a change in spacing, order or
// wording shows up as a failure. The expected texts come first, the larger ones assembled from
// shared parts. Most tests then run a command line on a fresh test tree and compare the result,
// both output streams and the recorded calls. The Usage tests work on commands directly, two of
// them on small roots of their own, to reach layouts that the test tree does not have.
const char kGlobalFlags[] =
    "Global Flags:\n"
    "      --insecure       allow any certificate\n"
    "      --token string   the API token\n"
    "      --url string     the address of the service (default \"http://127.0.0.1:1\")\n"
    "  -v, --v Level        log level for V logs\n";

// The root's persistent options appear under "Flags" here, because they are its own; the
// subcommands show the same ones under "Global Flags". There is no "app [flags]" line, as the root
// itself does not run.
const std::string kRootHelp =
    "app is a tool for tests\n"
    "\n"
    "Usage:\n"
    "  app [command]\n"
    "\n"
    "Available Commands:\n"
    "  help        Help about any command\n"
    "  things      Manage things\n"
    "  version     Show the version\n"
    "\n"
    "Flags:\n"
    "  -h, --help           help for app\n"
    "      --insecure       allow any certificate\n"
    "      --token string   the API token\n"
    "      --url string     the address of the service (default \"http://127.0.0.1:1\")\n"
    "  -v, --v Level        log level for V logs\n"
    "\n"
    "Additional help topics:\n"
    "  app topic   About topics\n"
    "\n"
    "Use \"app [command] --help\" for more information about a command.\n";

// The explicit std::string is needed because two character arrays cannot be joined with +.
const std::string kThingsHelp =
    std::string(
        "Manage things\n"
        "\n"
        "Usage:\n"
        "  app things [command]\n"
        "\n"
        "Aliases:\n"
        "  things, thing, th\n"
        "\n"
        "Available Commands:\n"
        "  create      Create a thing\n"
        "  get         List things\n"
        "  paint       Paint a thing\n"
        "\n"
        "Flags:\n"
        "  -h, --help   help for things\n"
        "\n") +
    kGlobalFlags +
    "\n"
    "Use \"app things [command] --help\" for more information about a command.\n";

// Options are sorted by long name, not by shorthand, so --kind without a shorthand comes after
// --help. The string default is quoted, unlike the int default in kGetHelp.
const std::string kCreateUsage = std::string(
                                     "Usage:\n"
                                     "  app things create <name> [flags]\n"
                                     "\n"
                                     "Examples:\n"
                                     "  app things create t1 -f t1.yaml\n"
                                     "\n"
                                     "Flags:\n"
                                     "  -f, --file string   the file to read\n"
                                     "  -h, --help          help for create\n"
                                     "      --kind string   the kind (default \"small\")\n"
                                     "\n") +
                                 kGlobalFlags;

// The long help takes the place of the short one. This has to stay below kCreateUsage, since
// globals of one source file are initialized in the order they are defined.
const std::string kCreateHelp =
    "Create a thing from a file.\n\nThe file is YAML.\n\n" + kCreateUsage;

const std::string kGetHelp = std::string(
                                 "List things\n"
                                 "\n"
                                 "Usage:\n"
                                 "  app things get [flags]\n"
                                 "\n"
                                 "Flags:\n"
                                 "  -a, --all           all of them\n"
                                 "  -c, --count int     how many (default 5)\n"
                                 "  -f, --force         force\n"
                                 "  -h, --help          help for get\n"
                                 "  -n, --name string   the name\n"
                                 "\n") +
                             kGlobalFlags;

// The built-in help is itself a command below the root, so it gets a "[flags]" usage line, its own
// --help and the global options.
const std::string kHelpHelp = std::string(
                                  "Help provides help for any command in the application.\n"
                                  "Simply type app help [path to command] for full details.\n"
                                  "\n"
                                  "Usage:\n"
                                  "  app help [command] [flags]\n"
                                  "\n"
                                  "Flags:\n"
                                  "  -h, --help   help for help\n"
                                  "\n") +
                              kGlobalFlags;

// Each row must print exactly the given help, succeed, leave the error stream empty and run no
// command. With "--url u" the text still shows the original address, because help prints the
// option's default and not its current value. Extra words after a group, as in "th nosuch words",
// lead to the group's help rather than an error. In "-ah" the help letter works from within a
// group of booleans.
TEST(Help, ShownOnStandardOutputWithoutRunning) {
  const std::pair<Args, std::string> cases[] = {
      {{}, kRootHelp},
      {{"-h"}, kRootHelp},
      {{"help"}, kRootHelp},
      {{"--url", "u"}, kRootHelp},
      {{"things"}, kThingsHelp},
      {{"th", "nosuch", "words"}, kThingsHelp},
      {{"things", "-h"}, kThingsHelp},
      {{"help", "thing"}, kThingsHelp},
      {{"things", "create", "-h"}, kCreateHelp},  // neither the argument rule nor required options
      {{"things", "create", "a", "b", "--help"}, kCreateHelp},
      {{"help", "things", "create"}, kCreateHelp},
      {{"things", "get", "-ah"}, kGetHelp},
      {{"help", "help"}, kHelpHelp},
      {{"help", "-h"}, kHelpHelp},
      {{"topic"}, "About topics\n\n"},
  };
  for (const auto& [args, help] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // Parsing stores values and changed marks in the options, so each case needs its own tree.
    auto tree = NewTree();
    const auto outcome = RunLine(*tree, args);
    EXPECT_EQ(outcome.result, nullptr);
    EXPECT_EQ(outcome.out, help);
    EXPECT_EQ(outcome.errOut, "");
    EXPECT_TRUE(tree->calls.empty());
  }
}

// Naming the help option is not enough to get help: with the value false the command runs as
// usual, here with no arguments.
TEST(Help, FalseHelpOptionRuns) {
  auto tree = NewTree();
  const auto outcome = RunLine(*tree, {"things", "get", "--help=false"});
  EXPECT_EQ(outcome.result, nullptr);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(tree->calls, std::vector<std::string>{"app things get []"});
}

// The message and the root's usage go to the error stream, yet the run still succeeds. All the
// words are listed, each in backquotes, except that a word containing a backquote is put in double
// quotes.
TEST(Help, UnknownTopicGoesToTheErrorStream) {
  const std::pair<Args, std::string> cases[] = {
      {{"help", "nosuch"}, "Unknown help topic [`nosuch`]\n"},
      {{"help", "a", "b"}, "Unknown help topic [`a` `b`]\n"},
      {{"help", "a`b"}, "Unknown help topic [\"a`b\"]\n"},
  };
  for (const auto& [args, line] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto tree = NewTree();
    const auto outcome = RunLine(*tree, args);
    EXPECT_EQ(outcome.result, nullptr);
    EXPECT_EQ(outcome.out, "");
    // The root's usage: its help without the short help.
    EXPECT_EQ(outcome.errOut, line + kRootHelp.substr(kRootHelp.find("Usage:")));
  }
}

TEST(Help, CustomHelpFunctionReplacesTheGeneratedHelp) {
  // Both ways of asking for help, the option and the help command, have to reach the same custom
  // function.
  for (const Args& args : {Args{"version", "-h"}, Args{"help", "version"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto tree = NewTree();
    // Picked by position, so the name is asserted next; if the tree's order changes, the test
    // stops before it alters the wrong command.
    Command& version = *tree->root->Commands()[1];
    ASSERT_EQ(version.Name(), "version");
    version.helpFunc = [](Command& cmd, const Args&) { cmd.io().out << "custom " << cmd.Name(); };
    const auto outcome = RunLine(*tree, args);
    EXPECT_EQ(outcome.result, nullptr);
    // The exact match also shows that nothing is written before or after the custom text, not even
    // a newline.
    EXPECT_EQ(outcome.out, "custom version");
    EXPECT_TRUE(tree->calls.empty());
  }
}

// No command line is run here, so the -h line can come only from flagsSection adding the option
// itself. HelpString builds the usage a second time, which also checks that the option is not
// listed twice.
TEST(Usage, WithoutExecuteStillListsTheHelpOption) {
  auto tree = NewTree();
  Command& create = *tree->root->Commands()[0]->Commands()[1];
  EXPECT_EQ(create.UsageString(), kCreateUsage);
  EXPECT_EQ(create.HelpString(), kCreateHelp);
}

// With no help text the output starts directly at "Usage:", without blank lines before it. With no
// parent and no children, the global options and the command list disappear along with their
// headings.
TEST(Usage, RunnableRootWithoutSubcommands) {
  Command root("solo");
  root.run = [](Command&, const Args&) -> Err { return nullptr; };
  EXPECT_EQ(root.HelpString(),
            "Usage:\n"
            "  solo [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for solo\n");
}

TEST(Usage, PaddingFollowsTheLongestNameAndHelpTextsKeepTheirColumn) {
  // Leading spaces of the help text are kept; trailing white space is trimmed and replaced by one
  // blank line.
  Command root("r", "  the root  \n");
  auto runs = [](Command&, const Args&) -> Err { return nullptr; };
  root.AddCommand("averyverylongname", "Long").run = runs;
  root.AddCommand("b", "Short").run = runs;
  // Longer than "averyverylongname", so the command column would move if hidden commands were
  // measured. The visible name's 17 characters set the width instead of the minimum of 11.
  Command& hidden = root.AddCommand("zzzzzzzzzzzzzzzzzzzzzzzz", "Hidden");
  hidden.run = runs;
  hidden.hidden = true;
  // The three options cover a help text of two lines, a negative int default, and a true boolean
  // with an empty usage text.
  root.PersistentFlags().String(nullptr, "multi", "m", "", "first line\nsecond line");
  root.PersistentFlags().Int(nullptr, "n", "", -1, "a number");
  root.PersistentFlags().Bool(nullptr, "on", "", true, "");
  std::istringstream in;
  std::ostringstream out, err;
  IO io{in, out, err};
  // Running the root without arguments prints its help. The run also brings in the help command,
  // which the expected list contains although this test never adds it.
  ASSERT_EQ(root.Execute({}, io), nullptr);
  EXPECT_EQ(out.str(),
            "  the root\n"
            "\n"
            "Usage:\n"
            "  r [command]\n"
            "\n"
            "Available Commands:\n"
            "  averyverylongname Long\n"
            "  b                 Short\n"
            "  help              Help about any command\n"
            "\n"
            "Flags:\n"
            "  -h, --help           help for r\n"
            "  -m, --multi string   first line\n"
            "                       second line\n"
            "      --n int          a number (default -1)\n"
            "      --on              (default true)\n"
            "\n"
            "Use \"r [command] --help\" for more information about a command.\n");
}

}  // namespace
}  // namespace kelv::cli
