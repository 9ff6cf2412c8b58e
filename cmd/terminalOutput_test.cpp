// Names and texts from the platform that hold control characters: shown escaped when the
// stream reaches a terminal, passed on byte for byte to a pipe or a file. In-process runs
// that say which streams are terminals, and the built kelv on a pseudo-terminal and on pipes.
#include "cmd/catalog_testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

using catalogtest::kCatalogs;
using catalogtest::Kelv;

// A catalog name that would retitle the window (ESC ] ... BEL), send the cursor to the start
// of the line and open a control sequence (the C1 control U+009B, sent as its UTF-8 bytes,
// which JSON allows unescaped).
const std::string kEvilJson = R"("evil\u001b]0;owned\u0007\r)"
                              "\xc2\x9b"
                              R"(")";
const std::string kEvilRaw = "evil\x1b]0;owned\x07\r\xc2\x9b";
const std::string kEvilShown = "evil\\x1b]0;owned\\x07\\r\\u009b";

const std::string kEvilCatalogs = "[{\"name\":" + kEvilJson + ",\"createdBy\":\"ops\"}]";
// The table is laid out before it is escaped, so the padding counts the raw characters.
std::string catalogTable(const std::string& name) {
  return "\n"
         "Name                Applications    Created By    Last Modified    \n"
         "----                ------------    ----------    -------------    \n" +
         name + "    --              ops           <nil>            \n";
}

// An error body of raw bytes: a screen clear, a carriage return and an 8-bit CSI that is no
// UTF-8.
const std::string kBadBody = "boom\x1b[2J\rX\x9b";
const std::string kBadBodyShown = "boom\\x1b[2J\\rX\\x9b";

std::string environmentReport(const std::string& name) {
  return "\n"
         "Name:\t\t" +
         name +
         "\n"
         "Created:\tby " +
         name +
         " on <nil>\n"
         "Alarms:\t\t\n"
         "\n"
         "Quotas:\t\n"
         "\tMemory Requests:\t/\n"
         "\tMemory Limits:\t\t/\n"
         "\tCPU Requests:\t\t/\n"
         "\tCPU Limits:\t\t/\n"
         "\n"
         "Applications:\t\n"
         "\n"
         "    Name    Created By    Last Modified    State    \n"
         "    ----    ----------    -------------    -----    \n";
}

void routeEvilEnvironment(fake::Platform& platform) {
  platform.Route("GET", "/environments/api/Environment",
                 {200, R"([{"id":"E1","modelIndex":"Environment","service":"environments",)"
                       R"("name":"dev"}])"});
  platform.Route(
      "GET", "/environments/api/Environment/E1",
      {200, "{\"name\":" + kEvilJson + ",\"createdBy\":" + kEvilJson + ",\"applications\":[]}"});
  platform.Route("GET", "/environments/api/Environment/E1/currentAlarmSummary", {200, "{}"});
}

TEST(TerminalOutput, StandardOutputShowsPlatformTextEscapedOnlyOnATerminal) {
  struct Case {
    const char* name;
    bool terminal;
    std::vector<std::string> args;
    void (*route)(fake::Platform&);
    int status;
    std::string out;
  };
  const auto evilCatalogs = [](fake::Platform& p) {
    p.Route("GET", kCatalogs, {200, kEvilCatalogs});
  };
  const auto failing = [](fake::Platform& p) { p.Route("GET", kCatalogs, {500, kBadBody}); };
  const std::string failure =
      "Error - failed to get catalogs: ErrorHTTP: 500 Internal Server Error: ";
  const Case cases[] = {
      {"table on a terminal", true, {"catalogs", "get"}, evilCatalogs, 0, catalogTable(kEvilShown)},
      {"table to a pipe", false, {"catalogs", "get"}, evilCatalogs, 0, catalogTable(kEvilRaw)},
      {"report on a terminal",
       true,
       {"environments", "get", "dev"},
       routeEvilEnvironment,
       0,
       environmentReport(kEvilShown)},
      {"report to a pipe",
       false,
       {"environments", "get", "dev"},
       routeEvilEnvironment,
       0,
       environmentReport(kEvilRaw)},
      {"failure on a terminal", true, {"catalogs", "get"}, failing, 1, failure + kBadBodyShown},
      {"failure to a pipe", false, {"catalogs", "get"}, failing, 1, failure + kBadBody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Platform platform;
    c.route(platform);
    testing::RunResult run = Kelv(platform, c.args, {.stdoutIsTerminal = c.terminal});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.log, "");
  }
}

