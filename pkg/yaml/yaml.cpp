#include "pkg/yaml/yaml.h"

#include "pkg/text/ascii.h"
#include "pkg/text/utf8.h"

#include <yaml.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelv::yaml {
namespace {

using json::JSONValue;

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

// ---- Scalar resolution (core schema) --------------------------------------------------

using text::isDigit;
bool isOctal(char c) { return c >= '0' && c <= '7'; }
using text::isHex;

bool allOf(std::string_view text, bool (*accept)(char)) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!accept(c)) return false;
  }
  return true;
}

std::string_view withoutSign(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return text;
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool isDecimal(std::string_view text) {
  text = withoutSign(text);
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i - start;
  };
  const std::size_t whole = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0 && whole == 0) return false;
  } else if (whole == 0) {
    return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

double radixValue(std::string_view digits, int radix) {
  double value = 0;
  for (char c : digits) {
    const int digit = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * radix + digit;
  }
  return value;
}

// A decimal text that matched isDecimal; values beyond the range of a double become an
// infinity or zero, as a reader of such a number would expect.
double decimalValue(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view magnitude = withoutSign(text);
  double value = 0;
  const auto result = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    const auto e = magnitude.find_first_of("eE");
    const bool tiny =
        e != std::string_view::npos && e + 1 < magnitude.size() && magnitude[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

// The value of a plain scalar, or nullopt when it is text.
std::optional<JSONValue> resolvePlain(std::string_view text) {
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
    return JSONValue(nullptr);
  }
  if (text == "true" || text == "True" || text == "TRUE") return JSONValue(true);
  if (text == "false" || text == "False" || text == "FALSE") return JSONValue(false);
  if (text.size() > 2 && text[0] == '0' && text[1] == 'x' && allOf(text.substr(2), isHex)) {
    return JSONValue(radixValue(text.substr(2), 16));
  }
  if (text.size() > 2 && text[0] == '0' && text[1] == 'o' && allOf(text.substr(2), isOctal)) {
    return JSONValue(radixValue(text.substr(2), 8));
  }
  if (isDecimal(text)) return JSONValue(decimalValue(text));
  const std::string_view magnitude = withoutSign(text);
  if (magnitude == ".inf" || magnitude == ".Inf" || magnitude == ".INF") {
    const double infinity = std::numeric_limits<double>::infinity();
    return JSONValue(text[0] == '-' ? -infinity : infinity);
  }
  if (text == ".nan" || text == ".NaN" || text == ".NAN") {
    return JSONValue(std::numeric_limits<double>::quiet_NaN());
  }
  return std::nullopt;
}

// The value of a plain scalar as YAML 1.1 readers take it (those of the Kubernetes
// clients among them), or nullopt when it is text: the words y, yes, on, n, no, off (in
// their usual letter cases) are booleans too, and an integer may hold underscores and be
// written in binary (0b), octal (0o, or a leading 0) or hexadecimal (0x).
std::optional<JSONValue> resolvePlain11(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON"};
  static constexpr std::string_view kFalse[] = {"n", "N", "no", "No", "NO", "off", "Off", "OFF"};
  for (std::string_view word : kTrue) {
    if (text == word) return JSONValue(true);
  }
  for (std::string_view word : kFalse) {
    if (text == word) return JSONValue(false);
  }
  const bool numeric =
      !text.empty() && (isDigit(text[0]) || text[0] == '+' || text[0] == '-' || text[0] == '.');
  if (!numeric || text.find_first_not_of("0123456789abcdefABCDEFxXoO._+-") != text.npos) {
    return resolvePlain(text);
  }
  std::string digits;
  for (char c : text) {
    if (c != '_') digits += c;
  }
  const bool negative = digits[0] == '-';
  const std::string_view magnitude = withoutSign(digits);
  const auto integer = [&](std::string_view part, int radix, bool (*accept)(char)) {
    const double value = radixValue(part, radix);
    return allOf(part, accept) ? std::optional<JSONValue>(negative ? -value : value) : std::nullopt;
  };
  const auto isBinary = [](char c) { return c == '0' || c == '1'; };
  std::optional<JSONValue> value;
  if (magnitude.size() > 2 && magnitude[0] == '0') {
    const char base = static_cast<char>(magnitude[1] | 0x20);
    if (base == 'x') value = integer(magnitude.substr(2), 16, isHex);
    if (base == 'o') value = integer(magnitude.substr(2), 8, isOctal);
    if (base == 'b') value = integer(magnitude.substr(2), 2, isBinary);
  }
  if (!value && magnitude.size() > 1 && magnitude[0] == '0') {
    value = integer(magnitude.substr(1), 8, isOctal);
  }
  if (value) return value;
  return resolvePlain(digits);
}

// ---- Reading --------------------------------------------------------------------------

std::string position(const yaml_mark_t& mark) {
  return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

Err parserError(const yaml_parser_t& parser) {
  const std::string problem = parser.problem ? parser.problem : "unknown problem";
  switch (parser.error) {
    case YAML_MEMORY_ERROR: return NewError("yaml: out of memory");
    case YAML_READER_ERROR:
      return NewError("yaml: byte " + std::to_string(parser.problem_offset) + ": " + problem);
    default: return NewError("yaml: " + position(parser.problem_mark) + ": " + problem);
  }
}

// Owns one libyaml event for the span of a loop iteration.
class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() { yaml_event_delete(&event_); }
  yaml_event_t& raw() { return event_; }

 private:
  yaml_event_t event_{};
};

std::string anchorOf(const yaml_char_t* anchor) {
  return anchor ? std::string(reinterpret_cast<const char*>(anchor)) : std::string();
}

// Builds JSON trees from the parser's events: collections are open frames on a stack
// (no recursion, so deep input cannot exhaust the call stack), anchors keep a copy of
// their node, and aliases are expanded under a budget that stops exponential documents.
// Keeping an anchor's copy counts against the budget too (nested anchors would otherwise
// copy quadratically), so `keepAnchors` is false for a text that holds no alias at all.
class TreeBuilder {
 public:
  TreeBuilder(Scalars scalars, bool keepAnchors) : scalars_(scalars), keepAnchors_(keepAnchors) {}

  // Adds one event; returns an error when the document cannot be represented.
  Err Add(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_DOCUMENT_START_EVENT:
        anchors_.clear();
        copied_ = 0;
        copiedBytes_ = 0;
        root_ = JSONValue();
        return nullptr;
      case YAML_SCALAR_EVENT: return addScalar(event);
      case YAML_ALIAS_EVENT: return addAlias(event);
      case YAML_SEQUENCE_START_EVENT:
        return open(event, JSONValue::array(), anchorOf(event.data.sequence_start.anchor));
      case YAML_MAPPING_START_EVENT:
        return open(event, JSONValue::object(), anchorOf(event.data.mapping_start.anchor));
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: return close();
      default: return nullptr;
    }
  }

  JSONValue TakeRoot() { return std::move(root_); }

 private:
  // A finished node, as placed in its parent and as kept for an anchor.
  struct Node {
    JSONValue value;
    std::size_t nodes;                // the node and everything under it
    std::size_t bytes;                // the text of its scalars and keys
    std::optional<std::string> text;  // a scalar's text, so that it can serve as a key
  };

  // A collection still being read.
  struct Frame {
    JSONValue value;
    std::string anchor;
    yaml_mark_t mark;
    std::optional<std::string> key;  // a key waiting for its value
    bool mergeKey = false;           // that key is the merge key <<, written plain
    std::size_t nodes = 1;
    std::size_t bytes = 0;
  };

  Err addScalar(const yaml_event_t& event) {
    const auto& scalar = event.data.scalar;
    std::string text(reinterpret_cast<const char*>(scalar.value), scalar.length);
    std::string anchor = anchorOf(scalar.anchor);
    // A key is wanted only as text, and a value's text only when an anchor may make it a
    // key later; a tagged key is still resolved, so that its tag is checked.
    const bool isKey = !stack_.empty() && stack_.back().value.is_object() && !stack_.back().key;
    const std::size_t bytes = text.size();
    if (isKey && anchor.empty() && scalar.tag == nullptr) {
      stack_.back().mergeKey = scalar.style == YAML_PLAIN_SCALAR_STYLE && text == "<<";
      return place(Node{JSONValue(), 1, bytes, std::move(text)}, anchor, event.start_mark);
    }
    JSONValue value;
    if (scalars_ == Scalars::Text) {
      value = text;
    } else {
      auto [resolved, err] = resolveScalar(event, text);
      if (err) return err;
      value = std::move(resolved);
    }
    std::optional<std::string> keyText;
    if (isKey || !anchor.empty()) keyText = std::move(text);
    return place(Node{std::move(value), 1, bytes, std::move(keyText)}, anchor, event.start_mark);
  }

  std::optional<JSONValue> resolve(std::string_view text) const {
    return scalars_ == Scalars::Yaml11 ? resolvePlain11(text) : resolvePlain(text);
  }

  std::pair<JSONValue, Err> resolveScalar(const yaml_event_t& event,
                                          const std::string& text) const {
    const auto& scalar = event.data.scalar;
    const std::string tag = scalar.tag ? reinterpret_cast<const char*>(scalar.tag) : "";
    const bool plain = scalar.style == YAML_PLAIN_SCALAR_STYLE;
    if (tag.empty())
      return {plain ? resolve(text).value_or(JSONValue(text)) : JSONValue(text), nullptr};
    if (tag.rfind(kTagPrefix, 0) != 0) {
      // "!" asks for text; a local tag means nothing to this reader and is dropped.
      if (tag == "!" || !plain) return {JSONValue(text), nullptr};
      return {resolve(text).value_or(JSONValue(text)), nullptr};
    }
    const std::string kind = tag.substr(kTagPrefix.size());
    if (kind == "str" || kind == "binary") return {JSONValue(text), nullptr};
    if (kind == "null") return {JSONValue(nullptr), nullptr};
    const std::optional<JSONValue> value = resolve(text);
    if (kind != "bool" && kind != "int" && kind != "float") {
      return {plain ? value.value_or(JSONValue(text)) : JSONValue(text), nullptr};
    }
    const bool fits = value && (kind == "bool" ? value->is_boolean() : value->is_number());
    if (!fits) {
      return {JSONValue(), NewError("yaml: " + position(event.start_mark) + ": cannot read " +
                                    json::Quote(text) + " as !!" + kind)};
    }
    return {*value, nullptr};
  }

  Err addAlias(const yaml_event_t& event) {
    const std::string name = anchorOf(event.data.alias.anchor);
    const auto found = anchors_.find(name);
    if (found == anchors_.end()) {
      return NewError("yaml: " + position(event.start_mark) + ": unknown anchor '" + name +
                      "' referenced");
    }
    if (Err err = charge(found->second, event.start_mark)) return err;
    return place(found->second, "", event.start_mark);
  }

  Err open(const yaml_event_t& event, JSONValue empty, std::string anchor) {
    if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) {
      return NewError("yaml: " + position(event.start_mark) + ": nested deeper than " +
                      std::to_string(kMaxDepth) + " levels");
    }
    stack_.push_back(
        Frame{std::move(empty), std::move(anchor), event.start_mark, std::nullopt, false, 1, 0});
    return nullptr;
  }

  Err close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    return place(Node{std::move(frame.value), frame.nodes, frame.bytes, std::nullopt}, frame.anchor,
                 frame.mark);
  }

  // Counts the nodes and bytes of a node copied for an anchor or an alias against the
  // document's budgets. Both are counted before the copy is made.
  Err charge(const Node& node, const yaml_mark_t& mark) {
    copied_ += node.nodes;
    copiedBytes_ += node.bytes;
    if (copied_ > kMaxAliasNodes) {
      return NewError("yaml: " + position(mark) + ": aliases expand the document beyond " +
                      std::to_string(kMaxAliasNodes) + " nodes");
    }
    if (copiedBytes_ > kMaxAliasBytes) {
      return NewError("yaml: " + position(mark) + ": aliases expand the document beyond " +
                      std::to_string(kMaxAliasBytes) + " bytes");
    }
    return nullptr;
  }

  Err place(Node node, const std::string& anchor, const yaml_mark_t& mark) {
    if (!anchor.empty() && keepAnchors_) {
      if (Err err = charge(node, mark)) return err;
      anchors_[anchor] = node;
    }
    if (stack_.empty()) {
      root_ = std::move(node.value);
      return nullptr;
    }
    Frame& parent = stack_.back();
    parent.nodes += node.nodes;
    parent.bytes += node.bytes;
    if (parent.value.is_array()) {
      parent.value.push_back(std::move(node.value));
      return nullptr;
    }
    if (!parent.key) {
      if (!node.text)
        return NewError("yaml: " + position(mark) + ": a mapping key must be a scalar");
      parent.key = std::move(node.text);
      return nullptr;
    }
    if (parent.mergeKey) {
      parent.key.reset();
      parent.mergeKey = false;
      return merge(parent.value, node.value, mark);
    }
    // A repeated key keeps the last value, as the JSON reader does.
    parent.value[*parent.key] = std::move(node.value);
    parent.key.reset();
    return nullptr;
  }

  // The merge key "<<: MAPPING" (or a list of mappings) sets the mapping's members in the
  // mapping that holds it, at that point: a key written before it is overridden, one after
  // it overrides, and of a list the first mapping wins, as Kubernetes clients read it.
  static Err merge(JSONValue& into, const JSONValue& merged, const yaml_mark_t& mark) {
    const auto refuse = [&] {
      return NewError("yaml: " + position(mark) +
                      ": the merge key << needs a mapping or a list of mappings");
    };
    if (merged.is_object()) {
      for (const auto& [key, value] : merged.items()) into[key] = value;
      return nullptr;
    }
    if (!merged.is_array()) return refuse();
    for (auto item = merged.rbegin(); item != merged.rend(); ++item) {
      if (!item->is_object()) return refuse();
      for (const auto& [key, value] : item->items()) into[key] = value;
    }
    return nullptr;
  }

  Scalars scalars_;
  bool keepAnchors_;
  std::vector<Frame> stack_;
  std::unordered_map<std::string, Node> anchors_;
  std::size_t copied_ = 0;
  std::size_t copiedBytes_ = 0;
  JSONValue root_;
};

