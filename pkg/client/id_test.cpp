/*
 * Checks service names, output mode texts, identifiers and the objects that carry them.
 * Identifiers are tested in both directions, written to a map and parsed back, and then against
 * broken input, where the exact message shows which check failed first. The object tests build on
 * this: an object takes its identity from the same three members, and a relation is a nested
 * identifier parsed by the same rules. Identifiers are compared through dereferenced pointers,
 * because comparing the pointers themselves would test addresses.
 */
#include "pkg/client/id.h"

#include <gtest/gtest.h>

#include "pkg/client/mode.h"
#include "pkg/client/object.h"
#include "pkg/client/services.h"

namespace kelv::client {
namespace {

// A failed EXPECT does not stop the test, so a malformed literal is reported with its text and the
// caller goes on with whatever value the parser returned.
json::JSONObject parsed(const char* text) {
  json::ParseResult result = json::Parse(text);
  EXPECT_EQ(result.err, nullptr) << text;
  return result.value;
}

TEST(Service, NamesAndParsing) {
  struct Case {
    int value;
    std::string name;
  };
  // 0 and 7 lie just outside the named range 1 to 6, and they give an empty name, as -1 does.
  const Case names[] = {{1, "catalog"},  {2, "environments"}, {3, "cluster"}, {4, "users"},
                        {5, "security"}, {6, "config"},       {0, ""},        {-1, ""},
                        {7, ""}};
  for (const Case& c : names) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Name(Service(c.value)), c.name);
  }

  struct Parse {
    const char* text;
    int value;
    std::string err;
  };
  // Case is ignored but the whole name must match: "CONFIG" parses, while "clusters" and "Env" do
  // not. A failure gives -1 and repeats the text as it was passed.
  const Parse parses[] = {
      {"Users", 4, ""},
      {"catalog", 1, ""},
      {"Catalog", 1, ""},
      {"CONFIG", 6, ""},
      {"environments", 2, ""},
      {"clusters", -1, "Invalid service clusters"},
      {"catalogs", -1, "Invalid service catalogs"},
      {"Env", -1, "Invalid service Env"},
      {"", -1, "Invalid service "},
  };
  for (const Parse& c : parses) {
    SCOPED_TRACE(c.text);
    auto [service, err] = ParseService(c.text);
    EXPECT_EQ(service, c.value);
    EXPECT_EQ(err ? err->Text() : "", c.err);
  }
}

TEST(OutputMode, Texts) {
  EXPECT_EQ(String(OutputMode(0)), "");
  EXPECT_EQ(String(OutputModeNone), "");
  EXPECT_EQ(String(OutputModeDefault), "default");
  EXPECT_EQ(String(OutputModeExport), "export");
  EXPECT_EQ(String(OutputModeExportDetails), "exportDetails");
  // A value with no mode behind it gives the empty text, just as OutputModeNone does.
  EXPECT_EQ(String(OutputMode(9)), "");
}

TEST(ID, MapAndParseRoundTrip) {
  // 1 to 6 are the services that have a name; a nameless one could not be parsed back.
  for (int s = 1; s <= 6; ++s) {
    SCOPED_TRACE(s);
    IDPtr id = NewID(Service(s), "Model", "u-1");
    json::JSONObject map = id->Map();
    // Comparing the encoded text also fixes the order of the members.
    EXPECT_EQ(json::Encode(map),
              R"({"id":"u-1","modelIndex":"Model","service":")" + Name(Service(s)) + "\"}");
    auto [back, err] = ParseIDFromMap(map);
    ASSERT_EQ(err, nullptr);
    EXPECT_TRUE(*back == *id);
  }
  // A map is still built for a service without a name, with an empty "service" member.
  EXPECT_EQ(NewID(Service(0), "M", "u")->Map()["service"], "");
}

