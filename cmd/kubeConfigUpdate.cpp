// kelv kubeconfig update: merges the platform's kubeconfig document for the signed-in user
// into the kubeconfig file.
#include <glog/logging.h>

#include <ostream>
#include <string>
#include <utility>

#include "cmd/commands.h"
#include "cmd/flags.h"
#include "cmd/kubeConfigShared.h"

namespace kelv::cmd {
namespace {

Err runKubeConfigUpdateCmd(cli::Command& cmd, const cli::Args&) {
  std::ostream& out = cmd.io().out;
  const std::string file = kubeConfigPath(out, flagFilename);
  // A file that cannot be read fails before any request. It is read again under the lock
  // once the document is here, so that the lock is never held while the platform answers.
  if (Err err = loadKubeConfig(out, file).err) return err;
  auto [fetched, fetchErr] = fetchKubeConfig(cmd);
  if (fetchErr) {
    out << "\nFailed to fetch Kubeconfig file: " << fetchErr->Text() << "\n";
    return fetchErr;
  }
  auto [lock, lockErr] = lockKubeConfig(out, file);
  if (lockErr) return lockErr;
  auto [config, err] = loadKubeConfig(out, file);
  if (err) return err;
  // An empty fetched current context leaves the file's as it is.
  if (Err mergeErr = config.Merge(std::move(fetched))) {
    out << "\nFailed to merge Kubeconfig to file: " << mergeErr->Text() << "\n";
    return mergeErr;
  }
  if (!flagRemove.empty()) {
    out << "\nRemoving context " << flagRemove << " from KubeConfig file " << file << "\n";
    config.Remove(flagRemove);
  }
  VLOG(1) << "Writing KubeConfig to " << file;
  if (Err writeErr = saveKubeConfig(out, file, config)) return writeErr;
  out << "Updated KubeConfig file " << file << "\n";
  return nullptr;
}

}  // namespace

void addKubeConfigUpdate(cli::Command& kubeConfigCmd) {
  cli::Command& updateCmd = kubeConfigCmd.AddCommand("update", "Update kubectl configurations");
  addKubeConfigFileFlag(updateCmd);
  updateCmd.Flags().String(&flagRemove, "remove", "", "", "remove a context");
  updateCmd.run = runKubeConfigUpdateCmd;
}

}  // namespace kelv::cmd
