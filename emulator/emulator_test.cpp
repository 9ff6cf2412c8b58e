// Contract tests of the emulator: an in-process server on a loopback port, a plain HTTP
// client, and one run of the built program.
#include "emulator/emulator.h"

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "emulator/router.h"
#include "emulator/seed.h"
#include "emulator/server.h"
#include "pkg/json/json.h"
#include "tests/harness/emulatorProcess.h"
#include "tests/harness/files.h"

namespace kelv::emulator {
namespace {

// The fixture's objects get the ids #1, #2, ... in the order they are made.
std::string idOf(int n) {
  char text[40];
  // Pads the number to twelve digits, so idOf(9) ends in 000000000009 and the text has the 36
  // characters of a uuid, which fit in the buffer with the terminator.
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

// Replaces each "#N" (N one digit) with idOf(N), so expected bodies read briefly.
std::string ids(std::string text) {
  // After a replacement the search goes on from the start of the inserted id, which holds no "#",
  // so the loop ends. A "#" without a digit behind it is stepped over, or find would return it
  // forever. Ids from 10 on cannot be written this way: "#10" would become idOf(1) followed by a
  // 0.
  for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at)) {
    if (at + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
      text.replace(at, 2, idOf(text[at + 1] - '0'));
    } else {
      ++at;
    }
  }
  return text;
}

// The Content-Type kelv sends with a body to the path: YAML for a definition's documents,
// else JSON.
std::string ContentTypeOf(const std::string& path) {
  // The choice rests on the path alone. Paths such as /catalog/api/run therefore get JSON, and a
  // test that wants another type for a path passes it to Send itself.
  const bool yaml = path.find("/createApplication") != std::string::npos ||
                    path.find("/import") != std::string::npos;
  return yaml ? "application/yaml" : "application/json";
}

// #1 ann, #2 bob, #3 catalog main, #4 its definition web, #5 catalog spare, #6 environment dev,
// #7 host cluster c1, #8 environment qa on c1; new objects get #9 onwards.
const char kSeed[] = R"({
  "users": [
    {"email": "ann@example.com", "name": "Ann", "apiKey": "key-ann"},
    {"email": "bob@example.com", "name": "Bob", "apiKey": "key-bob"}
  ],
  "objects": [
    {"service": "catalog", "modelIndex": "Catalog", "name": "main"},
    {"service": "catalog", "modelIndex": "Application", "name": "web",
     "catalog": {"$ref": "catalog/Catalog/main"}, "yaml": "kind: Web\n"},
    {"service": "catalog", "modelIndex": "Catalog", "name": "spare"},
    {"service": "environments", "modelIndex": "Environment", "name": "dev", "isReady": true},
    {"service": "cluster", "modelIndex": "HostCluster", "name": "c1"},
    {"service": "environments", "modelIndex": "Environment", "name": "qa",
     "cluster": {"$ref": "cluster/HostCluster/c1"}}
  ]
})";

// The time at which each fixture test starts, in milliseconds since the epoch. Tests add a few
// milliseconds to it, and the sums stay exact because a double holds whole numbers of this size
// without rounding.
constexpr double kT0 = 1700000000000;

// What a test compares of a response. Send puts -1 in status when no response came, a value that
// no HTTP answer can have.
struct Answer {
  int status = 0;
  std::string body;
};

