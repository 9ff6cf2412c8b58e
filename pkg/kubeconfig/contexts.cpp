// The current context and the contexts of a kubeconfig text, read in one pass over its YAML
// events: every value is checked as Parse checks it, but only the contexts are kept.
#include "pkg/kubeconfig/contexts.h"

#include "pkg/files/files.h"
#include "pkg/kubeconfig/fields.h"
#include "pkg/text/base64.h"
#include "pkg/yaml/yaml.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace kelv::kubeconfig {
namespace internal {
namespace {

using Kind = yaml::Event::Kind;

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Base64 as Parse decodes it, line breaks skipped; only whether it decodes matters here.
bool decodes(std::string_view text) {
  if (text.find_first_of("\r\n") == std::string_view::npos) return !text::decodeBase64(text).err;
  std::string joined;
  joined.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') joined += c;
  }
  return !text::decodeBase64(joined).err;
}

// Walks the events of the first document. Every function returns false where the text
// needs Parse; the current event (`event_`) is then of no further use.
class OnePass {
 public:
  explicit OnePass(yaml::EventReader& events) : events_(events) {}

  std::optional<ContextsResult> Read() {
    ContextsResult config;
    if (!next()) return std::nullopt;
    if (event_.kind == Kind::StreamEnd) return config;  // no document: an empty one
    if (event_.kind != Kind::DocumentStart || !next()) return std::nullopt;
    if (isNull()) {
      // A document that is only null is an empty one.
    } else if (!readRoot(config)) {
      return std::nullopt;
    }
    // What follows the first document is not read, as Parse does not read it.
    if (!next() || event_.kind != Kind::DocumentEnd) return std::nullopt;
    return config;
  }

 private:
  bool next() { return events_.Next(event_); }

  // A plain scalar that reads as null: an absent value.
  bool isNull() const {
    if (event_.kind != Kind::Scalar || !event_.plain || event_.decorated) return false;
    // Every form of null ("", "~", "null", "Null", "NULL") is at most four bytes long.
    if (event_.text.size() > 4) return false;
    const std::optional<json::JSONValue> value = yaml::ResolvePlain(event_.text, kScalars);
    return value && value->is_null();
  }

  bool isScalar() const { return event_.kind == Kind::Scalar && !event_.decorated; }

  // Opens a collection as Parse does, within its depth.
  bool open() {
    if (event_.decorated || depth_ >= yaml::kMaxDepth) return false;
    ++depth_;
    return true;
  }

  // The members of the mapping that starts at the current event. A member whose key is
  // the i-th of `count` keys (keyOf(i)) is read by onKnown(i) from its value's first event;
  // any other is checked and skipped. A key met twice, or matching one only without regard
  // to letter case, needs Parse (whose choice among them this pass does not make).
  template <typename KeyOf, typename OnKnown>
  bool readMapping(std::size_t count, KeyOf keyOf, OnKnown onKnown) {
    if (event_.kind != Kind::MappingStart || !open()) return false;
    std::uint32_t seen = 0;
    for (;;) {
      if (!next()) return false;
      if (event_.kind == Kind::MappingEnd) break;
      if (!isScalar() || (event_.plain && event_.text == "<<")) return false;
      std::size_t known = count;
      for (std::size_t i = 0; i < count; ++i) {
        if (event_.text == keyOf(i)) {
          known = i;
        } else if (equalIgnoringCase(event_.text, keyOf(i))) {
          return false;
        }
      }
      if (known < count) {
        if (seen & (1u << known)) return false;
        seen |= 1u << known;
      }
      if (!next()) return false;
      if (!(known < count ? onKnown(known) : skip())) return false;
    }
    --depth_;
    return true;
  }

  // Any node, checked as Parse reads it and dropped.
  bool skip() {
    switch (event_.kind) {
      case Kind::Scalar: return !event_.decorated;
      case Kind::SequenceStart:
        if (!open()) return false;
        for (;;) {
          if (!next()) return false;
          if (event_.kind == Kind::SequenceEnd) break;
          if (!skip()) return false;
        }
        --depth_;
        return true;
      case Kind::MappingStart:
        return readMapping(
            0, [](std::size_t) { return ""; }, [](std::size_t) { return false; });
      default: return false;
    }
  }

  // A text field takes any scalar as it is written; null leaves it empty.
  bool readText(std::string* out) {
    if (!isScalar()) return false;
    if (isNull()) return true;
    if (out != nullptr) *out = std::string(event_.text);
    return true;
  }

  bool readBytes() {
    if (!isScalar()) return false;
    if (event_.plain) {
      const std::optional<json::JSONValue> value = yaml::ResolvePlain(event_.text, kScalars);
      if (value) return value->is_null();  // a boolean or a number is no base64 text
    }
    return decodes(event_.text);
  }

  bool readFlag() {
    if (!isScalar() || !event_.plain) return false;
    const std::optional<json::JSONValue> value = yaml::ResolvePlain(event_.text, kScalars);
    return value && (value->is_null() || value->is_boolean());
  }

