#include "pkg/client/query.h"

#include <cstdio>
#include <utility>

namespace kelv::client {
namespace {

// The text as the inside of a JSON string, so the platform reads exactly this value.
std::string jsonEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", byte);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Query& Query::FieldEqualsValue(std::string field, std::string value) {
  queryParts_.push_back({std::move(field), QueryOperatorEquals, std::move(value)});
  return *this;
}

std::string Query::String() const {
  if (queryParts_.empty()) return "";
  std::string text = "{";
  for (size_t i = 0; i < queryParts_.size(); ++i) {
    if (i > 0) text += ", ";
    text.append("\"").append(jsonEscape(queryParts_[i].fieldName)).append("\" : \"");
    text.append(jsonEscape(queryParts_[i].value)).append("\"");
  }
  return text + "}";
}

Query NewQuery() { return Query(); }

}  // namespace kelv::client
