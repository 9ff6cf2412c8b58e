/*
 * Collects equality conditions and renders them as one JSON object text, in the order added.
 */
#include "pkg/client/query.h"

#include "pkg/json/json.h"

#include <utility>

namespace kelv::client {

Query& Query::FieldEqualsValue(std::string field, std::string value) {
  // Nothing is merged: naming a field twice writes it twice.
  queryParts_.push_back({std::move(field), QueryOperatorEquals, std::move(value)});
  return *this;
}

std::string Query::String() const {
  if (queryParts_.empty()) return "";
  std::string text = "{";
  for (size_t i = 0; i < queryParts_.size(); ++i) {
    if (i > 0) text += ", ";
    // Escaping happens here, not on adding: field a with value x"y gives "a" : "x\"y".
    text.append("\"").append(json::EscapeString(queryParts_[i].fieldName)).append("\" : \"");
    text.append(json::EscapeString(queryParts_[i].value)).append("\"");
  }
  return text + "}";
}

Query NewQuery() { return Query(); }

}  // namespace kelv::client
