// The quick reader behind Parse: one pass over the text, the tree built in place.
#include "pkg/json/fastParse.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "pkg/json/parse.h"
#include "pkg/text/ascii.h"
#include "pkg/text/utf8.h"

namespace kelv::json::internal {
namespace {

using Array = JSONValue::array_t;
using Object = JSONValue::object_t;

bool isWhitespace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

using text::hexValue;
using text::isDigit;

// The first byte at or after `p` that ends a plain run inside a string: '"', '\\', a
// control character or the first byte of a multi-byte sequence; `end` when none does.
// Eight bytes are tested at a time: each test sets the high bit of a byte that matches,
// and a false match can only follow a true one, so the lowest set bit is exact.
const char* endOfRun(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    for (; end - p >= 8; p += 8) {
      std::uint64_t bytes;
      std::memcpy(&bytes, p, sizeof bytes);
      const std::uint64_t quote = bytes ^ (kOnes * '"');
      const std::uint64_t backslash = bytes ^ (kOnes * '\\');
      const std::uint64_t found =
          ((quote - kOnes) | (backslash - kOnes) | (bytes - kOnes * 0x20) | bytes) & kHighBits;
      if (found != 0) return p + std::countr_zero(found) / 8;
    }
  }
  for (; p < end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) return p;
  }
  return end;
}

// Where the text of a string goes when it is only checked.
struct Discard {
  void append(const char*, const char*) {}
  Discard& operator+=(char) { return *this; }
};

void appendRune(std::string& out, char32_t rune) { text::AppendRune(out, rune); }
void appendRune(Discard&, char32_t) {}

class reader {
 public:
  explicit reader(std::string_view text) : pos_(text.data()), end_(text.data() + text.size()) {}

  // Reads on over another text, keeping the room of the members read so far.
  void rebind(std::string_view text) {
    pos_ = text.data();
    end_ = text.data() + text.size();
  }

  // One element of a list of objects at the start of the text into `object`: an object cut
  // to keep's members, or null (left with no members). The bytes read, or 0 when the text
  // does not begin with a whole element.
  std::size_t readElement(const Projection& keep, JSONValue& object) {
    const char* start = pos_;
    recycle(object);
    const bool null = pos_ != end_ && *pos_ == 'n' && readWord("null");
    if (!null && !(take('{') && readProjected(object, keep))) return 0;
    return static_cast<std::size_t>(pos_ - start);
  }

  bool read(JSONValue& root) {
    skipByteOrderMark();
    if (!readValue(root, 0)) return false;
    skipWhitespace();
    return pos_ == end_;
  }

  // A list of objects, each handed to `each` with only the members `keep` names; the
  // values of the others are checked as strictly as read checks them but never built.
  // False at the first thing read would refuse, or at an element that is neither an object
  // nor null; `handed` counts the objects handed over before.
  bool readList(const Projection& keep, const ObjectSink& each, std::size_t& handed) {
    skipByteOrderMark();
    skipWhitespace();
    if (readWord("null")) return atEnd();
    if (!take('[')) return false;
    skipWhitespace();
    if (!take(']')) {
      JSONValue object(JSONValue::value_t::object);
      do {
        skipWhitespace();
        recycle(object);
        const bool null = pos_ != end_ && *pos_ == 'n' && readWord("null");
        if (!null && !(take('{') && readProjected(object, keep))) return false;
        each(object);
        ++handed;
        skipWhitespace();
      } while (take(','));
      if (!take(']')) return false;
    }
    return atEnd();
  }

 private:
  // One value into `slot`, with `depth` lists and objects already open around it.
  bool readValue(JSONValue& slot, std::size_t depth) { return readOrSkip(&slot, depth); }

  // One value, checked but not built, with `depth` lists and objects open around it.
  bool skipValue(std::size_t depth) { return readOrSkip(nullptr, depth); }

