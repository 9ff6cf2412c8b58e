#include "pkg/client/parse.h"

#include <gtest/gtest.h>

namespace kelv::client {
namespace {

std::string text(const Err& err) { return err ? err->Text() : ""; }

TEST(Parse, ObjectAcceptsOnlyAnObjectOrNull) {
  struct Case {
    const char* body;
    std::string err;      // "" when the body is accepted
    std::string encoded;  // the decoded object in wire form when accepted
  };
  const Case cases[] = {
      {R"({"b":1,"a":[true,null]})", "", R"({"a":[true,null],"b":1})"},
      {"null", "", "{}"},
      {" {} ", "", "{}"},
      {"[]", "json: cannot decode a list into an object", ""},
      {"[1]", "json: cannot decode a list into an object", ""},
      {R"("text")", "json: cannot decode a string into an object", ""},
      {"true", "json: cannot decode a boolean into an object", ""},
      {"3", "json: cannot decode a number into an object", ""},
      {"", "invalid JSON: unexpected end of input", ""},
      {"{\"a\":",
       "invalid JSON at line 1, column 6: unexpected end of input; expected '[', '{', or a "
       "literal",
       ""},
      {"{} x",
       "invalid JSON at line 1, column 4: invalid literal; last read: '{} x'; expected end of "
       "input",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto [object, err] = ParseObject(c.body);
    EXPECT_EQ(text(err), c.err);
    if (c.err.empty()) {
      EXPECT_EQ(json::Encode(object), c.encoded);
    }
  }
}

TEST(Parse, CollectionAcceptsOnlyAListOfObjectsOrNull) {
  struct Case {
    const char* body;
    std::string err;  // "" when the body is accepted
    size_t size;
  };
  const Case cases[] = {
      {"[]", "", 0},
      {"null", "", 0},
      {R"([{"a":1},{"b":2}])", "", 2},
      {"[null]", "", 1},
      {"{}", "json: cannot decode an object into a list of objects", 0},
      {R"("s")", "json: cannot decode a string into a list of objects", 0},
      {"[1]", "json: cannot decode a number into an object (a list element)", 0},
      {R"(["x"])", "json: cannot decode a string into an object (a list element)", 0},
      {"[{},[]]", "json: cannot decode a list into an object (a list element)", 0},
      {"", "invalid JSON: unexpected end of input", 0},
      {"[{}", "invalid JSON at line 1, column 4: unexpected end of input; expected ']'", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto [objects, err] = ParseCollection(c.body);
    EXPECT_EQ(text(err), c.err);
    EXPECT_EQ(objects.size(), c.size);
  }
  // Numbers decode to doubles, and the order of the list is kept.
  auto [objects, err] = ParseCollection(R"([{"n":3},{"n":2.5}])");
  ASSERT_EQ(err, nullptr);
  EXPECT_TRUE(objects[0]["n"].is_number_float());
  EXPECT_EQ(objects[1]["n"].get<double>(), 2.5);
}

}  // namespace
}  // namespace kelv::client
