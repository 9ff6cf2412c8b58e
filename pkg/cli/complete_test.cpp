#include "pkg/cli/complete.h"

#include <sstream>

#include <gtest/gtest.h>

#include "pkg/cli/testtree_test.h"
#include "tests/harness/words.h"

namespace kelv::cli {
namespace {

using clitest::Tree;

// The test tree with a hidden `__complete -- WORDS...` that completes WORDS with a source
// that knows the values of --count and --file and the arguments of `things get`, and
// records every question it is asked with the --url stored at that moment.
class CompleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Command& complete = tree_->root->AddCommand("__complete", "");
    complete.hidden = true;
    complete.run = [this](Command& cmd, const Args& words) -> Err {
      WriteCompletion(cmd.io().out, Complete(cmd.Root(), words, [this](const ValueRequest& r) {
                        return valuesOf(r);
                      }));
      return nullptr;
    };
  }

  std::optional<Completion> valuesOf(const ValueRequest& request) {
    const std::string what = request.flag != nullptr ? "--" + request.flag->name
                                                     : "#" + std::to_string(request.position);
    asked.push_back(request.command.CommandPath() + " " + what + " [" +
                    testing::Joined(request.arguments) + "] url=" + tree_->url);
    if (request.flag != nullptr && request.flag->name == "count") {
      return Completion{{{"1", ""}, {"5", ""}, {"10", "ten"}}, Directive::NoFiles};
    }
    if (request.flag != nullptr && request.flag->name == "file") {
      return Completion{{}, Directive::Files};
    }
    if (request.flag == nullptr && request.command.Name() == "get") {
      return Completion{{{"p1", ""}, {"p2", "the second"}}, Directive::NoFiles};
    }
    return std::nullopt;
  }

  std::string complete(Args words) {
    words.insert(words.begin(), {"__complete", "--"});
    clitest::Outcome outcome = clitest::RunLine(*tree_, words);
    EXPECT_EQ(outcome.result, nullptr);
    EXPECT_EQ(outcome.errOut, "");
    return outcome.out;
  }

  std::unique_ptr<Tree> tree_ = clitest::NewTree();
  std::vector<std::string> asked;
};

