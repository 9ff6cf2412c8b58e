// Pieces shared by the package's tests: trees from texts, and doubles over the whole range.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/json/parse.h"

namespace kelv::json::jsontest {

// The tree Parse gives for a text; a failure of the running test when it refuses it.
inline JSONValue MustParse(std::string_view text) {
  ParseResult result = Parse(text);
  EXPECT_EQ(result.err, nullptr) << (result.err ? result.err->Text() : "");
  return result.value;
}

// Lists nested `levels` deep: "[[]]" for 2.
inline std::string NestedLists(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Random finite doubles spread over the whole range by drawing their bit patterns, from a
// fixed seed.
inline std::vector<double> RandomDoubles(int count) {
  std::mt19937_64 random(42);
  std::vector<double> numbers;
  while (static_cast<int>(numbers.size()) < count) {
    const std::uint64_t bits = random();
    double number;
    std::memcpy(&number, &bits, sizeof number);
    if (std::isfinite(number)) numbers.push_back(number);
  }
  return numbers;
}

// The library's numbers as the doubles Parse stores, integers converted as its reader does.
// The library keeps "-0" as the signed integer 0 ("0" is unsigned): as a double it is -0.
inline JSONValue AsDoubles(const JSONValue& value) {
  switch (value.type()) {
    case JSONValue::value_t::number_integer: {
      const auto whole = value.get<std::int64_t>();
      return whole == 0 ? -0.0 : static_cast<double>(whole);
    }
    case JSONValue::value_t::number_unsigned:
      return static_cast<double>(value.get<std::uint64_t>());
    case JSONValue::value_t::array: {
      JSONValue list = JSONValue::array();
      for (const JSONValue& element : value) list.push_back(AsDoubles(element));
      return list;
    }
    case JSONValue::value_t::object: {
      JSONValue object = JSONValue::object();
      for (const auto& [key, member] : value.items()) object[key] = AsDoubles(member);
      return object;
    }
    default: return value;
  }
}

// The library's own tree for a text it accepts, in Parse's terms.
inline JSONValue LibraryTree(const std::string& text) { return AsDoubles(JSONValue::parse(text)); }

}  // namespace kelv::json::jsontest
