// Decoding the environment listing into the members its table shows, and no more.
#include "cmd/environmentGetListing.h"

#include "pkg/json/utf8.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kelv::cmd {
namespace {

// Deeper values are left to the client's decoder, which has its own limit and says so.
constexpr int kMaxSkippedDepth = 200;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// One pass over the listing. Values that are not kept are checked as strictly as the JSON
// reader checks them (anything it might refuse is refused here, so that the client's
// decoder settles it) but never built; kept values are handed, as the text they span, to
// that reader.
class ListingScanner {
 public:
  ListingScanner(std::string_view text, const RecordShape& shape)
      : pos_(text.data()), end_(text.data() + text.size()), shape_(shape) {}

  bool read(std::vector<json::JSONObject>& records) {
    if (end_ - pos_ >= 3 && std::memcmp(pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
    skipWhitespace();
    if (word("null")) return atEnd();
    if (!take('[')) return false;
    skipWhitespace();
    if (!take(']')) {
      do {
        skipWhitespace();
        if (word("null")) {
          records.push_back(json::JSONValue::object());
        } else if (!take('{') || !readRecord(records.emplace_back(json::JSONValue::object()))) {
          return false;
        }
        skipWhitespace();
      } while (take(','));
      if (!take(']')) return false;
    }
    return atEnd();
  }

 private:
  bool atEnd() {
    skipWhitespace();
    return pos_ == end_;
  }

  void skipWhitespace() {
    while (pos_ != end_ && (*pos_ == ' ' || *pos_ == '\n' || *pos_ == '\r' || *pos_ == '\t')) {
      ++pos_;
    }
  }

  bool take(char c) {
    if (pos_ == end_ || *pos_ != c) return false;
    ++pos_;
    return true;
  }

  bool word(std::string_view text) {
    if (static_cast<std::size_t>(end_ - pos_) < text.size() ||
        std::memcmp(pos_, text.data(), text.size()) != 0) {
      return false;
    }
    pos_ += text.size();
    return true;
  }

  // After the opening brace: the members, each kept, counted or skipped.
  bool readRecord(json::JSONObject& record) {
    skipWhitespace();
    if (take('}')) return true;
    do {
      skipWhitespace();
      std::string name;
      if (!readKey(name)) return false;
      skipWhitespace();
      if (!take(':')) return false;
      skipWhitespace();
      const bool kept =
          std::find(shape_.members.begin(), shape_.members.end(), name) != shape_.members.end();
      if (!kept) {
        if (!skipValue(0)) return false;
      } else if (name == shape_.counted && pos_ != end_ && *pos_ == '[') {
        if (!readCounted(record[name])) return false;
      } else if (!readKept(record[name])) {  // the last of repeated names wins
        return false;
      }
      skipWhitespace();
    } while (take(','));
    return take('}');
  }

  bool readKey(std::string& name) {
    const char* start = pos_;
    if (!take('"') || !skipString()) return false;
    const std::string_view literal(start, static_cast<std::size_t>(pos_ - start));
    if (literal.find('\\') == std::string_view::npos) {
      name.assign(literal.substr(1, literal.size() - 2));
      return true;
    }
    json::ParseResult parsed = json::Parse(literal);
    if (parsed.err || !parsed.value.is_string()) return false;
    name = std::move(parsed.value.get_ref<std::string&>());
    return true;
  }

  bool readKept(json::JSONValue& slot) {
    const char* start = pos_;
    if (!skipValue(0)) return false;
    const std::string_view literal(start, static_cast<std::size_t>(pos_ - start));
    if (literal[0] == '"' && literal.find('\\') == std::string_view::npos) {
      // Checked above and free of escapes: the text between the quotes is the value.
      slot = std::string(literal.substr(1, literal.size() - 2));
      return true;
    }
    json::ParseResult parsed = json::Parse(literal);
    if (parsed.err) return false;
    slot = std::move(parsed.value);
    return true;
  }

  // A list that only its length is kept of: as many nulls as it has elements.
  bool readCounted(json::JSONValue& slot) {
    slot = json::JSONValue::array();
    ++pos_;
    skipWhitespace();
    if (take(']')) return true;
    do {
      skipWhitespace();
      if (!skipValue(1)) return false;
      slot.push_back(nullptr);
      skipWhitespace();
    } while (take(','));
    return take(']');
  }

  bool skipValue(int depth) {
    if (pos_ == end_) return false;
    switch (*pos_) {
      case '{':
      case '[': return skipContainer(depth + 1);
      case '"': ++pos_; return skipString();
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return skipNumber();
    }
  }

  bool skipContainer(int depth) {
    if (depth > kMaxSkippedDepth) return false;
    const bool isObject = *pos_ == '{';
    const char close = isObject ? '}' : ']';
    ++pos_;
    skipWhitespace();
    if (take(close)) return true;
    do {
      skipWhitespace();
      if (isObject) {
        if (!take('"') || !skipString()) return false;
        skipWhitespace();
        if (!take(':')) return false;
        skipWhitespace();
      }
      if (!skipValue(depth)) return false;
      skipWhitespace();
    } while (take(','));
    return take(close);
  }

  // The rest of a string after its opening quote. Refused: raw control characters,
  // ill-formed UTF-8, unknown escapes, and every escaped surrogate, paired or not (the
  // client's decoder takes the pairs).
  bool skipString() {
    while (pos_ != end_) {
      const auto byte = static_cast<unsigned char>(*pos_);
      if (byte == '"') {
        ++pos_;
        return true;
      }
      if (byte < 0x20) return false;
      if (byte >= 0x80) {
        const json::Rune rune =
            json::DecodeRune(std::string_view(pos_, static_cast<std::size_t>(end_ - pos_)), 0);
        if (!rune.valid) return false;
        pos_ += rune.size;
      } else if (byte == '\\') {
        if (!skipEscape()) return false;
      } else {
        ++pos_;
      }
    }
    return false;
  }

  bool skipEscape() {
    if (end_ - pos_ < 2) return false;
    const char letter = pos_[1];
    pos_ += 2;
    if (std::strchr("\"\\/bfnrt", letter) != nullptr && letter != '\0') return true;
    if (letter != 'u' || end_ - pos_ < 4) return false;
    for (int i = 0; i < 4; ++i) {
      if (!isHex(pos_[i])) return false;
    }
    const bool surrogate =
        (pos_[0] == 'd' || pos_[0] == 'D') && std::strchr("89abcdefABCDEF", pos_[1]) != nullptr;
    pos_ += 4;
    return !surrogate;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, whose value a double holds.
  bool skipNumber() {
    const char* start = pos_;
    take('-');
    if (pos_ == end_ || !isDigit(*pos_)) return false;
    if (!take('0')) skipDigits();
    if (take('.')) {
      if (pos_ == end_ || !isDigit(*pos_)) return false;
      skipDigits();
    }
    bool exponent = false;
    if (pos_ != end_ && (*pos_ == 'e' || *pos_ == 'E')) {
      exponent = true;
      ++pos_;
      if (pos_ != end_ && (*pos_ == '+' || *pos_ == '-')) ++pos_;
      if (pos_ == end_ || !isDigit(*pos_)) return false;
      skipDigits();
    }
    // Without an exponent, 300 characters cannot leave the range of a double. Anything else
    // is converted; an overflow or an underflow is refused.
    if (!exponent && pos_ - start <= 300) return true;
    double number = 0;
    const auto [stop, error] = std::from_chars(start, pos_, number);
    return error == std::errc() && stop == pos_;
  }

  void skipDigits() {
    while (pos_ != end_ && isDigit(*pos_)) ++pos_;
  }

  const char* pos_;
  const char* end_;
  const RecordShape& shape_;
};

}  // namespace

std::optional<std::vector<json::JSONObject>> decodeRecords(std::string_view body,
                                                           const RecordShape& shape) {
  std::vector<json::JSONObject> records;
  ListingScanner scanner(body, shape);
  if (!scanner.read(records)) return std::nullopt;
  return records;
}

}  // namespace kelv::cmd
