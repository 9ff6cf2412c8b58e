// The projected list reader checked against Parse: the same objects cut to the kept members,
// or a stop after objects that are exactly Parse's first ones.
#include "pkg/json/project.h"

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/json/encode.h"
#include "pkg/json/parse.h"
#include "pkg/json/json_testutil.h"

namespace kelv::json {
namespace {

const Projection kKeep{{"name", "createdBy", "modifiedOn"}, {"applications"}};

// The objects of a list as Parse decodes them (null for no objects, a null element for an
// empty object), or nullopt when the text is no list of objects.
std::optional<std::vector<JSONObject>> parsedList(const std::string& text) {
  ParseResult parsed = Parse(text);
  if (parsed.err) return std::nullopt;
  std::vector<JSONObject> objects;
  if (parsed.value.is_null()) return objects;
  if (!parsed.value.is_array()) return std::nullopt;
  for (JSONValue& element : parsed.value) {
    if (element.is_null()) element = JSONObject::object();
    if (!element.is_object()) return std::nullopt;
    objects.push_back(std::move(element));
  }
  return objects;
}

struct Read {
  ListRead result;
  std::vector<JSONObject> objects;
};

// The sink copies each object, leaving it to the reader to reuse (the client's tests move
// them away instead).
Read readList(const std::string& text, const Projection& keep = kKeep) {
  Read read{{false, 0}, {}};
  read.result = ReadProjectedList(
      text, keep, [&](const JSONObject& object) { read.objects.push_back(object); });
  return read;
}

// The reader never disagrees with Parse: what it reads Parse reads as the same objects cut
// to the projection; where it stops, the objects handed so far are Parse's first ones (when
// Parse reads the text at all). Returns whether it read the whole text.
bool expectAgrees(const std::string& text) {
  const Read read = readList(text);
  EXPECT_EQ(read.result.handed, read.objects.size());
  std::optional<std::vector<JSONObject>> full = parsedList(text);
  if (read.result.read) {
    EXPECT_TRUE(full.has_value()) << "read a text that Parse refuses";
    if (!full) return true;
    EXPECT_EQ(read.objects.size(), full->size());
  }
  if (full) {
    EXPECT_LE(read.objects.size(), full->size());
    for (std::size_t i = 0; i < read.objects.size() && i < full->size(); ++i) {
      // Encode tells 3 from 3.0 and -0 from 0 no more than == does; dump() does.
      // Moved, not copied: copying a value nested thousands deep takes as deep a stack.
      EXPECT_EQ(read.objects[i].dump(), Project(std::move((*full)[i]), kKeep).dump())
          << "object " << i;
    }
  }
  return read.result.read;
}

TEST(ReadProjectedList, KeepsTheNamedMembersOfEveryObject) {
  struct Case {
    std::string text;
    std::string kept;  // the objects read, as one list in the wire form
  };
  const Case cases[] = {
      {"[]", "[]"},
      {"null", "[]"},
      {" \n[ ]\t", "[]"},
      {"\xEF\xBB\xBF[]", "[]"},
      {R"([null,{},{"name":null,"applications":null}])",
       R"([{},{},{"applications":null,"name":null}])"},
      // Skipped members of every kind, nested deep, and counted elements of every kind.
      {R"([{"name":"dev","applications":[{"id":"A1","x":[1,{"y":2}]},"b",3,null,[]],)"
       R"("modifiedOn":1591807248000,"quota":[{"status":[{"used":{"a":"1"}}]}],)"
       R"("cluster":{"id":"C1","deep":[[[{"z":null}]]]},"isReady":true,"n":-0.5e-3}])",
       R"([{"applications":[null,null,null,null,null],"modifiedOn":1591807248000,"name":"dev"}])"},
      // The last of repeated keys wins, kept or counted, whatever kinds they hold.
      {R"([{"name":"a","name":{"x":[1]},"applications":[1,2],"applications":"none"}])",
       R"([{"applications":"none","name":{"x":[1]}}])"},
      {R"([{"applications":"none","applications":[[],{}],"createdBy":1,"createdBy":"ann"}])",
       R"([{"applications":[null,null],"createdBy":"ann"}])"},
      // Escapes and UTF-8 in keys and values: an escaped key is the key it spells.
      {R"([{"na\u006de":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","skip\u0000":"\ud83d\ude00",)"
       "\"createdBy\":\"\xC3\xA9\xF0\x9F\x98\x80\"}]",
       "[{\"createdBy\":\"\xC3\xA9\xF0\x9F\x98\x80\",\"name\":\"\\\"\\\\/"
       "\\u0008\\u000c\\n\\r\\t\xC3\xA9"
       "\xF0\x9F\x98\x80\"}]"},
      // Objects after objects: nothing of one carries over to the next, whatever the kinds.
      {R"([{"name":"a name longer than a short string","applications":[1,2,3],"createdBy":"x"},)"
       R"({"name":5,"applications":"x"},{"applications":[],"name":{"a":"b"}},{},)"
       R"({"createdBy":"y"}])",
       R"([{"applications":[null,null,null],"createdBy":"x","name":"a name longer than a short )"
       R"(string"},{"applications":"x","name":5},{"applications":[],"name":{"a":"b"}},{},)"
       R"({"createdBy":"y"}])"},
      // Members missing in some objects, and numbers as doubles.
      {R"([{"name":"a"},{"modifiedOn":5},{"other":1}])", R"([{"name":"a"},{"modifiedOn":5},{}])"},
      {R"([ { "name" : "a" , "applications" : [ 1 , 2 ] } , null ])",
       R"([{"applications":[null,null],"name":"a"},{}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Read read = readList(c.text);
    EXPECT_TRUE(read.result.read);
    EXPECT_EQ(Encode(JSONValue(read.objects)), c.kept);
    expectAgrees(c.text);
  }
}