  // Reads one value into *root, or only checks it when root is null.
  bool readOrSkip(JSONValue* root, std::size_t depth) {
    // The containers being filled, innermost last. The pointers stay valid: a list only
    // grows while none of its elements is open. When skipping, only whether each open
    // container is an object is kept. Both are members, kept for their room: values are read
    // one after another, never one inside another.
    std::vector<JSONValue*>& open = open_;
    std::vector<bool>& openIsObject = openIsObject_;
    open.clear();
    openIsObject.clear();
    JSONValue scratch;
    JSONValue* slot = root != nullptr ? root : &scratch;
    for (;;) {
      skipWhitespace();
      if (pos_ == end_) return false;
      const char c = *pos_;
      if (c == '{' || c == '[') {
        if (depth + openIsObject.size() >= static_cast<std::size_t>(kMaxDepth)) return false;
        ++pos_;
        const bool isObject = c == '{';
        if (root != nullptr) {
          *slot = JSONValue(isObject ? JSONValue::value_t::object : JSONValue::value_t::array);
        }
        skipWhitespace();
        if (pos_ != end_ && *pos_ == (isObject ? '}' : ']')) {
          ++pos_;
        } else {
          if (root != nullptr) open.push_back(slot);
          openIsObject.push_back(isObject);
          slot = next(root != nullptr ? slot : nullptr, isObject, scratch);
          if (slot == nullptr) return false;
          continue;
        }
      } else if (!(root != nullptr ? readScalar(*slot) : skipScalar(scratch))) {
        return false;
      }
      // A value is complete: close the containers that end here and find the next slot.
      for (slot = nullptr; slot == nullptr;) {
        skipWhitespace();
        if (openIsObject.empty()) return true;
        if (pos_ == end_) return false;
        const bool isObject = openIsObject.back();
        const char c = *pos_++;
        if (c == ',') {
          skipWhitespace();
          slot = next(root != nullptr ? open.back() : nullptr, isObject, scratch);
          if (slot == nullptr) return false;
        } else if (c == (isObject ? '}' : ']')) {
          if (root != nullptr) open.pop_back();
          openIsObject.pop_back();
        } else {
          return false;
        }
      }
    }
  }

  // The slot of the next element or member of an open container; when skipping (container
  // null) the member's key is checked and the scratch value is the slot.
  JSONValue* next(JSONValue* container, bool isObject, JSONValue& scratch) {
    if (container != nullptr) return isObject ? member(*container) : element(*container);
    if (isObject && !skipKey()) return nullptr;
    return &scratch;
  }

  bool atEnd() {
    skipWhitespace();
    return pos_ == end_;
  }

  bool take(char c) {
    if (pos_ == end_ || *pos_ != c) return false;
    ++pos_;
    return true;
  }

  // After the opening brace of an object of the list: its members, each kept whole,
  // counted or skipped. The last of repeated keys wins.
  bool readProjected(JSONValue& object, const Projection& keep) {
    skipWhitespace();
    if (take('}')) return true;
    Object& members = object.get_ref<Object&>();
    do {
      skipWhitespace();
      key_.clear();
      if (!take('"') || !readString(key_)) return false;
      skipWhitespace();
      if (!take(':')) return false;
      skipWhitespace();
      const bool counted = contains(keep.counted, key_);
      if (counted && pos_ != end_ && *pos_ == '[') {
        if (!readCounted(slotOf(members))) return false;
      } else if (counted || keep.all || contains(keep.members, key_)) {
        if (!readValue(slotOf(members), 2)) return false;
      } else if (!skipValue(2)) {
        return false;
      }
      skipWhitespace();
    } while (take(','));
    return take('}');
  }

  // Empties the object handed over last, keeping its members' nodes (and the strings in
  // them) for the next objects: one object after another then costs no allocation. The sink
  // may have moved the object away.
  void recycle(JSONValue& object) {
    if (!object.is_object()) {
      object = JSONValue(JSONValue::value_t::object);
      return;
    }
    Object& members = object.get_ref<Object&>();
    while (!members.empty()) spare_.push_back(members.extract(members.begin()));
  }

  // The slot of the member named key_: the one there already (the last of repeated keys
  // wins), else a spare node under the new key. Its old value is overwritten whole.
  JSONValue& slotOf(Object& members) {
    const auto found = members.find(key_);
    if (found != members.end()) return found->second;
    if (spare_.empty()) return members.try_emplace(key_).first->second;
    Object::node_type node = std::move(spare_.back());
    spare_.pop_back();
    node.key() = key_;
    return members.insert(std::move(node)).position->second;
  }