TEST(TerminalOutput, LogLinesShowPlatformTextEscapedOnlyOnATerminal) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "standard error is a terminal" : "standard error is a pipe");
    fake::Platform platform;
    platform.Route("GET", kCatalogs, {500, kBadBody});
    testing::RunResult run =
        Kelv(platform, {"catalogs", "get", "-v", "10"}, {.stderrIsTerminal = terminal});
    EXPECT_EQ(run.status, 1);
    // Standard output is no terminal here: its failure message keeps the raw bytes.
    EXPECT_EQ(run.out,
              "Error - failed to get catalogs: ErrorHTTP: 500 Internal Server Error: " + kBadBody);
    const std::string line =
        "] HTTP response body: " + (terminal ? kBadBodyShown : kBadBody) + "\n";
    EXPECT_NE(run.log.find(line), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find('\x1b') == std::string::npos, terminal) << run.log;
  }
}

TEST(TerminalOutput, FrameworkTextsOnStandardErrorAreEscapedOnATerminal) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool terminal;
    int status;
    std::string errStart;  // what standard error begins with
    std::string out;
  };
  const Case cases[] = {
      {"the logger's pre-parse, on a terminal",
       {"-x\x1b[2J", "version"},
       true,
       2,
       "flag provided but not defined: -x\\x1b[2J\nUsage of kelv:\n",
       ""},
      {"the logger's pre-parse, to a pipe",
       {"-x\x1b[2J", "version"},
       false,
       2,
       "flag provided but not defined: -x\x1b[2J\nUsage of kelv:\n",
       ""},
      {"an unknown option, on a terminal",
       {"version", "--x\rY"},
       true,
       1,
       "Error: unknown flag: --x\\rY\n",
       "unknown flag: --x\rY\n"},
      {"an unknown option, to a pipe",
       {"version", "--x\rY"},
       false,
       1,
       "Error: unknown flag: --x\rY\n",
       "unknown flag: --x\rY\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RunResult run = testing::RunKelv(c.args, {.stderrIsTerminal = c.terminal});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
}

// The built kelv, its three streams on one pseudo-terminal: the escaped name reaches the
// terminal, in the table and in a log line, and no ESC, BEL or C1 control does. The same
// command with pipes gets the platform's bytes.
TEST(TerminalOutput, TheBuiltKelvEscapesOnAPseudoTerminalOnly) {
  fake::Platform platform;
  platform.Route("GET", kCatalogs, {200, kEvilCatalogs});
  const std::vector<std::string> args{"catalogs", "get",          "-v",      "10",
                                      "--url",    platform.URL(), "--token", "T"};

  testing::PtyResult pty = testing::RunPty(testing::KelvBinary(), args, {});
  EXPECT_EQ(pty.failure, "");
  EXPECT_EQ(pty.status, 0);
  // The terminal ends lines with "\r\n".
  EXPECT_NE(pty.transcript.find("\r\n" + kEvilShown + "    --              ops"), std::string::npos)
      << pty.transcript;
  // The log line dumps the body as sent: JSON escapes stay text, the raw C1 is escaped.
  EXPECT_NE(
      pty.transcript.find(R"(HTTP response body: [{"name":"evil\u001b]0;owned\u0007\r\u009b")"),
      std::string::npos)
      << pty.transcript;
  for (const std::string forbidden : {"\x1b", "\x07", "\xc2\x9b"}) {
    EXPECT_EQ(pty.transcript.find(forbidden), std::string::npos) << pty.transcript;
  }

  testing::RunResult piped = testing::RunBinary(testing::KelvBinary(), args);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, catalogTable(kEvilRaw));
  EXPECT_NE(piped.err.find(std::string("HTTP response body: ") + kEvilCatalogs + "\n"),
            std::string::npos)
      << piped.err;
}

}  // namespace
}  // namespace kelv::cmd
