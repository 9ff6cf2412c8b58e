// Running a command line: selection, argument rules, required options, errors and streams.
#include "pkg/cli/cli.h"

#include <gtest/gtest.h>

#include "pkg/cli/testtree_test.h"

namespace kelv::cli {
namespace {

using clitest::NewTree;
using clitest::RunLine;

// The first word that is not an option or an option's value picks a subcommand, and whatever
// follows the leaf command goes to its handler untouched. In "-v 2 version things" the 2 is
// consumed by -v, so version is selected and things is an ordinary argument. After "--" the word
// create is also an argument, and the dashes themselves are dropped.
TEST(Execute, SelectsByNameOrAliasAndPassesTheRest) {
  const std::pair<Args, std::string> cases[] = {
      {{"things", "get", "a", "b"}, "app things get [a b]"},
      {{"thing", "get"}, "app things get []"},
      {{"th", "get", "--", "create"}, "app things get [create]"},
      {{"things", "get", "get"}, "app things get [get]"},
      {{"things", "secret"}, "app things secret []"},  // hidden commands still run
      {{"version", "extra", "words"}, "app version [extra words]"},
      {{"-v", "2", "version", "things"}, "app version [things]"},
  };
  for (const auto& [args, call] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // Options store their values and changed marks in the tree, so each case builds its own.
    auto tree = NewTree();
    const auto outcome = RunLine(*tree, args);
    EXPECT_EQ(outcome.result, nullptr);
    EXPECT_EQ(outcome.errOut, "");
    // Comparing the whole list also proves that exactly one handler ran, and ran once.
    EXPECT_EQ(tree->calls, std::vector<std::string>{call});
  }
}

// A handler receives only the command and its arguments; cmd.io() is how it finds the streams of
// the current run.
TEST(Execute, HandlerWritesToTheStreamsOfTheRun) {
  auto tree = NewTree();
  const auto outcome = RunLine(*tree, {"version"});
  EXPECT_EQ(outcome.result, nullptr);
  EXPECT_EQ(outcome.out, "version 1\n");
  EXPECT_EQ(outcome.errOut, "");
}

// Matching ignores case and allows two edits or a prefix: THINX becomes things by changing x to g
// and adding s, while Ver is a prefix of version. In the --url case, u is the option's value, and
// nosuch is reported before the undeclared --bad can be.
TEST(Execute, UnknownRootCommandWithSuggestions) {
  const std::pair<Args, std::string> cases[] = {
      {{"nosuch"}, "unknown command \"nosuch\" for \"app\""},
      {{"--url", "u", "nosuch", "--bad"}, "unknown command \"nosuch\" for \"app\""},
      {{"thngs"}, "unknown command \"thngs\" for \"app\"\n\nDid you mean this?\n\tthings\n"},
      {{"THINX"}, "unknown command \"THINX\" for \"app\"\n\nDid you mean this?\n\tthings\n"},
      {{"Ver"}, "unknown command \"Ver\" for \"app\"\n\nDid you mean this?\n\tversion\n"},
      {{"thin"}, "unknown command \"thin\" for \"app\"\n\nDid you mean this?\n\tthings\n"},
      // Hidden commands, help topics and help are never offered.
      {{"hlp"}, "unknown command \"hlp\" for \"app\""},
      {{"tpic"}, "unknown command \"tpic\" for \"app\""},
      {{"secret"}, "unknown command \"secret\" for \"app\""},
      {{"a\"b"}, "unknown command \"a\\\"b\" for \"app\""},
  };
  for (const auto& [args, text] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto tree = NewTree();
    const auto outcome = RunLine(*tree, args);
    // Stops the test on null, since the following lines dereference the result.
    ASSERT_NE(outcome.result, nullptr);
    EXPECT_FALSE(IsHandlerFailed(outcome.result));
    EXPECT_EQ(outcome.result->Text(), text);
    EXPECT_EQ(outcome.out, "");
    // A text with suggestions already ends in a line break, so a blank line then separates it from
    // the "Run" hint.
    EXPECT_EQ(outcome.errOut, "Error: " + text + "\nRun 'app --help' for usage.\n");
  }
}

TEST(Execute, SuggestsEveryNearName) {
  Command root("r");
  auto runs = [](Command&, const Args&) -> Err { return nullptr; };
  // Only runnable commands count as available here, so without a handler none of these would be
  // suggested. They are added out of alphabetical order to show that the result is sorted.
  for (const char* use : {"describe", "deploy", "delete", "other"})
    root.AddCommand(use, "").run = runs;
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"de", {"delete", "deploy", "describe"}},
      {"DELET", {"delete"}},
      {"deploi", {"deploy"}},
      {"dscribe", {"describe"}},
      {"xyz", {}},
  };
  for (const auto& [typed, names] : cases) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(root.SuggestionsFor(typed), names);
  }
}