// Gives each test its own emulator, seeded with kSeed, behind a server that runs on a second
// thread and is asked over loopback. Time and ids come from the fixture, so whole response bodies
// can be compared as texts. Members are destroyed in reverse order, which removes the server
// before the emulator it refers to; stop must have joined the thread by then.
class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options options;
    // The clock reads now_ on each call, so a test moves time by assigning now_ between requests.
    // Time stands still otherwise, which keeps createdOn and modifiedOn predictable.
    options.clocks.now = [this] { return now_; };
    // Counting up before use makes the first id #1. The counter needs no lock of its own, since
    // Emulator calls into its store under its mutex.
    options.clocks.newId = [this] { return idOf(++made_); };
    emulator_ = std::make_unique<Emulator>(std::move(options));
    // Seeding uses up #1 to #8, so the first object that a test creates is #9. A change to the
    // order or number of the seed's elements shifts the ids in the expected bodies.
    ASSERT_EQ(emulator_->Seed(json::Parse(kSeed).value), nullptr);
    server_ = std::make_unique<Server>(*emulator_, &log_);
    // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
    // number is known after Bind, so the client is made later, from Port().
    ASSERT_EQ(server_->Bind("127.0.0.1", 0), nullptr);
    // Run occupies its thread until Stop is called, so it cannot be called on the test's own
    // thread.
    serving_ = std::thread([this] { server_->Run(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
    client_->set_url_encode(false);  // paths are sent exactly as the tests write them
  }

  void TearDown() override { stop(); }

  // May be called twice: a test that needs the server finished calls it early, and TearDown calls
  // it again, when the thread is no longer joinable. The same test covers a SetUp that failed
  // before the thread began, when server_ may still be null.
  void stop() {
    if (!serving_.joinable()) return;
    // Stop has to come before join, as join waits for Run to return.
    server_->Stop();
    serving_.join();
  }

  // Sends one request; the token "" sends no Authorization header at all.
  // A POST or PUT carries the Content-Type kelv would send, unless `contentType` is given
  // ("-": none at all).
  Answer Send(const std::string& method, const std::string& path, const std::string& body = "",
              const std::string& token = "key-ann", std::string contentType = "") {
    // The request is built by hand so that one function serves any method, including PATCH and
    // OPTIONS, and can leave out single headers.
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.body = body;
    if (!token.empty()) request.set_header("Authorization", "KELVORA-API " + token);
    // DELETE, GET, OPTIONS and PATCH get no Content-Type unless the caller names one, even if they
    // carry a body.
    if (contentType.empty() && (method == "POST" || method == "PUT")) {
      contentType = ContentTypeOf(path);
    }
    if (!contentType.empty() && contentType != "-") request.set_header("Content-Type", contentType);
    httplib::Result result = client_->send(request);
    // A transport error comes back as status -1 with the error's text as the body, so the
    // comparison in the test fails and prints the cause instead of reading a missing response.
    if (!result) return {-1, httplib::to_string(result.error())};
    return {result->status, result->body};
  }
  Answer Get(const std::string& path, const std::string& token = "key-ann") {
    return Send("GET", path, "", token);
  }

  // Read by the emulator's clock on the server's threads. Tests set it while no request is under
  // way.
  double now_ = kT0;
  int made_ = 0;
  // Written by the server while it runs, so a test should read it after stop() has joined the
  // serving thread.
  std::ostringstream log_;
  std::unique_ptr<Emulator> emulator_;
  std::unique_ptr<Server> server_;
  std::thread serving_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(EmulatorTest, RefusesRequestsWithoutAKnownToken) {
  const std::string required =
      R"({"message":"the Authorization header KELVORA-API \u003ctoken\u003e is required"})";
  const std::string invalid = R"({"message":"the API token is not valid"})";
  struct Case {
    const char* name;
    std::string authorization;  // empty: no header
    int status;
    std::string body;
  };
  // The two messages tell two steps apart. A missing header, a foreign scheme or a scheme with
  // nothing after it is refused before any user is looked up; a token that matches no user is
  // refused after. If the space at the end of "KELVORA-API " gets trimmed on the way, the header
  // no longer begins with the scheme and the answer is still the first message. Tokens are
  // compared with regard to letter case.
  const Case cases[] = {
      {"no header", "", 401, required},
      {"another scheme", "Bearer key-ann", 401, required},
      {"scheme without token", "KELVORA-API ", 401, required},
      {"unknown token", "KELVORA-API key-eve", 401, invalid},
      {"token of another case", "KELVORA-API KEY-ANN", 401, invalid},
      {"a user's API key", "KELVORA-API key-bob", 200, R"([{"name":"main"},{"name":"spare"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers;
    // The client is used directly here, because Send puts the scheme before each token and could
    // not send "Bearer" or a scheme without a token.
    if (!c.authorization.empty()) headers.emplace("Authorization", c.authorization);
    httplib::Result result = client_->Get("/catalog/api/catalogs?fields=name", headers);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    // Refusals are JSON as well, so the type is checked for each case and not just for the 200.
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(result->body, c.body);
  }
}

// The user query as login sends it, after the client normalised its query string.
TEST_F(EmulatorTest, AnswersTheLoginUserQuery) {
  const std::string path =
      "/users/api/user?fields=apiKey%2Cemail%2Cid%2Cname&query=%7B%22email%22%3A+%22";
  struct Case {
    const char* name;
    std::string email;  // query-escaped
    std::string token;
    std::string body;
  };
  // The first two cases ask for the same record and differ in the token alone: ann sees her
  // apiKey, while bob gets the record without that member although he asked for it. An unknown
  // address is an empty list with status 200, not a 404.
  const Case cases[] = {
      {"own record with its key", "ann%40example.com", "key-ann",
       ids(R"([{"apiKey":"key-ann","email":"ann@example.com","id":"#1","name":"Ann"}])")},
      // Another user's key never shows, so a key that is not the e-mail's owner's mismatches.
      {"another user's record", "ann%40example.com", "key-bob",
       ids(R"([{"email":"ann@example.com","id":"#1","name":"Ann"}])")},
      {"unknown e-mail", "nobody%40example.com", "key-ann", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = Get(path + c.email + "%22%7D", c.token);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, c.body);
  }
  // A filter on the key cannot find another user's key either.
  EXPECT_EQ(Get("/users/api/users?query=%7B%22apiKey%22%3A%22key-ann%22%7D", "key-bob").body, "[]");
}

TEST_F(EmulatorTest, FieldsQueryAndModeShapeTheAnswer) {
  struct Case {
    const char* name;
    std::string path;
    int status;
    std::string body;
  };
  // Expected bodies have their members in alphabetical order, whatever order the fields parameter
  // names them in: the first case asks for service before name and gets name first. Lists keep the
  // order in which objects were made, so main comes before spare.
  const Case cases[] = {
      // The client joins field names with ", ", which arrives as "%2C+".
      {"identity fields as asked",
       "/catalog/api/catalogs?fields=id%2C+modelIndex%2C+service%2C+name", 200,
       ids(R"([{"id":"#3","modelIndex":"Catalog","name":"main","service":"catalog"},)"
           R"({"id":"#5","modelIndex":"Catalog","name":"spare","service":"catalog"}])")},
      {"unknown field left out", "/catalog/api/catalogs?fields=name,colour", 200,
       R"([{"name":"main"},{"name":"spare"}])"},
      {"query match", "/catalog/api/catalogs?fields=name&query=%7B%22name%22+%3A+%22spare%22%7D",
       200, R"([{"name":"spare"}])"},
      {"query of two members",
       "/catalog/api/catalogs?fields=name&query="
       "%7B%22name%22%3A%22main%22%2C%22createdBy%22%3A%22ann%40example.com%22%7D",
       200, R"([{"name":"main"}])"},
      {"query text matches a boolean",
       "/environments/api/environments?fields=name&query="
       "%7B%22isReady%22%3A%22true%22%7D",
       200, R"([{"name":"dev"}])"},
      {"query no match", "/catalog/api/catalogs?query=%7B%22name%22%3A%22none%22%7D", 200, "[]"},
      {"query on a missing member", "/catalog/api/catalogs?query=%7B%22colour%22%3A%22red%22%7D",
       200, "[]"},
      {"malformed query", "/catalog/api/catalogs?query=%7B%22name%22", 400, ""},
      {"query not an object", "/catalog/api/catalogs?query=%5B%5D", 400,
       R"({"message":"malformed query: not a JSON object"})"},
      {"query with a nested value", "/catalog/api/catalogs?query=%7B%22name%22%3A%7B%7D%7D", 400,
       R"({"message":"malformed query: member name is not a single value"})"},
      {"default mode", "/catalog/api/Catalog/" + idOf(3) + "?mode=default", 200,
       ids(R"({"applications":[{"id":"#4","modelIndex":"Application","service":"catalog"}],)"
           R"("createdBy":"ann@example.com","createdOn":1700000000000,"id":"#3",)"
           R"("modelIndex":"Catalog","modifiedOn":1700000000000,"name":"main","service":"catalog"})")},
      {"export mode", "/catalog/api/Catalog/" + idOf(3) + "?mode=export", 200,
       R"({"applications":[{"modelIndex":"Application","name":"web","service":"catalog"}],)"
       R"("modelIndex":"Catalog","name":"main","service":"catalog"})"},
      {"export details mode with fields",
       "/catalog/api/Catalog/" + idOf(3) + "?fields=applications%2C+name&mode=exportDetails", 200,
       ids(R"({"applications":[{"id":"#4","modelIndex":"Application","name":"web",)"
           R"("service":"catalog"}],"name":"main"})")},
      {"unknown mode", "/catalog/api/Catalog/" + idOf(3) + "?mode=full", 400,
       R"({"message":"unknown mode full"})"},
      {"relation to one object",
       "/environments/api/Environment/" + idOf(8) + "/cluster?fields=name%2C+service", 200,
       R"([{"name":"c1","service":"cluster"}])"},
      {"relation on an object without it", "/environments/api/Environment/" + idOf(6) + "/cluster",
       404, R"({"message":"Environment )" + idOf(6) + R"( has no relation cluster"})"},
      {"child path with a filter",
       "/catalog/api/Catalog/" + idOf(3) +
           "/applications?fields=id%2C+name&query=%7B%22name%22+%3A+%22web%22%7D",
       200, ids(R"([{"id":"#4","name":"web"}])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = Get(c.path);
    EXPECT_EQ(answer.status, c.status);
    // An empty expected body stands for a parse error, whose ending is the JSON parser's own text.
    // The comparison is then limited to the emulator's prefix.
    if (c.body.empty()) {
      // rfind with position 0 can match nowhere but at the start, so a result of 0 means that the
      // body begins with the prefix. The body is printed on failure, since the bare number would
      // say little.
      EXPECT_EQ(answer.body.rfind(R"({"message":"malformed query: )", 0), 0u) << answer.body;
    } else {
      EXPECT_EQ(answer.body, c.body);
    }
  }
}

TEST_F(EmulatorTest, AnswersWhatDoesNotExistWithAJSONMessage) {
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    int status;
    std::string message;
  };
  const std::string main = "/catalog/api/Catalog/" + idOf(3);
  // The messages show how far each request got. "/catalog/catalogs" fits no route, so the router's
  // miss is reported as "no such path"; an unknown service, collection, object or relation does
  // fit a route with variables, and its handler answers with what it could not find. The 405 cases
  // differ in the same way: PATCH has no route there, while POST and DELETE on users reach a
  // handler that refuses them.
  const Case cases[] = {
      {"unknown service", "GET", "/weather/api/catalogs", 404, "unknown service weather"},
      {"unknown collection", "GET", "/catalog/api/recipes", 404,
       "no collection recipes in service catalog"},
      {"unknown object", "GET", "/catalog/api/Catalog/" + idOf(99), 404,
       "no Catalog " + idOf(99) + " in service catalog"},
      {"object under another model's path", "GET", "/catalog/api/Application/" + idOf(3), 404,
       "no Application " + idOf(3) + " in service catalog"},
      {"object under another service", "GET", "/environments/api/Catalog/" + idOf(3), 404,
       "no Catalog " + idOf(3) + " in service environments"},
      {"member that is no relation", "GET", main + "/name", 404,
       "Catalog " + idOf(3) + " has no relation name"},
      {"path outside the api", "GET", "/catalog/catalogs", 404, "no such path /catalog/catalogs"},
      {"delete of an unknown object", "DELETE", "/catalog/api/Catalog/" + idOf(99), 404,
       "no Catalog " + idOf(99) + " in service catalog"},
      {"method the path does not serve", "PATCH", "/catalog/api/catalogs", 405,
       "method PATCH is not allowed on /catalog/api/catalogs"},
      {"collection that cannot be created in", "POST", "/users/api/user", 405,
       "User objects cannot be created here"},
      {"user records cannot be deleted", "DELETE", "/users/api/user/" + idOf(1), 405,
       "User objects cannot be deleted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A POST gets an empty JSON object, so that the refusal comes from the collection itself and
    // not from a missing body.
    Answer answer = Send(c.method, c.path, c.method == "POST" ? "{}" : "");
    EXPECT_EQ(answer.status, c.status);
    // The expected body is encoded from the message rather than typed, which leaves quoting and
    // escapes to the JSON library.
    EXPECT_EQ(answer.body, json::Encode(json::JSONObject{{"message", c.message}}));
  }
  // allowedMethods tries the GET of this object first and keeps it because the object exists, then
  // adds OPTIONS and sorts the names. Asked for an id that is not in the store, the same path
  // would answer 404.
  EXPECT_EQ(Send("OPTIONS", main).body,
            R"({"allow":["DELETE","GET","OPTIONS","PUT"],"path":"/catalog/api/Catalog/)" + idOf(3) +
                "\"}");
}

TEST_F(EmulatorTest, CreatesAndDeletesCatalogs) {
  // Moves the clock off kT0, so that the new object's dates cannot be mistaken for those of the
  // seeded ones.
  now_ = kT0 + 5;
  // The body brings an id of its own, "mine". The expected answer has #9 instead: ids come from
  // the emulator, not from the client.
  Answer created = Send("POST", "/catalog/api/catalogs", R"({"name":"extra","id":"mine"})");
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(created.body,
            ids(R"({"applications":[],"createdBy":"ann@example.com","createdOn":1700000000005,)"
                R"("id":"#9","modelIndex":"Catalog","modifiedOn":1700000000005,"name":"extra",)"
                R"("service":"catalog"})"));

  struct Conflict {
    const char* name;
    std::string body;
    int status;
    std::string answer;
  };
  // Runs after the catalog "extra" was made and expects that none of these bodies adds a catalog;
  // the list read further down would show one that did. An empty answer again stands for a
  // parser's message, compared by its prefix.
  const Conflict conflicts[] = {
      {"taken name", R"({"name":"main"})", 409, R"({"message":"Catalog main already exists"})"},
      {"no name", R"({"name":""})", 400, R"({"message":"a name is required"})"},
      {"not JSON", "name: x", 400, ""},
  };
  for (const Conflict& c : conflicts) {
    SCOPED_TRACE(c.name);
    Answer answer = Send("POST", "/catalog/api/catalogs", c.body);
    EXPECT_EQ(answer.status, c.status);
    if (c.answer.empty()) {
      EXPECT_EQ(answer.body.rfind(R"({"message":"malformed JSON body: )", 0), 0u) << answer.body;
    } else {
      EXPECT_EQ(answer.body, c.answer);
    }
  }

  // A catalog takes its definitions with it.
  Answer deleted = Send("DELETE", "/catalog/api/Catalog/" + idOf(3));
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, R"({"message":"deleted Catalog main"})");
  // Definition #4 was in the deleted catalog, so it must be gone by its own path too and not just
  // from the catalog's list.
  EXPECT_EQ(Get("/catalog/api/Application/" + idOf(4)).status, 404);
  EXPECT_EQ(Get("/catalog/api/catalogs?fields=name").body,
            R"([{"name":"spare"},{"name":"extra"}])");
  // The name main was refused with 409 above. After the deletion it is free again, so the same
  // request now gives 201.
  EXPECT_EQ(Send("POST", "/catalog/api/catalogs", R"({"name":"main"})").status, 201);
}

TEST_F(EmulatorTest, KeepsADefinitionsYAMLByteForByte) {
  const std::string spare = "/catalog/api/Catalog/" + idOf(5);
  // Has a comment, a CRLF line end, runs of blanks, a flow list and two line ends at the close.
  // Parsing the text and writing it out again would lose or change some of these, so equality
  // shows that the sent bytes themselves were kept.
  const std::string yaml =
      "# a comment the platform keeps\r\nkind:   Pod   \nspec: {a: [1, 2]}\n\n";
  now_ = kT0 + 1;
  // The "+" in the parameter is a space in query encoding, so the definition is called "my app".
  // The name travels in the path because the whole body is the YAML.
  Answer created = Send("POST", spare + "/createApplication?name=my+app", yaml);
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(created.body,
            ids(R"({"catalog":{"id":"#5","modelIndex":"Catalog","service":"catalog"},)"
                R"("createdBy":"ann@example.com","createdOn":1700000000001,"id":"#9",)"
                R"("modelIndex":"Application","modifiedOn":1700000000001,"name":"my app",)"
                R"("service":"catalog","yaml":)") +
                json::Encode(yaml) + "}");
  // The definition must show up in two views of its catalog: as a list under the relation's own
  // path, and as references in the catalog's "applications" member. The deletion at the end is
  // checked against both as well.
  EXPECT_EQ(Get(spare + "/applications?fields=name%2C+createdBy").body,
            R"([{"createdBy":"ann@example.com","name":"my app"}])");
  EXPECT_EQ(
      Get(spare + "?fields=applications").body,
      ids(R"({"applications":[{"id":"#9","modelIndex":"Application","service":"catalog"}]})"));

  const std::string definition = "/catalog/api/Application/" + idOf(9);
  // The export is keyed by the definition's name, and its YAML must equal the text that was sent,
  // blanks and CRLF included.
  EXPECT_EQ(Get(definition + "/export").body,
            R"({"message":"exported 1 YAML documents","status":200,"yamls":{"my app":)" +
                json::Encode(yaml) + "}}");

  const std::string replaced = "kind: Job\n";
  // A later time than the creation, so that modifiedOn proves that the import counted as a change.
  now_ = kT0 + 2;
  Answer imported = Send("POST", definition + "/import", replaced);
  EXPECT_EQ(imported.status, 200);
  // An import replaces the text as a whole; nothing of the earlier YAML may remain.
  EXPECT_EQ(Get(definition + "?fields=modifiedOn%2C+yaml").body,
            R"({"modifiedOn":1700000000002,"yaml":"kind: Job\n"})");
  EXPECT_EQ(
      Get(definition + "/export").body,
      R"({"message":"exported 1 YAML documents","status":200,"yamls":{"my app":"kind: Job\n"}})");

  Answer deleted = Send("DELETE", definition);
  EXPECT_EQ(deleted.status, 200);
  // After the deletion the relation is an empty list and the member stays present as [], while the
  // definition's own path is 404. Clients can thus tell an empty catalog from an object that does
  // not exist.
  EXPECT_EQ(Get(spare + "/applications").body, "[]");
  EXPECT_EQ(Get(spare + "?fields=applications").body, R"({"applications":[]})");
  EXPECT_EQ(Get(definition + "/export").status, 404);
}

TEST_F(EmulatorTest, RefusesDefinitionsItCannotKeep) {
  const std::string main = "/catalog/api/Catalog/" + idOf(3);
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    int status;
    std::string message;  // empty: only the start "invalid YAML: " is compared
  };
  // The last two cases use ids that exist but belong to the other model: #4 is a definition and #3
  // a catalog. Each operation looks its id up under the model it works on, so both are 404. The
  // text "a: [1" has a flow list that is never closed, which makes it invalid YAML rather than
  // YAML of the wrong shape.
  const Case cases[] = {
      {"name taken in the catalog", main + "/createApplication?name=web", "kind: A\n", 409,
       "Application web already exists"},
      {"no name", main + "/createApplication", "kind: A\n", 400, "the parameter name is required"},
      {"no body", main + "/createApplication?name=new", "", 400, "a YAML body is required"},
      {"not YAML", main + "/createApplication?name=new", "a: [1\n", 400, ""},
      {"catalog path under another model",
       "/catalog/api/Application/" + idOf(4) + "/createApplication?name=new", "kind: A\n", 404,
       "no Catalog " + idOf(4) + " in service catalog"},
      {"import into a catalog", main + "/import", "kind: A\n", 404,
       "no Application " + idOf(3) + " in service catalog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = Send("POST", c.path, c.body);
    EXPECT_EQ(answer.status, c.status);
    // The YAML parser's wording follows the prefix, so just the prefix is compared for the
    // unclosed list.
    if (c.message.empty()) {
      EXPECT_EQ(answer.body.rfind(R"({"message":"invalid YAML: )", 0), 0u) << answer.body;
    } else {
      EXPECT_EQ(answer.body, json::Encode(json::JSONObject{{"message", c.message}}));
    }
  }
  // The same name in another catalog is no clash.
  EXPECT_EQ(
      Send("POST", "/catalog/api/Catalog/" + idOf(5) + "/createApplication?name=web", "kind: A\n")
          .status,
      201);
  // Main still holds its seeded definition alone. The refused requests left nothing behind, and
  // the "web" made in the other catalog did not appear here.
  EXPECT_EQ(Get(main + "/applications?fields=name").body, R"([{"name":"web"}])");
}

TEST_F(EmulatorTest, RunsADefinitionInAnEnvironment) {
  // The request names things by name, not by id. The answer shows them resolved to references #4,
  // #3 and #6, and shows the definition's YAML copied into a new object of the environments
  // service, whose name is the run name.
  Answer run = Send("POST", "/catalog/api/run",
                    R"({"application":"web","catalog":"main","environment":"dev","run":"web1"})");
  EXPECT_EQ(run.status, 201);
  EXPECT_EQ(
      run.body,
      ids(R"({"application":{"id":"#4","modelIndex":"Application","service":"catalog"},)"
          R"("catalog":{"id":"#3","modelIndex":"Catalog","service":"catalog"},)"
          R"("createdBy":"ann@example.com","createdOn":1700000000000,)"
          R"("executionState":"Running","id":"#9","modelIndex":"Application",)"
          R"("modifiedOn":1700000000000,"name":"web1",)"
          R"("parent":{"id":"#6","modelIndex":"Environment","service":"environments"},)"
          R"("run":"web1","service":"environments","state":"Running","yaml":"kind: Web\n"})"));
  // The new application is found through its environment as well: its "parent" is #6, and the
  // relation path of #6 lists it.
  EXPECT_EQ(
      Get("/environments/api/Environment/" + idOf(6) + "/applications?fields=run%2C+state").body,
      R"([{"run":"web1","state":"Running"}])");

  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string message;
  };
  // The cases build on the run above, so web1 is already taken in dev. The first case leaves the
  // catalog empty and succeeds because web is still in one catalog alone. The others get 404 for a
  // name that leads nowhere, with a text that says which one, and 400 when no application is named
  // at all.
  const Case cases[] = {
      {"no catalog: the one definition of the name",
       R"({"application":"web","catalog":"",)"
       R"("environment":"dev","run":"web2"})",
       201, ""},
      {"run name taken in the environment",
       R"({"application":"web","catalog":"main",)"
       R"("environment":"dev","run":"web1"})",
       409, "Application web1 already exists"},
      {"unknown environment",
       R"({"application":"web","catalog":"main","environment":"prod",)"
       R"("run":"web"})",
       404, "environment prod not found"},
      {"unknown catalog",
       R"({"application":"web","catalog":"none","environment":"dev",)"
       R"("run":"web"})",
       404, "catalog none not found"},
      {"definition not in the catalog",
       R"({"application":"web","catalog":"spare",)"
       R"("environment":"dev","run":"web"})",
       404, "application web not found in catalog spare"},
      {"no application", R"({"catalog":"main","environment":"dev","run":"web"})", 400,
       "an application is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = Send("POST", "/catalog/api/run", c.body);
    EXPECT_EQ(answer.status, c.status);
    // The successful case has no message to compare; its status is enough, since the full body of
    // a run was checked above.
    if (!c.message.empty()) {
      EXPECT_EQ(answer.body, json::Encode(json::JSONObject{{"message", c.message}}));
    }
  }
  // Once two catalogs hold the name, a run must say which.
  ASSERT_EQ(
      Send("POST", "/catalog/api/Catalog/" + idOf(5) + "/createApplication?name=web", "kind: B\n")
          .status,
      201);
  // The request matches the first case in its empty catalog and its application; what changed is
  // that the spare catalog now has a "web" too. The emulator must refuse to choose and leave the
  // decision to the caller.
  Answer ambiguous = Send("POST", "/catalog/api/run",
                          R"({"application":"web","catalog":"","environment":"dev","run":"x"})");
  EXPECT_EQ(ambiguous.status, 409);
  EXPECT_EQ(ambiguous.body,
            R"({"message":"application web is in several catalogs: name the catalog"})");
}

// Every route that reads a body checks its Content-Type (parameters and letter case aside);
// a YAML body is one mapping, or several.
TEST_F(EmulatorTest, ChecksTheContentTypeOfEveryBody) {
  const std::string main = "/catalog/api/Catalog/" + idOf(3);
  const std::string dev = "/environments/api/Environment/" + idOf(6);
  // A template for a run from a Git repository, in which RUN stands for the run name in two
  // places.
  const std::string git =
      R"({"gitUpstream":{"branch":"master","name":"g","repository":"https://x/r.git"},)"
      R"("name":"RUN","run":"RUN","upstreamType":"git"})";
  // Works on a copy, so the template can be used again. Each pass searches from the start, and the
  // loop ends when no RUN is left; a run name that contained RUN itself would keep it going
  // forever.
  auto gitRun = [&](const std::string& run) {
    std::string body = git;
    for (size_t at; (at = body.find("RUN")) != std::string::npos;) body.replace(at, 3, run);
    return body;
  };
  struct Case {
    const char* name;
    std::string method, path, contentType, body;
    int status;
    std::string message;  // empty: not compared
  };
  // Cases that must succeed use names of their own (a, m, e, g1, g2), because a second use of a
  // name would give 409 and hide the result. The type is compared without its parameters and
  // letter case, so "Application/JSON; charset=utf-8" passes. An empty document between two "---"
  // lines is tolerated, while a scalar among mappings is refused, and the message shows it in JSON
  // form. The Git form is accepted under either type.
  const Case cases[] = {
      {"JSON as text", "POST", "/catalog/api/catalogs", "text/plain", R"({"name":"a"})", 415,
       "the body must be sent as application/json, not text/plain"},
      {"JSON with a charset", "POST", "/catalog/api/catalogs", "Application/JSON; charset=utf-8",
       R"({"name":"a"})", 201, ""},
      {"PUT as YAML", "PUT", main, "application/yaml", R"({"tier":1})", 415,
       "the body must be sent as application/json, not application/yaml"},
      {"a run as form data", "POST", "/catalog/api/run", "application/x-www-form-urlencoded",
       "application=web", 415,
       "the body must be sent as application/json, not application/x-www-form-urlencoded"},
      {"a definition as JSON", "POST", main + "/createApplication?name=j", "application/json",
       "kind: A\n", 415, "the body must be sent as application/yaml, not application/json"},
      {"an import as text", "POST", "/catalog/api/Application/" + idOf(4) + "/import", "text/plain",
       "kind: A\n", 415, "the body must be sent as application/yaml, not text/plain"},
      {"a bare scalar", "POST", main + "/createApplication?name=s", "application/yaml", "hello",
       400, "a YAML document must be a mapping, not \"hello\""},
      {"a list", "POST", main + "/createApplication?name=l", "application/yaml", "- a\n", 400,
       "a YAML document must be a mapping, not [\"a\"]"},
      {"a mapping with a charset", "POST", main + "/createApplication?name=m",
       "application/yaml;charset=utf-8", "kind: A\n", 201, ""},
      {"documents, one a scalar", "POST", dev + "/createApplication?run=d", "application/yaml",
       "kind: A\n---\nplain\n", 400, "a YAML document must be a mapping, not \"plain\""},
      {"documents with an empty one", "POST", dev + "/createApplication?run=e", "application/yaml",
       "kind: A\n---\n---\nkind: B\n", 201, ""},
      {"the Git form as kelv sends it", "POST", dev + "/applications", "application/yaml",
       gitRun("g1"), 201, ""},
      {"the Git form as JSON", "POST", dev + "/applications", "application/json", gitRun("g2"), 201,
       ""},
      {"the Git form as text", "POST", dev + "/applications", "text/plain", gitRun("g3"), 415,
       "the body must be sent as application/json or application/yaml, not text/plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = Send(c.method, c.path, c.body, "key-ann", c.contentType);
    // The body is printed on a mismatch because it holds the reason for an unexpected refusal.
    EXPECT_EQ(answer.status, c.status) << answer.body;
    // Answers of 201 contain whole objects, which other tests compare; here the status suffices.
    if (!c.message.empty()) {
      EXPECT_EQ(answer.body, json::Encode(json::JSONObject{{"message", c.message}}));
    }
  }
  // The HTTP client always sends a type with a body; a request that has none is refused too.
  Response untyped = emulator_->Handle(
      Request{"POST", "/catalog/api/catalogs", {}, R"({"name":"b"})", "KELVORA-API key-ann"});
  // The members of Request are given in order, and the one for the Content-Type is left at its
  // default. The text says "without a Content-Type" instead of quoting an empty type.
  EXPECT_EQ(untyped.status, 415);
  EXPECT_EQ(
      untyped.body,
      R"({"message":"the body must be sent as application/json, not without a Content-Type"})");
  // A request without a body is not asked for a type.
  EXPECT_EQ(Send("DELETE", "/catalog/api/Catalog/" + idOf(5), "", "key-ann", "text/plain").status,
            200);
}

// A member of the wrong type is refused naming it, whoever writes it; an unexpected failure
// inside a handler is still a JSON answer.
TEST_F(EmulatorTest, RefusesMembersOfTheWrongType) {
  const std::string spare = "/catalog/api/Catalog/" + idOf(5);
  struct Case {
    const char* name;
    std::string method, path, body, message;
  };
  // Each case breaks a single member. The expected message names that member and the type it
  // needs, then shows the refused value as JSON: the text "true" keeps its quotes, which tells it
  // from the boolean. The same wording is expected from POST and PUT and across both services.
  const Case cases[] = {
      {"a number as a new name", "POST", "/catalog/api/catalogs", R"({"name":5})",
       "name must be a text, not 5"},
      {"a number as a changed name", "PUT", spare, R"({"name":7})", "name must be a text, not 7"},
      {"readiness as a text", "PUT", "/environments/api/Environment/" + idOf(6),
       R"({"isReady":"true"})", "isReady must be a boolean, not \"true\""},
      {"a definition's YAML as a number", "PUT", "/catalog/api/Application/" + idOf(4),
       R"({"yaml":1})", "yaml must be a text, not 1"},
      {"a reference that is none", "PUT", "/environments/api/Environment/" + idOf(8),
       R"({"cluster":"c1"})", "cluster must be a reference {id, modelIndex, service}, not \"c1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = Send(c.method, c.path, c.body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, json::Encode(json::JSONObject{{"message", c.message}}));
  }
  // Refusal must come before any change: spare keeps its name after the refused PUT, and the
  // refused POST added no third catalog to the list.
  EXPECT_EQ(Get(spare + "?fields=name").body, R"({"name":"spare"})");
  EXPECT_EQ(Get("/catalog/api/catalogs?fields=name").body, R"([{"name":"main"},{"name":"spare"}])");
}

// A deletion never leaves a reference dangling: what another object still refers to stays
// (409), while a running application outlives the definition it was made from.
TEST_F(EmulatorTest, DeletesNothingThatIsStillReferredTo) {
  // Makes a running application that refers to the definition #4 and the catalog #3, so that the
  // deletion of the catalog further down has references to deal with.
  ASSERT_EQ(Send("POST", "/catalog/api/run",
                 R"({"application":"web","catalog":"main","environment":"dev","run":"web1"})")
                .status,
            201);  // #9
  // Environment qa (#8) is placed on c1, which makes this the case of an object still in use. The
  // message names both ends of the reference and the member that holds it.
  Answer host = Send("DELETE", "/cluster/api/HostCluster/" + idOf(7) + "?action=delete");
  EXPECT_EQ(host.status, 409);
  EXPECT_EQ(host.body,
            R"({"message":"cluster/HostCluster/c1 is in use: environments/Environment/qa refers )"
            R"(to it in cluster"})");
  // A refused deletion must leave the object in place, not half removed.
  EXPECT_EQ(Get("/cluster/api/HostCluster/" + idOf(7)).status, 200);

  // The catalog goes with its definition; the running application stays, naming neither.
  EXPECT_EQ(Send("DELETE", "/catalog/api/Catalog/" + idOf(3)).status, 200);
  // All four members are asked for, yet just name and yaml come back: the references to the
  // catalog and the definition are gone from the object instead of pointing at ids that no longer
  // exist. The YAML survives because the run holds a copy.
  EXPECT_EQ(
      Get("/environments/api/Application/" + idOf(9) + "?fields=name,application,catalog,yaml")
          .body,
      R"({"name":"web1","yaml":"kind: Web\n"})");

  // Once nothing is placed on it, the host cluster goes.
  EXPECT_EQ(Send("DELETE", "/environments/api/Environment/" + idOf(8)).status, 200);
  // The same request got 409 above. The one difference is that qa, which referred to c1, has been
  // deleted.
  EXPECT_EQ(Send("DELETE", "/cluster/api/HostCluster/" + idOf(7) + "?action=delete").status, 200);
}

// OPTIONS answers as GET does for what does not exist, and lists what a path serves.
TEST_F(EmulatorTest, ListsMethodsOnlyOfPathsThatExist) {
  struct Case {
    const char* name;
    std::string path;
    int status;
    std::string body;
  };
  // The first three paths fit routes with variables, so OPTIONS tries their GET and passes on its
  // 404. "/nosuch" fits no route at all and gets the router's message. On "/catalog/api/run" the
  // generic GET would look for a collection named run and find none, but the POST route is more
  // literal, so the path counts as existing and merely GET drops out of the list.
  const Case cases[] = {
      {"unknown service", "/nosuch/api/things", 404, R"({"message":"unknown service nosuch"})"},
      {"unknown collection", "/catalog/api/nosuch", 404,
       R"({"message":"no collection nosuch in service catalog"})"},
      {"unknown object", "/catalog/api/Catalog/" + idOf(99), 404,
       R"({"message":"no Catalog )" + idOf(99) + R"( in service catalog"})"},
      {"unknown path", "/nosuch", 404, R"({"message":"no such path /nosuch"})"},
      {"a collection", "/catalog/api/catalogs", 200,
       R"({"allow":["GET","OPTIONS","POST"],"path":"/catalog/api/catalogs"})"},
      {"an object", "/catalog/api/Catalog/" + idOf(3), 200,
       R"({"allow":["DELETE","GET","OPTIONS","PUT"],"path":"/catalog/api/Catalog/)" + idOf(3) +
           R"("})"},
      {"an operation that only posts", "/catalog/api/run", 200,
       R"({"allow":["OPTIONS","POST"],"path":"/catalog/api/run"})"},
      // Its GET is 404 for ann, whose one ready environment is on no cluster, yet the path
      // exists.
      {"a literal path", "/environments/api/kubeconfig", 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = Send("OPTIONS", c.path);
    EXPECT_EQ(answer.status, c.status);
    // For the literal path the status alone matters; which methods it serves is left open.
    if (!c.body.empty()) {
      EXPECT_EQ(answer.body, c.body);
    }
  }
  // Shows that the 200 for OPTIONS above was not borrowed from GET, which answers 404 here. The
  // methods of a literal route are listed without running its GET.
  EXPECT_EQ(Get("/environments/api/kubeconfig").status, 404);
}

// The token is every byte after the scheme's space: blanks around it make another, unknown
// credential (checked on the request as the HTTP binding hands it over).
TEST(Authentication, BlanksAroundTheTokenAreNoKnownCredential) {
  // Uses an emulator without a server, since HTTP libraries may trim blanks around a header's
  // value before the emulator could see them.
  Emulator emulator;
  ASSERT_EQ(emulator.Seed(json::Parse(kSeed).value), nullptr);
  // A blank behind the token, a second space before it and a tab behind it. In the second, the
  // scheme takes the first space, so the token is " key-ann" with a blank in front.
  for (const char* header :
       {"KELVORA-API key-ann ", "KELVORA-API  key-ann", "KELVORA-API key-ann\t"}) {
    SCOPED_TRACE(header);
    Response answer = emulator.Handle(Request{"GET", "/catalog/api/catalogs", {}, "", header});
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.body, R"({"message":"the API token is not valid"})");
  }
  // The same request with the exact key succeeds, which shows that the blanks alone caused the 401
  // answers.
  EXPECT_EQ(emulator.Handle(Request{"GET", "/catalog/api/catalogs", {}, "", "KELVORA-API key-ann"})
                .status,
            200);
}

TEST_F(EmulatorTest, ChangesObjectsWithPutButNotTheirIdentity) {
  const std::string spare = "/catalog/api/Catalog/" + idOf(5);
  // Differs from the time of creation, so the expected body can show that modifiedOn moves while
  // createdOn stays.
  now_ = kT0 + 9;
  // The body mixes members that may change with some that may not. name is changed and the unknown
  // member tier is stored; id and createdBy keep their old values, and applications stays the list
  // of the catalog's real definitions, here empty. The protected members are passed over, not
  // refused.
  Answer put = Send("PUT", spare,
                    R"({"name":"second","id":"x","createdBy":"eve","applications":[1],"tier":2})");
  EXPECT_EQ(put.status, 200);
  EXPECT_EQ(put.body,
            ids(R"({"applications":[],"createdBy":"ann@example.com","createdOn":1700000000000,)"
                R"("id":"#5","modelIndex":"Catalog","modifiedOn":1700000000009,"name":"second",)"
                R"("service":"catalog","tier":2})"));
  // A rename follows the rule for new objects: a name already used by another catalog gives 409.
  EXPECT_EQ(Send("PUT", spare, R"({"name":"main"})").status, 409);
}

// The server answers on a pool of threads; the store is shared by all of them.
TEST_F(EmulatorTest, KeepsEveryObjectUnderConcurrentRequests) {
  // Eight threads with fifteen creations each make 120 catalogs, enough for creations and reads to
  // overlap on the server's threads.
  constexpr int kThreads = 8, kEach = 15;
  std::vector<std::thread> threads;
  // Atomic because the threads count their successes at the same time.
  std::atomic<int> created{0};
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value: the loop goes on to change it while the threads run. The rest is
    // captured by reference and stays alive because the threads are joined below.
    threads.emplace_back([&, t] {
      // Each thread has a client of its own, so the requests travel over separate connections and
      // can be handled at once instead of queueing on a shared one.
      httplib::Client client("127.0.0.1", server_->Port());
      const httplib::Headers auth = {{"Authorization", "KELVORA-API key-ann"}};
      for (int i = 0; i < kEach; ++i) {
        // Thread and index together make each name unique, as in c3-7, so a 409 cannot be blamed
        // on the test's own data.
        const std::string name = "c" + std::to_string(t) + "-" + std::to_string(i);
        auto result = client.Post("/catalog/api/catalogs", auth, R"({"name":")" + name + "\"}",
                                  "application/json");
        if (result && result->status == 201) ++created;
        // Reads are mixed in so that lists are built while other threads add to the store.
        client.Get("/catalog/api/catalogs?fields=name", auth);
      }
    });
  }
  // The count and the final list are read after all threads have ended, so no creation can be
  // missing from them.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(created.load(), kThreads * kEach);
  json::ParseResult list = json::Parse(Get("/catalog/api/catalogs?fields=id").body);
  ASSERT_EQ(list.err, nullptr);
  // Collecting the ids in a set exposes duplicates: two creations that were given the same id
  // would leave fewer than 120 + 2 = 122 elements.
  std::set<std::string> distinct;
  for (const json::JSONValue& catalog : list.value)
    distinct.insert(catalog["id"].get<std::string>());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach + 2));  // and main, spare
}

TEST_F(EmulatorTest, DoesNotShareItsPort) {
  Emulator other;
  Server second(other, nullptr);
  // The fixture's server already listens on this port, so binding it again must fail. On Linux,
  // sockets that set SO_REUSEPORT can share one port and split its connections, and requests would
  // then reach the wrong emulator at random.
  Err err = second.Bind("127.0.0.1", server_->Port());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Text(), "cannot listen on 127.0.0.1:" + std::to_string(server_->Port()));
}

TEST_F(EmulatorTest, LogsOneLinePerRequest) {
  // One request each for success, a missing token and a refused body. Send waits for the answer
  // before the next request goes out, which fixes the order of the lines in the log.
  Get("/catalog/api/catalogs");
  Get("/catalog/api/catalogs", "");
  Send("POST", "/catalog/api/run", "{}");
  stop();  // every request is answered and logged
  EXPECT_EQ(log_.str(),
            "GET /catalog/api/catalogs 200\n"
            "GET /catalog/api/catalogs 401\n"
            "POST /catalog/api/run 400\n");
}

TEST(Router, PrefersTheMostLiteralRouteAndListsMethods) {
  Router router;
  std::string hit;
  // Makes handlers that do nothing but note their name in hit, so a test can call the handler it
  // found and see which route it belongs to. hit is captured by reference and has to outlive the
  // router's handlers.
  auto handler = [&hit](const char* name) {
    return [&hit, name](Call&) {
      hit = name;
      return Response{};
    };
  };
  // The relation route is added before the export route, although both fit a path that ends in
  // /export. That export still wins shows that literal parts decide, not the order of adding.
  router.Add("GET", "/:service/api/:model/:id/:relation", handler("relation"));
  router.Add("GET", "/:service/api/:model/:id/export", handler("export"));
  router.Add("POST", "/catalog/api/run", handler("run"));
  router.Add("POST", "/:service/api/:collection", handler("create"));

  struct Case {
    const char* method;
    const char* path;
    const char* hit;  // null: no handler
    bool pathKnown;
    std::map<std::string, std::string> vars;
  };
  // pathKnown is expected true just where the path is served by another method, as for GET on
  // /catalog/api/run; it stays false when a handler is found. Doubled and trailing slashes do not
  // count as parts of the path. A literal route leaves vars empty, since it has nothing to
  // capture.
  const Case cases[] = {
      {"GET",
       "/catalog/api/Application/u1/export",
       "export",
       false,
       {{"id", "u1"}, {"model", "Application"}, {"service", "catalog"}}},
      {"GET",
       "//catalog/api/Catalog/u1/applications/",
       "relation",
       false,
       {{"id", "u1"}, {"model", "Catalog"}, {"relation", "applications"}, {"service", "catalog"}}},
      {"POST", "/catalog/api/run", "run", false, {}},
      {"POST",
       "/catalog/api/catalogs",
       "create",
       false,
       {{"collection", "catalogs"}, {"service", "catalog"}}},
      {"GET", "/catalog/api/run", nullptr, true, {}},
      {"GET", "/catalog/api", nullptr, false, {}},
  };
  const json::JSONObject user = json::JSONObject::object();
  // The handlers ignore their call, so a store without models is enough to build one.
  Store store({}, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    Router::Match match = router.Find(c.method, c.path);
    EXPECT_EQ(match.pathKnown, c.pathKnown);
    // A case without a handler ends here, because the steps below call the handler.
    if (c.hit == nullptr) {
      EXPECT_EQ(match.handler, nullptr);
      continue;
    }
    ASSERT_NE(match.handler, nullptr);
    Request request;
    Call call{request, match.vars, user, store};
    (*match.handler)(call);
    EXPECT_EQ(hit, c.hit);
    EXPECT_EQ(match.vars, c.vars);
  }
  // Two POST routes fit the first path and two GET routes the second, but each method is listed
  // once.
  EXPECT_EQ(router.Methods("/catalog/api/run"), (std::vector<std::string>{"POST"}));
  EXPECT_EQ(router.Methods("/x/api/A/u/export"), (std::vector<std::string>{"GET"}));
}

TEST(Seed, ReportsTheElementAtFault) {
  struct Case {
    const char* name;
    const char* seed;
    std::string err;
  };
  // The index in a message counts within its own list, from 0, and points at the element that
  // failed rather than at the one it clashes with: of two users with one e-mail, users[1] is
  // named. References reach backwards only, so a definition listed before its catalog is refused.
  // Users must be given in the users list; as an entry of objects, their model is reported as
  // unknown.
  const Case cases[] = {
      {"not an object", "[]",
       "seed: the document must be a JSON object with users and objects lists"},
      {"users not a list", R"({"users": {}})",
       "seed: the document must be a JSON object with users and objects lists"},
      {"user without key", R"({"users": [{"email": "a@b.c", "name": "A"}]})",
       "seed: users[0]: email, name and apiKey must be non-empty texts"},
      {"two users with one e-mail", R"({"users": [{"email": "a@b.c", "name": "A", "apiKey": "k1"},
           {"email": "a@b.c", "name": "B", "apiKey": "k2"}]})",
       "seed: users[1]: User a@b.c already exists"},
      {"unknown model", R"({"objects": [{"service": "catalog", "modelIndex": "Recipe"}]})",
       "seed: objects[0]: unknown model catalog/Recipe"},
      {"users only as users", R"({"objects": [{"service": "users", "modelIndex": "User"}]})",
       "seed: objects[0]: unknown model users/User"},
      {"reference to a later object",
       R"({"objects": [{"service": "catalog", "modelIndex": "Application", "name": "a",
           "catalog": {"$ref": "catalog/Catalog/c"}},
           {"service": "catalog", "modelIndex": "Catalog", "name": "c"}]})",
       "seed: objects[0]: no earlier object catalog/Catalog/c for $ref"},
      {"definition without catalog",
       R"({"objects": [{"service": "catalog", "modelIndex": "Application", "name": "a"}]})",
       "seed: objects[0]: Application parent not found"},
      {"taken name", R"({"objects": [{"service": "catalog", "modelIndex": "Catalog", "name": "c"},
           {"service": "catalog", "modelIndex": "Catalog", "name": "c"}]})",
       "seed: objects[1]: Catalog c already exists"},
      {"two users with one key", R"({"users": [{"email": "a@b.c", "name": "A", "apiKey": "k"},
           {"email": "b@b.c", "name": "B", "apiKey": "k"}]})",
       "seed: users[1]: another user has the same apiKey"},
      {"no name", R"({"objects": [{"service": "catalog", "modelIndex": "Catalog"}]})",
       "seed: objects[0]: a name is required"},
      {"a numeric name",
       R"({"objects": [{"service": "catalog", "modelIndex": "Catalog", "name": 3}]})",
       "seed: objects[0]: name must be a text, not 3"},
      {"an id that is no uuid",
       R"({"objects": [{"service": "catalog", "modelIndex": "Catalog", "name": "c", "id": "C1"}]})",
       "seed: objects[0]: id C1 is not a uuid"},
      {"readiness as a text",
       R"({"objects": [{"service": "environments", "modelIndex": "Environment", "name": "e",
           "isReady": "true"}]})",
       "seed: objects[0]: isReady must be a boolean, not \"true\""},
      {"a date as a text",
       R"({"objects": [{"service": "catalog", "modelIndex": "Catalog", "name": "c",
           "createdOn": "2024-01-02"}]})",
       "seed: objects[0]: createdOn must be a number of milliseconds since the epoch"},
      {"a model name that is no text", R"({"objects": [{"service": "catalog", "modelIndex": 1}]})",
       "seed: objects[0]: modelIndex must be a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new emulator for each case, because a failed seeding keeps the elements before the fault.
    // In a shared store, the catalog c left by one case would clash with the c of a later one.
    Emulator emulator;
    json::ParseResult parsed = json::Parse(c.seed);
    // The seed must be valid JSON, so that the error compared below comes from Seed and not from
    // the parser.
    ASSERT_EQ(parsed.err, nullptr);
    Err err = emulator.Seed(parsed.value);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->Text(), c.err);
  }
}

