#include "pkg/client/parse.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/json/encode.h"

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

// One object at a time, cut to the projection, the objects are those of ParseCollection and
// the failures its failures: also where the quick reader stops part-way through a list that
// the full decoding then reads (a number that underflows) or refuses (a late bad element).
TEST(Parse, EachInCollectionHandsOnWhatParseCollectionDecodes) {
  const json::Projection keep{{"name", "n"}, {"apps"}};
  struct Case {
    const char* body;
    std::string handed;  // the objects handed over, as one list in the wire form
  };
  const Case cases[] = {
      {"null", "[]"},
      {"[]", "[]"},
      {R"([{"name":"a","apps":[{"id":1},2],"x":{"name":"no"}},null,{"n":3,"name":"a","name":"b"}])",
       R"([{"apps":[null,null],"name":"a"},{},{"n":3,"name":"b"}])"},
      {R"([{"name":"a"},{"name":"b","x":1e-400,"n":-2e-330},{"name":"c","apps":[1]}])",
       R"([{"name":"a"},{"n":-0,"name":"b"},{"apps":[null],"name":"c"}])"},
      {R"([{"name":"a"},{"name":"b"},7])", R"([{"name":"a"},{"name":"b"}])"},
      {R"([{"name":"a"},{"name":"b"},{"name":"c")", R"([{"name":"a"},{"name":"b"}])"},
      {R"({"name":"a"})", "[]"},
      {"", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::vector<json::JSONObject> handed;
    const Err err = EachInCollection(
        c.body, keep, [&](json::JSONObject& object) { handed.push_back(std::move(object)); });
    EXPECT_EQ(json::Encode(json::JSONValue(handed)), c.handed);
    auto [objects, fullErr] = ParseCollection(c.body);
    EXPECT_EQ(text(err), text(fullErr));
    if (fullErr) continue;
    ASSERT_EQ(handed.size(), objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
      EXPECT_EQ(handed[i].dump(), json::Project(objects[i], keep).dump());
    }
  }
}

}  // namespace
}  // namespace kelv::client