// The checks stop at the first failure: required options, then the argument rule, then preRun. An
// option given an empty value counts as set, so "--kind= --file=" gets past the first check and
// fails on the missing argument.
TEST(Execute, FrameworkErrorsPrintTheTextAndTheUsage) {
  struct Case {
    Args args;
    std::string text;
    std::size_t command;  // index under "things": 1 create, 2 paint
  };
  const Case cases[] = {
      // Required options are checked before the argument rule, in the order declared.
      {{"things", "create"}, "required flag(s) \"file\", \"kind\" not set", 1},
      {{"things", "create", "t1", "-f", "x"}, "required flag(s) \"kind\" not set", 1},
      {{"things", "create", "--kind=", "--file="}, "accepts 1 arg(s), received 0", 1},
      {{"things", "create", "a", "b", "-fx", "--kind", "k"}, "accepts 1 arg(s), received 2", 1},
      {{"things", "paint"}, "accepts 1 arg(s), received 0", 2},
      {{"things", "paint", "blue"}, "invalid argument \"blue\" for \"app things paint\"", 2},
      {{"things", "paint", "green\n"}, "invalid argument \"green\\n\" for \"app things paint\"", 2},
      // The argument rule passed; the check before the handler did not.
      {{"things", "paint", "green"}, "no token given", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto tree = NewTree();
    const auto outcome = RunLine(*tree, c.args);
    ASSERT_NE(outcome.result, nullptr);
    EXPECT_EQ(outcome.result->Text(), c.text);
    EXPECT_FALSE(IsHandlerFailed(outcome.result));
    EXPECT_TRUE(tree->calls.empty());
    EXPECT_EQ(outcome.out, "");
    // Children keep the order in which they were added, and the built-in help command goes to the
    // end of the root's list, so index 0 is still things after the run.
    Command& failing = *tree->root->Commands()[0]->Commands()[c.command];
    EXPECT_EQ(outcome.errOut, "Error: " + c.text + "\n" + failing.UsageString() + "\n");
  }
}

// The counterpart of the failing cases: an empty --file satisfies the required check, and --token
// lets paint get through preRun.
TEST(Execute, ChecksPassAndTheHandlerRuns) {
  const std::pair<Args, std::string> cases[] = {
      {{"things", "create", "t1", "--file=", "--kind", "k"}, "app things create [t1]"},
      {{"things", "paint", "red", "--token", "t"}, "app things paint [red]"},
      {{"things", "paint", "green", "--token", "t"}, "app things paint [green]"},
  };
  for (const auto& [args, call] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto tree = NewTree();
    const auto outcome = RunLine(*tree, args);
    EXPECT_EQ(outcome.result, nullptr);
    EXPECT_EQ(outcome.errOut, "");
    EXPECT_EQ(tree->calls, std::vector<std::string>{call});
  }
}

// The handler's own error is replaced by the HandlerFailed marker and its text is not printed,
// because handlers report their own messages.
TEST(Execute, HandlerFailureIsReturnedSilently) {
  auto tree = NewTree();
  tree->handlerResult = NewError("boom");
  const auto outcome = RunLine(*tree, {"things", "get"});
  ASSERT_NE(outcome.result, nullptr);
  EXPECT_TRUE(IsHandlerFailed(outcome.result));
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.errOut, "");
  EXPECT_EQ(tree->calls.size(), 1u);
  // The marker is distinguished from an ordinary error, even one with the handler's text, and from
  // success.
  EXPECT_FALSE(IsHandlerFailed(NewError("boom")));
  EXPECT_FALSE(IsHandlerFailed(nullptr));
}

// Execute starts from the root whichever command it is called on, so version is found although it
// is a sibling of things.
TEST(Execute, FromASubcommandRunsTheWholeLine) {
  auto tree = NewTree();
  std::istringstream in;
  std::ostringstream out, err;
  IO io{in, out, err};
  Command& things = *tree->root->Commands()[0];
  EXPECT_EQ(things.Execute({"version"}, io), nullptr);
  EXPECT_EQ(out.str(), "version 1\n");
  // IO holds references, so this compares the address of the stream itself. The streams stay
  // reachable after Execute returns, which requires io to be still alive here.
  EXPECT_EQ(&things.io().out, &io.out);
}

// Running the same tree twice must not add a second help command.
TEST(Execute, HelpCommandIsAddedOnce) {
  auto tree = NewTree();
  RunLine(*tree, {"version"});
  RunLine(*tree, {"version"});
  int helps = 0;
  for (const auto& child : tree->root->Commands()) helps += child->Name() == "help";
  EXPECT_EQ(helps, 1);
  // When help exists already, the call returns that same command, which was appended last.
  EXPECT_EQ(&AddHelpCommand(*tree->root), tree->root->Commands().back().get());
}

// Unknown first words are rejected only at a root with subcommands; with none and no argument
// rule, every word reaches the handler.
TEST(Execute, LeafRootTakesAnyArguments) {
  Command root("solo");
  Args got;
  root.run = [&got](Command&, const Args& args) -> Err {
    got = args;
    return nullptr;
  };
  std::istringstream in;
  std::ostringstream out, err;
  IO io{in, out, err};
  EXPECT_EQ(root.Execute({"any", "words"}, io), nullptr);
  EXPECT_EQ(got, (Args{"any", "words"}));
  EXPECT_TRUE(root.Commands().empty());  // no help command without subcommands
}

}  // namespace
}  // namespace kelv::cli
