/*
 * Checks the logger's usage text and the pre-parse of its options, without touching the logger
 * itself. Two tables drive the parser: one of argument lists that must be accepted, compared field
 * by field with the expected options, and one of lists that must be refused, compared with the
 * exact text written to the error stream. Each case parses into a fresh options object and a fresh
 * stream, so the cases do not depend on each other. The refusal cases build their expected text
 * with logUsage, whose own wording is pinned by the first test.
 */
#include "cmd/logFlags.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

// The program name is printed exactly as given, path included. Only stderrthreshold shows a
// default, because its default is not the zero value.
TEST(LogUsage, ListsTheSevenOptionsSortedByName) {
  EXPECT_EQ(logUsage("./kelv"),
            "Usage of ./kelv:\n"
            "  -alsologtostderr\n"
            "    \tlog to standard error as well as files\n"
            "  -log_backtrace_at value\n"
            "    \twhen logging hits line file:N, emit a stack trace\n"
            "  -log_dir string\n"
            "    \tIf non-empty, write log files in this directory\n"
            "  -logtostderr\n"
            "    \tlog to standard error instead of files\n"
            "  -stderrthreshold value\n"
            "    \tlogs at or above this threshold go to stderr (default 2)\n"
            "  -v value\n"
            "    \tlog level for V logs\n"
            "  -vmodule value\n"
            "    \tcomma-separated list of pattern=N settings for file-filtered logging\n");
}

// The defaults changed by `change`.
LogOptions options(void (*change)(LogOptions&)) {
  // Starting from the defaults means that an expected value differs only in the fields its case
  // names, so an option changed by accident shows up as a mismatch.
  LogOptions o;
  change(o);
  return o;
}

