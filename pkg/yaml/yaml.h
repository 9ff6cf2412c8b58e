// YAML documents as JSON trees, over libyaml's parser and emitter.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/errors.h"
#include "pkg/json/json.h"

namespace kelv::yaml {

struct ParseResult {
  json::JSONValue value;  // null for an empty document
  Err err;                // null on success; the parser's problem, line and column
};

struct ParseAllResult {
  std::vector<json::JSONValue> documents;  // one per document, in order
  Err err;
};

// The deepest nesting of mappings and lists that Parse accepts. libyaml's scanner does
// work in proportion to the depth for every token, so deep flow nesting would make a
// small hostile text cost seconds.
constexpr int kMaxDepth = 100;

// How many nodes anchors and aliases may copy in one document (an alias stands for a
// copy of its anchor's node, and an anchor that some alias may name is kept as a copy):
// "billion laughs" documents end at this budget in a few milliseconds.
constexpr std::size_t kMaxAliasNodes = 100000;
// How many bytes of scalars and keys anchors and aliases may copy in one document, counted
// as the nodes are: one long text named by many aliases ends here.
constexpr std::size_t kMaxAliasBytes = 16 << 20;

// How Parse gives scalars.
enum class Scalars {
  Resolved,  // by the core schema, as described at Parse
  Text,      // every scalar as its text as written, whatever its style or tag ("017", "~")
  // As Resolved, with plain scalars also read as YAML 1.1 reads them (as Kubernetes
  // clients do): y, yes, on, n, no, off in their usual letter cases are booleans, and an
  // integer may hold underscores and be written as 0b101, 017 (octal) or 0o17.
  Yaml11,
};

// Parses the first YAML document of the text into a JSON tree; what follows the first
// document is not read. Mappings become objects (keys as the scalar's text; a repeated key
// keeps its last value), sequences lists; a plain scalar is resolved by the core schema:
// null (~, null, Null, NULL, empty), a boolean (true, True, TRUE, false, ...), a number as
// a double (decimal integers, 0x hex, 0o octal, floats such as 1.5, .5, 1e3, .inf, .nan)
// or else text. A quoted or block scalar, or one tagged !!str or !, is always text.
// With Scalars::Text every scalar is text instead (the tree has the same shape).
// Aliases are resolved, and so is the merge key "<<" (plain) in every mode: its mapping's
// members, or those of its list of mappings (the first mapping winning), are set in the
// mapping that holds it where the key stands, over the keys before it. Empty input gives
// null and no error. Failures:
//   "yaml: line L, column C: <problem>" for malformed YAML, as libyaml words the problem
//     (for example "could not find expected ':'");
//   "yaml: byte N: <problem>" for bytes that are not UTF-8 or not allowed in YAML;
//   "yaml: line L, column C: unknown anchor 'a' referenced";
//   "yaml: line L, column C: a mapping key must be a scalar";
//   "yaml: line L, column C: the merge key << needs a mapping or a list of mappings";
//   "yaml: line L, column C: cannot read \"x\" as !!int" (likewise !!float, !!bool);
//   "yaml: line L, column C: nested deeper than 100 levels" (kMaxDepth);
//   "yaml: line L, column C: aliases expand the document beyond 100000 nodes"
//     (kMaxAliasNodes), or "... beyond 16777216 bytes" (kMaxAliasBytes).
ParseResult Parse(std::string_view text, Scalars scalars = Scalars::Resolved);

// Parses every document of a stream, as Parse does with the first; an empty stream gives
// no documents. Anchors are local to their document.
ParseAllResult ParseAll(std::string_view text);

// The value that Parse gives a plain, untagged scalar of that text in the mode: null, a
// boolean or a number; nullopt when it is text.
std::optional<json::JSONValue> ResolvePlain(std::string_view text, Scalars scalars);

// One event of an EventReader. `text` (a scalar's) is valid until the next call of Next.
struct Event {
  enum class Kind {
    DocumentStart,
    DocumentEnd,
    StreamEnd,
    Scalar,
    Alias,
    SequenceStart,
    SequenceEnd,
    MappingStart,
    MappingEnd,
  };
  Kind kind = Kind::StreamEnd;
  std::string_view text;
  bool plain = false;      // a scalar written without quotes or block indicator
  bool decorated = false;  // the node carries an anchor or a tag
};

// The events of a YAML text in order, as libyaml's parser gives them (the stream's start
// left out), for readers that keep only part of a document instead of its whole tree. The
// text must outlive the reader.
class EventReader {
 public:
  explicit EventReader(std::string_view text);
  // Over the bytes that `read` gives: up to `size` of them into the buffer, their number, 0
  // at the end of the input. It must outlive the reader.
  explicit EventReader(std::function<std::size_t(char* buffer, std::size_t size)> read);
  ~EventReader();
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  // The next event; false when the text is malformed (the error Parse gives for it is
  // Parse's to make) or the stream has ended before.
  bool Next(Event& event);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Emits a JSON tree as one block-style YAML document: two-space indentation, list items
// written as "- " at the indentation of their key, keys in ascending order, text scalars
// plain where YAML reads them back as the same text and quoted otherwise, numbers in
// their shortest form (1, 60, 0.5, 1e+21; .inf, -.inf and .nan for the special values).
// Empty mappings and lists are written {} and []; null as null. Text that any common YAML
// reader could take for another type (true, yes, null, 123, 1.2.3, 2024-01-02, "") or that
// would not read back unchanged plain is double-quoted; multi-line text is written as a
// literal block where that reads back unchanged. Lines are never folded. Unicode is
// written as it is, except code points above U+FFFF, which libyaml's emitter writes only
// as \U escapes in double quotes. Invalid UTF-8 in a text is replaced by U+FFFD. The result ends
// with a line break; there are no document markers.
std::string Emit(const json::JSONValue& value);

}  // namespace kelv::yaml
