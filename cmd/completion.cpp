// kelv completion bash|zsh|fish: prints the shell's completion script. Hidden, so that the
// help texts and command lists stay exactly as users and scripts know them.
#include "cmd/commands.h"
#include "cmd/completionScripts.h"

namespace kelv::cmd {
namespace {

Err runCompletion(cli::Command& cmd, const cli::Args& args) {
  cmd.io().out << completionScript(args[0]);
  return nullptr;
}

}  // namespace

void addCompletion(cli::Command& root) {
  cli::Command& completionCmd =
      root.AddCommand("completion bash|zsh|fish", "Print a shell completion script");
  completionCmd.hidden = true;
  completionCmd.longHelp =
      "Print the completion script of bash, zsh or fish. To load it:\n"
      "  bash: source <(kelv completion bash)\n"
      "  zsh:  source <(kelv completion zsh)     (after compinit)\n"
      "  fish: kelv completion fish | source";
  completionCmd.validArgs = {"bash", "zsh", "fish"};
  // An unknown or missing shell is refused by the rule: "accepts 1 arg(s), received 0",
  // "invalid argument \"tcsh\" for \"kelv completion\"".
  completionCmd.args = cli::ExactValidArgs(1);
  completionCmd.run = runCompletion;
}

}  // namespace kelv::cmd
