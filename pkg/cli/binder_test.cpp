// The binder's read order (option given, environment, default, option value) and its booleans.
#include "pkg/cli/binder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pkg/cli/internal.h"
#include "tests/harness/env.h"

namespace kelv::cli {
namespace {

using testing::ScopedEnv;

// Each case removes or empties one more source, so the expected value shows which source answered.
TEST(Binder, ReadsTheFirstSourceThatHasAValue) {
  struct Case {
    const char* name;
    std::optional<std::string> given;  // the option's value on the command line
    std::optional<std::string> env;    // KELVTEST_ADDR, nullopt: unset
    std::optional<std::string> def;    // registered default
    std::string want;
  };
  // An empty string and nullopt differ here: an option given as empty or an empty default still
  // decides the result, while an empty environment variable is passed over.
  const Case cases[] = {
      {"option given wins", "cli", "env", "def", "cli"},
      {"option given empty still wins", "", "env", "def", ""},
      {"environment next", std::nullopt, "env", "def", "env"},
      {"empty environment counts as unset", std::nullopt, "", "def", "def"},
      {"registered default", std::nullopt, std::nullopt, "def", "def"},
      {"option's default last", std::nullopt, std::nullopt, std::nullopt, "optdef"},
      {"empty registered default still counts", std::nullopt, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("KELVTEST_ADDR", c.env);
    FlagSet flags;
    std::string value;
    Flag& flag = flags.String(&value, "addr", "", "optdef", "");
    if (c.given) {
      // Stands in for parsing a command line, so that the option counts as given.
      ASSERT_EQ(internal::SetFlagValue(flag, *c.given), nullptr);
    }
    Binder binder;
    // The three spellings of the key differ in case on purpose: default, option and lookup must
    // still meet.
    if (c.def) binder.SetDefault("KelvTest_Addr", *c.def);
    binder.BindFlag("kelvtest_ADDR", &flag);
    EXPECT_EQ(binder.GetString("KELVTEST_addr"), c.want);
  }
}

TEST(Binder, UnknownKeyIsEmpty) {
  // Unset explicitly, so a variable inherited from the shell cannot supply a value.
  ScopedEnv env("KELVTEST_NOTHING", std::nullopt);
  Binder binder;
  EXPECT_EQ(binder.GetString("kelvtest_nothing"), "");
  EXPECT_FALSE(binder.GetBool("kelvtest_nothing"));
}

TEST(Binder, BooleanWordsFromTheEnvironmentOrADefault) {
  // The match is exact: "tRUE" is an unlisted mix of cases and " true" keeps its leading space, so
  // both are false.
  const std::pair<const char*, bool> words[] = {
      {"1", true},     {"t", true},    {"T", true},   {"TRUE", true},
      {"true", true},  {"True", true}, {"0", false},  {"false", false},
      {"tRUE", false}, {"yes", false}, {"on", false}, {" true", false},
  };
  for (const auto& [word, value] : words) {
    SCOPED_TRACE(word);
    {
      ScopedEnv env("KELVTEST_SECURE", word);
      // A binder with no defaults or options leaves the environment as the only source.
      EXPECT_EQ(Binder().GetBool("kelvtest_secure"), value);
    }
    // With the variable unset, the same word now has to come from the default.
    ScopedEnv env("KELVTEST_SECURE", std::nullopt);
    Binder binder;
    binder.SetDefault("kelvtest_secure", word);
    EXPECT_EQ(binder.GetBool("kelvtest_secure"), value);
  }
}

TEST(Binder, BoundBooleanOptionGivesItsOwnValue) {
  // The environment says true and the option false, so each result shows which one was read.
  ScopedEnv env("KELVTEST_FAST", "true");
  FlagSet flags;
  bool fast = false;
  Flag& flag = flags.Bool(&fast, "fast", "", false, "");
  Binder binder;
  binder.BindFlag("kelvtest_fast", &flag);
  EXPECT_TRUE(binder.GetBool("kelvtest_fast"));  // not given: the environment
  // Giving the option its own default value is enough to make it override the environment.
  ASSERT_EQ(internal::SetFlagValue(flag, "false"), nullptr);
  EXPECT_FALSE(binder.GetBool("kelvtest_fast"));
  EXPECT_EQ(binder.GetString("kelvtest_fast"), "false");
}

TEST(Binder, BoundIntOptionAsText) {
  ScopedEnv env("KELVTEST_LEVEL", std::nullopt);
  FlagSet flags;
  int level = 0;
  Flag& flag = flags.Int(&level, "level", "", 4, "");
  Binder binder;
  binder.BindFlag("kelvtest_level", &flag);
  // The option was not given, so its default 4 is reached as the last source and turned into text.
  EXPECT_EQ(binder.GetString("kelvtest_level"), "4");
  ASSERT_EQ(internal::SetFlagValue(flag, "-2"), nullptr);
  EXPECT_EQ(binder.GetString("kelvtest_level"), "-2");
}

}  // namespace
}  // namespace kelv::cli
