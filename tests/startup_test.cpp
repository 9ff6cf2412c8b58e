// Start-up of the built kelv: commands that need no platform open no file under HOME,
// create no socket and load no network or TLS library.
#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/run.h"

namespace kelv {
namespace {

using testing::KelvBinary;
using testing::ReadFileText;
using testing::RunBinary;
using testing::RunResult;
using testing::TempDir;

bool straceInstalled() {
  return RunBinary("/bin/sh", {"-c", "command -v strace"}).status == 0;
}

// What a traced run did, from strace's output file.
struct Trace {
  std::vector<std::string> opened;   // every path given to open/openat, found or not
  std::vector<std::string> network;  // the socket and connect calls, whole lines
};

Trace parseTrace(const std::string& text) {
  static const std::regex kOpen(R"re((?:^|\s)open(?:at)?\((?:[^,]*, )?"([^"]*)")re");
  static const std::regex kNetwork(R"((?:^|\s)(?:socket|connect)\()");
  Trace trace;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, kOpen)) trace.opened.push_back(match[1]);
    if (std::regex_search(line, kNetwork)) trace.network.push_back(line);
  }
  return trace;
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isLibrary(const std::string& path, const std::string& stem) {
  std::string name = baseName(path);
  return name.rfind(stem, 0) == 0 && name.find(".so") != std::string::npos;
}

TEST(Startup, VersionAndHelpTouchNoHomeFileNetworkOrTlsLibrary) {
  if (!straceInstalled()) GTEST_SKIP() << "strace is not installed";
  const std::vector<std::vector<std::string>> commandLines = {{"version"}, {"--help"}};
  for (const std::vector<std::string>& args : commandLines) {
    SCOPED_TRACE(args[0]);
    TempDir home, traceDir;
    std::string traceFile = traceDir.File("trace");
    std::vector<std::string> straceArgs = {
        "-f", "-qq", "-o", traceFile, "-e",
#if defined(__x86_64__)
        "trace=open,openat,socket,connect",
#else
        "trace=openat,socket,connect",
#endif
        KelvBinary()};
    straceArgs.insert(straceArgs.end(), args.begin(), args.end());
    // A login shell sets USER; without it the logger looks the user up in the name
    // service, which opens /etc/passwd and the name-service cache's socket. The leak
    // checker of a sanitizer build cannot run under a tracer.
    RunResult run = RunBinary("strace", straceArgs,
                              {.env = {{"USER", "kelv-test"},
                                       {"LOGNAME", "kelv-test"},
                                       {"ASAN_OPTIONS", "detect_leaks=0"}},
                               .home = home.Path()});
    std::string text = ReadFileText(traceFile);
    if (text.empty()) GTEST_SKIP() << "strace cannot trace here: " << run.err;
    // `version` ends with 0; `--help` ahead of the command word ends with 2.
    EXPECT_EQ(run.status, args[0] == "version" ? 0 : 2) << ::testing::PrintToString(run);

    Trace trace = parseTrace(text);
    ASSERT_FALSE(trace.opened.empty()) << "the trace holds no open call:\n" << text;
    EXPECT_EQ(trace.network, std::vector<std::string>{});
    std::set<std::string> others;
    bool cryptoLoaded = false;
    for (const std::string& path : trace.opened) {
      EXPECT_FALSE(path == home.Path() || path.rfind(home.Path() + "/", 0) == 0) << path;
      EXPECT_FALSE(isLibrary(path, "libcurl")) << path;
      EXPECT_FALSE(isLibrary(path, "libssl")) << path;
      cryptoLoaded = cryptoLoaded || isLibrary(path, "libcrypto");
      if (path.find(".so") == std::string::npos) others.insert(path);
    }
    // Shown for the record: libcrypto may be linked for the token sealing.
    std::cout << "kelv " << args[0] << ": libcrypto " << (cryptoLoaded ? "loaded" : "not loaded")
              << "; other files opened:";
    for (const std::string& path : others) std::cout << " " << path;
    std::cout << "\n";
  }
}

}  // namespace
}  // namespace kelv
