// kelvora-emulator: serves an in-memory platform REST API until SIGINT or SIGTERM.
#include <pthread.h>
#include <unistd.h>
#include <signal.h>
#include <sys/resource.h>

#include <charconv>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/faults.h"
#include "emulator/seed.h"
#include "emulator/server.h"
#include "emulator/state.h"
#include "emulator/tls.h"
#include "pkg/json/json.h"

namespace {

using kelv::Err;
using kelv::NewError;

// Printed on standard output for --help and on standard error after a bad command line. Defaults
// and ranges are repeated here by hand, so a change to Settings, parseDelay or parseReadyDelay
// needs one here too.
constexpr char kUsage[] =
    "Usage: kelvora-emulator [options]\n"
    "\n"
    "Serves an in-memory copy of the Kelvora REST API for trying kelv offline.\n"
    "\n"
    "Options:\n"
    "  --address ADDRESS  the address to listen on (default 127.0.0.1)\n"
    "  --port N           the port to listen on; 0 picks a free one (default 0)\n"
    "  --seed FILE        load users and objects from a JSON seed file\n"
    "  --demo             load the built-in demo seed (user demo@kelvora.local)\n"
    "  --delay MS         wait MS milliseconds (0 to 60000, fractions allowed) before\n"
    "                     every answer, as a network's round trip would (default 0)\n"
    "  --ready-delay S    seconds a new environment takes to become ready (0 to 3600,\n"
    "                     fractions allowed; default 2)\n"
    "  --state FILE       load the store from FILE when it exists (in place of --demo\n"
    "                     and --seed) and write it back after every change\n"
    "  --tls              serve HTTPS with a certificate for 127.0.0.1, ::1 and localhost\n"
    "                     signed by a fresh authority, whose certificate is written to\n"
    "                     a file named on standard output\n"
    "  --cert FILE        serve HTTPS with this PEM certificate chain (with --key)\n"
    "  --key FILE         the PEM private key of --cert\n"
    "  --fail RULE        make matching requests fail on purpose; may be repeated.\n"
    "                     RULE is [METHOD ]PATH=ACTION[@SHARE]: PATH a path, * or a\n"
    "                     prefix ending in *; ACTION a status (400 to 599), drop,\n"
    "                     drop-after or slow:MS; SHARE the share of matching requests\n"
    "                     (0 to 1, default 1). Example: --fail 'GET /catalog/*=500@0.5'\n"
    "  --fail-seed N      seed the choice of --fail shares (default: a random seed)\n"
    "  --version          print the emulator's version\n"
    "  --help             show this help\n"
    "\n"
    "The demo user's API key is demo-key-0123456789abcdef, or the value of the\n"
    "environment variable KELVORA_EMULATOR_DEMO_KEY when it is set.\n"
    "\n"
    "Prints \"kelvora-emulator listening on URL\" when ready, logs one line per request\n"
    "to standard error, and stops on SIGINT or SIGTERM.\n";

// Filled by parseArgs and read by the set-up steps in main. The initial values are the defaults
// that hold when an option is absent.
struct Settings {
  std::string address = "127.0.0.1";
  int port = 0;
  // Seed files in the order given, since --seed may be repeated; they are loaded in that order.
  std::vector<std::string> seeds;
  bool demo = false;
  std::chrono::microseconds delay{0};
  double readyDelaySeconds = 2;
  std::vector<kelv::emulator::FaultRule> faults;
  // Empty unless --fail-seed is given, so that 0 remains a usable seed; main then draws a random
  // one.
  std::optional<uint64_t> faultSeed;
  std::string stateFile;
  bool tls = false;
  std::string certFile;
  std::string keyFile;
  bool help = false;
  bool version = false;
};

// std::stoi stops at the first character that isn't a digit, so the count of characters used is
// compared with the length: "80x" uses 2 of 3 and is refused. Text without a number, or one too
// large for int, throws and ends in the same error. On failure `port` keeps its value.
Err parsePort(const std::string& text, int* port) {
  try {
    size_t used = 0;
    int value = std::stoi(text, &used);
    if (used == text.size() && value >= 0 && value < 65536) {
      *port = value;
      return nullptr;
    }
  } catch (const std::exception&) {
  }
  return NewError("invalid port " + text);
}

// A decimal number from 0 to `most`, "2" or "0.5". Fails with
// "invalid <what> <text> (<unit> from 0 to <most>)".
Err parseAmount(const std::string& text, int most, const char* what, const char* unit,
                double* amount) {
  double value = -1;
  const char* end = text.data() + text.size();
  auto [last, failure] = std::from_chars(text.data(), end, value);
  // Three ways to fail: no number or one out of range, text left over as in "2ms", and a value
  // outside the limits. The range test is written as a negation so that "nan", which from_chars
  // accepts, is refused too, as comparisons with it are false.
  if (failure != std::errc() || last != end || !(value >= 0 && value <= most)) {
    return NewError(std::string("invalid ") + what + " " + text + " (" + unit + " from 0 to " +
                    std::to_string(most) + ")");
  }
  *amount = value;
  return nullptr;
}

// A delay in milliseconds, from 0 to 60000.
Err parseDelay(const std::string& text, std::chrono::microseconds* delay) {
  // The delay is kept in whole microseconds, rounded to the nearest by adding a half before the
  // cut: "0.5" becomes 500, and "0.0006" gives 0.6 + 0.5 = 1.1, hence 1.
  double millis = 0;
  if (Err err = parseAmount(text, 60000, "delay", "milliseconds", &millis)) return err;
  *delay = std::chrono::microseconds(static_cast<long long>(millis * 1000 + 0.5));
  return nullptr;
}

// Seconds, from 0 to 3600.
Err parseReadyDelay(const std::string& text, double* seconds) {
  return parseAmount(text, 3600, "ready delay", "seconds", seconds);
}

// Accepts "--name value" and "--name=value" for the options that take a value.
Err parseArgs(int argc, char** argv, Settings* settings) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool inlineValue = false;
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    // Yields the inline value if there was one, otherwise consumes the next argument by advancing
    // the loop's own index, so that the loop doesn't read it again as an option.
    auto takeValue = [&]() -> Err {
      if (inlineValue) return nullptr;
      if (i + 1 >= argc) return NewError("option " + arg + " needs a value");
      value = argv[++i];
      return nullptr;
    };
    if (arg == "--help" || arg == "-h") {
      // Help is noted here and acted on in main, so the remaining arguments are still checked and
      // an error among them wins over the help text.
      settings->help = true;
    } else if (arg == "--version" && !inlineValue) {
      settings->version = true;
    } else if (arg == "--state") {
      if (Err err = takeValue()) return err;
      // An empty name would look the same as no --state at all, because an empty stateFile means
      // that nothing is saved.
      if (value.empty()) return NewError("option --state needs a file");
      settings->stateFile = value;
    } else if (arg == "--tls" && !inlineValue) {
      settings->tls = true;
    } else if (arg == "--cert") {
      if (Err err = takeValue()) return err;
      settings->certFile = value;
    } else if (arg == "--key") {
      if (Err err = takeValue()) return err;
      settings->keyFile = value;
    } else if (arg == "--fail") {
      if (Err err = takeValue()) return err;
      kelv::emulator::FaultRule rule;
      if (Err err = kelv::emulator::ParseFaultRule(value, &rule)) return err;
      settings->faults.push_back(std::move(rule));
    } else if (arg == "--fail-seed") {
      if (Err err = takeValue()) return err;
      uint64_t seed = 0;
      const char* end = value.data() + value.size();
      auto [last, failure] = std::from_chars(value.data(), end, seed);
      // from_chars takes no sign for an unsigned type and reports overflow, so "-1" and
      // 18446744073709551616, one above the maximum, are both refused.
      if (value.empty() || failure != std::errc() || last != end) {
        return NewError("invalid fail seed " + value + " (a whole number from 0 to " +
                        std::to_string(UINT64_MAX) + ")");
      }
      settings->faultSeed = seed;
    } else if (arg == "--demo" && !inlineValue) {
      settings->demo = true;
    } else if (arg == "--address") {
      if (Err err = takeValue()) return err;
      settings->address = value;
    } else if (arg == "--port") {
      if (Err err = takeValue()) return err;
      if (Err err = parsePort(value, &settings->port)) return err;
    } else if (arg == "--delay") {
      if (Err err = takeValue()) return err;
      if (Err err = parseDelay(value, &settings->delay)) return err;
    } else if (arg == "--ready-delay") {
      if (Err err = takeValue()) return err;
      if (Err err = parseReadyDelay(value, &settings->readyDelaySeconds)) return err;
    } else if (arg == "--seed") {
      if (Err err = takeValue()) return err;
      settings->seeds.push_back(value);
    } else {
      // Reports the argument as typed, because `arg` has lost its value by now. Flags that take no
      // value end up here when given one: "--demo=yes" is reported whole.
      return NewError(std::string("unknown option ") + argv[i]);
    }
  }
  // True when exactly one of the two is set. The check waits until the loop is done because the
  // options may come in either order.
  if (settings->certFile.empty() != settings->keyFile.empty()) {
    return NewError("--cert and --key go together");
  }
  if (settings->tls && !settings->certFile.empty()) {
    return NewError("--tls makes its own certificate: give it or --cert and --key");
  }
  return nullptr;
}