  static bool contains(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& have : names) {
      if (have == name) return true;
    }
    return false;
  }

  // A list of which only the length is kept: as many nulls as it has elements.
  bool readCounted(JSONValue& slot) {
    if (!slot.is_array()) slot = JSONValue(JSONValue::value_t::array);
    Array& elements = slot.get_ref<Array&>();
    elements.clear();
    ++pos_;
    skipWhitespace();
    if (take(']')) return true;
    do {
      skipWhitespace();
      if (!skipValue(3)) return false;
      elements.emplace_back();
      skipWhitespace();
    } while (take(','));
    return take(']');
  }

  // The key of a skipped member and its colon.
  bool skipKey() {
    Discard ignored;
    if (!take('"') || !readString(ignored)) return false;
    skipWhitespace();
    return take(':');
  }

  bool skipScalar(JSONValue& scratch) {
    if (*pos_ == '"') {
      ++pos_;
      Discard ignored;
      return readString(ignored);
    }
    return readScalar(scratch);
  }

  // A UTF-8 byte order mark before the value is skipped, as the library's reader does.
  void skipByteOrderMark() {
    if (end_ - pos_ >= 3 && std::memcmp(pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
  }

  void skipWhitespace() {
    while (pos_ != end_ && isWhitespace(*pos_)) ++pos_;
  }

  // The slot of a new element at the end of a list.
  JSONValue* element(JSONValue& list) {
    Array& elements = list.get_ref<Array&>();
    elements.emplace_back();
    return &elements.back();
  }

  // Reads `"key":` and returns the slot of that member; an earlier value under the same
  // key is overwritten, so the last one wins.
  JSONValue* member(JSONValue& object) {
    if (pos_ == end_ || *pos_ != '"') return nullptr;
    ++pos_;
    std::string key;
    if (!readString(key)) return nullptr;
    skipWhitespace();
    if (pos_ == end_ || *pos_ != ':') return nullptr;
    ++pos_;
    return &object.get_ref<Object&>().try_emplace(std::move(key)).first->second;
  }

  bool readScalar(JSONValue& slot) {
    switch (*pos_) {
      case '"': {
        ++pos_;
        // A string already there (a recycled member) lends its room.
        if (!slot.is_string()) slot = JSONValue(JSONValue::value_t::string);
        std::string& text = slot.get_ref<std::string&>();
        text.clear();
        return readString(text);
      }
      case 't': slot = true; return readWord("true");
      case 'f': slot = false; return readWord("false");
      case 'n': slot = nullptr; return readWord("null");
      default: return readNumber(slot);
    }
  }

  bool readWord(std::string_view word) {
    if (static_cast<std::size_t>(end_ - pos_) < word.size() ||
        std::memcmp(pos_, word.data(), word.size()) != 0) {
      return false;
    }
    pos_ += word.size();
    return true;
  }

  // Reads the rest of a string whose opening quote has been read, appending plain runs
  // whole (to a std::string, or to a Discard when the string is only checked).
  template <typename Out>
  bool readString(Out& out) {
    const char* run = pos_;
    for (;;) {
      pos_ = endOfRun(pos_, end_);
      if (pos_ == end_) return false;
      const auto byte = static_cast<unsigned char>(*pos_);
      if (byte == '"') {
        out.append(run, pos_);
        ++pos_;
        return true;
      }
      if (byte >= 0x80) {
        // A valid sequence holds no quote, so reading past the string's end is harmless.
        const text::Rune rune =
            text::DecodeRune(std::string_view(pos_, static_cast<std::size_t>(end_ - pos_)), 0);
        if (!rune.valid) return false;
        pos_ += rune.size;
      } else if (byte == '\\') {
        out.append(run, pos_);
        if (!readEscape(out)) return false;
        run = pos_;
      } else {
        return false;  // a raw control character
      }
    }
  }

  template <typename Out>
  bool readEscape(Out& out) {
    if (end_ - pos_ < 2) return false;
    const char letter = pos_[1];
    pos_ += 2;
    switch (letter) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': return readUnicodeEscape(out);
      default: return false;
    }
  }

  // The four hex digits after "\u", and the second escape of a surrogate pair. A lone
  // surrogate is refused, as the library's reader refuses it.
  template <typename Out>
  bool readUnicodeEscape(Out& out) {
    const int high = readHex4();
    if (high < 0 || (high >= 0xDC00 && high <= 0xDFFF)) return false;
    if (high < 0xD800 || high > 0xDBFF) {
      appendRune(out, static_cast<char32_t>(high));
      return true;
    }
    if (end_ - pos_ < 2 || pos_[0] != '\\' || pos_[1] != 'u') return false;
    pos_ += 2;
    const int low = readHex4();
    if (low < 0xDC00 || low > 0xDFFF) return false;
    appendRune(out, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) +
                        (static_cast<char32_t>(low) - 0xDC00));
    return true;
  }

  // The value of four hex digits, or -1.
  int readHex4() {
    if (end_ - pos_ < 4) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(pos_[i]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    pos_ += 4;
    return value;
  }

  void skipDigits() {
    while (pos_ != end_ && isDigit(*pos_)) ++pos_;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, as a double. A whole number of up to
  // 19 digits is summed exactly and converted once, like the library's reader, which
  // holds it as an integer first; "-0" keeps its sign, as every number is a double.
  // Anything else is converted by from_chars, rounded correctly; a value beyond the
  // range of a double is refused.
  bool readNumber(JSONValue& slot) {
    const char* start = pos_;
    const bool negative = *pos_ == '-';
    if (negative) ++pos_;
    if (pos_ == end_ || !isDigit(*pos_)) return false;
    const char* digits = pos_;
    if (*pos_ == '0') {
      ++pos_;
    } else {
      skipDigits();
    }
    const char* digitsEnd = pos_;
    bool whole = true;
    if (pos_ != end_ && *pos_ == '.') {
      ++pos_;
      if (pos_ == end_ || !isDigit(*pos_)) return false;
      skipDigits();
      whole = false;
    }
    if (pos_ != end_ && (*pos_ == 'e' || *pos_ == 'E')) {
      ++pos_;
      if (pos_ != end_ && (*pos_ == '+' || *pos_ == '-')) ++pos_;
      if (pos_ == end_ || !isDigit(*pos_)) return false;
      skipDigits();
      whole = false;
    }
    if (whole && digitsEnd - digits <= 19) {
      std::uint64_t sum = 0;
      for (const char* p = digits; p != digitsEnd; ++p)
        sum = sum * 10 + static_cast<std::uint64_t>(*p - '0');
      const auto magnitude = static_cast<double>(sum);
      slot = negative ? -magnitude : magnitude;
      return true;
    }
    double number = 0;
    const auto [end, error] = std::from_chars(start, pos_, number);
    if (error != std::errc() || end != pos_) return false;
    slot = number;
    return true;
  }

  const char* pos_;
  const char* end_;
  std::string key_;  // the key being read by readProjected, kept for its capacity
  std::vector<Object::node_type> spare_;  // emptied members' nodes, see recycle
  std::vector<JSONValue*> open_;          // see readOrSkip
  std::vector<bool> openIsObject_;
};

}  // namespace

std::optional<JSONValue> FastParse(std::string_view text) {
  JSONValue root;
  reader r(text);
  if (!r.read(root)) return std::nullopt;
  return root;
}

struct ElementReader::State {
  reader r{std::string_view()};
};

ElementReader::ElementReader() : state_(std::make_unique<State>()) {}
ElementReader::~ElementReader() = default;

std::size_t ElementReader::Read(std::string_view text, const Projection& keep,
                                JSONValue& object) {
  state_->r.rebind(text);
  return state_->r.readElement(keep, object);
}

ListRead FastParseList(std::string_view text, const Projection& keep, const ObjectSink& each) {
  ListRead result{false, 0};
  reader r(text);
  result.read = r.readList(keep, each, result.handed);
  return result;
}

}  // namespace kelv::json::internal
