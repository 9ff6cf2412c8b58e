// The root command `kelv`: its global options, the command tree and the run of one line.
#include "cmd/root.h"

#include "cmd/build.h"
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/logFlags.h"
#include "pkg/terminal/printable.h"

#include <new>
#include <optional>
#include <ostream>

namespace kelv::cmd {
namespace {

// The global options, in the order their defaults are read. The binder looks every key up
// in the environment by its upper-case name by itself.
void initFlags(cli::Command& rootCmd) {
  addLogFlags(rootCmd);
  cli::Binder& settings = binder();
  settings.SetDefault("KELVORA_URL", defaultPlatformAddress());
  cli::FlagSet& flags = rootCmd.PersistentFlags();
  settings.BindFlag("url", &flags.String(&flagURL, "url", "", settings.GetString("KELVORA_URL"),
                                         "the URL address for Kelvora (env KELVORA_URL)"));
  settings.BindFlag("token",
                    &flags.String(&flagToken, "token", "", "",
                                  "the API token for your Kelvora account (env KELVORA_TOKEN)"));
  flags.Bool(&flagInsecure, "insecure", "", settings.GetBool("KELVORA_INSECURE_CONNECTION"),
             "allow connection to an address with a self-signed or non-verifiable certificate "
             "(not recommended)");
}

// The streams of one run as the commands see them. A stream that reaches a terminal is
// filtered so that names and texts from the platform are shown with their control
// characters escaped, never obeyed by the terminal (a server could otherwise retitle the
// window, clear the screen or forge table rows); with standard error, the log lines that the
// logger writes through stdio are filtered too. A stream that reaches a pipe or a file is
// the one given, so scripts see the platform's bytes.
//
// Bytes that must reach the terminal as they are (the waiting note's backspaces) are written
// to file descriptor 2 directly, after a flush of these streams, which the filter passes on.
class ShownStreams {
 public:
  explicit ShownStreams(cli::IO& io)
      : io_{.in = io.in,
            .out = filtered(io.out, io.stdoutIsTerminal, outBuf_, out_),
            .err = filtered(io.err, io.stderrIsTerminal, errBuf_, err_),
            .stdinIsTerminal = io.stdinIsTerminal,
            .stdinFd = io.stdinFd,
            .stdoutIsTerminal = io.stdoutIsTerminal,
            .stderrIsTerminal = io.stderrIsTerminal} {
    if (io.stderrIsTerminal) logLines_.emplace();
  }

  cli::IO& IO() { return io_; }

 private:
  static std::ostream& filtered(std::ostream& stream, bool terminal,
                                std::optional<terminal::PrintableBuf>& buf,
                                std::optional<std::ostream>& shown) {
    if (!terminal) return stream;
    buf.emplace(stream.rdbuf());
    shown.emplace(&*buf);
    shown->copyfmt(stream);  // std::cerr's unitbuf and its tie to std::cout
    return *shown;
  }

  // Declared before io_, which refers to them.
  std::optional<terminal::PrintableBuf> outBuf_, errBuf_;
  std::optional<std::ostream> out_, err_;
  cli::IO io_;
  std::optional<terminal::PrintableStderr> logLines_;
};

// A top-level command that runs without its siblings: its names and the function that adds
// it with its subtree. The root's help, help, completion, __complete and the suggestions for
// an unknown word read the whole tree and are left out.
struct Branch {
  const char* names[6];  // the name, then the aliases; null after the last
  void (*add)(cli::Command&);
};
template <auto Add>
void adding(cli::Command& root) {
  Add(root);
}
constexpr Branch kBranches[] = {
    {{"catalogs", "catalog", "cat"}, adding<addCatalogs>},
    {{"clusters", "clu", "cluster"}, adding<addClusters>},
    {{"environments", "environment", "env", "vc", "virtualcluster"}, adding<addEnvironments>},
    {{"kubeconfig", "kc"}, adding<addKubeConfig>},
    {{"providers", "pro", "prov", "provider"}, adding<addProviders>},
    {{"login"}, adding<addLogin>},
    {{"raw"}, adding<addRaw>},
    {{"version"}, adding<addVersion>},
};

int executeLine(const std::vector<std::string>& argv, cli::IO& io) {
  if (int status = initLogging(argv, io.err); status != 0) return status;
  const cli::Args words(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  std::unique_ptr<cli::Command> rootCmd = NewRootCommandFor(words);
  const Err err = rootCmd->Execute(words, io);
  resetBinder();  // its bound options go with the tree
  if (!err) return 0;
  // A failed handler has printed its own message; a framework error is repeated bare.
  if (!cli::IsHandlerFailed(err)) io.out << err->Text() << "\n";
  return 1;
}

}  // namespace

namespace {

std::unique_ptr<cli::Command> newBareRoot() {
  resetFlags();
  resetBinder();
  auto rootCmd =
      std::make_unique<cli::Command>("kelv", "kelv is the command line interface for Kelvora");
  initFlags(*rootCmd);
  return rootCmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCommandFor(const cli::Args& args) {
  if (!args.empty()) {
    for (const Branch& branch : kBranches) {
      for (const char* name : branch.names) {
        if (name == nullptr || args[0] != name) continue;
        std::unique_ptr<cli::Command> rootCmd = newBareRoot();
        branch.add(*rootCmd);
        return rootCmd;
      }
    }
  }
  return NewRootCommand();
}

std::vector<std::vector<std::string>> BranchNames() {
  std::vector<std::vector<std::string>> names;
  for (const Branch& branch : kBranches) {
    std::vector<std::string>& these = names.emplace_back();
    for (const char* name : branch.names) {
      if (name != nullptr) these.push_back(name);
    }
  }
  return names;
}

std::unique_ptr<cli::Command> NewRootCommand() {
  std::unique_ptr<cli::Command> rootCmd = newBareRoot();
  addCatalogs(*rootCmd);
  addClusters(*rootCmd);
  addEnvironments(*rootCmd);
  addKubeConfig(*rootCmd);
  addProviders(*rootCmd);
  addLogin(*rootCmd);
  addRaw(*rootCmd);
  addVersion(*rootCmd);
  addCompletion(*rootCmd);
  addComplete(*rootCmd);
  return rootCmd;
}

int Execute(const std::vector<std::string>& argv, cli::IO& io) {
  // Memory running out anywhere (a huge answer decoded, say) ends the run with status 1
  // and a plain message instead of an abort.
  try {
    ShownStreams shown(io);
    return executeLine(argv, shown.IO());
  } catch (const std::bad_alloc&) {
    resetBinder();
    io.err << "Error - out of memory\n";
    return 1;
  }
}

}  // namespace kelv::cmd
