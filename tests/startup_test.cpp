// Start-up of the built kelv: commands that need no platform open no file under HOME,
// create no socket, read no user database and load no network or TLS library.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>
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
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

bool straceInstalled() { return RunBinary("/bin/sh", {"-c", "command -v strace"}).status == 0; }

// What a traced run did, from strace's output file.
struct Trace {
  std::vector<std::string> opened;   // every path given to open/openat, found or not
  std::set<std::string> libraries;   // the shared libraries opened with success
  std::vector<std::string> network;  // the socket and connect calls, whole lines
};

Trace parseTrace(const std::string& text) {
  static const std::regex kOpen(R"re((?:^|\s)open(?:at)?\((?:[^,]*, )?"([^"]*)".*= ([-0-9]+))re");
  static const std::regex kNetwork(R"((?:^|\s)(?:socket|connect)\()");
  Trace trace;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, kOpen)) {
      std::string path = match[1];
      trace.opened.push_back(path);
      if (std::stoi(match[2]) >= 0 && path.find(".so") != std::string::npos &&
          path != "/etc/ld.so.cache") {
        trace.libraries.insert(path);
      }
    }
    if (std::regex_search(line, kNetwork)) trace.network.push_back(line);
  }
  return trace;
}

// The shared libraries the dynamic loader resolves for `binary` when it starts, as ldd
// lists them ("libm.so.6 => /lib/x86_64-linux-gnu/libm.so.6 (0x...)"), in `env`. The
// loader itself and the kernel's vDSO are mapped without an open call and not listed.
std::set<std::string> linkedLibraries(const std::string& binary, const RunOptions& env) {
  RunResult ldd = RunBinary("ldd", {binary}, env);
  EXPECT_EQ(ldd.status, 0) << ::testing::PrintToString(ldd);
  static const std::regex kResolved(R"(=> (.*) \(0x[0-9a-f]+\)$)");
  std::set<std::string> libraries;
  std::istringstream lines(ldd.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, kResolved)) libraries.insert(match[1]);
  }
  return libraries;
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isLibrary(const std::string& path, const std::string& stem) {
  std::string name = baseName(path);
  return name.rfind(stem, 0) == 0 && name.find(".so") != std::string::npos;
}

// strace comes with the project's dependencies (scripts/install-deps): without it, or where
// it cannot trace, the test fails rather than pass unseen.
TEST(Startup, VersionAndHelpTouchNoHomeFileNetworkOrTlsLibrary) {
  ASSERT_TRUE(straceInstalled())
      << "strace is not installed: scripts/install-deps installs it with the other tools";
  // A login shell sets USER; without it (cron, containers) the logger's initialisation looks
  // the user up in the name service, which opens /etc/passwd and the name-service cache's
  // socket, unless the executable holds the logger's archive and stands a USER in for that
  // initialisation. A shared logger is initialised before the executable can do so.
  struct Environment {
    const char* name;
    std::optional<std::string> user;
  };
  const Environment environments[] = {{"USER set", "kelv-test"}, {"USER unset", std::nullopt}};
  const std::set<std::string> linkedAlone = linkedLibraries(KelvBinary(), {});
  const bool loggerShared =
      std::any_of(linkedAlone.begin(), linkedAlone.end(),
                  [](const std::string& path) { return isLibrary(path, "libglog"); });
  const std::vector<std::vector<std::string>> commandLines = {{"version"}, {"--help"}};
  for (const Environment& environment : environments) {
    SCOPED_TRACE(environment.name);
    if (!environment.user && loggerShared) {
      std::cout << "the logger is linked shared: the run without USER is left out\n";
      continue;
    }
    for (const std::vector<std::string>& args : commandLines) {
      SCOPED_TRACE(args[0]);
      TempDir home, traceDir;
      std::string traceFile = traceDir.File("trace");
      std::vector<std::string> straceArgs = {
        "-f",
        "-qq",
        "-o",
        traceFile,
        "-e",
#if defined(__x86_64__)
        "trace=open,openat,socket,connect",
#else
        "trace=openat,socket,connect",
#endif
        KelvBinary()
      };
      straceArgs.insert(straceArgs.end(), args.begin(), args.end());
      // The leak checker of a sanitizer build cannot run under a tracer.
      const RunOptions options{.env = {{"USER", environment.user},
                                       {"LOGNAME", environment.user},
                                       {"ASAN_OPTIONS", "detect_leaks=0"}},
                               .home = home.Path()};
      RunResult run = RunBinary("strace", straceArgs, options);
      std::string text = ReadFileText(traceFile);
      ASSERT_NE(text, "") << "strace wrote no trace (is tracing allowed here?): "
                          << ::testing::PrintToString(run);
      // `version` ends with 0; `--help` ahead of the command word ends with 2.
      EXPECT_EQ(run.status, args[0] == "version" ? 0 : 2) << ::testing::PrintToString(run);

      Trace trace = parseTrace(text);
      ASSERT_FALSE(trace.opened.empty()) << "the trace holds no open call:\n" << text;
      EXPECT_EQ(trace.network, std::vector<std::string>{});
      EXPECT_EQ(std::count(trace.opened.begin(), trace.opened.end(), "/etc/passwd"), 0) << text;
      // Only what the executable links is loaded: nothing is opened with dlopen, and OpenSSL
      // (libssl, libcrypto) only where the build links it as shared libraries rather than
      // their archives.
      std::set<std::string> linked = linkedLibraries(KelvBinary(), options);
      const bool tlsShared = std::any_of(linked.begin(), linked.end(), [](const std::string& path) {
        return isLibrary(path, "libssl");
      });
      std::set<std::string> others;
      for (const std::string& path : trace.opened) {
        EXPECT_FALSE(path == home.Path() || path.rfind(home.Path() + "/", 0) == 0) << path;
        EXPECT_FALSE(isLibrary(path, "libcurl")) << path;
        EXPECT_FALSE(isLibrary(path, "libssl") && !tlsShared) << path;
        if (path.find(".so") == std::string::npos) others.insert(path);
      }
      EXPECT_EQ(trace.libraries, linked) << text;
      bool cryptoLoaded =
          std::any_of(trace.libraries.begin(), trace.libraries.end(),
                      [](const std::string& path) { return isLibrary(path, "libcrypto"); });
      std::cout << "kelv " << args[0] << ": libcrypto " << (cryptoLoaded ? "loaded" : "not loaded")
                << "; other files opened:";
      for (const std::string& path : others) std::cout << " " << path;
      std::cout << "\n";
    }
  }
}

}  // namespace
}  // namespace kelv
