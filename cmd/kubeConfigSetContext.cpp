// kelv kubeconfig set: makes a context of the kubeconfig file its current context.
#include <glog/logging.h>

#include <ostream>
#include <string>

#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/handler.h"
#include "cmd/kubeConfigShared.h"

namespace kelv::cmd {
namespace {

// Takes the lock before reading and holds it until return, so another run that honours the lock
// cannot change the file between this load and save. Every failure before the save returns early
// and leaves the file as it was.
Err runKubeConfigSetCmd(cli::Command& cmd, const cli::Args& args) {
  std::ostream& out = cmd.io().out;
  const std::string& name = args[0];
  const std::string file = kubeConfigPath(out, flagFilename);
  auto [lock, lockErr] = lockKubeConfig(out, file);
  if (lockErr) return lockErr;
  auto [config, err] = loadKubeConfig(out, file);
  if (err) return err;
  VLOG(1) << "Changing current context from " << config.CurrentContext << " to " << name << " in "
          << file;
  // SetCurrentContext has no stream to print to, so its error, such as "Context nosuch not found",
  // is printed here.
  if (Err setErr = config.SetCurrentContext(name)) return reported(out, setErr);
  if (Err writeErr = saveKubeConfig(out, file, config)) return writeErr;
  out << "Updated current context to " << name << " in KubeConfig file " << file << "\n";
  return nullptr;
}

}  // namespace

void addKubeConfigSetContext(cli::Command& kubeConfigCmd) {
  cli::Command& setCmd = kubeConfigCmd.AddCommand("set <context>", "Set the current context");
  addKubeConfigFileFlag(setCmd);
  // The handler reads args[0] unchecked and relies on this.
  setCmd.args = cli::ExactArgs(1);
  setCmd.run = runKubeConfigSetCmd;
}

}  // namespace kelv::cmd