// Parser over a text: reads documents until the stream ends or `limit` were read.
ParseAllResult parseDocuments(std::string_view text, std::size_t limit, Scalars scalars) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return {{}, NewError("yaml: out of memory")};
  // libyaml refuses a null pointer even for no input, which an empty string_view may hold.
  const char* bytes = text.empty() ? "" : text.data();
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(bytes), text.size());
  ParseAllResult result;
  // An alias starts with '*'; without one anywhere no anchor needs its copy.
  TreeBuilder builder(scalars, text.find('*') != std::string_view::npos);
  while (result.documents.size() < limit) {
    Event event;
    if (!yaml_parser_parse(&parser, &event.raw())) {
      result = {{}, parserError(parser)};
      break;
    }
    const yaml_event_type_t type = event.raw().type;
    if (type == YAML_STREAM_END_EVENT) break;
    if (Err err = builder.Add(event.raw())) {
      result = {{}, err};
      break;
    }
    if (type == YAML_DOCUMENT_END_EVENT) result.documents.push_back(builder.TakeRoot());
  }
  yaml_parser_delete(&parser);
  return result;
}

}  // namespace

std::optional<JSONValue> ResolvePlain(std::string_view text, Scalars scalars) {
  switch (scalars) {
    case Scalars::Text: return std::nullopt;
    case Scalars::Yaml11: return resolvePlain11(text);
    case Scalars::Resolved: break;
  }
  return resolvePlain(text);
}

