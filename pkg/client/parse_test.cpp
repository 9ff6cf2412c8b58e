#include "pkg/client/parse.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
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

// What a listing's reader makes of a body: the failure's text, and the objects handed over
// (dropped by the callers on a failure, so only compared on success).
struct Outcome {
  std::string err;
  std::vector<std::string> objects;
};

const json::Projection kShown{{"name", "createdBy", "modifiedOn"}, {"applications"}};

// Whole objects, as GetCollection keeps them.
const json::Projection kAll{{}, {}, true};

Outcome wholeBody(const std::string& body, const json::Projection& keep = kShown) {
  Outcome outcome;
  outcome.err = text(EachInCollection(body, keep, [&](json::JSONObject& object) {
    outcome.objects.push_back(object.dump());
  }));
  return outcome;
}

Outcome streamed(const std::string& body, std::size_t chunk,
                 const json::Projection& keep = kShown) {
  Outcome outcome;
  const json::ObjectSink each = [&](json::JSONObject& object) {
    outcome.objects.push_back(object.dump());
  };
  json::ListStream stream(keep, each);
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    stream.Put(std::string_view(body).substr(at, chunk));
  }
  if (std::optional<json::ListRest> rest = stream.End()) {
    outcome.err = text(EachInRest(*rest, keep, each));
  }
  return outcome;
}

// Streamed in pieces of every size from 1 to maxChunk (and whole), the body gives what the
// whole-body reader gives: the same failure, or the same objects, cut to the shown members or
// whole (and then those ParseCollection gives).
void expectStreamedAsWhole(const std::string& body, std::size_t maxChunk) {
  auto [parsed, parseErr] = ParseCollection(body);
  const Outcome all = streamed(body, 7, kAll);
  EXPECT_EQ(all.err, text(parseErr));
  if (!parseErr) {
    ASSERT_EQ(all.objects.size(), parsed.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) EXPECT_EQ(all.objects[i], parsed[i].dump());
  }
  const Outcome whole = wholeBody(body);
  maxChunk = std::min(maxChunk, std::max<std::size_t>(body.size(), 1));
  for (std::size_t chunk = 1; chunk <= maxChunk + 1; ++chunk) {
    const std::size_t size = chunk > maxChunk ? std::max<std::size_t>(body.size(), 1) : chunk;
    const Outcome got = streamed(body, size);
    EXPECT_EQ(got.err, whole.err) << "chunks of " << size;
    if (whole.err.empty()) {
      EXPECT_EQ(got.objects, whole.objects) << "chunks of " << size;
    }
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(Parse, StreamedListingsReadAsTheWholeBody) {
  const std::string cases[] = {
      "",
      " \n ",
      "null",
      " null ",
      "nul",
      "{}",
      R"({"name":"a"})",
      "\"dev\"",
      "3",
      "\xEF\xBB\xBF[]",
      "\xEF\xBB\xBF",
      "[]",
      " [ ] \n",
      "[",
      "[ \n",
      "[1]",
      "[[]]",
      R"([{},"a"])",
      R"([null,{},{"name":null,"applications":null}])",
      R"([{"name":"a"},{"name":"b"},7])",
      // Cut at the end, in every state a list can be in.
      R"([{"name":"a"},{"name":"b"},{"name":"c")",
      R"([{"name":"a"},{"name":"b"},)",
      R"([{"name":"a"},{"name":"b"})",
      R"([{"name":"a"},{"name":"b"} )",
      "[{}]]",
      "[{}] x",
      "[{},]",
      "[{}\n,\n]",
      "[{}\n,\n{\"name\":\"a\",\n\"skip\":tru}]",
      "[\n  {\"name\": \"a\"},\n  {\"name\": \"b\",\n   \"applications\": [1, 2, }\n]",
      R"([{"name":"a",}])",
      R"([{"name":'a'}])",
      R"([{"skip":"bad \x escape"}])",
      "[{\"skip\":\"tab\there\"}]",
      "[{\"skip\":\"\xFF\"}]",
      R"([{"skip":01}])",
      R"([{"name":"a"},{"skip":1e999}])",
      // Read by the full reader only, and then handed on: numbers that underflow.
      R"([{"name":"a"},{"name":"b","x":1e-400,"modifiedOn":-2e-330},{"name":"c","applications":[1]}])",
      R"([{"name":"\ud800"}])",
      R"([{"applications":[1 2]}])",
      std::string("[]\0x", 4),
      std::string("[{\"name\":\"a\"},{\"skip\":\"a\0b\"}]", 29),
      "[{\"name\":\"a\"}\n,\n" + std::string(20000, '[') + std::string(20000, ']') + "]",
  };
  for (const std::string& body : cases) {
    SCOPED_TRACE(body.substr(0, 60));
    expectStreamedAsWhole(body, body.size() < 200 ? body.size() : 64);
    if (HasFailure()) return;
  }
}

// A listing laid out with line breaks and indents, about 200 bytes an object, from a fixed
// seed: names with escapes and UTF-8, lists of every length, members of every kind.
std::string generatedListing(std::mt19937& random, int count) {
  std::string body = "[\n";
  for (int i = 0; i < count; ++i) {
    const int apps = static_cast<int>(random() % 4);
    std::string list;
    for (int a = 0; a < apps; ++a) list += (a > 0 ? ", " : "") + std::string(R"({"id": "A)") + std::to_string(random() % 1000) + "\"}";
    body += std::string(i > 0 ? ",\n" : "") + "  {\n    \"name\": \"catalog-" + std::to_string(i) +
            (i % 7 == 0 ? R"(\u00e9\"q\")" : "") + "\",\n    \"applications\": [" + list +
            "],\n    \"createdBy\": \"user" + std::to_string(random() % 50) +
            "@example.com\",\n    \"modifiedOn\": " + std::to_string(1591807248000 + random() % 100000) +
            ",\n    \"quota\": {\"cpu\": [1.5, true, null]}, \"x\": \"\xC3\xA9\"\n  }";
  }
  return body + "\n]\n";
}

TEST(Parse, StreamedListingsReadAsTheWholeBodyAtEveryChunkSize) {
  std::mt19937 random(11);
  const std::string body = generatedListing(random, 60);
  ASSERT_EQ(wholeBody(body).objects.size(), 60u);
  expectStreamedAsWhole(body, 300);
  // The same listing with a few bytes changed: mostly broken, now and then still a listing.
  const std::string alphabet = "[]{}\",:\\ \n0123456789.eE+-truefalsnul\xC3\xA9\xFF";
  int stillRead = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text = body;
    for (int i = 0, changes = 1 + static_cast<int>(random() % 3); i < changes; ++i) {
      const std::size_t at = random() % text.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1); break;
      }
    }
    SCOPED_TRACE(text);
    if (wholeBody(text).err.empty()) ++stillRead;
    for (const std::size_t chunk : {1, 2, 3, 7, 64, 200, 4096}) {
      const Outcome got = streamed(text, chunk), whole = wholeBody(text);
      EXPECT_EQ(got.err, whole.err) << "chunks of " << chunk;
      if (whole.err.empty()) {
        EXPECT_EQ(got.objects, whole.objects) << "chunks of " << chunk;
      }
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(stillRead, 5);
  EXPECT_LT(stillRead, 295);
}

}  // namespace
}  // namespace kelv::client
