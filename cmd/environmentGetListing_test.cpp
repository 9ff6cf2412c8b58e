// The environment listing's decoding checked against the client's decoder: the same records
// with only the kept members, or a refusal that leaves the text to that decoder.
#include "cmd/environmentGetListing.h"

#include "pkg/client/parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace kelv::cmd {
namespace {

const RecordShape kShape{{"name", "applications", "modifiedOn"}, "applications"};

// What the client's decoder gives, cut down to the shape.
std::vector<json::JSONObject> projected(std::vector<json::JSONObject> objects) {
  for (json::JSONObject& object : objects) {
    json::JSONObject kept = json::JSONObject::object();
    for (const std::string& name : kShape.members) {
      const auto found = object.find(name);
      if (found == object.end()) continue;
      kept[name] = *found;
      if (name == kShape.counted && found->is_array()) {
        kept[name] = json::JSONValue::array();
        for (std::size_t i = 0; i < found->size(); ++i) kept[name].push_back(nullptr);
      }
    }
    object = std::move(kept);
  }
  return objects;
}

// decodeRecords never disagrees with the client's decoder: what it accepts the decoder
// accepts with the same kept members; what it refuses goes to that decoder.
void expectAgrees(const std::string& body, bool mustAccept) {
  const std::optional<std::vector<json::JSONObject>> records = decodeRecords(body, kShape);
  client::ParsedCollection full = client::ParseCollection(body);
  if (!records) {
    EXPECT_FALSE(mustAccept) << "refused a listing";
    return;
  }
  ASSERT_EQ(full.err, nullptr) << "accepted a text the decoder refuses";
  EXPECT_EQ(*records, projected(std::move(full.objects)));
}

TEST(DecodeRecords, KeepsTheShapedMembersOfEveryRecord) {
  const char* const accepted[] = {
      "[]",
      "null",
      " \n[ ]\t",
      "\xEF\xBB\xBF[]",
      R"([{"name":"dev","applications":[{"id":"A1","x":[1,{"y":2}]},"b",3,null,[]],)"
      R"("modifiedOn":1591807248000,"resourceQuota":[{"status":[{"used":{"a":"1"}}]}],)"
      R"("cluster":{"id":"C1","deep":[[[{"z":null}]]]},"isReady":true}])",
      R"([null,{},{"name":null,"applications":null}])",
      // A counted member that is no list is kept as it is.
      R"([{"applications":{"web":{"state":"x"}}},{"applications":"none"},{"applications":7}])",
      // Kept members keep everything they hold.
      R"([{"name":{"first":"a","list":[1,2.5,-0,1e300,"\u00e9\n"]},"modifiedOn":[true,false]}])",
      // The last of repeated names wins, kept or not.
      R"([{"name":"a","name":"b","other":1,"other":{"x":1},"applications":[1],)"
      R"("applications":[1,2]}])",
      // Numbers are doubles: integers beyond 64 bits and exponents alike.
      R"([{"modifiedOn":18446744073709551616},{"modifiedOn":-9223372036854775809},)"
      R"({"modifiedOn":1E3},{"modifiedOn":-0},{"modifiedOn":0.1e1},{"x":123456789012345678}])",
      "[{\"name\":\"caf\xC3\xA9 "
      "\\u00e9\\u20AC\xF0\x9F\x98\x80\",\"skip\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}]",
  };
  for (const char* body : accepted) {
    SCOPED_TRACE(body);
    expectAgrees(body, true);
  }
  // Texts that either path may take, as long as they agree.
  const std::string eitherWay[] = {
      R"([{"modifiedOn":1e-400},{"x":1e-400}])",
      "[{\"name\":\"\\ud83d\\ude00\",\"x\":\"\\uD83D\\uDE00\"}]",
      "[{\"na\\u006de\":\"escaped key\"}]",
      R"([{"x":)" + std::string(400, '9') + "}]",
      R"([{"name":)" + std::string(400, '9') + ".5}]",
      R"([{"x":)" + std::string(300, '[') + std::string(300, ']') + "}]",
  };
  for (const std::string& body : eitherWay) {
    SCOPED_TRACE(body.substr(0, 60));
    expectAgrees(body, false);
  }
  const std::optional<std::vector<json::JSONObject>> two = decodeRecords(
      R"([{"name":"a","applications":[{"id":1},{"id":2}],"x":1},{"modifiedOn":5}])", kShape);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(json::Encode(json::JSONValue(*two)),
            R"([{"applications":[null,null],"name":"a"},{"modifiedOn":5}])");
}

TEST(DecodeRecords, RefusesWhatIsNoListingOfObjects) {
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  const std::string deepSkipped =
      R"([{"other":)" + std::string(9999, '[') + std::string(9999, ']') + "}]";
  const std::string refused[] = {
      "",
      " ",
      "{}",
      "\"dev\"",
      "3",
      "[1]",
      "[\"a\"]",
      "[[]]",
      "[{}",
      "[{}]]",
      "[{}] x",
      R"([{"name":"a",}])",
      R"([{"name":'a'}])",
      R"([{"skip":"bad \x escape"}])",
      "[{\"skip\":\"tab\there\"}]",
      "[{\"skip\":\"\xFF\"}]",
      R"([{"skip":01}])",
      R"([{"skip":1e999}])",
      R"([{"modifiedOn":-1e999}])",
      R"([{"name":"\ud800"}])",
      R"([{"skip":"\udc00x"}])",
      R"([{"applications":[1,]}])",
      R"([{"applications":[1 2]}])",
      R"([{"applications":[}])",
      R"([{"name" "a"}])",
      R"([{"name":"a" "b":1}])",
      "[{\"name\":\"a\nb\"}]",
      R"([{"skip":tru}])",
      std::string("[]\0x", 4),
      deep,
      deepSkipped,
  };
  for (const std::string& body : refused) {
    SCOPED_TRACE(body.substr(0, 40));
    EXPECT_FALSE(decodeRecords(body, kShape).has_value());
    expectAgrees(body, false);
  }
}

// Texts near listings, each a valid one with a few bytes changed, from a fixed seed: every
// one that decodeRecords accepts, the client's decoder accepts with the same members.
TEST(DecodeRecords, AgreesWithTheDecoderOnMutatedListings) {
  const std::string base =
      R"([{"name":"dev","applications":[{"id":"A1"},{"id":"A2","n":[1,2]}],"modifiedOn":)"
      R"(1591807248000,"quota":[{"status":[{"used":{"cpu":"1"}}]}],"ok":true},)"
      R"(null,{"name":"qa","applications":[],"note":"a\"b\u00e9"}])";
  const std::string alphabet = "[]{}\",:\\ 0123456789.eE+-truefalsnul\xC3\xA9\xFF";
  std::mt19937 random(7);
  std::size_t accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string body = base;
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < changes; ++i) {
      const std::size_t at = random() % body.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: body[at] = c; break;
        case 1: body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: body.erase(at, 1); break;
      }
    }
    SCOPED_TRACE(body);
    expectAgrees(body, false);
    if (decodeRecords(body, kShape)) ++accepted;
    if (::testing::Test::HasFailure()) break;
  }
  // Both paths are exercised: some mutations keep a listing, most break it.
  EXPECT_GT(accepted, 100u);
  EXPECT_LT(accepted, 3900u);
}

}  // namespace
}  // namespace kelv::cmd
