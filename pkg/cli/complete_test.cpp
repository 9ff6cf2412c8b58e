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

TEST_F(CompleteTest, CommandWordsOfTheVisibleCommands) {
  struct Case {
    Args words;
    std::string out;
  };
  // Its aliases start with a prefix of its name, so they are never offered (see
  // AnAliasOnlyWhereNoNameMatches).
  const std::string things = "things\tManage things\n";
  const Case cases[] = {
      // Hidden commands (__complete, secret) and the bare topic are not offered; help is.
      {{}, "help\tHelp about any command\n" + things + "version\tShow the version\n:4\n"},
      {{""}, "help\tHelp about any command\n" + things + "version\tShow the version\n:4\n"},
      {{"th"}, things + ":4\n"},
      {{"thing"}, "things\tManage things\n:4\n"},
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

namespace kelv::cli {
namespace {

// A tree whose aliases are no prefixes of their names, and a command with hidden options,
// one of them offered; completed through a hidden __complete as a program would.
class AliasTree {
 public:
  AliasTree() : root_("app", "") {
    auto runs = [](Command&, const Args&) -> Err { return nullptr; };
    Command& catalogs = root_.AddCommand("catalogs", "Manage catalogs");
    catalogs.aliases = {"catalog", "cat", "ls"};
    catalogs.AddCommand("get", "List catalogs").run = runs;
    Command& clusters = root_.AddCommand("clusters", "Manage clusters");
    clusters.aliases = {"cl", "kc"};
    clusters.run = runs;
    Command& environments = root_.AddCommand("environments", "Manage environments");
    environments.aliases = {"vc", "virtualcluster"};
    environments.run = runs;
    Flag& output = environments.Flags().String(&output_, "output", "o", "", "the format");
    output.hidden = true;
    output.completedWhenHidden = true;
    environments.Flags().String(&secret_, "secret", "", "", "never offered").hidden = true;
    Command& complete = root_.AddCommand("__complete", "");
    complete.hidden = true;
    complete.run = [](Command& cmd, const Args& words) -> Err {
      WriteCompletion(cmd.io().out, Complete(cmd.Root(), words, [](const ValueRequest& r) {
                        if (r.flag == nullptr || r.flag->name != "output")
                          return std::optional<Completion>();
                        return std::optional<Completion>(Completion{{{"json", ""}, {"yaml", ""}}});
                      }));
      return nullptr;
    };
  }

  std::string Offered(Args words) {
    words.insert(words.begin(), {"__complete", "--"});
    std::istringstream in;
    std::ostringstream out, err;
    IO io{in, out, err};
    EXPECT_EQ(root_.Execute(words, io), nullptr);
    EXPECT_EQ(err.str(), "");
    return out.str();
  }

 private:
  Command root_;
  std::string output_, secret_;
};

TEST(CompleteAliases, AnAliasOnlyWhereNoNameMatches) {
  struct Case {
    Args words;
    std::string out;
  };
  const Case cases[] = {
      // Names alone: a typed prefix of one name completes to it.
      {{""},
       "catalogs\tManage catalogs\nclusters\tManage clusters\n"
       "environments\tManage environments\nhelp\tHelp about any command\n:4\n"},
      {{"cat"}, "catalogs\tManage catalogs\n:4\n"},
      {{"c"}, "catalogs\tManage catalogs\nclusters\tManage clusters\n:4\n"},
      {{"cl"}, "clusters\tManage clusters\n:4\n"},  // the name, not the alias cl
      // No name starts so: the aliases that do, each under its command's description.
      {{"l"}, "ls\tManage catalogs\n:4\n"},
      {{"k"}, "kc\tManage clusters\n:4\n"},
      {{"v"}, "vc\tManage environments\nvirtualcluster\tManage environments\n:4\n"},
      {{"x"}, ":4\n"},
      // The built-in help names command paths the same way.
      {{"help", "cat"}, "catalogs\tManage catalogs\n:4\n"},
      {{"help", "l"}, "ls\tManage catalogs\n:4\n"},
      {{"help", "ls", ""}, "get\tList catalogs\n:4\n"},
      // A hidden option marked completedWhenHidden is offered, with its values; another is
      // not.
      {{"vc", "--"}, "--output\tthe format\n--help\thelp for environments\n:4\n"},
      {{"vc", "-"},
       "--output\tthe format\n-o\tthe format\n--help\thelp for environments\n"
       "-h\thelp for environments\n:4\n"},
      {{"vc", "-o", ""}, "json\nyaml\n:4\n"},
      {{"vc", "--output=y"}, "--output=yaml\n:4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Joined(c.words));
    AliasTree tree;
    EXPECT_EQ(tree.Offered(c.words), c.out);
  }
}

}  // namespace
}  // namespace kelv::cli
