// An equality filter on object members, sent as the query parameter "query".
#pragma once

#include <string>
#include <vector>

namespace kelv::client {

enum QueryOperator : int {
  QueryOperatorEquals = 1,
};

// A value: copy it freely. Parts keep the order in which they were added.
class Query {
 public:
  // Appends the part "field equals value" and returns this query, so calls chain.
  Query& FieldEqualsValue(std::string field, std::string value);

  // "" with no parts; otherwise {"<field>" : "<value>", ...} with ", " between parts.
  // Field names and values are JSON-escaped (\" \\ and \u00XX for control characters), so
  // that a quote in a value can neither end the text early nor add a member.
  std::string String() const;

 private:
  struct queryPart {
    std::string fieldName;
    QueryOperator op;
    std::string value;
  };
  std::vector<queryPart> queryParts_;
};

// A query with no parts.
Query NewQuery();

}  // namespace kelv::client
