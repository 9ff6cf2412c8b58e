// The kubeconfig document (clusters, contexts, users and the current context) that every
// Kubernetes client shares, its YAML file, and the lock that guards a read-modify-write.
//
// A local file is rewritten without loss: the members that the model does not know (exec
// and auth-provider users, certificate and key file paths, proxy-url, tls-server-name,
// extensions, preferences, unknown top-level keys, unknown members of any entry) are kept
// in `Extra` beside the record they were read with and written back at the same place. A
// document fetched from the platform is read with ParseFetched, which keeps none of them,
// so that nothing the platform sends can add an exec command or a file path to the file.
//
//   auto [lock, lockErr] = kubeconfig::LockFile(path);    // <path>.lock, held until scope end
//   if (lockErr) return lockErr;
//   auto [config, err] = kubeconfig::ReadFile(path);      // missing file: empty document
//   if (err) return err;
//   config.Remove("old");
//   return kubeconfig::WriteFile(path, config);           // atomic, mode kept
//
// Nothing here prints; the operations log through glog's VLOG.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/errors.h"
#include "pkg/json/json.h"
#include "pkg/kubeconfig/lock.h"

namespace kelv::kubeconfig {

// The API server of a cluster. Keys: "insecure-skip-tls-verify" (written only when true),
// "server" and "certificate-authority-data" (written only when not empty).
struct Cluster {
  bool InsecureSkipTLSVerify = false;
  std::string Server{};
  std::string CertificateAuthorityData{};  // the bytes, decoded; base64 in the file
  // The mapping's other members as read (certificate-authority, proxy-url,
  // tls-server-name, extensions, ...): always an object, empty when there are none.
  json::JSONValue Extra = json::JSONValue::object();

  bool operator==(const Cluster&) const = default;
};

// Which cluster and user a context joins. Keys: "cluster" and "user" (always written),
// "namespace" (written only when not empty).
struct Context {
  std::string Cluster{};
  std::string User{};
  std::string Namespace{};
  json::JSONValue Extra = json::JSONValue::object();  // as in Cluster (extensions, ...)

  bool operator==(const Context&) const = default;
};

// The credentials of a user. Keys: "client-certificate-data", "client-key-data",
// "password", "username", "token", each written only when not empty.
struct User {
  std::string ClientCertificateData{};  // the bytes, decoded; base64 in the file
  std::string ClientKeyData{};          // the bytes, decoded; base64 in the file
  std::string Password{};
  std::string Username{};
  std::string Token{};
  // As in Cluster (exec, auth-provider, client-certificate, client-key, as, ...).
  json::JSONValue Extra = json::JSONValue::object();

  bool operator==(const User&) const = default;
};

// Entries of the three lists: "name" and the nested record ("cluster", "context", "user"),
// both always written. The nested record's member is named Details, since a member named
// like its type would hide the type.
struct ClusterWithName {
  std::string Name{};
  Cluster Details{};
  json::JSONValue Extra = json::JSONValue::object();  // the entry's other members

  bool operator==(const ClusterWithName&) const = default;
};

struct ContextWithName {
  std::string Name{};
  Context Details{};
  json::JSONValue Extra = json::JSONValue::object();

  bool operator==(const ContextWithName&) const = default;
};

struct UserWithName {
  std::string Name{};
  User Details{};
  json::JSONValue Extra = json::JSONValue::object();

  bool operator==(const UserWithName&) const = default;
};

// An ordered list of entries that remembers whether it was absent (or null) in the
// document read: such a list is written as null while it is empty, any other list as a
// list ("[]" when empty). A default-constructed list is absent.
template <typename Entry>
struct EntryList {
  std::vector<Entry> entries{};
  bool absent = true;

  std::size_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }
  Entry& operator[](std::size_t index) { return entries[index]; }
  const Entry& operator[](std::size_t index) const { return entries[index]; }
  auto begin() { return entries.begin(); }
  auto end() { return entries.end(); }
  auto begin() const { return entries.begin(); }
  auto end() const { return entries.end(); }
  // Appends; the list is no longer absent.
  void push_back(Entry entry) {
    entries.push_back(std::move(entry));
    absent = false;
  }

  bool operator==(const EntryList&) const = default;
};

// Where a lookup found its entry: the position and the entry, or -1 and null. The pointer
// is valid until the list changes.
template <typename Entry>
struct Found {
  int index = -1;
  Entry* entry = nullptr;
};

// The whole document. Keys: "kind", "apiVersion", "current-context" (written also when
// empty, as ""), "clusters", "contexts", "users". Entries name each other; nothing checks
// that the names resolve. Names are compared byte for byte and need not be unique: every
// lookup takes the first entry with the name.
struct Config {
  std::string Kind{};
  std::string APIVersion{};
  std::string CurrentContext{};
  EntryList<ClusterWithName> Clusters{};
  EntryList<ContextWithName> Contexts{};
  EntryList<UserWithName> Users{};
  // The other top-level members (preferences, extensions, unknown keys) as read.
  json::JSONValue Extra = json::JSONValue::object();

  bool operator==(const Config&) const = default;

  // Merges `incoming` into this document. A non-empty incoming CurrentContext replaces
  // this one. Then each incoming cluster, context and user, in order: when this document
  // has an entry of that name (the first one), the incoming entry is merged into it field
  // by field; otherwise it is appended, and later incoming entries of the same name merge
  // into it. The field merge: a text or bytes field is replaced when the incoming one is
  // not empty, a boolean is set when the incoming one is true (false never clears true);
  // empty values never erase anything; the existing entry's Extra stays as it is and the
  // incoming one's is not added (an appended entry keeps its own). Kind, APIVersion and
  // the top-level Extra are never changed. Returns null (the field merge cannot fail).
  Err Merge(Config incoming);