  // A record of the fields; the text of field i kept in *targets[i] when `targets` and
  // that pointer are not null.
  template <typename Record>
  bool readRecord(Fields<Record> fields, std::string* const* targets) {
    if (isNull()) return true;
    return readMapping(
        fields.size(), [&](std::size_t i) { return fields[i].key; },
        [&](std::size_t i) {
          switch (fields[i].kind) {
            case FieldKind::Text: return readText(targets ? targets[i] : nullptr);
            case FieldKind::Bytes: return readBytes();
            case FieldKind::Flag: return readFlag();
          }
          return false;
        });
  }

  // A list of entries; the contexts kept in `contexts` when it is not null.
  template <typename Entry>
  bool readList(std::deque<ContextListing>* contexts) {
    if (isNull()) return true;
    if (event_.kind != Kind::SequenceStart || !open()) return false;
    for (;;) {
      if (!next()) return false;
      if (event_.kind == Kind::SequenceEnd) break;
      if (!readEntry<Entry>(contexts ? &contexts->emplace_back() : nullptr)) return false;
    }
    --depth_;
    return true;
  }

  // An entry's name and record; a context's kept in `listing` when it is not null.
  template <typename Entry>
  bool readEntry(ContextListing* listing) {
    using Shape = EntryShape<Entry>;
    if (isNull()) return true;
    const std::string_view keys[] = {"name", Shape::kKey};
    return readMapping(
        2, [&](std::size_t i) { return keys[i]; },
        [&](std::size_t i) {
          if (i == 0) return readText(listing ? &listing->Name : nullptr);
          using Record = decltype(Entry::Details);
          if constexpr (std::is_same_v<Entry, ContextWithName>) {
            // The order of kContextFields: cluster, user, namespace.
            std::string* const targets[] = {listing ? &listing->Cluster : nullptr,
                                            listing ? &listing->User : nullptr,
                                            listing ? &listing->Namespace : nullptr};
            return readRecord<Record>(Shape::kFields, targets);
          }
          return readRecord<Record>(Shape::kFields, nullptr);
        });
  }

  bool readRoot(ContextsResult& config) {
    const std::string_view keys[] = {"kind",
                                     "apiVersion",
                                     "current-context",
                                     EntryShape<ClusterWithName>::kListKey,
                                     EntryShape<ContextWithName>::kListKey,
                                     EntryShape<UserWithName>::kListKey};
    return readMapping(
        6, [&](std::size_t i) { return keys[i]; },
        [&](std::size_t i) {
          switch (i) {
            case 0:
            case 1: return readText(nullptr);
            case 2: return readText(&config.CurrentContext);
            case 3: return readList<ClusterWithName>(nullptr);
            case 4: return readList<ContextWithName>(&config.Contexts);
            default: return readList<UserWithName>(nullptr);
          }
        });
  }

  // Scalars as Parse reads a kubeconfig text.
  static constexpr yaml::Scalars kScalars = yaml::Scalars::Yaml11;

  yaml::EventReader& events_;
  yaml::Event event_;
  int depth_ = 0;  // collections open
};

}  // namespace

std::optional<ContextsResult> readContextsInOnePass(yaml::EventReader& events) {
  return OnePass(events).Read();
}

std::optional<ContextsResult> readContextsInOnePass(std::string_view text) {
  yaml::EventReader events(text);
  return readContextsInOnePass(events);
}

}  // namespace internal

ContextsResult ParseContexts(std::string_view text) {
  if (std::optional<ContextsResult> read = internal::readContextsInOnePass(text)) return *read;
  ReadResult parsed = Parse(text);
  if (parsed.err) return {"", {}, parsed.err};
  ContextsResult read{std::move(parsed.config.CurrentContext), {}, nullptr};
  for (ContextWithName& context : parsed.config.Contexts) {
    read.Contexts.push_back({std::move(context.Name), std::move(context.Details.Cluster),
                             std::move(context.Details.User),
                             std::move(context.Details.Namespace)});
  }
  return read;
}

ContextsResult ReadContextsFile(const std::string& path) {
  {
    // The file is read as the events need it, never held whole; the rest of it (after the
    // first document) is still read, so that a failure there is not missed.
    files::ChunkReader file(path, files::kSettingsFile);
    if (!file.Failed()) {
      yaml::EventReader events(
          [&file](char* buffer, std::size_t size) { return file.Read(buffer, size); });
      std::optional<ContextsResult> read = internal::readContextsInOnePass(events);
      if (read && file.ReadToTheEnd()) return std::move(*read);
    }
  }
  // What the file gives read whole, as ReadFile reads it, for its failure or for a text
  // that one pass leaves to Parse: a FIFO, a device or a file over the limit is an error,
  // any other file that cannot be read an empty document.
  files::ReadResult file = files::ReadFile(path, files::kSettingsFile);
  if (std::dynamic_pointer_cast<const files::RefusedError>(file.err)) return {"", {}, file.err};
  return ParseContexts(file.err ? std::string_view() : std::string_view(file.bytes));
}

}  // namespace kelv::kubeconfig
