// The kubeconfig text: YAML read into the model through a JSON tree (the model's keys
// matched exactly or without regard to case, every other member kept beside its record)
// and the model written back as block YAML with sorted keys.
#include "pkg/kubeconfig/kubeconfig.h"

#include "pkg/files/files.h"
#include "pkg/kubeconfig/fields.h"
#include "pkg/text/base64.h"
#include "pkg/yaml/yaml.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace kelv::kubeconfig {
namespace {

using internal::EntryShape;
using internal::Field;
using internal::FieldKind;
using internal::Fields;
using json::JSONValue;

enum class Members { Kept, ModelOnly };

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

using Member = JSONValue::object_t::value_type;

// The member of `object` for the model's `key`: the exact key, else the first key (in
// ascending order) that equals it without regard to case; null when there is none.
const Member* findMember(const JSONValue& object, std::string_view key) {
  const auto& members = object.get_ref<const JSONValue::object_t&>();
  if (auto exact = members.find(std::string(key)); exact != members.end()) return &*exact;
  for (const Member& member : members) {
    if (equalIgnoringCase(member.first, key)) return &member;
  }
  return nullptr;
}

std::string describe(const JSONValue& value) {
  switch (value.type()) {
    case JSONValue::value_t::null: return "null";
    case JSONValue::value_t::boolean: return "a boolean";
    case JSONValue::value_t::string: return "a text";
    case JSONValue::value_t::array: return "a list";
    case JSONValue::value_t::object: return "a mapping";
    default: return "a number";
  }
}

// Base64 text as Kubernetes clients decode it: carriage returns and line feeds (of a
// block written over several lines) are skipped. The offset in a decoding error is then
// one of the text without them.
std::string withoutLineBreaks(const std::string& text) {
  if (text.find_first_of("\r\n") == std::string::npos) return text;
  std::string joined;
  joined.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') joined += c;
  }
  return joined;
}

// Where a value is in the document: a member or list position of its parent place, the
// root having none. Places live on the stack of the reader's calls; the texts are made
// only for a failure or a lookup.
struct Place {
  const Place* parent = nullptr;
  const std::string* key = nullptr;  // the member's key as written, or null for a position
  std::size_t index = 0;

  Place member(const std::string& name) const { return {this, &name, 0}; }
  Place item(std::size_t i) const { return {this, nullptr, i}; }

  // As the error texts name it: clusters[0].cluster.server.
  std::string where() const {
    if (parent == nullptr) return "";
    std::string above = parent->where();
    if (key == nullptr) return above + "[" + std::to_string(index) + "]";
    return above.empty() ? *key : above + "." + *key;
  }

  JSONValue::json_pointer pointer() const {
    if (parent == nullptr) return JSONValue::json_pointer();
    return key ? parent->pointer() / *key : parent->pointer() / index;
  }
};

// "kubeconfig: <where>: <problem>", or without the place at the root.
Err failure(const Place& place, const std::string& problem) {
  const std::string where = place.where();
  return NewError("kubeconfig: " + (where.empty() ? "" : where + ": ") + problem);
}

// Values are never quoted in these texts: a misplaced credential must not reach a screen.
Err mismatch(const Place& place, std::string_view expected, const JSONValue& found) {
  return failure(place, "expected " + std::string(expected) + ", found " + describe(found));
}

// Reads one document into the model.
class Reader {
 public:
  Reader(std::string_view text, Members members) : text_(text), members_(members) {}