TEST(ReadProjectedList, StopsAtWhatIsNoListOfObjects) {
  const std::string deep = jsontest::NestedLists(20000);
  // The deepest nesting Parse takes: the list and the object count as two levels.
  const std::string deepest = R"([{"x":)" + jsontest::NestedLists(kMaxDepth - 2) + "}]";
  const std::string tooDeepKept = R"([{"name":)" + jsontest::NestedLists(kMaxDepth - 1) + "}]";
  const std::string tooDeepSkipped = R"([{"x":)" + jsontest::NestedLists(kMaxDepth - 1) + "}]";
  const std::string tooDeepCounted =
      R"([{"applications":)" + jsontest::NestedLists(kMaxDepth - 1) + "}]";
  struct Case {
    std::string text;
    std::size_t handed;  // objects handed over before the stop
  };
  const Case cases[] = {
      {"", 0},
      {" ", 0},
      {"{}", 0},
      {"\"dev\"", 0},
      {"3", 0},
      {"nul", 0},
      {"[1]", 0},
      {R"([{},"a"])", 1},
      {"[[]]", 0},
      {R"([{"name":"a"},{"name":"b"},7])", 2},
      {"[{}", 1},
      {"[{}]]", 1},
      {"[{}] x", 1},
      {"[{},]", 1},
      {R"([{"name":"a",}])", 0},
      {R"([{"name":'a'}])", 0},
      {R"([{"skip":"bad \x escape"}])", 0},
      {"[{\"skip\":\"tab\there\"}]", 0},
      {"[{\"skip\":\"\xFF\"}]", 0},
      {"[{\"sk\xFFip\":1}]", 0},
      {R"([{"skip":01}])", 0},
      {R"([{"skip":1e999}])", 0},
      {R"([{"modifiedOn":-1e999}])", 0},
      {R"([{"name":"\ud800"}])", 0},
      {R"([{"skip":"\udc00x"}])", 0},
      {R"([{"applications":[1,]}])", 0},
      {R"([{"applications":[1 2]}])", 0},
      {R"([{"applications":[}])", 0},
      {R"([{"name" "a"}])", 0},
      {R"([{"name":"a" "b":1}])", 0},
      {"[{\"name\":\"a\nb\"}]", 0},
      {R"([{"skip":tru}])", 0},
      {R"([{"skip":{"a" 1}}])", 0},
      {R"([{"skip":{1:2}}])", 0},
      {std::string("[]\0x", 4), 0},
      {std::string("[{\"skip\":\"a\0b\"}]", 15), 0},
      {deep, 0},
      {tooDeepKept, 0},
      {tooDeepSkipped, 0},
      {tooDeepCounted, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const Read read = readList(c.text);
    EXPECT_FALSE(read.result.read);
    EXPECT_EQ(read.result.handed, c.handed);
    expectAgrees(c.text);
  }
  SCOPED_TRACE("deepest");
  EXPECT_TRUE(expectAgrees(deepest));
}

TEST(ReadProjectedList, ProjectCutsAnObjectAsTheReaderDoes) {
  const JSONObject object = jsontest::MustParse(
      R"({"name":"a","applications":[{"id":1},2],"createdBy":[1],"other":{"name":"b"}})");
  EXPECT_EQ(Encode(Project(object, kKeep)),
            R"({"applications":[null,null],"createdBy":[1],"name":"a"})");
  EXPECT_EQ(Encode(Project(object, Projection{})), "{}");
  EXPECT_EQ(Encode(Project(JSONValue("x"), kKeep)), "{}");
}

// Texts near listings, each a valid one with a few bytes changed, from a fixed seed: every
// one the reader reads, Parse reads as the same objects.
TEST(ReadProjectedList, AgreesWithParseOnMutatedListings) {
  const std::string base =
      R"([{"name":"dev","applications":[{"id":"A1"},{"id":"A2","n":[1,2]}],"modifiedOn":)"
      R"(1591807248000,"quota":[{"status":[{"used":{"cpu":"1"}}]}],"ok":true},)"
      R"(null,{"name":"qa","applications":[],"createdBy":"a\"b\u00e9","x":-1.5e3}])";
  const std::string alphabet = "[]{}\",:\\ 0123456789.eE+-truefalsnul\xC3\xA9\xFF";
  std::mt19937 random(7);
  std::size_t read = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = base;
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < changes; ++i) {
      const std::size_t at = random() % text.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1); break;
      }
    }
    SCOPED_TRACE(text);
    if (expectAgrees(text)) ++read;
    if (::testing::Test::HasFailure()) break;
  }
  // Both ways are taken: some mutations keep a listing, most break it.
  EXPECT_GT(read, 100u);
  EXPECT_LT(read, 3900u);
}

}  // namespace
}  // namespace kelv::json
