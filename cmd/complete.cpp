// kelv __complete -- WORDS...: the candidates for the last of the words, the one under the
// cursor, in the line protocol of cli::WriteCompletion. Hidden: the scripts of
// `kelv completion` call it. The "--" keeps the words from being read as its own options.
#include "pkg/cli/complete.h"
#include "cmd/commands.h"
#include "cmd/completer.h"

namespace kelv::cmd {
namespace {

// Always succeeds: a completion that cannot be made offers nothing.
Err runComplete(cli::Command& cmd, const cli::Args& words) {
  cli::WriteCompletion(cmd.io().out, cli::Complete(cmd.Root(), words, kelvCompletionValues));
  return nullptr;
}

}  // namespace

void addComplete(cli::Command& root) {
  cli::Command& completeCmd =
      root.AddCommand("__complete -- [words...]", "Candidates for shell completion");
  completeCmd.hidden = true;
  completeCmd.run = runComplete;
}

}  // namespace kelv::cmd