// Sets up HTTPS when asked; `authorityFile` is then the CA certificate's file, if made.
Err setUpTLS(kelv::emulator::Server& server, const Settings& settings,
             std::string* authorityFile) {
  kelv::emulator::TLSMaterial material;
  if (settings.tls) {
    if (Err err = kelv::emulator::MakeTLSMaterial(&material)) return err;
    if (Err err = kelv::emulator::WriteAuthorityFile(material.authority, authorityFile)) {
      return err;
    }
  } else if (!settings.certFile.empty()) {
    if (Err err = kelv::emulator::ReadTLSMaterial(settings.certFile, settings.keyFile, &material)) {
      return err;
    }
  } else {
    // With neither --tls nor --cert the server is left untouched and speaks plain HTTP.
    return nullptr;
  }
  return server.SetTLS(material.certificateChain, material.privateKey, material.authority);
}

// The authority's file and its directory go when the emulator stops: the next run makes
// another authority.
void removeAuthorityFile(const std::string& path) {
  // The path is empty when no authority was made, so callers can call this without checking for
  // --tls.
  if (path.empty()) return;
  std::remove(path.c_str());
  // A directory can be removed only when it is empty, so the file goes first. For a/b/ca.pem this
  // second call removes a/b.
  std::remove(path.substr(0, path.rfind('/')).c_str());
}