// The demo seed and the sample seed file must stay loadable and answer as documented.
TEST(Seed, DemoAndSampleSeedsLoad) {
  Emulator demo;
  ASSERT_EQ(demo.Seed(DemoSeed()), nullptr);
  // The same request is used for several collections: only its path changes, and the fields
  // parameter keeps the answers down to names.
  Request request{"GET",
                  "/catalog/api/catalogs",
                  {{"fields", "name"}},
                  "",
                  std::string("KELVORA-API ") + kDemoAPIKey};
  EXPECT_EQ(demo.Handle(request).body, R"([{"name":"demo"},{"name":"samples"}])");
  request.path = "/environments/api/environments";
  EXPECT_EQ(demo.Handle(request).body, R"([{"name":"dev"}])");
  request.path = "/cluster/api/hostClusters";
  // The names are expected in the order the demo seed makes the objects, so a reordering of the
  // seed shows up here.
  EXPECT_EQ(demo.Handle(request).body, R"([{"name":"demo-cluster"},{"name":"edge-eu"},)"
                                       R"({"name":"batch-us"},{"name":"lab"},{"name":"staging"}])");
  request.path = "/config/api/cloudProviders";
  EXPECT_EQ(demo.Handle(request).body,
            R"([{"name":"demo-gcp"},{"name":"demo-aws"},{"name":"demo-azure"}])");

  const std::string samplePath = std::string(KELV_SOURCE_DIR) + "/emulator/samples/seed.json";
  // Checks that the sample exists before reading it, so a missing file is reported with its path
  // instead of as a parse error.
  ASSERT_NE(testing::FileMode(samplePath), -1) << samplePath;
  json::ParseResult parsed = json::Parse(testing::ReadFileText(samplePath));
  ASSERT_EQ(parsed.err, nullptr);
  // The sample loads alone and beside the demo, and is shaped as the emulator makes objects:
  // its environment is on the environments service's record of its host cluster.
  for (bool withDemo : {false, true}) {
    SCOPED_TRACE(withDemo ? "with the demo" : "alone");
    Emulator sample;
    if (withDemo) {
      // The demo goes in first, so loading the sample on top also shows that its names and API
      // keys do not clash with the demo's.
      ASSERT_EQ(sample.Seed(DemoSeed()), nullptr);
    }
    ASSERT_EQ(sample.Seed(parsed.value), nullptr);
    Request ops{"GET", "/environments/api/environments", {}, "", "KELVORA-API local-key-ops"};
    // The spaces around the colon are part of the JSON and make no difference. The parameters are
    // set directly on the Request, so they are not escaped as they would be in a URL.
    ops.params = {{"fields", "id"}, {"query", R"({"name" : "ops-staging"})"}};
    json::JSONValue environment = json::Parse(sample.Handle(ops).body).value;
    // Also guards the index used below: reading element 0 of an empty list would be an error in
    // the test itself.
    ASSERT_EQ(environment.size(), 1u);
    ops.params = {{"fields", "modelIndex,name,clusterRef"}};
    ops.path = "/environments/api/Environment/" + environment[0].value("id", "") + "/cluster";
    json::JSONValue cluster = json::Parse(sample.Handle(ops).body).value;
    ASSERT_EQ(cluster.size(), 1u);
    // The environment leads to a Cluster, the environments service's own record, and not straight
    // to the HostCluster. The next request follows that record's clusterRef to the host cluster in
    // the cluster service, so a sample that skips the record between them fails here.
    EXPECT_EQ(cluster[0].value("modelIndex", ""), "Cluster");
    EXPECT_EQ(cluster[0].value("name", ""), "ops-lab");
    ops.params = {{"fields", "name,state"}};
    ops.path = "/cluster/api/HostCluster/" + cluster[0]["clusterRef"].value("id", "");
    EXPECT_EQ(sample.Handle(ops).body, R"({"name":"ops-lab","state":"Ready"})");
    // Clears the fields of the request before, which do not apply to this path. The 200 means that
    // the sample offers a cluster to connect to, unlike the fixture's seed, where the same path
    // gives 404.
    ops.params = {};
    ops.path = "/environments/api/kubeconfig";
    EXPECT_EQ(sample.Handle(ops).status, 200);
  }
}