TEST(ID, ParseIDFromMapChecksMembersInOrder) {
  struct Case {
    const char* name;
    const char* object;
    std::string err;  // empty: parses to service 1, model M, uuid u
  };
  // The failing cases go in the order of the checks: a missing member, then an unknown service or
  // a wrong type. The extra member "x" shows that unknown members are ignored, and "null id" that
  // null counts as missing yet is still printed, as <nil>.
  const Case cases[] = {
      {"complete", R"({"id":"u","modelIndex":"M","service":"catalog","x":1})", ""},
      {"service in capitals", R"({"id":"u","modelIndex":"M","service":"Catalog"})", ""},
      {"nothing", R"({})", "Failed to parse ID. Missing attribute 'id' in map[]"},
      {"null id", R"({"id":null,"modelIndex":"M","service":"catalog"})",
       "Failed to parse ID. Missing attribute 'id' in map[id:<nil> modelIndex:M service:catalog]"},
      {"no model", R"({"id":"u","service":"catalog"})",
       "Failed to parse ID. Missing attribute 'modelIndex' in map[id:u service:catalog]"},
      {"no service", R"({"id":"u","modelIndex":"M","n":{"a":[1,2]}})",
       "Failed to parse ID. Missing attribute 'service' in map[id:u modelIndex:M n:map[a:[1 2]]]"},
      {"unknown service", R"({"id":"u","modelIndex":"M","service":"apps"})",
       "Invalid service apps"},
      {"number id", R"({"id":7,"modelIndex":"M","service":"catalog"})",
       "Failed to parse ID. Attribute 'id' is not a string in map[id:7 modelIndex:M "
       "service:catalog]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [id, err] = ParseIDFromMap(parsed(c.object));
    if (c.err.empty()) {
      // The streamed text is evaluated only when the assertion fails, which is when err is not
      // null.
      ASSERT_EQ(err, nullptr) << err->Text();
      EXPECT_TRUE(*id == *NewID(ServiceCatalog, "M", "u"));
    } else {
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->Text(), c.err);
      EXPECT_EQ(id, nullptr);
    }
  }
}

TEST(ID, ParseIDTakesTheFirstElement) {
  // The second element has no model or service and would fail to parse, so success shows that only
  // the first one is read.
  auto [id, err] = ParseID(R"([{"id":"a","modelIndex":"M","service":"cluster"},{"id":"b"}])");
  ASSERT_EQ(err, nullptr);
  EXPECT_TRUE(*id == *NewID(ServiceCluster, "M", "a"));

  // Each body fails for a different reason: an empty list, null in place of a list, an object in
  // place of a list, a first element without its model, and text that is not JSON.
  const char* failing[] = {"[]", "null", "{}", "[{\"id\":\"a\"}]", "oops"};
  for (const char* body : failing) {
    SCOPED_TRACE(body);
    auto [none, failure] = ParseID(body);
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(failure, nullptr);
  }
  EXPECT_EQ(ParseID("[]").err->Text(), "Failed to parse ID. Empty list");
}

TEST(Object, HoldsItsDataAndReadsMembers) {
  // Beside its identity the object holds one member for each outcome below: a string, a number, a
  // null, a complete relation, an incomplete one, and a string read as a relation.
  auto [object, err] = NewObject(parsed(R"({"id":"e1","modelIndex":"Environment",
      "service":"environments","name":"dev","size":3,"nothing":null,
      "cluster":{"id":"c1","modelIndex":"HostCluster","service":"cluster"},
      "bad":{"id":"c1"},"text":"x"})"));
  ASSERT_EQ(err, nullptr);
  EXPECT_TRUE(*object->ID() == *NewID(ServiceEnvironments, "Environment", "e1"));
  EXPECT_EQ(object->GetString("name"), "dev");
  // Absent, null and non-string members all read as "", so a caller cannot tell them apart through
  // GetString.
  EXPECT_EQ(object->GetString("missing"), "");
  EXPECT_EQ(object->GetString("nothing"), "");
  EXPECT_EQ(object->GetString("size"), "");

  auto [cluster, relErr] = object->GetRelation("cluster");
  ASSERT_EQ(relErr, nullptr);
  EXPECT_TRUE(*cluster == *NewID(ServiceCluster, "HostCluster", "c1"));
  EXPECT_EQ(object->GetRelation("missing").err->Text(), "Relation missing not found");
  // A null relation is reported as not found, like an absent one. "text" is found but has the
  // wrong type, and "bad" passes on the identifier parser's own error.
  EXPECT_EQ(object->GetRelation("nothing").err->Text(), "Relation nothing not found");
  EXPECT_EQ(object->GetRelation("text").err->Text(), "Relation text is not an object");
  EXPECT_EQ(object->GetRelation("bad").err->Text(),
            "Failed to parse ID. Missing attribute 'modelIndex' in map[id:c1]");

  // The data is held, not copied: a change through Data is seen by later reads.
  object->Data()["name"] = "prod";
  EXPECT_EQ(object->GetString("name"), "prod");
}

TEST(Object, NewObjectFailsWithoutIdentity) {
  // Without "modelIndex" there is no identity, so no object is made and the parser's error comes
  // back unchanged.
  auto [object, err] = NewObject(parsed(R"({"id":"x","service":"catalog"})"));
  EXPECT_EQ(object, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Text(),
            "Failed to parse ID. Missing attribute 'modelIndex' in map[id:x service:catalog]");
}

}  // namespace
}  // namespace kelv::client
