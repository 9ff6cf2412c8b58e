// The kubeconfig reader and writer on arbitrary text: what is read is written, read again
// and written again to the same text and the same document, whether the members the model
// does not know are kept (a local file) or dropped (a fetched document).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/scratch.h"
#include "pkg/files/files.h"
#include "pkg/kubeconfig/kubeconfig.h"

namespace {

namespace kubeconfig = kelv::kubeconfig;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "kubeconfig_fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

bool hasEmptyExtra(const kubeconfig::Config& config) {
  if (!config.Extra.empty()) return false;
  for (const auto& entry : config.Clusters) {
    if (!entry.Extra.empty() || !entry.Details.Extra.empty()) return false;
  }
  for (const auto& entry : config.Contexts) {
    if (!entry.Extra.empty() || !entry.Details.Extra.empty()) return false;
  }
  for (const auto& entry : config.Users) {
    if (!entry.Extra.empty() || !entry.Details.Extra.empty()) return false;
  }
  return true;
}

// `throughFile`: WriteFile and ReadFile as well, which cost more than the rest together.
void roundTrip(const kubeconfig::ReadResult& first, const char* reader, bool throughFile) {
  if (first.err) {
    if (first.err->Text().empty()) fail("an empty error text", reader);
    return;
  }
  const std::string written = kubeconfig::Encode(first.config);
  const kubeconfig::ReadResult second = kubeconfig::Parse(written);
  if (second.err) fail("the written text does not read back", written + second.err->Text());
  const std::string rewritten = kubeconfig::Encode(second.config);
  if (rewritten != written) fail("the second write differs", written + "----\n" + rewritten);
  // The kept members may hold NaN, which never equals itself; the texts compare them.
  if (!(second.config == first.config) && written.find(".nan") == std::string::npos) {
    fail("the document read back differs", written);
  }
  // The file functions write and read the same text (within the size that ReadFile takes:
  // aliases can make a document larger than its text).
  if (!throughFile || written.size() > kelv::files::kMaxSettingsBytes) return;
  const std::string path = kelv::fuzz::ScratchDir() + "/config";
  if (const kelv::Err err = kubeconfig::WriteFile(path, first.config)) {
    fail("WriteFile", err->Text());
  }
  const kubeconfig::ReadResult read = kubeconfig::ReadFile(path);
  if (read.err) fail("ReadFile of what WriteFile wrote", read.err->Text());
  if (kubeconfig::Encode(read.config) != written) fail("ReadFile read another document", written);
}

template <typename List>
std::size_t countNamed(const List& list, const std::string& name) {
  std::size_t count = 0;
  for (const auto& entry : list) count += entry.Name == name;
  return count;
}

// Merging the fetched form of the document into the local one twice changes nothing the
// first merge did not, and the result still reads back. Removing a context takes away one
// context of that name, and one cluster (user) of the name it gave when no other context
// names that cluster (user).
void mergeAndRemove(kubeconfig::Config local, const kubeconfig::Config& fetched) {
  if (local.Merge(fetched)) fail("Merge failed", "");
  kubeconfig::Config twice = local;
  if (twice.Merge(fetched)) fail("Merge failed", "");
  if (kubeconfig::Encode(twice) != kubeconfig::Encode(local)) {
    fail("a second merge changed the document", kubeconfig::Encode(local));
  }
  roundTrip({local, nullptr}, "Merge", false);
  if (local.Contexts.empty()) return;
  const kubeconfig::ContextWithName removed = local.Contexts[0];
  const std::string& cluster = removed.Details.Cluster;
  const std::string& user = removed.Details.User;
  const std::size_t contexts = countNamed(local.Contexts, removed.Name);
  const std::size_t clusters = countNamed(local.Clusters, cluster);
  const std::size_t users = countNamed(local.Users, user);
  local.Remove(removed.Name);
  if (countNamed(local.Contexts, removed.Name) != contexts - 1) fail("Remove: context", "");
  const bool clusterGoes = clusters > 0 && !local.clusterInUse(cluster);
  if (countNamed(local.Clusters, cluster) != clusters - clusterGoes) fail("Remove: cluster", "");
  const bool userGoes = users > 0 && !local.userInUse(user);
  if (countNamed(local.Users, user) != users - userGoes) fail("Remove: user", "");
  const bool found = local.SetCurrentContext(removed.Name) == nullptr;
  if (found != (contexts > 1)) fail("SetCurrentContext", removed.Name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kubeconfig::ReadResult local = kubeconfig::Parse(text);
  roundTrip(local, "Parse", true);
  const kubeconfig::ReadResult fetched = kubeconfig::ParseFetched(text);
  if (!fetched.err && !hasEmptyExtra(fetched.config)) fail("a fetched document kept extras", "");
  roundTrip(fetched, "ParseFetched", false);
  if (!local.err && !fetched.err) mergeAndRemove(local.config, fetched.config);
  return 0;
}
