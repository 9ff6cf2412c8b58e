// Operations on the user's kubeconfig file shared by the kubeconfig and environment commands.
#include "cmd/kubeConfigShared.h"

#include <glog/logging.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "cmd/flags.h"
#include "cmd/handler.h"
#include "pkg/json/json.h"

namespace kelv::cmd {
namespace {

// The text with everything from its first quote to its last quote of the same kind
// replaced by "...": parsers quote what they read, and a fetched document's text must not
// show. Double quotes are cut first, then single ones.
std::string withoutQuotedText(std::string text) {
  // For example, bad "x" near "y" here becomes bad "..." here: the words between the two quoted
  // parts go as well, which also covers a quoted text that holds quotes itself.
  for (char quote : {'"', '\''}) {
    const size_t first = text.find(quote);
    const size_t last = text.rfind(quote);
    // Without a quote both searches give npos, and replace would throw on that position. A single
    // quote mark, such as an apostrophe, has first equal to last and stays as it is.
    if (first != std::string::npos && last != first) {
      text.replace(first, last - first + 1, std::string(1, quote) + "..." + quote);
    }
  }
  return text;
}

// The failure of a fetched document: printed and returned without its quoted parts.
FetchResult parseFailure(std::ostream& out, size_t size, const Err& err) {
  // The shortened error is the one returned too, so a caller that prints it again cannot show the
  // quoted text.
  const Err shown = NewError(withoutQuotedText(err->Text()));
  out << "Failed to parse YAML: " << size << " bytes\n";
  return {{}, reported(out, shown)};
}

// The document of the answer's "yaml" member.
FetchResult documentOf(std::ostream& out, const json::JSONValue& answer) {
  auto yaml = answer.find("yaml");
  // A null member counts as missing. The error holds "404", as that of an HTTP 404 does, so a
  // caller can treat both as credentials that are not ready yet.
  if (yaml == answer.end() || yaml->is_null()) {
    VLOG(1) << "Failed to retrieve KubeConfig data: " << json::Text(answer);
    return {{}, NewError("404: not found")};
  }
  // The message names the JSON type and not the value. The size reported is that of the value
  // encoded again as JSON.
  if (!yaml->is_string()) {
    return parseFailure(out, json::Encode(*yaml).size(),
                        NewError(std::string("the member yaml holds a JSON ") + yaml->type_name() +
                                 ", not a text"));
  }
  const std::string& text = yaml->get_ref<const std::string&>();
  auto [config, err] = kubeconfig::ParseFetched(text);
  if (err) return parseFailure(out, text.size(), err);
  // The move is needed: a name from a structured binding is not moved implicitly, so the whole
  // document would be copied.
  return {std::move(config), nullptr};
}

}  // namespace

void addKubeConfigFileFlag(cli::Command& cmd) {
  // The commands that declare this flag share the one variable flagFilename. Its empty default is
  // what kubeConfigPath takes as "no file named".
  cmd.Flags().String(&flagFilename, "file", "f", "", kKubeConfigFileHelp);
}

std::string getKubeConfig(std::ostream& out) {
  if (const char* list = std::getenv("KUBECONFIG")) {
    std::string first = kubeconfig::FirstPath(list);
    // A KUBECONFIG that is set but gives no first path falls through to HOME, as if it were unset.
    if (!first.empty()) return first;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    out << "$HOME is not defined\n";
    return "kubeConfig.yaml";
  }
  // The path is cleaned as text only, so neither the file nor its directory has to exist: HOME
  // "/home/u/../v" gives /home/v/.kube/config.
  return (std::filesystem::path(home) / ".kube" / "config").lexically_normal().string();
}

// May print the line about HOME, so a command should call it once and keep the result, as
// removeKubeConfig and updateKubeConfig do.
std::string kubeConfigPath(std::ostream& out, const std::string& file) {
  return file.empty() ? getKubeConfig(out) : file;
}

kubeconfig::ReadResult loadKubeConfig(std::ostream& out, const std::string& file,
                                      std::string_view failure) {
  VLOG(1) << "Loading KubeConfig from " << file;
  kubeconfig::ReadResult read = kubeconfig::ReadFile(file);
  if (read.err) out << "\n" << failure << " " << file << ": " << read.err->Text() << "\n";
  return read;
}

kubeconfig::ContextsResult loadKubeConfigContexts(std::ostream& out, const std::string& file) {
  VLOG(1) << "Loading KubeConfig from " << file;
  kubeconfig::ContextsResult read = kubeconfig::ReadContextsFile(file);
  if (read.err) {
    out << "\nFailed to read Kubeconfig file " << file << ": " << read.err->Text() << "\n";
  }
  return read;
}

// One object for the whole process, made at the first call. A change made through the reference
// holds for every later lockKubeConfig.
kubeconfig::LockOptions& kubeConfigLockOptions() {
  static kubeconfig::LockOptions options;
  return options;
}

// The caller must keep the result in a variable for as long as it works on the file, since
// dropping it gives up the lock.
kubeconfig::LockResult lockKubeConfig(std::ostream& out, const std::string& file) {
  kubeconfig::LockResult locked = kubeconfig::LockFile(file, kubeConfigLockOptions());
  if (locked.err) reported(out, locked.err);
  return locked;
}

Err saveKubeConfig(std::ostream& out, const std::string& file, const kubeconfig::Config& config) {
  Err err = kubeconfig::WriteFile(file, config);
  if (err) out << "\nFailed to write file " << file << ": " << err->Text();
  return err;
}

// The lock is taken before the read and lives until the function returns, so that no other holder
// of it can change the file between the read and the write. The first message comes before the
// lock and is therefore printed even when the lock is refused.
Err removeKubeConfig(std::ostream& out, const std::string& contextName, const std::string& file) {
  const std::string path = kubeConfigPath(out, file);
  out << "\nRemoving context " << contextName << " from KubeConfig file " << path << "\n";
  auto [lock, lockErr] = lockKubeConfig(out, path);
  if (lockErr) return lockErr;
  auto [config, err] = loadKubeConfig(out, path, "Failed to read file");
  if (err) return err;
  // An unknown name is no error: the document stays as it was and is still written back.
  config.Remove(contextName);
  VLOG(1) << "Writing KubeConfig to " << path;
  if (Err writeErr = kubeconfig::WriteFile(path, config)) {
    out << "Error - failed to write KubeConfig file " << path << ": " << writeErr->Text() << "\n";
    return writeErr;
  }
  return nullptr;
}

FetchResult fetchKubeConfig(cli::Command& cmd) {
  auto [api, err] = newPlatformClient(cmd);
  if (err) return {{}, err};
  VLOG(1) << "Fetching KubeConfig for " << flagEnvironment;
  return fetchKubeConfigWith(cmd.io().out, *api);
}

FetchResult fetchKubeConfigWith(std::ostream& out, client::Client& api) {
  client::URLResult answer = api.GetURL(client::ServiceEnvironments, "kubeconfig");
  // Left unprinted so that a caller that tries again can decide what to show.
  if (answer.err) return {{}, answer.err};
  json::ParseResult decoded = json::Parse(answer.body);
  if (decoded.err) return {{}, reported(out, NewError(withoutQuotedText(decoded.err->Text())))};
  // Valid JSON such as [] gets this far and gives "the answer is a JSON array, not an object".
  // documentOf looks up a member and relies on having an object.
  if (!decoded.value.is_object()) {
    return {{},
            reported(out, NewError(std::string("the answer is a JSON ") +
                                   decoded.value.type_name() + ", not an object"))};
  }
  return documentOf(out, decoded.value);
}

// Fetches before it takes the lock, so other programs do not wait on the network, and a failed
// fetch leaves the file alone.
Err updateKubeConfig(std::ostream& out, const std::string& file, client::Client& api) {
  auto [fetched, fetchErr] = fetchKubeConfigWith(out, api);
  if (fetchErr) return fetchErr;
  const std::string path = kubeConfigPath(out, file);
  auto [lock, lockErr] = lockKubeConfig(out, path);
  if (lockErr) return lockErr;
  auto [config, err] = loadKubeConfig(out, path);
  if (err) return err;
  // Copied out first, because the merge below takes over the fetched document.
  std::string current = fetched.CurrentContext;
  if (Err mergeErr = config.Merge(std::move(fetched))) {
    out << "\nFailed to merge kubeconfig files: " << mergeErr->Text() << "\n";
    return mergeErr;
  }
  // Set after the merge, so the fetched value wins whatever the merge did with this member.
  config.CurrentContext = std::move(current);
  // Printed before the write, so it also appears when the write then fails.
  out << "\nCurrent KubeConfig context is set to " << config.CurrentContext;
  VLOG(1) << "Writing KubeConfig to " << path;
  if (Err writeErr = saveKubeConfig(out, path, config)) return writeErr;
  out << "\nUpdated KubeConfig file " << path;
  return nullptr;
}

}  // namespace kelv::cmd
