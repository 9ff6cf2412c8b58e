// The operations on a kubeconfig document: lookups by name, merge, removal and the
// current context.
#include "pkg/kubeconfig/kubeconfig.h"

#include "pkg/kubeconfig/fields.h"

#include <glog/logging.h>

#include <span>
#include <utility>

namespace kelv::kubeconfig {
namespace {

using internal::EntryShape;
using internal::Field;
using internal::FieldKind;
using internal::Fields;

// The caller names Entry and List is deduced, so a const Config yields a pointer to a const entry
// and a mutable one a pointer that can be edited. Scanning from the front makes the first of
// several equal names win.
template <typename Entry, typename List>
Found<Entry> findByName(List& list, std::string_view name) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].Name == name) return {static_cast<int>(i), &list[i]};
  }
  return {};
}

// Puts the last entry in place of the one at `index` and drops the last place.
template <typename Entry>
void removeAt(EntryList<Entry>& list, std::size_t index) {
  // When the entry is itself the last, it is only dropped, which avoids moving it onto itself.
  // `absent` is not touched, so a list that was present and is emptied here is written as [] and
  // not as null.
  if (index + 1 != list.size()) list.entries[index] = std::move(list.entries.back());
  list.entries.pop_back();
}

// Non-empty texts and bytes replace, true sets; nothing empty erases.
template <typename Record>
void mergeFields(Record& into, const Record& from, Fields<Record> fields) {
  // `kind` decides which member pointer is followed. A flag's row has a null `text` and the other
  // rows a null `flag`, so a row of the wrong kind would be read through a null member pointer.
  for (const Field<Record>& field : fields) {
    if (field.kind == FieldKind::Flag) {
      if (from.*field.flag) into.*field.flag = true;
    } else if (!(from.*field.text).empty()) {
      into.*field.text = from.*field.text;
    }
  }
}

// The two lists must be distinct, because appending to `into` may reallocate it during the loop
// over `from`. With `into` empty and incoming users u (token a) and u (token b), the first is
// moved in whole and the second merges into it, leaving one u with token b.
template <typename Entry>
void mergeEntries(EntryList<Entry>& into, EntryList<Entry>& from) {
  for (Entry& entry : from) {
    // Entries appended earlier in this loop are found here, so a name given twice merges.
    Found<Entry> found = findByName<Entry>(into, entry.Name);
    if (found.entry == nullptr) {
      into.push_back(std::move(entry));
      continue;
    }
    mergeFields(found.entry->Details, entry.Details, EntryShape<Entry>::kFields);
  }
}

}  // namespace

// `incoming` is the function's own copy, so its entries can be moved out without changing the
// caller's document, even when a document is merged into itself.
Err Config::Merge(Config incoming) {
  if (!incoming.CurrentContext.empty()) CurrentContext = std::move(incoming.CurrentContext);
  mergeEntries(Clusters, incoming.Clusters);
  mergeEntries(Contexts, incoming.Contexts);
  mergeEntries(Users, incoming.Users);
  return nullptr;
}

Err Config::Remove(const std::string& name) {
  Found<ContextWithName> found = getContext(name);
  if (found.entry == nullptr) {
    VLOG(1) << "Context " << name << " not found";
    return nullptr;
  }
  // Moved out before the removal, which overwrites or destroys this entry, because both names are
  // needed afterwards. The context must be gone before the use checks, or it would count as a user
  // of its own cluster. With contexts x (c, u) and y (c, v), removing x keeps c and removes u.
  const Context removed = std::move(found.entry->Details);
  removeContext(static_cast<std::size_t>(found.index));
  VLOG(2) << "Removed context " << name;
  if (!clusterInUse(removed.Cluster)) {
    if (Found<ClusterWithName> cluster = getCluster(removed.Cluster); cluster.entry) {
      removeCluster(static_cast<std::size_t>(cluster.index));
      VLOG(2) << "Removed cluster " << removed.Cluster;
    }
  }
  if (!userInUse(removed.User)) {
    if (Found<UserWithName> user = getUser(removed.User); user.entry) {
      removeUser(static_cast<std::size_t>(user.index));
      VLOG(2) << "Removed user " << removed.User;
    }
  }
  return nullptr;
}

Err Config::SetCurrentContext(const std::string& name) {
  if (getContext(name).entry == nullptr) return NewError("Context " + name + " not found");
  CurrentContext = name;
  return nullptr;
}

Found<ClusterWithName> Config::getCluster(std::string_view name) {
  return findByName<ClusterWithName>(Clusters, name);
}
Found<const ClusterWithName> Config::getCluster(std::string_view name) const {
  return findByName<const ClusterWithName>(Clusters, name);
}
Found<ContextWithName> Config::getContext(std::string_view name) {
  return findByName<ContextWithName>(Contexts, name);
}
Found<const ContextWithName> Config::getContext(std::string_view name) const {
  return findByName<const ContextWithName>(Contexts, name);
}
Found<UserWithName> Config::getUser(std::string_view name) {
  return findByName<UserWithName>(Users, name);
}
Found<const UserWithName> Config::getUser(std::string_view name) const {
  return findByName<const UserWithName>(Users, name);
}

bool Config::clusterInUse(std::string_view name) const {
  for (const ContextWithName& context : Contexts) {
    if (context.Details.Cluster == name) return true;
  }
  return false;
}

bool Config::userInUse(std::string_view name) const {
  for (const ContextWithName& context : Contexts) {
    if (context.Details.User == name) return true;
  }
  return false;
}

void Config::removeCluster(std::size_t index) { removeAt(Clusters, index); }
void Config::removeContext(std::size_t index) { removeAt(Contexts, index); }
void Config::removeUser(std::size_t index) { removeAt(Users, index); }

std::string FirstPath(std::string_view list) {
  // For "::/a:/b" the first two rounds find an empty piece and cut off one colon each, and the
  // third returns "/a". When no colon is left, substr takes the whole rest.
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view path = list.substr(0, colon);
    if (!path.empty()) return std::string(path);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return "";
}

}  // namespace kelv::kubeconfig