struct EventReader::State {
  std::function<std::size_t(char*, std::size_t)> read;
  yaml_parser_t parser{};
  yaml_event_t event{};
  bool initialized = false;
  bool holding = false;  // `event` is to be deleted
  bool ended = false;
};

EventReader::EventReader(std::string_view text) : state_(std::make_unique<State>()) {
  state_->initialized = yaml_parser_initialize(&state_->parser) != 0;
  if (!state_->initialized) return;
  // libyaml refuses a null pointer even for no input, which an empty string_view may hold.
  const char* bytes = text.empty() ? "" : text.data();
  yaml_parser_set_input_string(&state_->parser, reinterpret_cast<const unsigned char*>(bytes),
                               text.size());
}

EventReader::EventReader(std::function<std::size_t(char*, std::size_t)> read)
    : state_(std::make_unique<State>()) {
  state_->read = std::move(read);
  state_->initialized = yaml_parser_initialize(&state_->parser) != 0;
  if (!state_->initialized) return;
  yaml_parser_set_input(
      &state_->parser,
      [](void* data, unsigned char* buffer, size_t size, size_t* got) {
        *got = static_cast<State*>(data)->read(reinterpret_cast<char*>(buffer), size);
        return 1;
      },
      state_.get());
}

EventReader::~EventReader() {
  if (state_->holding) yaml_event_delete(&state_->event);
  if (state_->initialized) yaml_parser_delete(&state_->parser);
}

