// Queries built from arbitrary names and values: the text form reads back, as JSON where it
// is JSON, as exactly the parts that were added, and a URL carrying it (with fields and
// extra parameters) decodes back to every parameter that was put in.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pkg/client/query.h"
#include "pkg/client/urlBuilder.h"
#include "pkg/text/utf8.h"
#include "pkg/json/value.h"

namespace {

using kelv::client::Query;
using Parts = std::vector<std::pair<std::string, std::string>>;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "query_fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads one escaped text up to its closing quote: \" \\ and \u00xx, every other byte as it
// is; nullopt when the text is not of that form.
std::optional<std::string> readQuoted(const std::string& text, std::size_t& at) {
  if (at >= text.size() || text[at++] != '"') return std::nullopt;
  std::string out;
  while (at < text.size()) {
    const char c = text[at++];
    if (c == '"') return out;
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (at >= text.size()) return std::nullopt;
    const char escape = text[at++];
    if (escape == '"' || escape == '\\') {
      out += escape;
    } else if (escape == 'u' && text.compare(at, 2, "00") == 0 && at + 4 <= text.size() &&
               hexDigit(text[at + 2]) >= 0 && hexDigit(text[at + 3]) >= 0) {
      out += static_cast<char>(hexDigit(text[at + 2]) * 16 + hexDigit(text[at + 3]));
      at += 4;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The parts of a text form, read by its grammar: {"n" : "v", "n" : "v"}; any byte of any
// name or value may be anything, so this reading holds for invalid UTF-8 too.
std::optional<Parts> readTextForm(const std::string& text) {
  Parts parts;
  if (text.empty()) return parts;
  std::size_t at = 0;
  if (text[at++] != '{') return std::nullopt;
  for (;;) {
    std::optional<std::string> name = readQuoted(text, at);
    if (!name || text.compare(at, 3, " : ") != 0) return std::nullopt;
    at += 3;
    std::optional<std::string> value = readQuoted(text, at);
    if (!value) return std::nullopt;
    parts.emplace_back(std::move(*name), std::move(*value));
    if (text.compare(at, 2, ", ") == 0) {
      at += 2;
    } else {
      break;
    }
  }
  if (at + 1 != text.size() || text[at] != '}') return std::nullopt;
  return parts;
}

// The library's reader over the text, member after member, repeated names kept: an object
// of texts only, one level deep.
class MemberLog {
 public:
  using json = kelv::json::JSONValue;
  Parts parts;
  int depth = 0;
  bool flat = true;

  bool null() { return other(); }
  bool boolean(bool) { return other(); }
  bool number_integer(json::number_integer_t) { return other(); }
  bool number_unsigned(json::number_unsigned_t) { return other(); }
  bool number_float(json::number_float_t, const json::string_t&) { return other(); }
  bool binary(json::binary_t&) { return other(); }
  bool string(json::string_t& value) {
    if (parts.empty() || depth != 1) return other();
    parts.back().second = value;
    return true;
  }
  bool key(json::string_t& name) {
    parts.emplace_back(name, "");
    return true;
  }
  bool start_object(std::size_t) {
    if (++depth > 1) flat = false;
    return true;
  }
  bool end_object() {
    --depth;
    return true;
  }
  bool start_array(std::size_t) { return other(); }
  bool end_array() { return other(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  bool other() {
    flat = false;
    return true;
  }
};

bool validUTF8(const Parts& parts) {
  for (const auto& [name, value] : parts) {
    if (kelv::text::ValidUTF8(name) != name || kelv::text::ValidUTF8(value) != value) return false;
  }
  return true;
}

void checkTextForm(const Query& query, const Parts& parts) {
  const std::string text = query.String();
  const std::optional<Parts> read = readTextForm(text);
  if (!read || *read != parts) fail("the text form does not read back as the parts", text);
  if (parts.empty() || !validUTF8(parts)) return;
  MemberLog log;
  if (!MemberLog::json::sax_parse(text, &log)) fail("the text form is not JSON", text);
  if (!log.flat || log.parts != parts) fail("the JSON reads as other members", text);
}

// The query string of a URL built with the query, fields and extra parameters decodes to
// each of them; fields, query and parameters come in that order.
void checkURL(const Query& query, const std::vector<std::string>& fields,
              const kelv::client::Params& params) {
  const std::string url = kelv::client::NewURLBuilder("http://127.0.0.1:1")
                              ->ToService(kelv::client::ServiceCatalog)
                              .WithPath("catalogs")
                              .SelectFields(fields)
                              .WithQuery(query)
                              .WithParameters(params)
                              .Build();
  const std::string prefix = "http://127.0.0.1:1/catalog/api/catalogs?fields=";
  if (url.compare(0, prefix.size(), prefix) != 0) fail("the URL's start", url);
  const kelv::client::ParsedQuery parsed = kelv::client::parseQuery(url.substr(url.find('?') + 1));
  if (!parsed.ok) fail("the URL's query string is malformed", url);
  kelv::client::QueryValues want;
  std::string joined;
  for (std::size_t i = 0; i < fields.size(); ++i) joined += (i == 0 ? "" : ", ") + fields[i];
  want["fields"].push_back(joined);
  want["query"].push_back(query.String());
  for (const auto& [key, value] : params) want[key].push_back(value);
  if (parsed.values != want) fail("the URL decodes to other parameters", url);
  // Normalising a path twice changes nothing more than normalising it once.
  const std::string path = url.substr(url.find("catalogs"));
  const std::string once = kelv::client::escapeQuery(path);
  if (kelv::client::escapeQuery(once) != once) fail("escapeQuery is not idempotent", path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Query query = kelv::client::NewQuery();
  Parts parts;
  for (int n = input.ConsumeIntegralInRange(0, 6); n > 0; --n) {
    std::string name = input.ConsumeRandomLengthString(64);
    std::string value = input.ConsumeRandomLengthString(64);
    query.FieldEqualsValue(name, value);
    parts.emplace_back(std::move(name), std::move(value));
  }
  std::vector<std::string> fields;
  for (int n = input.ConsumeIntegralInRange(0, 3); n > 0; --n) {
    fields.push_back(input.ConsumeRandomLengthString(16));
  }
  kelv::client::Params params;
  while (input.remaining_bytes() > 0) {
    std::string key = input.ConsumeRandomLengthString(16);
    params[key] = input.ConsumeRandomLengthString(16);
  }
  checkTextForm(query, parts);
  checkURL(query, fields, params);
  return 0;
}