  ReadResult Read() {
    // Scalars as Kubernetes clients read them, so that a boolean written "yes" is one.
    yaml::ParseResult parsed = yaml::Parse(text_, yaml::Scalars::Yaml11);
    if (parsed.err) return {{}, parsed.err};
    Config config;
    if (parsed.value.is_null()) return {std::move(config), nullptr};
    static constexpr std::string_view kListKeys[] = {EntryShape<ClusterWithName>::kListKey,
                                                     EntryShape<ContextWithName>::kListKey,
                                                     EntryShape<UserWithName>::kListKey};
    const Place root;
    Err err =
        readRecord(parsed.value, root, internal::kConfigFields, config, config.Extra, kListKeys);
    if (!err) err = readList(parsed.value, root, config.Clusters);
    if (!err) err = readList(parsed.value, root, config.Contexts);
    if (!err) err = readList(parsed.value, root, config.Users);
    if (err) return {{}, err};
    return {std::move(config), nullptr};
  }

 private:
  // The fields of a mapping, and in `extra` (when members are kept) every member whose key
  // is none of the fields' nor of `otherKeys`, which the caller reads. Null is an empty
  // record.
  template <typename Record>
  Err readRecord(const JSONValue& value, const Place& place, Fields<Record> fields, Record& record,
                 JSONValue& extra, std::span<const std::string_view> otherKeys = {}) {
    if (value.is_null()) return nullptr;
    if (!value.is_object()) return mismatch(place, "a mapping", value);
    for (const Field<Record>& field : fields) {
      const Member* member = findMember(value, field.key);
      if (member == nullptr) continue;
      const Place at = place.member(member->first);
      Err err = field.kind == FieldKind::Flag
                    ? readFlag(member->second, at, record.*field.flag)
                    : readText(member->second, at, field.kind, record.*field.text);
      if (err) return err;
    }
    if (members_ == Members::Kept) extra = othersThan<Record>(value, fields, otherKeys);
    return nullptr;
  }

  template <typename Record>
  static JSONValue othersThan(const JSONValue& object, Fields<Record> fields,
                              std::span<const std::string_view> otherKeys) {
    JSONValue others = JSONValue::object();
    for (const auto& [key, value] : object.items()) {
      bool known = false;
      for (const Field<Record>& field : fields) known = known || equalIgnoringCase(key, field.key);
      for (std::string_view other : otherKeys) known = known || equalIgnoringCase(key, other);
      if (!known) others[key] = value;
    }
    return others;
  }

  template <typename Entry>
  Err readList(const JSONValue& document, const Place& root, EntryList<Entry>& list) {
    const Member* member = findMember(document, EntryShape<Entry>::kListKey);
    if (member == nullptr || member->second.is_null()) return nullptr;
    const Place place = root.member(member->first);
    if (!member->second.is_array()) return mismatch(place, "a list", member->second);
    list.absent = false;
    for (std::size_t i = 0; i < member->second.size(); ++i) {
      Entry entry;
      if (Err err = readEntry(member->second[i], place.item(i), entry)) return err;
      list.entries.push_back(std::move(entry));
    }
    return nullptr;
  }

  template <typename Entry>
  Err readEntry(const JSONValue& value, const Place& place, Entry& entry) {
    using Shape = EntryShape<Entry>;
    static constexpr std::string_view kNested[] = {Shape::kKey};
    if (Err err =
            readRecord(value, place, internal::kNameField<Entry>, entry, entry.Extra, kNested)) {
      return err;
    }
    if (value.is_null()) return nullptr;
    const Member* nested = findMember(value, Shape::kKey);
    if (nested == nullptr) return nullptr;
    return readRecord(nested->second, place.member(nested->first), Shape::kFields, entry.Details,
                      entry.Details.Extra);
  }

  // A text field takes any scalar as it is written: a name 017 is "017", not 17.
  Err readText(const JSONValue& value, const Place& place, FieldKind kind, std::string& out) {
    if (value.is_null()) return nullptr;
    if (kind == FieldKind::Bytes) {
      if (!value.is_string()) return mismatch(place, "base64 text", value);
      text::Bytes decoded =
          text::decodeBase64(withoutLineBreaks(value.get_ref<const std::string&>()));
      if (decoded.err) return failure(place, decoded.err->Text());
      out = std::move(decoded.bytes);
      return nullptr;
    }
    if (value.is_string()) {
      out = value.get<std::string>();
      return nullptr;
    }
    if (!value.is_number() && !value.is_boolean()) return mismatch(place, "a text", value);
    out = asWritten(place, value);
    return nullptr;
  }