  // Removes the first context named `name`, then the cluster and the user it named when
  // no remaining context names them (the first entry of that name, if any), each by
  // putting the last entry of its list in its place. Logs "Context <name> not found" at
  // verbosity 1 when there is no such context (nothing changes), and "Removed context
  // <name>", "Removed cluster <name>", "Removed user <name>" at verbosity 2. CurrentContext
  // is never touched. Always returns null.
  Err Remove(const std::string& name);

  // Makes `name` the current context. Fails with "Context <name> not found" (and changes
  // nothing) when no context has exactly that name.
  Err SetCurrentContext(const std::string& name);

  // The first entry with exactly that name, or {-1, nullptr}.
  Found<ClusterWithName> getCluster(std::string_view name);
  Found<const ClusterWithName> getCluster(std::string_view name) const;
  Found<ContextWithName> getContext(std::string_view name);
  Found<const ContextWithName> getContext(std::string_view name) const;
  Found<UserWithName> getUser(std::string_view name);
  Found<const UserWithName> getUser(std::string_view name) const;

  // Whether any context names that cluster (respectively user).
  bool clusterInUse(std::string_view name) const;
  bool userInUse(std::string_view name) const;

  // Remove the entry at `index` (which must be a valid position) by moving the last entry
  // of the list into its place: removing b from a, b, c, d leaves a, d, c.
  void removeCluster(std::size_t index);
  void removeContext(std::size_t index);
  void removeUser(std::size_t index);
};

struct ReadResult {
  Config config;  // empty on failure
  Err err;        // null on success
};

// Reads a kubeconfig text as written by any Kubernetes client, keeping the members that
// the model does not know. A scalar given for a text field is taken as written (a name
// 017 stays "017"); null gives an empty field, an empty record or an absent list. Keys
// are matched exactly or, failing that, without regard to letter case. Empty text, or a
// document that is only null, gives an empty Config (empty texts, absent lists).
// Failures: the YAML reader's text ("yaml: line L, column C: <problem>", see
// pkg/yaml/yaml.h); "kubeconfig: expected a mapping, found <what>" for a document that
// is not a mapping; "kubeconfig: <where>: expected <kind>, found <what>" for a value that
// does not fit its field, where <where> is the member's place as written in the file
// (clusters[0].cluster.server), <kind> one of a text, base64 text, a boolean, a mapping,
// a list, and <what> the kind of value the file holds there (a text, a number, a boolean,
// a list, a mapping; never the value itself, which may be a credential);
// "kubeconfig: <where>: illegal base64 data at input byte N" for a byte field that is not
// padded standard base64.
ReadResult Parse(std::string_view text);

// Reads a document fetched from the platform as Parse does, but keeps only the model's
// members: every Extra of the result is empty.
ReadResult ParseFetched(std::string_view text);

// A context as a listing shows it: its name and the names it joins.
struct ContextListing {
  std::string Name{};
  std::string Cluster{};
  std::string User{};
  std::string Namespace{};

  bool operator==(const ContextListing&) const = default;
};

struct ContextsResult {
  std::string CurrentContext;  // empty on failure
  // In the document's order; empty on failure. A deque, so that a long list grows
  // without ever being copied whole.
  std::deque<ContextListing> Contexts;
  Err err;  // null on success
};

// What Parse gives of the current context and the contexts, read in one pass over the
// text's YAML events without building the document. The whole text is still checked: a
// text that Parse refuses is refused with Parse's error, and one that Parse accepts is
// accepted. A text whose reading needs the whole document (anchors, aliases, tags, merge
// keys, a repeated key or one that matches a field only without regard to letter case
// where the model reads it, any failure) is read by Parse instead.
ContextsResult ParseContexts(std::string_view text);

// What ReadFile gives of the current context and the contexts, with its failures: the file
// is read piece by piece as ParseContexts' one pass needs it, never held whole, and read
// whole (as ReadFile reads it) only when it fails or holds a text left to Parse.
ContextsResult ReadContextsFile(const std::string& path);

// The YAML text WriteFile writes: block style, two-space indentation, list items at the
// indentation of their key, every mapping's keys in ascending order (so the top level
// reads apiVersion, clusters, contexts, current-context, kind, users among the kept
// members), byte fields as padded standard base64, an absent empty list as null, each
// Extra member beside the record it belongs to.
std::string Encode(const Config& config);

// Reads and parses the file at `path` with Parse. A file that cannot be read (missing,
// unreadable, a directory) reads as empty text, so gives an empty document and no error.
// A FIFO, a device or a socket (at the end of any links) fails with "read <path>: not a
// regular file but a FIFO" (or "a character device", ...), without waiting on it, and a
// file over 64 MiB with "read <path>: larger than the limit of 67108864 bytes".
ReadResult ReadFile(const std::string& path);

// Writes Encode(config) to `path` atomically: a temporary file in the same directory,
// synced and renamed over the old one, so that a failure leaves any old file whole. A new
// file gets mode 0600; an existing file keeps its mode. A symbolic link at `path` is kept
// and the file it leads to is replaced; a FIFO, a device or a socket there is refused with
// "replace <target>: not a regular file but <kind>", and left as it is. Missing directories
// are not created. Fails with "<op> <path>: <reason>", the reason as std::strerror gives it
// (for example "open /x/config: No such file or directory" when the directory is missing),
// or with "kubeconfig: the document could not be written as YAML" (nothing written) should
// the YAML emitter fail.
Err WriteFile(const std::string& path, const Config& config);

// The first path of a KUBECONFIG-style list (paths joined with ':'), empty entries
// skipped; empty when the list names none.
std::string FirstPath(std::string_view list);

}  // namespace kelv::kubeconfig
