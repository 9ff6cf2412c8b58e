// Operations on the user's kubeconfig file that the kubeconfig commands share with each other
// and with the environment commands: choosing the file, reading, locking and writing it,
// and fetching the platform's document for the signed-in user.
//
// Every change of the file is a read-modify-write under the file's lock (<file>.lock, the
// lock that other Kubernetes clients take), so that a change another program makes at the
// same time is either waited for or refused, never lost. All printing goes to the `out`
// given; log lines go to the levelled logger.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "pkg/cli/cli.h"
#include "pkg/client/client.h"
#include "pkg/errors/errors.h"
#include "pkg/kubeconfig/kubeconfig.h"
#include "pkg/kubeconfig/lock.h"

namespace kelv::cmd {

// The help text of --file on the kubeconfig commands.
inline constexpr char kKubeConfigFileHelp[] =
    "the KubeConfig YAML file (defaults to $KUBECONFIG or $HOME/.kube/config)";

// Declares --file, -f (flagFilename) on a kubeconfig command.
void addKubeConfigFileFlag(cli::Command& cmd);

// The kubeconfig file used when none is named: the first path of $KUBECONFIG when that
// names one, else $HOME/.kube/config (cleaned: "/home/u/" gives /home/u/.kube/config).
// When HOME is unset or empty, prints "$HOME is not defined" and a line break to `out` and
// returns "kubeConfig.yaml" (in the current directory).
std::string getKubeConfig(std::ostream& out);

// `file`, or getKubeConfig(out) when it is empty.
std::string kubeConfigPath(std::ostream& out, const std::string& file);

// Logs "Loading KubeConfig from <file>" at verbosity 1 and reads the file
// (kubeconfig::ReadFile: a missing file is an empty document). On failure prints
// "\n<failure> <file>: <error>\n" and returns the error. The commands other than remove
// use the default failure text.
kubeconfig::ReadResult loadKubeConfig(std::ostream& out, const std::string& file,
                                      std::string_view failure = "Failed to read Kubeconfig file");
// loadKubeConfig's read and failure for a command that lists the contexts only: the file
// read by kubeconfig::ReadContextsFile, with the same checks.
kubeconfig::ContextsResult loadKubeConfigContexts(std::ostream& out, const std::string& file);

// How the commands wait for a lock that another process holds: kubeconfig::LockOptions
// defaults (up to five seconds) unless changed. Tests replace its clock and sleep.
kubeconfig::LockOptions& kubeConfigLockOptions();

// The lock of `file` (kubeconfig::LockFile with kubeConfigLockOptions), held until the
// result goes. On failure prints
// the error's text and a line break ("cannot lock <file>: <file>.lock exists: ...") and
// returns it; the file is then not to be read or written.
kubeconfig::LockResult lockKubeConfig(std::ostream& out, const std::string& file);

// Writes the document (kubeconfig::WriteFile: atomic, the mode of an existing file kept).
// On failure prints "\nFailed to write file <file>: <error>" and returns the error.
Err saveKubeConfig(std::ostream& out, const std::string& file, const kubeconfig::Config& config);

// Removes the context `contextName` from the kubeconfig file (empty `file`: the default),
// with the cluster and user that no other context names: prints "\nRemoving context <name>
// from KubeConfig file <file>\n", then under the lock reads the file, removes the context
// and writes the file back, also when no context had the name (a missing file is then
// created with an empty document). Failures, each printed and returned: the lock's;
// "\nFailed to read file <file>: <error>\n"; "Error - failed to write KubeConfig file
// <file>: <error>\n".
Err removeKubeConfig(std::ostream& out, const std::string& contextName, const std::string& file);

struct FetchResult {
  kubeconfig::Config config;  // only the model's members: nothing the platform adds beyond
  Err err;                    // them reaches a file
};

// The platform's kubeconfig document for the signed-in user, with the client of the
// command's credentials (newPlatformClient: their failure printed with a line break). Logs
// "Fetching KubeConfig for <--environment>" at verbosity 1, then as fetchKubeConfigWith.
FetchResult fetchKubeConfig(cli::Command& cmd);

// GET environments/api/kubeconfig with `api`, and the document in its member "yaml".
// Failures:
//   - the request's client Error, unchanged and not printed (an HTTP 404 holds "404");
//   - a body that is not a JSON object: the decoder's error, printed with a line break;
//   - no "yaml" member, or null: logs "Failed to retrieve KubeConfig data: <answer>" at
//     verbosity 1 and returns the plain error "404: not found" (printed by no one here);
//   - a "yaml" member that is not a text, or not a kubeconfig document: prints
//     "Failed to parse YAML: <N> bytes\n" and the error's text and a line break.
// The document holds credentials, so no failure prints or returns any of its text: the
// parts of an error text in quotes are left out ("...").
FetchResult fetchKubeConfigWith(std::ostream& out, client::Client& api);

// The update that follows the creation of an environment: fetches the document with `api`
// (fetchKubeConfigWith; its failures returned as they are), then under the lock of the
// file (empty `file`: the default) reads the file, merges the document into it, makes the
// fetched current context the file's (also when it is empty), prints "\nCurrent
// KubeConfig context is set to <context>", writes the file and prints "\nUpdated
// KubeConfig file <file>". Failures after the fetch, each printed and returned: the
// lock's; "\nFailed to read Kubeconfig file <file>: <error>\n"; "\nFailed to merge
// kubeconfig files: <error>\n"; "\nFailed to write file <file>: <error>".
Err updateKubeConfig(std::ostream& out, const std::string& file, client::Client& api);

}  // namespace kelv::cmd
