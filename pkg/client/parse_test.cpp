#include "pkg/client/parse.h"

#include <gtest/gtest.h>

namespace kelv::client {
namespace {

TEST(Parse, ObjectAcceptsOnlyAnObjectOrNull) {
  struct Case {
    const char* body;
    bool ok;
    std::string encoded;  // the decoded object in wire form when ok
  };
  const Case cases[] = {
      {R"({"b":1,"a":[true,null]})", true, R"({"a":[true,null],"b":1})"},
      {"null", true, "{}"},
      {" {} ", true, "{}"},
      {"[]", false, ""},
      {R"("text")", false, ""},
      {"", false, ""},
      {"{\"a\":", false, ""},
      {"{} x", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto [object, err] = ParseObject(c.body);
    EXPECT_EQ(err == nullptr, c.ok);
    if (c.ok) {
      EXPECT_EQ(json::Encode(object), c.encoded);
    }
  }
  EXPECT_EQ(ParseObject("[1]").err->Text(), "json: cannot decode a list into an object");
}

TEST(Parse, CollectionAcceptsOnlyAListOfObjectsOrNull) {
  struct Case {
    const char* body;
    bool ok;
    size_t size;
  };
  const Case cases[] = {
      {"[]", true, 0},        {"null", true, 0},        {R"([{"a":1},{"b":2}])", true, 2},
      {"{}", false, 0},       {"[1]", false, 0},        {R"(["x"])", false, 0},
      {"", false, 0},         {"[{}", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto [objects, err] = ParseCollection(c.body);
    EXPECT_EQ(err == nullptr, c.ok);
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