TEST(Store, MakesVersion4UUIDs) {
  // The third group must begin with 4, the version for random ids, and the fourth with 8, 9, a or
  // b, the variant. Upper-case digits do not match.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = NewUUID();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // With 122 random bits in each id, a repeat among 200 is practically impossible by chance; one
  // would mean that the generator starts over or reuses its state.
  EXPECT_EQ(seen.size(), 200u);
}

// Starts the built program, reads the address it prints, asks it one thing and stops it.
TEST(Program, ServesTheDemoUntilSIGTERM) {
  testing::EmulatorProcess program({"--demo"});
  std::smatch address;
  // The parentheses capture the port, which the program is free to choose, so the test has to read
  // it from the printed address.
  const std::regex form("http://127\\.0\\.0\\.1:([0-9]+)");
  // The match results point into the string that was matched, so Address() has to return one that
  // outlives them and not a temporary.
  bool printed = std::regex_match(program.Address(), address, form);
  // EXPECT and the branch below, rather than ASSERT, let a run without an address go on to Stop,
  // so that the way the program ended is reported as well.
  EXPECT_TRUE(printed) << program.Address() << program.Failure();
  if (printed) {
    httplib::Client client("127.0.0.1", std::stoi(address[1]));
    httplib::Result result =
        client.Get("/catalog/api/catalogs?fields=name",
                   {{"Authorization", std::string("KELVORA-API ") + kDemoAPIKey}});
    // result is empty when the connection fails, and the lines below read through it.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, R"([{"name":"demo"},{"name":"samples"}])");
  }
  // Being told to stop must lead to an orderly end: within the time allowed, with exit status 0
  // and not through a signal, which is how a program without a handler for SIGTERM would end.
  testing::Exit exit = program.Stop();
  EXPECT_FALSE(exit.timedOut);
  EXPECT_EQ(exit.termSignal, 0);
  EXPECT_EQ(exit.status, 0);
}

}  // namespace
}  // namespace kelv::emulator
