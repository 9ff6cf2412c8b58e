/*
 * Assembles request addresses from a base address, path segments and query parts, and holds the
 * query escaping and parsing behind them. The builder's setters just store their input, and Build
 * turns the stored state into text. Path calls append, so their order shows in the result, while
 * the other setters replace what was set before. Addresses given as raw paths skip the builder:
 * their query is parsed and encoded again, and the rest is joined as it stands.
 */
#include "pkg/client/urlBuilder.h"

#include "pkg/text/ascii.h"

#include <utility>

namespace kelv::client {
namespace {

// The '/'-joined segments as a clean relative path: empty and "." segments dropped, ".."
// removing the segment before it, no leading or trailing '/'.
std::string cleanPath(const std::vector<std::string>& segments) {
  // The views point into the caller's segments, which outlive them, so no text is copied before
  // the join.
  std::vector<std::string_view> parts;
  for (const std::string& segment : segments) {
    std::string_view rest = segment;
    // One segment may hold several parts: {"a/b", "../c"} gives "a/c".
    while (!rest.empty()) {
      size_t slash = rest.find('/');
      std::string_view part = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      // A ".." with nothing left to remove is kept, and a kept ".." is not removed by the next
      // one: {"..", "..", "a"} gives "../../a".
      if (part == ".." && !parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else {
        parts.push_back(part);
      }
    }
  }
  std::string path;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) path += '/';
    path += parts[i];
  }
  return path;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += separator;
    text += items[i];
  }
  return text;
}

// Key=value pairs, each escaped, joined by '&', keys in the map's order.
std::string convertParms(const Params& params) {
  std::string text;
  for (const auto& [key, value] : params) {
    if (!text.empty()) text += '&';
    text += QueryEscape(key) + "=" + QueryEscape(value);
  }
  return text;
}

// An optional that is not set leaves its parameter out of the address. Build changes no member, so
// it can be called again after further setters.
class urlBldr final : public URLBuilder {
 public:
  explicit urlBldr(std::string address) : address_(std::move(address)) {
    if (address_.empty() || address_.back() != '/') address_ += '/';
  }

  std::string Build() const override {
    std::string url = address_ + cleanPath(paths_);
    bool any = false;
    // The first parameter is introduced by '?', later ones by '&'.
    auto append = [&](std::string_view nameAndValue) {
      url += any ? '&' : '?';
      url += nameAndValue;
      any = true;
    };
    // The list is joined first and escaped as one value: {"a", "b"} gives "fields=a%2C+b". A list
    // that is set but empty still writes "fields=".
    if (fields_) append("fields=" + QueryEscape(join(*fields_, ", ")));
    if (query_) append("query=" + QueryEscape(query_->String()));
    // convertParms has escaped the keys and values already; escaping again here would also encode
    // the '=' and '&' between them.
    if (params_) append(convertParms(*params_));
    if (std::string mode = String(mode_); !mode.empty()) append("mode=" + mode);
    return url;
  }

  URLBuilder& SelectFields(std::optional<std::vector<std::string>> fields) override {
    fields_ = std::move(fields);
    return *this;
  }
  URLBuilder& ToService(Service service) override {
    // Both segments join the same list as WithPath's, so call this before adding the path that
    // belongs below "api".
    paths_.push_back(Name(service));
    paths_.push_back("api");
    return *this;
  }
  URLBuilder& WithMode(OutputMode mode) override {
    mode_ = mode;
    return *this;
  }
  URLBuilder& WithParameters(std::optional<Params> params) override {
    params_ = std::move(params);
    return *this;
  }
  // The text is stored as given; slashes and dot segments in it are resolved by cleanPath in
  // Build, and nothing in it is percent-encoded.
  URLBuilder& WithPath(std::string_view segment) override {
    paths_.emplace_back(segment);
    return *this;
  }
  URLBuilder& WithPaths(const std::vector<std::string>& segments) override {
    paths_.insert(paths_.end(), segments.begin(), segments.end());
    return *this;
  }
  URLBuilder& WithQuery(std::optional<Query> query) override {
    query_ = std::move(query);
    return *this;
  }