TEST(PreParseLogFlags, ReadsOptionsUpToTheFirstCommandWord) {
  struct Case {
    const char* name;
    // The arguments after the program name, as preParseLogFlags takes them.
    std::vector<std::string> args;
    LogOptions want;
  };
  // The cases cover both dash styles, both ways to give a value, the two ends of the int range and
  // each way to stop early. The smallest level is written as -2147483647 - 1 because 2147483648
  // does not fit in an int. Where parsing stops early, the later -v=3 must leave v at 0.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"one dash with =", {"-v=3", "catalogs", "get"}, options([](LogOptions& o) { o.v = 3; })},
      {"two dashes, separate value", {"--v", "4", "version"}, options([](LogOptions& o) {
         o.v = 4;
       })},
      {"negative level", {"-v", "-1"}, options([](LogOptions& o) { o.v = -1; })},
      {"level with a plus sign", {"-v=+7"}, options([](LogOptions& o) { o.v = 7; })},
      {"largest level", {"-v=2147483647"}, options([](LogOptions& o) { o.v = 2147483647; })},
      {"smallest level", {"-v=-2147483648"}, options([](LogOptions& o) { o.v = -2147483647 - 1; })},
      {"leading zeros", {"-v=007"}, options([](LogOptions& o) { o.v = 7; })},
      {"severity with a plus sign", {"-stderrthreshold=+1"}, options([](LogOptions& o) {
         o.stderrthreshold = 1;
       })},
      {"module level with a sign", {"-vmodule=a=-1,b=+2"}, options([](LogOptions& o) {
         o.vmodule = "a=-1,b=+2";
       })},
      {"every option",
       {"-logtostderr", "--alsologtostderr", "-stderrthreshold", "WARNING", "-vmodule=a=1,b*=2",
        "-log_dir", "/logs", "--log_backtrace_at=file.cpp:12", "x"},
       options([](LogOptions& o) {
         o.logtostderr = true;
         o.alsologtostderr = true;
         o.stderrthreshold = 1;
         o.vmodule = "a=1,b*=2";
         o.logBacktraceAt = "file.cpp:12";
         o.logDir = "/logs";
       })},
      {"severity by number", {"-stderrthreshold=0"}, options([](LogOptions& o) {
         o.stderrthreshold = 0;
       })},
      {"boolean given false", {"-alsologtostderr=false"}, {}},
      {"a boolean takes no separate value",
       {"-alsologtostderr", "false", "-v=3"},
       options([](LogOptions& o) { o.alsologtostderr = true; })},
      {"stops at the first word", {"version", "-v=3", "--url", "x"}, {}},
      {"stops at a lone dash", {"-", "-v=3"}, {}},
      {"stops after --", {"--", "-v=3"}, {}},
      {"a value may begin with a dash", {"-log_dir", "-d"}, options([](LogOptions& o) {
         o.logDir = "-d";
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogOptions got;
    std::ostringstream err;
    // Stopping at a command word, a lone dash or "--" is also a success, so every case here
    // expects Done.
    EXPECT_EQ(preParseLogFlags(c.args, "kelv", got, err), PreParse::Done);
    EXPECT_EQ(err.str(), "");
    // LogOptions has no equality operator, so each field is compared by itself; a field added to
    // the struct needs its own line here to be covered.
    EXPECT_EQ(got.logtostderr, c.want.logtostderr);
    EXPECT_EQ(got.alsologtostderr, c.want.alsologtostderr);
    EXPECT_EQ(got.v, c.want.v);
    EXPECT_EQ(got.stderrthreshold, c.want.stderrthreshold);
    EXPECT_EQ(got.vmodule, c.want.vmodule);
    EXPECT_EQ(got.logBacktraceAt, c.want.logBacktraceAt);
    EXPECT_EQ(got.logDir, c.want.logDir);
  }
}

TEST(PreParseLogFlags, RejectsWithTheMessageAndTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // before the usage; empty for a request for help
  };
  // The number cases take the first values outside the int range, doubled or lone signs, blanks,
  // and forms such as 0x1f that begin with a valid digit. In "\xc3(caf" the bracket does two jobs:
  // it is no continuation byte, so \xc3 is invalid UTF-8, and it ends the hex escape, which would
  // otherwise swallow the c, a and f. The \xc3\xa9 after it is a complete character and stays as
  // it is, while the cut-off \xe2\x80 is escaped byte by byte.
  const Case cases[] = {
      {{"--url", "http://x", "catalogs", "get"}, "flag provided but not defined: -url\n"},
      {{"-v=1", "-x"}, "flag provided but not defined: -x\n"},
      {{"-v=x"}, "invalid value \"x\" for flag -v: parse error\n"},
      {{"-v", "99999999999"}, "invalid value \"99999999999\" for flag -v: parse error\n"},
      {{"-v=2147483648"}, "invalid value \"2147483648\" for flag -v: parse error\n"},
      {{"-v=-2147483649"}, "invalid value \"-2147483649\" for flag -v: parse error\n"},
      {{"-v=+-3"}, "invalid value \"+-3\" for flag -v: parse error\n"},
      {{"-v=-+3"}, "invalid value \"-+3\" for flag -v: parse error\n"},
      {{"-v=++3"}, "invalid value \"++3\" for flag -v: parse error\n"},
      {{"-v=+"}, "invalid value \"+\" for flag -v: parse error\n"},
      {{"-v=-"}, "invalid value \"-\" for flag -v: parse error\n"},
      {{"-v="}, "invalid value \"\" for flag -v: parse error\n"},
      {{"-v= 3"}, "invalid value \" 3\" for flag -v: parse error\n"},
      {{"-v=3 "}, "invalid value \"3 \" for flag -v: parse error\n"},
      {{"-v=0x1f"}, "invalid value \"0x1f\" for flag -v: parse error\n"},
      {{"-v=1e3"}, "invalid value \"1e3\" for flag -v: parse error\n"},
      {{"-log_backtrace_at=f.cpp:+-1"},
       "invalid value \"f.cpp:+-1\" for flag -log_backtrace_at: parse error\n"},
      {{"-log_backtrace_at=f.cpp:-1"},
       "invalid value \"f.cpp:-1\" for flag -log_backtrace_at: parse error\n"},
      {{"-v"}, "flag needs an argument: -v\n"},
      {{"-logtostderr=maybe"}, "invalid boolean value \"maybe\" for -logtostderr: parse error\n"},
      {{"-stderrthreshold=7"}, "invalid value \"7\" for flag -stderrthreshold: parse error\n"},
      {{"-vmodule=a"}, "invalid value \"a\" for flag -vmodule: parse error\n"},
      {{"-log_backtrace_at", "file"},
       "invalid value \"file\" for flag -log_backtrace_at: parse error\n"},
      {{"-v=\"\n"}, "invalid value \"\\\"\\n\" for flag -v: parse error\n"},
      // The value is quoted as every other message quotes user input: the short escapes of
      // the control characters that have one, \xNN for other control bytes and for each byte
      // of invalid UTF-8, printable characters as they are.
      {{"-v=\a\b\f\v\x01\x7f"},
       "invalid value \"\\a\\b\\f\\v\\x01\\x7f\" for flag -v: parse error\n"},
      {{"-v=\xff\xc3(caf\xc3\xa9"},
       "invalid value \"\\xff\\xc3(caf\xc3\xa9\" for flag -v: parse error\n"},
      {{"-logtostderr=\t\x1b[0m\xe2\x80"},
       "invalid boolean value \"\\t\\x1b[0m\\xe2\\x80\" for -logtostderr: parse error\n"},
      {{"---v"}, "bad flag syntax: ---v\n"},
      {{"-=3"}, "bad flag syntax: -=3\n"},
      {{"-h"}, ""},
      {{"-help"}, ""},
      {{"--help", "version"}, ""},
      {{"-v=2", "-h=1"}, ""},
  };
  for (const Case& c : cases) {
    // Every case has at least one argument, so args[0] exists; a case with an empty list would
    // break this.
    SCOPED_TRACE(c.args[0]);
    // The options are not compared after a failure, since those read before the bad one may
    // already be stored: "-v=1 -x" leaves v at 1.
    LogOptions got;
    std::ostringstream err;
    EXPECT_EQ(preParseLogFlags(c.args, "/bin/kelv", got, err), PreParse::Failed);
    // Comparing the whole stream also proves that parsing ends at the first failure, with one
    // message followed by one usage text. For a request for help the message is empty, so the
    // usage must stand alone.
    EXPECT_EQ(err.str(), c.message + logUsage("/bin/kelv"));
  }
}

}  // namespace
}  // namespace kelv::cmd