bool EventReader::Next(kelv::yaml::Event& out) {
  using Kind = kelv::yaml::Event::Kind;
  State& state = *state_;
  if (!state.initialized || state.ended) return false;
  for (;;) {
    if (state.holding) yaml_event_delete(&state.event);
    state.holding = false;
    if (!yaml_parser_parse(&state.parser, &state.event)) {
      state.ended = true;
      return false;
    }
    state.holding = true;
    const yaml_event_t& event = state.event;
    out = kelv::yaml::Event{};
    switch (event.type) {
      case YAML_STREAM_START_EVENT:
      case YAML_NO_EVENT: continue;
      case YAML_STREAM_END_EVENT:
        state.ended = true;
        out.kind = Kind::StreamEnd;
        return true;
      case YAML_DOCUMENT_START_EVENT: out.kind = Kind::DocumentStart; return true;
      case YAML_DOCUMENT_END_EVENT: out.kind = Kind::DocumentEnd; return true;
      case YAML_ALIAS_EVENT: out.kind = Kind::Alias; return true;
      case YAML_SCALAR_EVENT:
        out.kind = Kind::Scalar;
        out.text = std::string_view(reinterpret_cast<const char*>(event.data.scalar.value),
                                    event.data.scalar.length);
        out.plain = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        out.decorated = event.data.scalar.anchor != nullptr || event.data.scalar.tag != nullptr;
        return true;
      case YAML_SEQUENCE_START_EVENT:
        out.kind = Kind::SequenceStart;
        out.decorated =
            event.data.sequence_start.anchor != nullptr || event.data.sequence_start.tag != nullptr;
        return true;
      case YAML_SEQUENCE_END_EVENT: out.kind = Kind::SequenceEnd; return true;
      case YAML_MAPPING_START_EVENT:
        out.kind = Kind::MappingStart;
        out.decorated =
            event.data.mapping_start.anchor != nullptr || event.data.mapping_start.tag != nullptr;
        return true;
      case YAML_MAPPING_END_EVENT: out.kind = Kind::MappingEnd; return true;
    }
  }
}