 private:
  std::string address_;
  std::vector<std::string> paths_;
  std::optional<std::vector<std::string>> fields_;
  std::optional<Query> query_;
  std::optional<Params> params_;
  OutputMode mode_ = OutputMode(0);
};

// '+' as a space and %XX as a byte; nullopt for a malformed %-sequence.
std::optional<std::string> queryUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      // Two characters must follow the '%': "%4" fails here, while "%41" gives "A".
      if (i + 2 >= text.size()) return std::nullopt;
      int high = text::hexValue(text[i + 1]), low = text::hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      // Skips the two digits; the loop's own step passes the '%'.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<URLBuilder> NewURLBuilder(std::string address) {
  return std::make_unique<urlBldr>(std::move(address));
}

std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The unsigned value keeps the table index from 0 to 15; a negative char shifted right would
    // index before the table.
    unsigned char byte = static_cast<unsigned char>(c);
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += c;
    } else if (c == ' ') {
      // A literal '+' is written as "%2B", so queryUnescape can tell it from a space.
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    }
  }
  return out;
}

ParsedQuery parseQuery(std::string_view query) {
  ParsedQuery parsed;
  while (!query.empty()) {
    // Both '&' and ';' end a piece, and empty pieces are skipped.
    size_t end = query.find_first_of("&;");
    std::string_view piece = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (piece.empty()) continue;
    // The first '=' splits the piece: "a=b=c" has the value "b=c", and "a" alone has an empty
    // value.
    size_t equals = piece.find('=');
    std::optional<std::string> key = queryUnescape(piece.substr(0, equals));
    std::optional<std::string> value =
        queryUnescape(equals == std::string_view::npos ? "" : piece.substr(equals + 1));
    if (!key || !value) {
      // A malformed escape drops this piece and marks the result, but the remaining pieces are
      // still read.
      parsed.ok = false;
      continue;
    }
    parsed.values[*key].push_back(*value);
  }
  return parsed;
}

// A key with several values is written once for each value, in list order; a key with an empty
// list writes nothing.
std::string encodeQuery(const QueryValues& values) {
  std::string encoded;
  for (const auto& [key, list] : values) {
    for (const std::string& value : list) {
      if (!encoded.empty()) encoded += '&';
      encoded += QueryEscape(key) + "=" + QueryEscape(value);
    }
  }
  return encoded;
}

// Decoding before encoding keeps escapes from doubling: "x?q=a b" and "x?q=a%20b" both give
// "x?q=a+b". A path without '?', with more than one, or with a malformed escape comes back
// unchanged.
std::string escapeQuery(std::string_view path) {
  size_t mark = path.find('?');
  if (mark == std::string_view::npos || path.find('?', mark + 1) != std::string_view::npos) {
    return std::string(path);
  }
  ParsedQuery parsed = parseQuery(path.substr(mark + 1));
  if (!parsed.ok) return std::string(path);
  return std::string(path.substr(0, mark + 1)) + encodeQuery(parsed.values);
}

std::string removeSlash(std::string_view address) {
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  return std::string(address);
}

// The path follows "/api/" without cleanPath, so a leading slash in it would stand doubled.
std::string rawPathURL(std::string_view address, Service service, std::string_view path) {
  return removeSlash(address) + "/" + Name(service) + "/api/" + escapeQuery(path);
}

// The model index and UUID are inserted as the ID returns them; escapeQuery sees the path alone.
std::string rawPathURL(std::string_view address, const ID& id, std::string_view path) {
  return removeSlash(address) + "/" + Name(id.Service()) + "/api/" + id.ModelIndex() + "/" +
         id.UUID() + "/" + escapeQuery(path);
}

}  // namespace kelv::client
