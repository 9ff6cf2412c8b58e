// The root command `kelv`: its global options, the command tree and the run of one line.
#include "cmd/root.h"

#include "cmd/build.h"
#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/logFlags.h"

#include <new>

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

}  // namespace

std::unique_ptr<cli::Command> NewRootCommand() {
  resetFlags();
  resetBinder();
  auto rootCmd =
      std::make_unique<cli::Command>("kelv", "kelv is the command line interface for Kelvora");
  initFlags(*rootCmd);
  addCatalogs(*rootCmd);
  addClusters(*rootCmd);
  addEnvironments(*rootCmd);
  addKubeConfig(*rootCmd);
  addProviders(*rootCmd);
  addLogin(*rootCmd);
  addRaw(*rootCmd);
  addVersion(*rootCmd);
  return rootCmd;
}

int Execute(const std::vector<std::string>& argv, cli::IO& io) {
  // Memory running out anywhere (a huge answer decoded, say) ends the run with status 1
  // and a plain message instead of an abort.
  try {
    if (int status = initLogging(argv, io.err); status != 0) return status;
    std::unique_ptr<cli::Command> rootCmd = NewRootCommand();
    const cli::Args args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
    const Err err = rootCmd->Execute(args, io);
    resetBinder();  // its bound options go with the tree
    if (!err) return 0;
    // A failed handler has printed its own message; a framework error is repeated bare.
    if (!cli::IsHandlerFailed(err)) io.out << err->Text() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    resetBinder();
    io.err << "Error - out of memory\n";
    return 1;
  }
}

}  // namespace kelv::cmd