namespace {

// ---- Writing --------------------------------------------------------------------------

// Plain text that some YAML reader (this one, or an older one that still reads yes/no as
// booleans, 1_000 or 1:30 as numbers and dates as times) would take as another type.
bool looksLikeOtherScalar(std::string_view text) {
  if (resolvePlain(text)) return true;
  static constexpr std::string_view kWords[] = {"y",  "Y",   "yes", "Yes", "YES", "n",
                                                "N",  "no",  "No",  "NO",  "on",  "On",
                                                "ON", "off", "Off", "OFF", "<<",  "="};
  for (std::string_view word : kWords) {
    if (text == word) return true;
  }
  const std::string_view magnitude = withoutSign(text);
  if (magnitude.size() == 4 && magnitude[0] == '.') {
    std::string lower(magnitude);
    for (char& c : lower) c = static_cast<char>(c | 0x20);
    if (lower == ".inf" || lower == ".nan") return true;
  }
  if (text.size() >= 5 && allOf(text.substr(0, 4), isDigit) && text[4] == '-') return true;
  // Number-like texts (1.2.3, 0b101, 1_000, 12:30:00, 0x1F_FF) are quoted wholesale.
  const bool startsLikeANumber =
      !magnitude.empty() &&
      (isDigit(magnitude[0]) ||
       (magnitude.size() > 1 && magnitude[0] == '.' && isDigit(magnitude[1])));
  if (startsLikeANumber) {
    constexpr std::string_view kNumberish = "0123456789abcdefABCDEFxXoO._:+-";
    return magnitude.find_first_not_of(kNumberish) == std::string_view::npos;
  }
  return false;
}

// Code points that the emitter writes as they are and that are not line breaks. (It
// escapes every code point above U+FFFF, so those force quotes.)
bool isPlainRune(char32_t rune) {
  if (rune < 0x80) return rune >= 0x20 && rune < 0x7F;
  if (rune < 0xA0 || rune == 0x2028 || rune == 0x2029 || rune == 0xFEFF) return false;
  if (rune >= 0xD800 && rune <= 0xDFFF) return false;
  return rune < 0xFFFE;
}

// Whether the text, written plain, reads back as the same text.
bool canBePlain(std::string_view text) {
  if (text.empty() || looksLikeOtherScalar(text)) return false;
  constexpr std::string_view kIndicators = "?:,[]{}#&*!|>'\"%@`";
  if (kIndicators.find(text[0]) != std::string_view::npos) return false;
  if (text[0] == '-' && (text.size() == 1 || text[1] == ' ')) return false;
  if (text.rfind("---", 0) == 0 || text.rfind("...", 0) == 0) return false;
  if (text.front() == ' ' || text.back() == ' ') return false;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Rune rune = text::DecodeRune(text, pos);
    if (!rune.valid || !isPlainRune(rune.value)) return false;
    const bool last = pos + 1 == text.size();
    if (rune.value == ':' && (last || text[pos + 1] == ' ')) return false;
    if (rune.value == '#' && pos > 0 && text[pos - 1] == ' ') return false;
    pos += rune.size;
  }
  return true;
}

