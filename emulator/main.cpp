// kelvora-emulator: serves an in-memory platform REST API until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/seed.h"
#include "emulator/server.h"
#include "pkg/json/json.h"

namespace {

using kelv::Err;
using kelv::NewError;

// Goes to standard output for --help and to standard error after a bad argument. The defaults and
// limits in the text repeat those in Settings and the parse functions, so they have to change
// together.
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
    "  --help             show this help\n"
    "\n"
    "Prints \"kelvora-emulator listening on URL\" when ready, logs one line per request\n"
    "to standard error, and stops on SIGINT or SIGTERM.\n";

// What parseArgs fills in; an option that is not given keeps the value here. The delay is held in
// microseconds so that fractions of a millisecond survive, and seeds keeps the order of the
// command line.
struct Settings {
  std::string address = "127.0.0.1";
  int port = 0;
  std::vector<std::string> seeds;
  bool demo = false;
  std::chrono::microseconds delay{0};
  double readyDelaySeconds = 2;
  bool help = false;
};

// Leaves *port untouched on failure. Empty text and numbers too large for an int make stoi throw,
// and the empty handler lets them fall through to the same error as a port out of range.
Err parsePort(const std::string& text, int* port) {
  try {
    size_t used = 0;
    int value = std::stoi(text, &used);
    // stoi stops at the first character it cannot use, so the length check is what refuses "80x".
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
  // Comparing last with end refuses trailing text such as "5ms". The range test is written as a
  // negation because from_chars accepts "nan": each comparison with it is false, so it is refused
  // here, whereas value < 0 || value > most would let it pass.
  if (failure != std::errc() || last != end || !(value >= 0 && value <= most)) {
    return NewError(std::string("invalid ") + what + " " + text + " (" + unit + " from 0 to " +
                    std::to_string(most) + ")");
  }
  *amount = value;
  return nullptr;
}

// A delay in milliseconds, from 0 to 60000.
Err parseDelay(const std::string& text, std::chrono::microseconds* delay) {
  // Milliseconds become whole microseconds, with a half added so that the cast rounds to the
  // nearest: "0.5" gives 500.5 and so 500, "0.0006" gives 1.1 and so 1.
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
    // Splits at the first equals sign, so "--seed=a=b.json" gives the option --seed and the value
    // a=b.json. "--port=" counts as having a value, an empty one, which parsePort then refuses.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    // Without an inline value this consumes the next argument by advancing the loop's own index,
    // whatever that argument looks like: "--address --demo" makes "--demo" the address.
    auto takeValue = [&]() -> Err {
      if (inlineValue) return nullptr;
      if (i + 1 >= argc) return NewError("option " + arg + " needs a value");
      value = argv[++i];
      return nullptr;
    };
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after this, so a wrong option later on the line is still reported as an
      // error instead of the help being shown.
      settings->help = true;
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
      // Repeating --seed adds another file, while a repeated --port, --address or delay option
      // replaces the earlier value.
      settings->seeds.push_back(value);
    } else {
      // Quotes argv[i] rather than arg, which may have lost its "=value" part. --demo with an
      // inline value also ends up here.
      return NewError(std::string("unknown option ") + argv[i]);
    }
  }
  return nullptr;
}

// Errors in the content carry the path in front, which tells the files apart when several are
// given.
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

// The demo seed is loaded first wherever --demo stands on the command line, then the files in
// their given order. The first failure ends the loading.
Err seed(kelv::emulator::Emulator& emulator, const Settings& settings) {
  if (settings.demo) {
    if (Err err = emulator.Seed(kelv::emulator::DemoSeed())) return err;
  }
  for (const std::string& path : settings.seeds) {
    if (Err err = loadSeedFile(emulator, path)) return err;
  }
  return nullptr;
}

}  // namespace

// Exits with 2 for bad arguments, 1 when seeding or binding fails, and 0 after the help or a stop
// by signal.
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
  // The signals are taken by sigwait below, so every thread the server starts blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit this mask, so it is set before the server and its thread exist. A signal
  // that arrives during seeding stays pending and takes effect once sigwait is reached.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  kelv::emulator::Options options;
  options.readyDelayMillis = settings.readyDelaySeconds * 1000;
  kelv::emulator::Emulator emulator(std::move(options));
  // Seeding is finished before the server binds, so no request can meet half-loaded data.
  if (Err err = seed(emulator, settings)) {
    std::cerr << "kelvora-emulator: " << err->Text() << "\n";
    return 1;
  }
  // Declared after the emulator it serves, so it is destroyed before it.
  kelv::emulator::Server server(emulator, &std::cerr);
  server.SetAnswerDelay(settings.delay);
  // Binding happens on this thread, so a port in use ends the program here, before there is a
  // thread to join. It also settles the port that URL() prints when 0 was asked for.
  if (Err err = server.Bind(settings.address, settings.port)) {
    std::cerr << "kelvora-emulator: " << err->Text() << "\n";
    return 1;
  }
  std::thread serving([&server] { server.Run(); });
  // std::endl flushes the line, so a script reading it through a pipe learns the address at once.
  std::cout << "kelvora-emulator listening on " << server.URL() << std::endl;

  int received = 0;
  sigwait(&signals, &received);
  std::cerr << "kelvora-emulator: stopping on signal " << received << std::endl;
  // Stop makes Run return, and the join must follow before this function ends: the thread uses
  // server by reference, and destroying it unjoined would terminate the process.
  server.Stop();
  serving.join();
  return 0;
}
