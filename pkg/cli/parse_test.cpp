// The option grammar as seen through Execute: forms, grouping, "--", types and errors.
#include <gtest/gtest.h>

#include "pkg/cli/cli.h"
#include "pkg/cli/internal.h"
#include "pkg/cli/testtree_test.h"

namespace kelv::cli {
namespace {

using clitest::NewTree;
using clitest::RunLine;

Args concat(Args head, const Args& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Every row compares all the stored values, so an option that spills into another one shows up as
// well. A row without -c expects 5, the default of the count.
TEST(OptionGrammar, StoresValuesOfEveryForm) {
  struct Case {
    Args args;  // after "things get"
    std::string name;
    bool all, force;
    int count;
    std::string call;
  };
  // Rows to know before a change: "-n=x" drops the '=', "--name --all" takes the second word as a
  // value, in "-a --all=false" the later option wins, "-c0x1f" is 1 * 16 + 15 = 31, and only the
  // first "--" is dropped, so that a second one becomes an argument.
  const Case cases[] = {
      {{}, "", false, false, 5, "app things get []"},
      {{"--name=x"}, "x", false, false, 5, "app things get []"},
      {{"--name", "x"}, "x", false, false, 5, "app things get []"},
      {{"-n", "x"}, "x", false, false, 5, "app things get []"},
      {{"-nx"}, "x", false, false, 5, "app things get []"},
      {{"-n=x"}, "x", false, false, 5, "app things get []"},
      {{"--name=a=b"}, "a=b", false, false, 5, "app things get []"},
      {{"--name", "--all"}, "--all", false, false, 5, "app things get []"},
      {{"--name="}, "", false, false, 5, "app things get []"},
      {{"--all"}, "", true, false, 5, "app things get []"},
      {{"-a", "--all=false"}, "", false, false, 5, "app things get []"},
      {{"--all", "x"}, "", true, false, 5, "app things get [x]"},
      {{"-af"}, "", true, true, 5, "app things get []"},
      {{"-afn", "x"}, "x", true, true, 5, "app things get []"},
      {{"-afnx"}, "x", true, true, 5, "app things get []"},
      {{"-an=x"}, "x", true, false, 5, "app things get []"},
      {{"-c", "7"}, "", false, false, 7, "app things get []"},
      {{"-c", "-3"}, "", false, false, -3, "app things get []"},
      {{"--count=+12"}, "", false, false, 12, "app things get []"},
      {{"-c0x1f"}, "", false, false, 31, "app things get []"},
      {{"a", "-n", "x", "b"}, "x", false, false, 5, "app things get [a b]"},
      {{"--", "-a", "--name", "x"}, "", false, false, 5, "app things get [-a --name x]"},
      {{"-a", "--", "--"}, "", true, false, 5, "app things get [--]"},
      {{"-"}, "", false, false, 5, "app things get [-]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A new tree for each row: the values live in the tree and would carry over.
    auto tree = NewTree();
    const auto outcome = RunLine(*tree, concat({"things", "get"}, c.args));
    EXPECT_EQ(outcome.result, nullptr);
    EXPECT_EQ(outcome.errOut, "");
    EXPECT_EQ(tree->name, c.name);
    EXPECT_EQ(tree->all, c.all);
    EXPECT_EQ(tree->force, c.force);
    EXPECT_EQ(tree->count, c.count);
    // A single entry proves that the command ran exactly once, with the words that are no options
    // in their order.
    EXPECT_EQ(tree->calls, std::vector<std::string>{c.call});
  }
}

// These twelve spellings are all that parseBool accepts; RejectsWhatDoesNotParse shows "yes" and
// "maybe" being refused.
TEST(OptionGrammar, BooleanWords) {
  const std::pair<const char*, bool> words[] = {
      {"1", true},    {"t", true},      {"T", true},      {"true", true},
      {"TRUE", true}, {"True", true},   {"0", false},     {"f", false},
      {"F", false},   {"false", false}, {"FALSE", false}, {"False", false},
  };
  for (const auto& [word, value] : words) {
    SCOPED_TRACE(word);
    auto tree = NewTree();
    // Starts from the opposite value, so that an option which stores nothing fails the test too.
    tree->insecure = !value;
    ASSERT_EQ(RunLine(*tree, {"version", std::string("--insecure=") + word}).result, nullptr);
    EXPECT_EQ(tree->insecure, value);
  }
}

// Options of the root are accepted before, between and after the command words, and their values
// must not be taken for command words: in "--url u things" the u belongs to --url.
TEST(OptionGrammar, PersistentOptionsAnywhereAmongCommandWords) {
  const Args lines[] = {
      {"things", "get", "--url", "u", "-v", "3"}, {"things", "--url", "u", "get", "-v=3"},
      {"--url=u", "things", "-v3", "get"},        {"--url", "u", "-v", "3", "things", "get"},
      {"th", "--v", "3", "get", "--url", "u"},
  };
  for (const Args& line : lines) {
    SCOPED_TRACE(::testing::PrintToString(line));
    auto tree = NewTree();
    ASSERT_EQ(RunLine(*tree, line).result, nullptr);
    EXPECT_EQ(tree->url, "u");
    EXPECT_EQ(tree->verbosity, 3);
    EXPECT_EQ(tree->verbositySeen, std::vector<int>{3});  // called once, after storing
    EXPECT_EQ(tree->calls, std::vector<std::string>{"app things get []"});
  }
}

// An empty value still counts as given: "--url=" stores "" and sets changed, which is how it can
// be told from an option left out.
TEST(OptionGrammar, ChangedOnlyWhenGiven) {
  auto tree = NewTree();
  ASSERT_EQ(RunLine(*tree, {"version", "--url="}).result, nullptr);
  EXPECT_TRUE(tree->root->LookupFlag("url")->changed);
  EXPECT_EQ(tree->url, "");
  EXPECT_FALSE(tree->root->LookupFlag("token")->changed);
  EXPECT_FALSE(tree->root->LookupFlag("insecure")->changed);
}

TEST(OptionGrammar, HiddenOptionsAreAccepted) {
  auto tree = NewTree();
  ASSERT_EQ(RunLine(*tree, {"things", "get", "--logtostderr", "--secret"}).result, nullptr);
  EXPECT_TRUE(tree->logToStderr);
  // The command is reached by position, so this line depends on the order of Commands(). The value
  // is read from the flag's own storage, not from a member of the tree.
  EXPECT_TRUE(tree->root->Commands()[0]->Commands()[0]->LookupFlag("secret")->ownBool);
}

// A row must fail before the command runs, and nothing but the error stream may receive text:
// first the error, then the usage of "things get".
TEST(OptionGrammar, RejectsWhatDoesNotParse) {
  // In "-axz" the scan stops at x, so z is never reported although the message quotes the whole
  // word. "-a=" hands the boolean an empty value, which is a syntax error and not true. In "-an"
  // the n finds neither a rest nor a next word.
  const std::pair<Args, std::string> cases[] = {
      {{"--nosuch"}, "unknown flag: --nosuch"},
      {{"--nosuch=1"}, "unknown flag: --nosuch"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-axz"}, "unknown shorthand flag: 'x' in -axz"},
      {{"-a="}, "invalid argument \"\" for \"-a, --all\" flag: parsing \"\": invalid syntax"},
      {{"--name"}, "flag needs an argument: --name"},
      {{"-n"}, "flag needs an argument: 'n' in -n"},
      {{"-an"}, "flag needs an argument: 'n' in -an"},
      {{"-c", "abc"},
       "invalid argument \"abc\" for \"-c, --count\" flag: parsing \"abc\": invalid syntax"},
      {{"--count="},
       "invalid argument \"\" for \"-c, --count\" flag: parsing \"\": invalid syntax"},
      {{"-c", "1.5"},
       "invalid argument \"1.5\" for \"-c, --count\" flag: parsing \"1.5\": invalid syntax"},
      {{"-c", "99999999999"},
       "invalid argument \"99999999999\" for \"-c, --count\" flag: parsing \"99999999999\": "
       "value out of range"},
      {{"--insecure=maybe"},
       "invalid argument \"maybe\" for \"--insecure\" flag: parsing \"maybe\": invalid syntax"},
      {{"--all=yes"},
       "invalid argument \"yes\" for \"-a, --all\" flag: parsing \"yes\": invalid syntax"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"ok", "--url"}, "flag needs an argument: --url"},
  };
  for (const auto& [args, text] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto tree = NewTree();
    const auto outcome = RunLine(*tree, concat({"things", "get"}, args));
    ASSERT_NE(outcome.result, nullptr);
    EXPECT_EQ(outcome.result->Text(), text);
    EXPECT_TRUE(tree->calls.empty());
    EXPECT_EQ(outcome.out, "");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the rest of the usage text is left open.
    EXPECT_EQ(outcome.errOut.rfind("Error: " + text + "\nUsage:\n  app things get [flags]\n", 0),
              0u)
        << outcome.errOut;
  }
}

// The word things selects the command even though the option after it fails, so the usage is that
// of things and not of the root.
TEST(OptionGrammar, AnOptionErrorPrintsTheUsageOfTheSelectedCommand) {
  auto tree = NewTree();
  const auto outcome = RunLine(*tree, {"things", "--nosuch"});
  ASSERT_NE(outcome.result, nullptr);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.errOut,
            "Error: unknown flag: --nosuch\n" + tree->root->Commands()[0]->UsageString() + "\n");
}

// A 32-bit option ends at INT_MAX; a 64-bit one takes every value of 64 bits, in every base.
TEST(OptionGrammar, IntegerOptionsHoldTheirWidth) {
  struct Case {
    const char* text;
    bool wide;
    std::int64_t value;  // 0 when refused
    const char* problem;  // empty when stored
  };
  // The bounds are met from both sides: 2147483647 is stored and 2147483648 refused, while the
  // negative bound lies one further out. The row ending in x goes beyond 64 bits too, yet the
  // syntax error wins because parseInt reads on after the overflow.
  const Case cases[] = {
      {"2147483647", false, 2147483647, ""},
      {"-2147483648", false, -2147483648LL, ""},
      {"2147483648", false, 0, "value out of range"},
      {"3000000000", true, 3000000000, ""},
      {"9223372036854775807", true, INT64_MAX, ""},
      {"-9223372036854775808", true, INT64_MIN, ""},
      {"0x7fffffffffffffff", true, INT64_MAX, ""},
      {"-0x8000000000000000", true, INT64_MIN, ""},
      {"9223372036854775808", true, 0, "value out of range"},
      {"-9223372036854775809", true, 0, "value out of range"},
      {"99999999999999999999", true, 0, "value out of range"},
      {"99999999999999999999x", true, 0, "invalid syntax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FlagSet flags;
    int narrow = 0;
    std::int64_t wide = 0;
    // SetFlagValue picks the width by whether int64Target is set. Without a shorthand the message
    // names the option as "--n" alone.
    Flag& flag = c.wide ? flags.Int64(&wide, "n", "", 0, "") : flags.Int(&narrow, "n", "", 0, "");
    const Err err = internal::SetFlagValue(flag, c.text);
    if (*c.problem == '\0') {
      // The text after << is evaluated only when the assertion fails, so a null err is not read
      // through.
      ASSERT_EQ(err, nullptr) << err->Text();
      EXPECT_EQ(c.wide ? wide : narrow, c.value);
    } else {
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->Text(), std::string("invalid argument \"") + c.text +
                                 "\" for \"--n\" flag: parsing \"" + c.text + "\": " + c.problem);
    }
  }
}

}  // namespace
}  // namespace kelv::cli