bool hasUnicodeBreak(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Rune rune = text::DecodeRune(text, pos);
    if (rune.value == 0x85 || rune.value == 0x2028 || rune.value == 0x2029) return true;
    pos += rune.size;
  }
  return false;
}

// A literal block holds the text exactly unless it has line breaks other than '\n' (they
// read back as '\n'), or ends in a run of line breaks, whose "keep" form the emitter
// follows with a document end marker.
bool suitsLiteralBlock(std::string_view text) {
  if (text.find('\n') == std::string_view::npos) return false;
  if (text.back() == '\n' && (text.size() == 1 || text[text.size() - 2] == '\n')) return false;
  return !hasUnicodeBreak(text);
}

std::string numberText(const JSONValue& value) {
  if (value.is_number_integer()) return value.dump();
  const double number = value.get<double>();
  if (std::isnan(number)) return ".nan";
  if (std::isinf(number)) return number > 0 ? ".inf" : "-.inf";
  return json::Encode(JSONValue(number));
}

int appendOutput(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

// Writes a JSON tree through libyaml's emitter. Strings are made valid UTF-8 first,
// since the emitter refuses anything else.
class Writer {
 public:
  Writer() {
    ok_ = yaml_emitter_initialize(&emitter_) != 0;
    if (!ok_) return;
    yaml_emitter_set_output(&emitter_, appendOutput, &out_);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_indent(&emitter_, 2);
    yaml_emitter_set_width(&emitter_, -1);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { yaml_emitter_delete(&emitter_); }

  std::string Write(const JSONValue& value) {
    yaml_event_t event;
    yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
    emit(event);
    yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
    emit(event);
    writeValue(value);
    yaml_document_end_event_initialize(&event, 1);
    emit(event);
    yaml_stream_end_event_initialize(&event);
    emit(event);
    return ok_ ? std::move(out_) : std::string();
  }

 private:
  void emit(yaml_event_t& event) {
    if (!ok_) {
      yaml_event_delete(&event);
      return;
    }
    ok_ = yaml_emitter_emit(&emitter_, &event) != 0;
  }

  // Text is marked as readable both plain and quoted, so that when the emitter changes
  // the style it never adds a tag; numbers, booleans and null are plain only.
  void writeScalar(const std::string& text, yaml_scalar_style_t style, bool isText = true) {
    yaml_event_t event;
    auto* bytes = reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data()));
    const bool plain = style == YAML_PLAIN_SCALAR_STYLE;
    yaml_scalar_event_initialize(&event, nullptr, nullptr, bytes, static_cast<int>(text.size()),
                                 plain ? 1 : 0, isText ? 1 : 0, style);
    emit(event);
  }

  void writeString(const std::string& raw) {
    const std::string text = text::ValidUTF8(raw);
    if (canBePlain(text)) return writeScalar(text, YAML_PLAIN_SCALAR_STYLE);
    // The emitter itself falls back to double quotes where a literal block cannot hold the
    // text (trailing spaces on a line, control characters, a mapping key).
    writeScalar(text, suitsLiteralBlock(text) ? YAML_LITERAL_SCALAR_STYLE
                                              : YAML_DOUBLE_QUOTED_SCALAR_STYLE);
  }

  void writeValue(const JSONValue& value) {
    switch (value.type()) {
      case JSONValue::value_t::object: return writeMapping(value);
      case JSONValue::value_t::array:
      case JSONValue::value_t::binary: return writeSequence(value);
      case JSONValue::value_t::string: return writeString(value.get_ref<const std::string&>());
      case JSONValue::value_t::boolean:
        return writeScalar(value.get<bool>() ? "true" : "false", YAML_PLAIN_SCALAR_STYLE, false);
      case JSONValue::value_t::number_integer:
      case JSONValue::value_t::number_unsigned:
      case JSONValue::value_t::number_float:
        return writeScalar(numberText(value), YAML_PLAIN_SCALAR_STYLE, false);
      case JSONValue::value_t::null:
      case JSONValue::value_t::discarded:
        return writeScalar("null", YAML_PLAIN_SCALAR_STYLE, false);
    }
  }

  void writeMapping(const JSONValue& value) {
    yaml_event_t event;
    const auto style = value.empty() ? YAML_FLOW_MAPPING_STYLE : YAML_BLOCK_MAPPING_STYLE;
    yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, style);
    emit(event);
    for (const auto& [key, member] : value.items()) {
      writeString(key);
      writeValue(member);
    }
    yaml_mapping_end_event_initialize(&event);
    emit(event);
  }

  void writeSequence(const JSONValue& value) {
    yaml_event_t event;
    const auto style = value.empty() ? YAML_FLOW_SEQUENCE_STYLE : YAML_BLOCK_SEQUENCE_STYLE;
    yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1, style);
    emit(event);
    for (const JSONValue& element : value) writeValue(element);
    yaml_sequence_end_event_initialize(&event);
    emit(event);
  }

  yaml_emitter_t emitter_{};
  std::string out_;
  bool ok_ = false;
};

}  // namespace

ParseResult Parse(std::string_view text, Scalars scalars) {
  ParseAllResult all = parseDocuments(text, 1, scalars);
  if (all.err) return {JSONValue(), all.err};
  if (all.documents.empty()) return {JSONValue(), nullptr};
  return {std::move(all.documents.front()), nullptr};
}

ParseAllResult ParseAll(std::string_view text) {
  return parseDocuments(text, std::numeric_limits<std::size_t>::max(), Scalars::Resolved);
}

std::string Emit(const json::JSONValue& value) {
  Writer writer;
  return writer.Write(value);
}

}  // namespace kelv::yaml