// Reads saved state files as well as seeds, as both go through Emulator::Seed. Errors start with
// the path, which tells several files apart.
Err loadSeedFile(kelv::emulator::Emulator& emulator, const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return NewError("cannot read seed file " + path);
  std::ostringstream text;
  text << file.rdbuf();
  kelv::json::ParseResult parsed = kelv::json::Parse(text.str());
  if (parsed.err) return NewError(path + ": " + parsed.err->Text());
  if (Err err = emulator.Seed(parsed.value)) return NewError(path + ": " + err->Text());
  return nullptr;
}

// A thousand clients need a thousand descriptors and more: the soft limit is raised to the
// hard one (a failure leaves the limit as it was).
void raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Fills the store from one of two sources. An existing state file wins, and --demo and --seed are
// then skipped with a notice; otherwise the demo seed is loaded first and the seed files follow.
// The first failure ends the loading.
Err seed(kelv::emulator::Emulator& emulator, const Settings& settings) {
  // A saved state holds what the seeds made at the first start, and every change since.
  if (!settings.stateFile.empty() && access(settings.stateFile.c_str(), F_OK) == 0) {
    if (Err err = loadSeedFile(emulator, settings.stateFile)) return err;
    if (settings.demo || !settings.seeds.empty()) {
      std::cerr << "kelvora-emulator: the store is loaded from " << settings.stateFile
                << "; --demo and --seed are not loaded again" << std::endl;
    }
    return nullptr;
  }
  if (settings.demo) {
    if (Err err = emulator.Seed(kelv::emulator::DemoSeed())) return err;
  }
  for (const std::string& path : settings.seeds) {
    if (Err err = loadSeedFile(emulator, path)) return err;
  }
  return nullptr;
}

}  // namespace