TEST_F(CompleteTest, CommandWordsAndAliasesOfTheVisibleCommands) {
  struct Case {
    Args words;
    std::string out;
  };
  const std::string things = "things\tManage things\nthing\tManage things\nth\tManage things\n";
  const Case cases[] = {
      // Hidden commands (__complete, secret) and the bare topic are not offered; help is.
      {{}, "help\tHelp about any command\n" + things + "version\tShow the version\n:4\n"},
      {{""}, "help\tHelp about any command\n" + things + "version\tShow the version\n:4\n"},
      {{"th"}, things + ":4\n"},
      {{"thing"}, "things\tManage things\nthing\tManage things\n:4\n"},
      {{"x"}, ":4\n"},
      {{"th", ""}, "create\tCreate a thing\nget\tList things\npaint\tPaint a thing\n:4\n"},
      {{"--url", "http://h", "things", "p"}, "paint\tPaint a thing\n:4\n"},
      // The built-in help takes a command path.
      {{"help", "th"}, things + ":4\n"},
      {{"help", "things", "p"}, "paint\tPaint a thing\n:4\n"},
      {{"help", "things", "get", ""}, ":4\n"},
      // An unknown command, and a group's word that no subcommand has.
      {{"nope", ""}, ":4\n"},
      {{"things", "nope", ""}, ":4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Joined(c.words));
    EXPECT_EQ(complete(c.words), c.out);
  }
  EXPECT_EQ(asked, std::vector<std::string>{}) << "command words asked the source";
}

TEST_F(CompleteTest, OptionsOfTheCommandInPlace) {
  struct Case {
    Args words;
    std::string out;
  };
  const std::string inherited =
      "--url\tthe address of the service\n--token\tthe API token\n"
      "--insecure\tallow any certificate\n--v\tlog level for V logs\n-v\tlog level for V logs\n";
  const Case cases[] = {
      // Its own (the hidden --secret left out, -h/--help added by the framework), then the
      // root's (the hidden --logtostderr left out).
      {{"things", "get", "-"},
       "--name\tthe name\n-n\tthe name\n--all\tall of them\n-a\tall of them\n"
       "--count\thow many\n-c\thow many\n--force\tforce\n-f\tforce\n"
       "--help\thelp for get\n-h\thelp for get\n" +
           inherited + ":4\n"},
      {{"things", "get", "--c"}, "--count\thow many\n:4\n"},
      {{"things", "get", "-a"}, "-a\tall of them\n:4\n"},
      // Options already typed are not offered again.
      {{"things", "get", "--name", "x", "-a", "--url=u", "--"},
       "--count\thow many\n--force\tforce\n--help\thelp for get\n--token\tthe API token\n"
       "--insecure\tallow any certificate\n--v\tlog level for V logs\n:4\n"},
      {{"--lo"}, ":4\n"},
      {{"things", "--h"}, "--help\thelp for things\n:4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Joined(c.words));
    EXPECT_EQ(complete(c.words), c.out);
  }
}

TEST_F(CompleteTest, ValuesOfOptionsAndArguments) {
  struct Case {
    Args words;
    std::string out;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {{"things", "get", "--count", ""},
       "1\n5\n10\tten\n:4\n",
       {"app things get --count [] url=http://127.0.0.1:1"}},
      {{"things", "get", "-c", "1"},
       "1\n10\tten\n:4\n",
       {"app things get --count [] url=http://127.0.0.1:1"}},
      // The last letter of a group takes the value.
      {{"things", "get", "-ac", ""},
       "1\n5\n10\tten\n:4\n",
       {"app things get --count [] url=http://127.0.0.1:1"}},
      {{"things", "get", "--count=1"},
       "--count=1\n--count=10\tten\n:4\n",
       {"app things get --count [] url=http://127.0.0.1:1"}},
      {{"things", "get", "-c1"}, ":4\n", {}},
      {{"things", "get", "--all=t"}, ":4\n", {}},
      // An option without known values offers nothing, not even other options.
      {{"things", "get", "--name", ""},
       ":4\n",
       {"app things get --name [] url=http://127.0.0.1:1"}},
      {{"things", "get", "--name", "-"},
       ":4\n",
       {"app things get --name [] url=http://127.0.0.1:1"}},
      {{"things", "create", "t", "--file", "a"},
       ":8\n",
       {"app things create --file [] url=http://127.0.0.1:1"}},
      {{"things", "create", "--file=a"},
       ":8\n",
       {"app things create --file [] url=http://127.0.0.1:1"}},
      // Positional arguments: the source sees those before the cursor and the stored
      // options; a boolean takes no value.
      {{"things", "get", "a", "--all", "--url", "http://u", "b", "p"},
       "p1\np2\tthe second\n:4\n",
       {"app things get #2 [a b] url=http://u"}},
      // Without the source's values, the valid arguments.
      {{"things", "paint", ""},
       "red\ngreen\tthe green one\n:4\n",
       {"app things paint #0 [] url=http://127.0.0.1:1"}},
      {{"things", "paint", "g"},
       "green\tthe green one\n:4\n",
       {"app things paint #0 [] url=http://127.0.0.1:1"}},
      // After "--" every word is an argument: no options, valid arguments still.
      {{"things", "paint", "--", "-"}, ":4\n", {"app things paint #0 [] url=http://127.0.0.1:1"}},
      {{"things", "paint", "--", "r"},
       "red\n:4\n",
       {"app things paint #0 [] url=http://127.0.0.1:1"}},
      {{"things", "get", "--", "--count", ""},
       "p1\np2\tthe second\n:4\n",
       {"app things get #1 [--count] url=http://127.0.0.1:1"}},
      // A group's first word after "--" is no command word.
      {{"things", "--", "g"}, ":4\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Joined(c.words));
    asked.clear();
    tree_ = clitest::NewTree();
    SetUp();
    EXPECT_EQ(complete(c.words), c.out);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(WriteCompletion, OneCandidateALineAndTheDirectiveLast) {
  std::ostringstream out;
  WriteCompletion(out, {{{"a", ""},
                         {"b c", "two\nlines\tand a tab"},
                         {"bad\nword", ""},
                         {"tab\tword", ""},
                         {"cr\r", ""},
                         {"", "empty word"}},
                        Directive::Files});
  EXPECT_EQ(out.str(), "a\nb c\ttwo lines and a tab\n:8\n");
  out.str("");
  WriteCompletion(out, {{}, Directive::Default});
  EXPECT_EQ(out.str(), ":0\n");
}

}  // namespace
}  // namespace kelv::cli
