// The fields of each kubeconfig record: key, kind and member, shared by the reader, the
// writer and the field merge.
#pragma once

#include <span>
#include <string_view>
#include <type_traits>

#include "pkg/kubeconfig/kubeconfig.h"

namespace kelv::kubeconfig::internal {

enum class FieldKind { Text, Bytes, Flag };

// One field of `Record`: a text or byte field through `text`, a boolean through `flag`.
// Left out of the file when empty (false) unless `alwaysWritten`.
template <typename Record>
struct Field {
  std::string_view key;
  FieldKind kind;
  std::string Record::*text = nullptr;
  bool Record::*flag = nullptr;
  bool alwaysWritten = false;
};

// A table of fields, as functions over a record take it (never deduced from the table, so
// that a fixed-size array converts).
template <typename Record>
using Fields = std::type_identity_t<std::span<const Field<Record>>>;

inline constexpr Field<Cluster> kClusterFields[] = {
    {"insecure-skip-tls-verify", FieldKind::Flag, nullptr, &Cluster::InsecureSkipTLSVerify},
    {"server", FieldKind::Text, &Cluster::Server},
    {"certificate-authority-data", FieldKind::Bytes, &Cluster::CertificateAuthorityData},
};

inline constexpr Field<Context> kContextFields[] = {
    {"cluster", FieldKind::Text, &Context::Cluster, nullptr, true},
    {"user", FieldKind::Text, &Context::User, nullptr, true},
    {"namespace", FieldKind::Text, &Context::Namespace},
};

inline constexpr Field<User> kUserFields[] = {
    {"client-certificate-data", FieldKind::Bytes, &User::ClientCertificateData},
    {"client-key-data", FieldKind::Bytes, &User::ClientKeyData},
    {"password", FieldKind::Text, &User::Password},
    {"username", FieldKind::Text, &User::Username},
    {"token", FieldKind::Text, &User::Token},
};

inline constexpr Field<Config> kConfigFields[] = {
    {"kind", FieldKind::Text, &Config::Kind, nullptr, true},
    {"apiVersion", FieldKind::Text, &Config::APIVersion, nullptr, true},
    {"current-context", FieldKind::Text, &Config::CurrentContext, nullptr, true},
};

// What differs between the three kinds of entries: the key of their list in the document,
// the key of their nested record and its fields.
template <typename Entry>
struct EntryShape;

template <>
struct EntryShape<ClusterWithName> {
  static constexpr std::string_view kListKey = "clusters";
  static constexpr std::string_view kKey = "cluster";
  static constexpr std::span<const Field<Cluster>> kFields = kClusterFields;
};

template <>
struct EntryShape<ContextWithName> {
  static constexpr std::string_view kListKey = "contexts";
  static constexpr std::string_view kKey = "context";
  static constexpr std::span<const Field<Context>> kFields = kContextFields;
};

template <>
struct EntryShape<UserWithName> {
  static constexpr std::string_view kListKey = "users";
  static constexpr std::string_view kKey = "user";
  static constexpr std::span<const Field<User>> kFields = kUserFields;
};

// The name field, the same in every kind of entry.
template <typename Entry>
inline constexpr Field<Entry> kNameField[] = {
    {"name", FieldKind::Text, &Entry::Name, nullptr, true}};

}  // namespace kelv::kubeconfig::internal