  static Err readFlag(const JSONValue& value, const Place& place, bool& out) {
    if (value.is_null()) return nullptr;
    if (!value.is_boolean()) return mismatch(place, "a boolean", value);
    out = value.get<bool>();
    return nullptr;
  }

  // The scalar at `place` as the text holds it, from a second reading that resolves no
  // scalar; needed only for numbers and booleans given to text fields, so made on demand.
  std::string asWritten(const Place& place, const JSONValue& resolved) {
    if (!texts_) texts_ = yaml::Parse(text_, yaml::Scalars::Text).value;
    const JSONValue::json_pointer pointer = place.pointer();
    if (texts_->contains(pointer)) {
      const JSONValue& text = (*texts_)[pointer];
      if (text.is_string()) return text.get<std::string>();
    }
    return json::Text(resolved);  // not reached: both readings have the same shape
  }

  std::string_view text_;
  Members members_;
  std::optional<JSONValue> texts_;
};

template <typename Record>
void writeFields(const Record& record, Fields<Record> fields, JSONValue& out) {
  for (const Field<Record>& field : fields) {
    const std::string key(field.key);
    if (field.kind == FieldKind::Flag) {
      if (record.*field.flag || field.alwaysWritten) out[key] = record.*field.flag;
      continue;
    }
    const std::string& text = record.*field.text;
    if (text.empty() && !field.alwaysWritten) continue;
    out[key] = field.kind == FieldKind::Bytes ? text::encodeBase64(text) : text;
  }
}

JSONValue startFrom(const JSONValue& extra) {
  return extra.is_object() ? extra : JSONValue::object();
}

template <typename Entry>
JSONValue writeList(const EntryList<Entry>& list) {
  if (list.absent && list.empty()) return nullptr;
  JSONValue items = JSONValue::array();
  for (const Entry& entry : list) {
    JSONValue item = startFrom(entry.Extra);
    writeFields(entry, internal::kNameField<Entry>, item);
    JSONValue nested = startFrom(entry.Details.Extra);
    writeFields(entry.Details, EntryShape<Entry>::kFields, nested);
    item[std::string(EntryShape<Entry>::kKey)] = std::move(nested);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

ReadResult Parse(std::string_view text) { return Reader(text, Members::Kept).Read(); }

ReadResult ParseFetched(std::string_view text) { return Reader(text, Members::ModelOnly).Read(); }

std::string Encode(const Config& config) {
  JSONValue document = startFrom(config.Extra);
  writeFields(config, internal::kConfigFields, document);
  document[std::string(EntryShape<ClusterWithName>::kListKey)] = writeList(config.Clusters);
  document[std::string(EntryShape<ContextWithName>::kListKey)] = writeList(config.Contexts);
  document[std::string(EntryShape<UserWithName>::kListKey)] = writeList(config.Users);
  return yaml::Emit(document);
}

ReadResult ReadFile(const std::string& path) {
  files::ReadResult file = files::ReadFile(path, files::kSettingsFile);
  // A FIFO, a device or a file over the limit is an error: read as an empty document, it
  // would be replaced by the next write.
  if (std::dynamic_pointer_cast<const files::RefusedError>(file.err)) return {{}, file.err};
  // A file that cannot be read otherwise is an empty document, as a missing one is.
  return Parse(file.err ? std::string_view() : std::string_view(file.bytes));
}

Err WriteFile(const std::string& path, const Config& config) {
  const std::string text = Encode(config);
  // The emitter gives nothing only when it fails; an empty file would lose the document.
  if (text.empty()) return NewError("kubeconfig: the document could not be written as YAML");
  return files::ReplaceFile(path, text);
}

}  // namespace kelv::kubeconfig