// Order matters here: signals are blocked before any thread starts, the store is filled before
// saving is hooked up, and faults and TLS are set before the port is bound. The exit status is 2
// for a bad command line, 1 when start-up fails, and 0 after help, version or a stop by signal.
int main(int argc, char** argv) {
  Settings settings;
  if (Err err = parseArgs(argc, argv, &settings)) {
    std::cerr << "kelvora-emulator: " << err->Text() << "\n\n" << kUsage;
    return 2;
  }
  if (settings.help) {
    std::cout << kUsage;
    return 0;
  }
  if (settings.version) {
    std::cout << "kelvora-emulator version " << KELV_VERSION << "\n";
    return 0;
  }
  raiseDescriptorLimit();
  // The signals are taken by sigwait below, so every thread the server starts blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A new thread inherits the mask of the thread that creates it, so this has to come before any
  // thread starts. A thread without the mask could receive the signal, whose default action would
  // end the process with no clean-up.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  kelv::emulator::Options options;
  options.readyDelayMillis = settings.readyDelaySeconds * 1000;
  kelv::emulator::Emulator emulator(std::move(options));
  if (Err err = seed(emulator, settings)) {
    std::cerr << "kelvora-emulator: " << err->Text() << "\n";
    return 1;
  }
  if (!settings.stateFile.empty()) {
    const std::string path = settings.stateFile;
    // The path is captured by value, since the hook is kept beyond this block, where `path` is
    // gone.
    auto save = [path](const kelv::emulator::Store& store) {
      return kelv::emulator::WriteStateFile(path, kelv::emulator::DumpState(store));
    };
    // Written at once, so that the file holds the seeds before the first change.
    if (Err err = emulator.OnChange(save)) {
      std::cerr << "kelvora-emulator: " << err->Text() << "\n";
      return 1;
    }
  }
  // Declared after the emulator it refers to, so it is destroyed first.
  kelv::emulator::Server server(emulator, &std::cerr);
  server.SetAnswerDelay(settings.delay);
  if (!settings.faults.empty()) {
    const uint64_t faultSeed = settings.faultSeed.value_or(std::random_device{}());
    server.SetFaults(std::make_shared<kelv::emulator::Faults>(settings.faults, faultSeed));
  }
  std::string authorityFile;
  if (Err err = setUpTLS(server, settings, &authorityFile)) {
    std::cerr << "kelvora-emulator: " << err->Text() << "\n";
    // Writing the authority's file may have succeeded before a later step failed, so the clean-up
    // is needed on this path too.
    removeAuthorityFile(authorityFile);
    return 1;
  }
  if (Err err = server.Bind(settings.address, settings.port)) {
    std::cerr << "kelvora-emulator: " << err->Text() << "\n";
    removeAuthorityFile(authorityFile);
    return 1;
  }
  // Run gets its own thread because main waits for a signal. Binding has finished by now, so the
  // URL printed next holds the real port even when 0 was asked for.
  std::thread serving([&server] { server.Run(); });
  std::cout << "kelvora-emulator listening on " << server.URL() << "\n";
  if (!authorityFile.empty()) {
    std::cout << "kelvora-emulator CA certificate: " << authorityFile << "\n";
  }
  // Standard output to a pipe or file is buffered in blocks, and main is about to wait without
  // end; unless flushed, a script reading the output would not see the URL.
  std::cout << std::flush;

  int received = 0;
  sigwait(&signals, &received);
  std::cerr << "kelvora-emulator: stopping on signal " << received << std::endl;
  // Stop makes Run return, so the join can finish. Both signals stay blocked meanwhile, so a
  // second Ctrl-C doesn't cut the clean-up short.
  server.Stop();
  serving.join();
  removeAuthorityFile(authorityFile);
  return 0;
}
