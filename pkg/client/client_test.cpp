#include "pkg/client/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include "pkg/client/fakeClock_testutil.h"
#include "pkg/client/process.h"
#include "pkg/http/fakeTransport_testutil.h"
#include "tests/fake/platform.h"
#include "tests/harness/env.h"
#include "tests/harness/logs.h"
#include "tests/harness/loopback.h"

namespace kelv::client {
namespace {

using fake::Response;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Unset for every test: the developer's proxy settings must not send loopback test traffic
// elsewhere.
const std::map<std::string, std::optional<std::string>> kNoProxies = {
    {"http_proxy", std::nullopt},  {"HTTP_PROXY", std::nullopt}, {"https_proxy", std::nullopt},
    {"HTTPS_PROXY", std::nullopt}, {"all_proxy", std::nullopt},  {"ALL_PROXY", std::nullopt},
    {"no_proxy", std::nullopt},    {"NO_PROXY", std::nullopt}};

constexpr const char* kToken = "T0ken-s3cret";

std::string text(const Err& err) { return err ? err->Text() : "<no error>"; }

std::string startOf(const Err& err, size_t length) { return text(err).substr(0, length); }

// A client of a fake platform. TearDown closes the kept-alive connection before the
// platform stops, so that its server need not wait for the connection to time out.
class ClientTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseConnections(); }

  kelv::testing::ScopedEnv noProxies{kNoProxies};
  fake::Platform platform;
  std::unique_ptr<Client> client = NewClient(platform.URL(), kToken, false);
  IDPtr env = NewID(ServiceEnvironments, "Environment", "e1");
};

// The transport under clients of fake servers that the fixture owns, so that they stop
// after TearDown has closed the kept-alive connections.
class Transport : public ::testing::Test {
 protected:
  void TearDown() override { CloseConnections(); }

  fake::Platform& Serve(fake::Options options = {}) {
    servers_.push_back(std::make_unique<fake::Platform>(options));
    return *servers_.back();
  }

  kelv::testing::ScopedEnv noProxies{kNoProxies};

 private:
  std::vector<std::unique_ptr<fake::Platform>> servers_;
};

TEST_F(ClientTest, EveryOperationSendsTheTokenToItsURL) {
  const std::string object = R"({"id":"x","modelIndex":"M","service":"catalog"})";
  for (const char* path :
       {"/catalog/api/catalogs", "/environments/api/Environment/e1",
        "/environments/api/Environment/e1/applications", "/environments/api/Environment/e1/cluster",
        "/environments/api/Environment/e1/export", "/users/api/user"}) {
    platform.Route("GET", path, {200, "[" + object + "]"});
  }
  platform.Route("GET", "/environments/api/Environment/e1", {200, object});
  platform.Route("DELETE", "/environments/api/Environment/e1", {200, "not json"});
  platform.Route("DELETE", "/catalog/api/catalogs/x", {200, ""});
  for (const char* method : {"POST", "PUT", "OPTIONS"}) {
    platform.Route(method, "/catalog/api/catalogs", {200, object});
  }
  platform.Route("POST", "/environments/api/Environment/e1/import", {200, object});
  platform.Route("POST", "/environments/api/Environment/e1", {200, object});
  RESTRequest post;
  post.Service = ServiceCatalog;
  post.Path = "catalogs";
  post.Data = R"({"name":"c"})";
  post.ContentType = "application/json";

  struct Case {
    const char* name;
    std::function<Err()> call;
    std::string method, target, contentType, body;
  };
  const Case cases[] = {
      {"GetURL",
       [&] { return client->GetURL(ServiceUsers, "user?query={\"email\": \"a\"}&fields=id").err; },
       "GET", "/users/api/user?fields=id&query=%7B%22email%22%3A+%22a%22%7D", "", ""},
      {"GetURLWithID", [&] { return client->GetURLWithID(*env, "export").err; }, "GET",
       "/environments/api/Environment/e1/export", "", ""},
      {"Get", [&] { return client->Get(*env, NewGetModelID({}, std::nullopt)).err; }, "GET",
       "/environments/api/Environment/e1?fields=id%2C+modelIndex%2C+service%2C+name", "", ""},
      {"Get without options", [&] { return client->Get(*env, {}).err; }, "GET",
       "/environments/api/Environment/e1", "", ""},
      {"Get with a mode",
       [&] {
         GetOptions options = NewGetModelID({"isReady"}, std::nullopt);
         options.Mode = OutputModeExportDetails;
         return client->Get(*env, options).err;
       },
       "GET",
       "/environments/api/Environment/e1?fields=id%2C+modelIndex%2C+service%2C+name%2C+isReady"
       "&mode=exportDetails",
       "", ""},
      {"GetCollection never sends a mode",
       [&] {
         GetOptions options;
         options.Mode = OutputModeExport;
         options.Filter = NewQuery().FieldEqualsValue("name", "a\"b");
         return client->GetCollection(ServiceCatalog, "catalogs", options).err;
       },
       "GET", "/catalog/api/catalogs?query=%7B%22name%22+%3A+%22a%5C%22b%22%7D", "", ""},
      {"GetDescendants", [&] { return client->GetDescendants(*env, "applications", {}).err; },
       "GET", "/environments/api/Environment/e1/applications", "", ""},
      {"GetRelation", [&] { return client->GetRelation(*env, "cluster").err; }, "GET",
       "/environments/api/Environment/e1/cluster", "", ""},
      {"GetRelationID", [&] { return client->GetRelationID(*env, "cluster").err; }, "GET",
       "/environments/api/Environment/e1/cluster", "", ""},
      {"Post", [&] { return client->Post(post).err; }, "POST", "/catalog/api/catalogs",
       "application/json", R"({"name":"c"})"},
      {"Put", [&] { return client->Put(post).err; }, "PUT", "/catalog/api/catalogs",
       "application/json", R"({"name":"c"})"},
      {"Options", [&] { return client->Options(ServiceCatalog, "catalogs").err; }, "OPTIONS",
       "/catalog/api/catalogs", "", ""},
      {"PostFromJSON",
       [&] {
         json::JSONObject body = {{"z", 1.0}, {"a", "<b>&"}};
         return client->PostFromJSON(ServiceCatalog, "catalogs", body, Params{{"k", "v w"}}).err;
       },
       "POST", "/catalog/api/catalogs?k=v+w", "application/json",
       R"({"a":"\u003cb\u003e\u0026","z":1})"},
      {"PostWithID without a path",
       [&] { return client->PostWithID(*env, "", "a: [b\n", std::nullopt).err; }, "POST",
       "/environments/api/Environment/e1", "application/yaml", "a: [b\n"},
      {"PostWithID with a path",
       [&] { return client->PostWithID(*env, "import", "x", Params{}).err; }, "POST",
       "/environments/api/Environment/e1/import", "application/yaml", "x"},
      {"Delete",
       [&] {
         return client->Delete(*env, Params{{"force", "true"}});
       },
       "DELETE", "/environments/api/Environment/e1?force=true", "", ""},
      {"DeleteURL", [&] { return client->DeleteURL(ServiceCatalog, "/catalogs/x/"); }, "DELETE",
       "/catalog/api/catalogs/x", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = platform.Requests().size();
    EXPECT_EQ(c.call(), nullptr);
    std::vector<fake::Request> requests = platform.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    const fake::Request& got = requests.back();
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.target, c.target);
    EXPECT_EQ(got.Header("Authorization"), std::string("KELVORA-API ") + kToken);
    EXPECT_EQ(got.Header("Content-Type"), c.contentType);
    EXPECT_EQ(got.body, c.body);
  }
  EXPECT_EQ(platform.Unrouted(), std::vector<std::string>{});
}

TEST_F(ClientTest, ResultsAreTheDecodedAnswers) {
  platform.Route("GET", "/users/api/user", {200, "raw [body"});
  platform.Route("GET", "/environments/api/Environment/e1", {200, R"({"n":3,"name":"dev"})"});
  platform.Route("GET", "/catalog/api/catalogs", {200, R"([{"name":"b"},{"name":"a"}])"});
  platform.Route("POST", "/catalog/api/catalogs", {201, R"({"id":"1","name":"c"})"});

  URLResult raw = client->GetURL(ServiceUsers, "user");
  EXPECT_EQ(raw.body, "raw [body");
  EXPECT_EQ(raw.status, 200);
  EXPECT_EQ(raw.err, nullptr);

  ObjectResult one = client->Get(*env, {});
  EXPECT_EQ(json::Text(one.object), "map[n:3 name:dev]");

  CollectionResult list = client->GetCollection(ServiceCatalog, "catalogs", {});
  ASSERT_EQ(list.objects.size(), 2u);
  EXPECT_EQ(list.objects[0]["name"], "b");

  RESTRequest post;
  post.Service = ServiceCatalog;
  post.Path = "catalogs";
  ObjectResult created = client->Post(post);
  ASSERT_EQ(created.err, nullptr);
  EXPECT_EQ(json::Text(created.object), "map[id:1 name:c]");
}

// EachOfCollection makes GetCollection's request and fails with its texts; what it hands
// over is GetCollection's objects cut to the projection.
TEST_F(ClientTest, EachOfCollectionReadsAsGetCollectionReads) {
  platform.Route("GET", "/catalog/api/catalogs",
                 {200, R"([{"name":"b","apps":[{"id":1}],"x":1},null,{"name":"a"}])"});
  platform.Route("GET", "/catalog/api/bad", {200, R"([{"name":"b"},{"name":"a"},3])"});
  platform.Route("GET", "/catalog/api/gone", {404, "gone"});
  const json::Projection keep{{"name"}, {"apps"}};
  GetOptions options = NewGetModelID({"apps"}, NewQuery().FieldEqualsValue("name", "b"));
  options.Mode = OutputModeExport;
  for (const char* path : {"catalogs", "bad", "gone"}) {
    SCOPED_TRACE(path);
    std::vector<json::JSONObject> handed;
    ErrorPtr err = client->EachOfCollection(
        ServiceCatalog, path, options, keep,
        [&](json::JSONObject& object) { handed.push_back(std::move(object)); });
    CollectionResult full = client->GetCollection(ServiceCatalog, path, options);
    EXPECT_EQ(text(err), text(full.err));
    const std::vector<fake::Request> requests = platform.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2].target, requests.back().target);
    EXPECT_EQ(requests.back().Header("Authorization"), std::string("KELVORA-API ") + kToken);
    if (full.err) continue;
    ASSERT_EQ(handed.size(), full.objects.size());
    for (size_t i = 0; i < handed.size(); ++i) {
      EXPECT_EQ(handed[i].dump(), json::Project(full.objects[i], keep).dump());
    }
  }
  EXPECT_EQ(platform.Requests().front().target,
            "/catalog/api/catalogs?fields=id%2C+modelIndex%2C+service%2C+name%2C+apps"
            "&query=%7B%22name%22+%3A+%22b%22%7D");
  EXPECT_EQ(platform.Unrouted(), std::vector<std::string>{});
}

// EachOfDescendants makes GetDescendants' request, an identifier that needs escaping too, and
// fails with its texts; what it hands over is GetDescendants' objects cut to the projection.
TEST_F(ClientTest, EachOfDescendantsReadsAsGetDescendantsReads) {
  platform.Route("GET", "/catalog/api/Catalog/c1/applications",
                 {200, R"([{"name":"b","extra":{"big":[1,2,3]},"x":1},null,{"name":"a"}])"});
  platform.Route("GET", "/catalog/api/Catalog/a b/applications",
                 {200, R"([{"name":"b"},{"name":"a"}] x)"});
  platform.Route("GET", "/catalog/api/Catalog/gone/applications", {404, "gone"});
  const json::Projection keep{{"name"}, {}};
  const GetOptions options = NewGetModelID({}, std::nullopt);
  for (const char* uuid : {"c1", "a b", "gone"}) {
    SCOPED_TRACE(uuid);
    IDPtr catalog = NewID(ServiceCatalog, "Catalog", uuid);
    std::vector<json::JSONObject> handed;
    ErrorPtr err = client->EachOfDescendants(
        *catalog, "applications", options, keep,
        [&](json::JSONObject& object) { handed.push_back(std::move(object)); });
    CollectionResult full = client->GetDescendants(*catalog, "applications", options);
    EXPECT_EQ(text(err), text(full.err));
    const std::vector<fake::Request> requests = platform.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2].target, requests.back().target);
    if (full.err) continue;
    ASSERT_EQ(handed.size(), full.objects.size());
    for (size_t i = 0; i < handed.size(); ++i) {
      EXPECT_EQ(handed[i].dump(), json::Project(full.objects[i], keep).dump());
    }
  }
  EXPECT_EQ(platform.Requests().front().target,
            "/catalog/api/Catalog/c1/applications?fields=id%2C+modelIndex%2C+service%2C+name");
  EXPECT_EQ(platform.Unrouted(), std::vector<std::string>{});
}

TEST_F(ClientTest, HeadersAndQueryParametersOfARequest) {
  platform.Route("POST", "/catalog/api/applications", {200, "{}"});
  RESTRequest request;
  request.Service = ServiceCatalog;
  request.Path = "applications?b=2";
  request.ContentType = "application/json";
  request.Headers = std::map<std::string, std::string>{
      {"content-TYPE", "text/plain"}, {"x-extra-name", "v"}, {"accept", "application/json"}};
  request.QueryParams = Params{{"a", "1"}};
  ASSERT_EQ(client->Post(request).err, nullptr);
  fake::Request got = platform.Requests().back();
  EXPECT_EQ(got.target, "/catalog/api/applications?a=1&b=2");
  EXPECT_EQ(got.Header("Content-Type"), "text/plain");
  EXPECT_EQ(got.Header("X-Extra-Name"), "v");
  EXPECT_EQ(got.Header("Accept"), "application/json");
  EXPECT_FALSE(got.HasHeader("Expect"));

  // An empty parameter map still puts the path's query in order; a header may even
  // replace the Authorization.
  request.Path = "applications?z=1&y=2";
  request.QueryParams = Params{};
  request.Headers = std::map<std::string, std::string>{{"authorization", "other"}};
  request.ContentType.clear();
  platform.Route("PUT", "/catalog/api/applications", {200, "{}"});
  ASSERT_EQ(client->Put(request).err, nullptr);
  got = platform.Requests().back();
  EXPECT_EQ(got.target, "/catalog/api/applications?y=2&z=1");
  EXPECT_EQ(got.Header("Authorization"), "other");
  EXPECT_FALSE(got.HasHeader("Content-Type"));
}

TEST_F(ClientTest, FailuresBecomeCodedErrors) {
  platform.Route("GET", "/catalog/api/gone", {404, R"({"message":"gone"})"});
  platform.Route("DELETE", "/catalog/api/gone", {404, "nope"});
  platform.Route("POST", "/catalog/api/empty", {204, ""});
  platform.Route("POST", "/catalog/api/list", {200, "[]"});
  platform.Route("OPTIONS", "/catalog/api/list", {200, "[]"});
  platform.Route("GET", "/catalog/api/list", {200, "{}"});
  platform.Route("GET", "/catalog/api/Catalog/c1", {200, "[]"});
  platform.Route("GET", "/catalog/api/redirected",
                 {302, "", "text/plain", {{"Location", "/catalog/api/gone"}}});
  // The fake's own answer to a path it has no route for stands for a missing object.
  platform.ExpectUnrouted();
  const std::string base = platform.URL() + "/catalog/api/";
  IDPtr catalog = NewID(ServiceCatalog, "Catalog", "c1");
  RESTRequest post;
  post.Service = ServiceCatalog;

  URLResult missing = client->GetURL(ServiceCatalog, "gone");
  EXPECT_EQ(missing.body, R"({"message":"gone"})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(text(missing.err), R"(ErrorHTTP: 404 Not Found: {"message":"gone"})");
  EXPECT_EQ(missing.err->OrigErr(), nullptr);

  // A redirect that is followed reports the status of the last answer.
  URLResult followed = client->GetURL(ServiceCatalog, "redirected");
  EXPECT_EQ(followed.status, 404);

  struct Case {
    const char* name;
    std::function<ErrorPtr()> call;
    std::string text;  // the whole text, or its start when it ends with "caused by: "
  };
  const Case cases[] = {
      {"Get 404", [&] { return client->Get(*NewID(ServiceCatalog, "x", "gone"), {}).err; },
       "ErrorHTTP: 404 Not Found: no route"},
      {"Delete 404", [&] { return client->DeleteURL(ServiceCatalog, "gone"); },
       "ErrorHTTP: 404 Not Found: nope"},
      {"204 on a POST",
       [&] {
         post.Path = "empty";
         return client->Post(post).err;
       },
       "ErrorHTTP: HTTP POST request " + base + "empty\ncaused by: "},
      {"list for an object (POST)",
       [&] {
         post.Path = "list";
         return client->Post(post).err;
       },
       "ErrorHTTP: HTTP POST request " + base +
           "list\ncaused by: "
           "json: cannot decode a list into an object"},
      {"list for an object (OPTIONS)", [&] { return client->Options(ServiceCatalog, "list").err; },
       "ErrorHTTP: HTTP OPTIONS request " + base +
           "list\ncaused by: "
           "json: cannot decode a list into an object"},
      {"object for a list", [&] { return client->GetCollection(ServiceCatalog, "list", {}).err; },
       "ErrorHTTP: HTTP GET request " + base + "list\ncaused by: "},
      {"list for an object (Get)", [&] { return client->Get(*catalog, {}).err; },
       "ErrorHTTP: HTTP GET request " + base + "Catalog/c1\ncaused by: "},
      {"URL with a control character", [&] { return client->GetURL(ServiceCatalog, "a\x01").err; },
       "ErrorHTTP: URL parse error\ncaused by: parse \"" + base +
           "a\x01\": invalid control character in URL"},
      {"Options that cannot be made", [&] { return client->Options(ServiceCatalog, "a\x7f").err; },
       "ErrorInternal: Something goes wrong\ncaused by: ErrorHTTP: HTTP OPTIONS request " + base +
           "a\x7f\ncaused by: parse \"" + base + "a\x7f\": invalid control character in URL"},
      {"Delete that cannot be made",
       [&] { return client->Delete(*NewID(ServiceCatalog, "M", "u\n"), std::nullopt); },
       "ErrorInternal: HTTP DELETE request " + base + "M/u\n\ncaused by: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorPtr err = c.call();
    if (c.text.ends_with("caused by: ")) {
      EXPECT_EQ(startOf(err, c.text.size()), c.text);
      EXPECT_GT(text(err).size(), c.text.size()) << "the cause has a text";
    } else {
      EXPECT_EQ(text(err), c.text);
    }
  }
  // The object that the platform does not know was asked for, and only it.
  EXPECT_EQ(platform.Unrouted(), std::vector<std::string>{"GET /catalog/api/x/gone"});
}

// A control character in the token or in another header value (from --token, the
// environment or a configuration file) could end the header line and smuggle headers, or a
// whole request, to the server: such a request is refused before any connection, one after
// the other and among reads made at once, and the token is not shown.
TEST_F(Transport, ControlCharactersInAHeaderAreNeverSent) {
  fake::Platform& platform = Serve();
  const std::string base = platform.URL() + "/catalog/api/";
  const std::string authorization = "invalid control character in header \"Authorization\"";
  IDPtr k1 = NewID(ServiceCluster, "KubernetesCluster", "k1");
  RESTRequest post;
  post.Service = ServiceCatalog;
  post.Path = "catalogs";
  post.Data = "{}";
  struct Case {
    const char* name;
    std::string token;
    std::optional<std::map<std::string, std::string>> headers;  // of the POST
    std::string text;                                           // of every call
  };
  const Case cases[] = {
      {"CR LF in the token", "T\r\nX-Injected: 1", std::nullopt, authorization},
      {"a whole second request", "T\r\n\r\nGET /catalog/api/smuggled HTTP/1.1\r\nHost: h",
       std::nullopt, authorization},
      {"LF alone", "T\nX-Injected: 1", std::nullopt, authorization},
      {"CR alone", "T\rX", std::nullopt, authorization},
      {"NUL", std::string("T\0X", 3), std::nullopt, authorization},
      {"tab", "T\tX", std::nullopt, authorization},
      {"another control character", "T\x1bX", std::nullopt, authorization},
      {"DEL", "T\x7f", std::nullopt, authorization},
      {"a header of the request", kToken,
       std::map<std::string, std::string>{{"x-extra", "v\r\nX-Injected: 1"}},
       "invalid control character in header \"X-Extra\""},
      {"a header name", kToken, std::map<std::string, std::string>{{"x\nInjected", "v"}},
       "invalid control character in header \"X\\ninjected\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = NewClient(platform.URL(), c.token, false);
    post.Headers = c.headers;
    std::vector<std::string> texts;
    if (!c.headers) {
      texts.push_back(text(client->GetURL(ServiceCatalog, "catalogs").err));
      texts.push_back(text(client->GetCollection(ServiceCatalog, "catalogs", {}).err));
      texts.push_back(text(client->DeleteURL(ServiceCatalog, "catalogs")));
      for (const RelationResult& read :
           client->GetRelations({{k1, "clusterStats"}, {k1, "clusterConfig"}}, 2)) {
        texts.push_back(text(read.err));
      }
    }
    texts.push_back(text(client->Post(post).err));
    const std::string kube = platform.URL() + "/cluster/api/KubernetesCluster/k1/";
    const std::vector<std::string> all = {
        "ErrorHTTP: HTTP GET request " + base + "catalogs\ncaused by: " + c.text,
        "ErrorHTTP: HTTP GET request " + base + "catalogs\ncaused by: " + c.text,
        "ErrorHTTP: HTTP DELETE request " + base + "catalogs\ncaused by: " + c.text,
        "ErrorHTTP: HTTP GET request " + kube + "clusterStats\ncaused by: " + c.text,
        "ErrorHTTP: HTTP GET request " + kube + "clusterConfig\ncaused by: " + c.text,
        "ErrorHTTP: HTTP POST request " + base + "catalogs\ncaused by: " + c.text};
    std::vector<std::string> expected = c.headers ? std::vector<std::string>{all.back()} : all;
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(platform.Requests().size(), 0u);
    CloseConnections();
  }

  // The address is part of every URL, whose control characters are refused before a
  // request is made.
  auto client = NewClient(platform.URL() + "\r\nX-Injected: 1", kToken, false);
  EXPECT_EQ(text(client->GetURL(ServiceCatalog, "catalogs").err),
            "ErrorHTTP: URL parse error\ncaused by: parse \"" + platform.URL() +
                "\r\nX-Injected: 1/catalog/api/catalogs\": invalid control character in URL");
  EXPECT_EQ(platform.Requests().size(), 0u);
}

// A loopback listener that never answers: the system completes the connections it queues
// (up to its backlog), and nothing reads them.
using SilentListener = kelv::testing::LoopbackListener;

// A server that says nothing after the connection, or stops in the middle of a body, ends
// the request with the transport's time-out, one after the other and among reads made at
// once; the limit is lowered so that the test waits a second, not a minute.
TEST_F(Transport, AStalledTransferEndsAsATransportError) {
  const std::string kStalled = "timed out: less than 1 byte a second for 1 s";
  kelv::testing::ScopedEnv stall("KELVORA_STALL_TIMEOUT", "1");
  IDPtr k1 = NewID(ServiceCluster, "KubernetesCluster", "k1");
  {
    SilentListener silent(16);
    auto client = NewClient(silent.URL(), kToken, false);
    const std::string start =
        "ErrorHTTP: HTTP GET request " + silent.URL() + "/catalog/api/x\ncaused by: " + kStalled;
    URLResult got = client->GetURL(ServiceCatalog, "x");
    EXPECT_EQ(startOf(got.err, start.size()), start);
    EXPECT_EQ(got.status, 0);
    const std::string kube = silent.URL() + "/cluster/api/KubernetesCluster/k1/";
    std::vector<RelationResult> reads =
        client->GetRelations({{k1, "clusterStats"}, {k1, "clusterConfig"}}, 2);
    ASSERT_EQ(reads.size(), 2u);
    for (const auto& [read, relation] :
         {std::pair{&reads[0], "clusterStats"}, std::pair{&reads[1], "clusterConfig"}}) {
      SCOPED_TRACE(relation);
      const std::string readStart =
          "ErrorHTTP: HTTP GET request " + kube + relation + "\ncaused by: " + kStalled;
      EXPECT_EQ(startOf(read->err, readStart.size()), readStart);
    }
    CloseConnections();
  }

  // The status line, the headers and three bytes of the hundred announced, then silence
  // until the client lets go of the connection.
  SilentListener halfway(4);
  std::thread server([&] {
    const int connection = accept(halfway.Fd(), nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc";
    if (got > 0) got = send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    while (got > 0) got = recv(connection, buffer, sizeof buffer, 0);
    close(connection);
  });
  URLResult cut = NewClient(halfway.URL(), kToken, false)->GetURL(ServiceCatalog, "x");
  CloseConnections();
  server.join();
  const std::string start =
      "ErrorHTTP: HTTP GET request " + halfway.URL() + "/catalog/api/x\ncaused by: " + kStalled;
  EXPECT_EQ(startOf(cut.err, start.size()), start);
  EXPECT_EQ(cut.body, "");
}

// A connection that the server never completes (its queue of connections is full) ends with
// the transport's time-out.
TEST_F(Transport, AConnectionNeverCompletedEndsAsATransportError) {
  kelv::testing::ScopedEnv connect("KELVORA_CONNECT_TIMEOUT", "1");
  SilentListener full(0);
  const int filler = full.Connect();
  auto client = NewClient(full.URL(), kToken, false);
  const std::string start = "ErrorHTTP: HTTP GET request " + full.URL() +
                            "/catalog/api/x\ncaused by: timed out: no connection to 127.0.0.1 "
                            "port " +
                            full.URL().substr(full.URL().rfind(':') + 1) + " within 1 s";
  EXPECT_EQ(startOf(client->GetURL(ServiceCatalog, "x").err, start.size()), start);
  close(filler);
}

// A client's request time-out ends an exchange that a server never answers, one request
// after the other and among reads made at once, long before the stall limit would; a limit
// that is not reached changes nothing, and 0 takes it away again.
TEST_F(Transport, ARequestTimeOutBoundsTheWholeExchange) {
  IDPtr k1 = NewID(ServiceCluster, "KubernetesCluster", "k1");
  SilentListener silent(16);
  auto client = NewClient(silent.URL(), kToken, false);
  client->SetRequestTimeout(milliseconds(50));
  const std::string start =
      "ErrorHTTP: HTTP GET request " + silent.URL() +
      "/catalog/api/x\ncaused by: timed out: the request took more than 50 ms";
  EXPECT_EQ(startOf(client->GetURL(ServiceCatalog, "x").err, start.size()), start);
  std::vector<RelationResult> reads =
      client->GetRelations({{k1, "clusterStats"}, {k1, "clusterConfig"}}, 2);
  ASSERT_EQ(reads.size(), 2u);
  const char* relations[] = {"clusterStats", "clusterConfig"};
  for (size_t i = 0; i < 2; ++i) {
    const std::string readStart = "ErrorHTTP: HTTP GET request " + silent.URL() +
                                  "/cluster/api/KubernetesCluster/k1/" + relations[i] +
                                  "\ncaused by: timed out: the request took more than 50 ms";
    EXPECT_EQ(startOf(reads[i].err, readStart.size()), readStart);
  }
  CloseConnections();

  fake::Platform& platform = Serve();
  platform.Route("GET", "/catalog/api/x", {200, "ok"});
  auto answered = NewClient(platform.URL(), kToken, false);
  answered->SetRequestTimeout(milliseconds(5000));
  URLResult within = answered->GetURL(ServiceCatalog, "x");
  answered->SetRequestTimeout(milliseconds(0));
  URLResult unlimited = answered->GetURL(ServiceCatalog, "x");
  EXPECT_EQ(within.err, nullptr) << text(within.err);
  EXPECT_EQ(within.body, "ok");
  EXPECT_EQ(unlimited.err, nullptr) << text(unlimited.err);
}

// The variables only lower the limits, by whole seconds; anything else ends every request
// unsent, with an error that names the variable.
TEST_F(Transport, TheTimeLimitsComeFromTheEnvironment) {
  fake::Platform& platform = Serve();
  platform.Route("GET", "/catalog/api/x", {200, "ok"});
  platform.Route("GET", "/cluster/api/KubernetesCluster/k1/clusterStats", {200, "[]"});
  IDPtr k1 = NewID(ServiceCluster, "KubernetesCluster", "k1");
  struct Case {
    const char* connect;  // nullptr: unset
    const char* stall;
    std::string cause;  // empty: the request is made
  };
  const std::string connectRule =
      "KELVORA_CONNECT_TIMEOUT must be a whole number of seconds "
      "from 1 to 30, not ";
  const std::string stallRule =
      "KELVORA_STALL_TIMEOUT must be a whole number of seconds "
      "from 1 to 60, not ";
  const Case cases[] = {
      {nullptr, nullptr, ""},
      {"", "", ""},
      {"1", "1", ""},
      {"30", "60", ""},
      {"0", nullptr, connectRule + "\"0\""},
      {"31", nullptr, connectRule + "\"31\""},
      {"-5", nullptr, connectRule + "\"-5\""},
      {nullptr, "61", stallRule + "\"61\""},
      {nullptr, "1.5", stallRule + "\"1.5\""},
      {nullptr, " 5", stallRule + "\" 5\""},
      {nullptr, "5s", stallRule + "\"5s\""},
      {nullptr, "99999999999999999999", stallRule + "\"99999999999999999999\""},
      {"abc", "x", connectRule + "\"abc\""},
  };
  auto client = NewClient(platform.URL(), kToken, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.connect ? c.connect : "unset") + " / " +
                 (c.stall ? c.stall : "unset"));
    auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    kelv::testing::ScopedEnv env(
        {{"KELVORA_CONNECT_TIMEOUT", value(c.connect)}, {"KELVORA_STALL_TIMEOUT", value(c.stall)}});
    const size_t before = platform.Requests().size();
    URLResult got = client->GetURL(ServiceCatalog, "x");
    std::vector<RelationResult> reads =
        client->GetRelations({{k1, "clusterStats"}, {k1, "clusterStats"}}, 2);
    ASSERT_EQ(reads.size(), 2u);
    if (c.cause.empty()) {
      EXPECT_EQ(got.err, nullptr) << text(got.err);
      EXPECT_EQ(reads[0].err, nullptr) << text(reads[0].err);
      EXPECT_EQ(reads[1].err, nullptr) << text(reads[1].err);
      EXPECT_EQ(platform.Requests().size(), before + 3);
      continue;
    }
    EXPECT_EQ(text(got.err), "ErrorHTTP: HTTP GET request " + platform.URL() +
                                 "/catalog/api/x\ncaused by: " + c.cause);
    const std::string read =
        "ErrorHTTP: HTTP GET request " + platform.URL() +
        "/cluster/api/KubernetesCluster/k1/clusterStats\ncaused by: " + c.cause;
    EXPECT_EQ(text(reads[0].err), read);
    EXPECT_EQ(text(reads[1].err), read);
    EXPECT_EQ(platform.Requests().size(), before);
  }
}

// A listener that answers its first connection with `answer` as it is, then closes it when
// the answer says "Connection: close" and otherwise waits until the client lets go of it.
class RawAnswer {
 public:
  explicit RawAnswer(std::string answer) : answer_(std::move(answer)) {
    server_ = std::thread([this] {
      const int connection = accept(listener_.Fd(), nullptr, nullptr);
      if (connection < 0) return;
      char buffer[4096];
      ssize_t got = recv(connection, buffer, sizeof buffer, 0);
      if (got > 0) got = send(connection, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      if (answer_.find("\r\nConnection: close\r\n") != std::string::npos) got = 0;
      while (got > 0) got = recv(connection, buffer, sizeof buffer, 0);
      close(connection);
    });
  }
  // Lets go of the kept-alive connection so that the server ends.
  ~RawAnswer() {
    CloseConnections();
    server_.join();
  }
  RawAnswer(const RawAnswer&) = delete;
  RawAnswer& operator=(const RawAnswer&) = delete;

  std::string URL() const { return listener_.URL(); }

 private:
  SilentListener listener_{4};
  std::string answer_;
  std::thread server_;
};

// A body past KELVORA_MAX_RESPONSE_BYTES ends the request with a transport error, whether
// its Content-Length announced it (refused before the body is read: the server here never
// sends it, so reading it would end in the stall time-out) or it grew past the limit
// unannounced; at the limit it is taken whole.
TEST_F(Transport, AResponseOverTheSizeLimitEndsAsATransportError) {
  kelv::testing::ScopedEnv env(
      {{"KELVORA_MAX_RESPONSE_BYTES", "1000"}, {"KELVORA_STALL_TIMEOUT", "5"}});
  const std::string over = "response larger than KELVORA_MAX_RESPONSE_BYTES (1000 bytes)";
  struct Case {
    const char* name;
    std::string answer;
    std::string cause;  // empty: the body is taken
  };
  const std::string full(1000, 'a');
  const Case cases[] = {
      {"announced at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + full, ""},
      {"unannounced at the limit", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + full, ""},
      {"announced, never sent", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n",
       "response of 1001 bytes larger than KELVORA_MAX_RESPONSE_BYTES (1000 bytes)"},
      {"announced past any number",
       "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", over},
      {"unannounced, one byte over", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + full + "b",
       over},
      {"chunks past the limit",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + full +
           "\r\n1\r\nb\r\n0\r\n\r\n",
       over},
      {"an error status past the limit",
       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5000\r\n\r\n",
       "response of 5000 bytes larger than KELVORA_MAX_RESPONSE_BYTES (1000 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawAnswer server(c.answer);
    URLResult got = NewClient(server.URL(), kToken, false)->GetURL(ServiceCatalog, "x");
    if (c.cause.empty()) {
      EXPECT_EQ(got.err, nullptr) << text(got.err);
      EXPECT_EQ(got.body, full);
      continue;
    }
    EXPECT_EQ(text(got.err), "ErrorHTTP: HTTP GET request " + server.URL() +
                                 "/catalog/api/x\ncaused by: " + c.cause);
    EXPECT_EQ(got.body, "");
    EXPECT_EQ(got.status, 0);
  }

  // Reads made at once keep the limit too, each on its own.
  fake::Platform& platform = Serve();
  platform.Route("GET", "/cluster/api/KubernetesCluster/k1/clusterStats",
                 {200, "[" + std::string(2000, ' ') + "]"});
  platform.Route("GET", "/cluster/api/KubernetesCluster/k1/clusterConfig", {200, "[]"});
  IDPtr k1 = NewID(ServiceCluster, "KubernetesCluster", "k1");
  std::vector<RelationResult> reads =
      NewClient(platform.URL(), kToken, false)
          ->GetRelations({{k1, "clusterStats"}, {k1, "clusterConfig"}}, 2);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(text(reads[0].err), "ErrorHTTP: HTTP GET request " + platform.URL() +
                                    "/cluster/api/KubernetesCluster/k1/clusterStats\ncaused by: "
                                    "response of 2002 bytes larger than "
                                    "KELVORA_MAX_RESPONSE_BYTES (1000 bytes)");
  EXPECT_EQ(reads[1].err, nullptr) << text(reads[1].err);
}

// The limit is a whole number of bytes; anything else ends every request unsent, with an
// error that names the variable.
TEST_F(Transport, TheSizeLimitComesFromTheEnvironment) {
  fake::Platform& platform = Serve();
  platform.Route("GET", "/catalog/api/x", {200, "ok"});
  const std::string rule =
      "KELVORA_MAX_RESPONSE_BYTES must be a whole number of bytes from 1, not ";
  const std::pair<const char*, std::string> cases[] = {
      {"", ""},
      {"2", ""},
      {"2147483648", ""},
      {"1", "response of 2 bytes larger than KELVORA_MAX_RESPONSE_BYTES (1 bytes)"},
      {"0", rule + "\"0\""},
      {"-1", rule + "\"-1\""},
      {"1.5", rule + "\"1.5\""},
      {" 5", rule + "\" 5\""},
      {"1G", rule + "\"1G\""},
      {"99999999999999999999999", rule + "\"99999999999999999999999\""},
  };
  auto client = NewClient(platform.URL(), kToken, false);
  for (const auto& [value, cause] : cases) {
    SCOPED_TRACE(value);
    kelv::testing::ScopedEnv env("KELVORA_MAX_RESPONSE_BYTES", value);
    const size_t before = platform.Requests().size();
    URLResult got = client->GetURL(ServiceCatalog, "x");
    if (cause.empty()) {
      EXPECT_EQ(got.err, nullptr) << text(got.err);
      EXPECT_EQ(got.body, "ok");
      continue;
    }
    EXPECT_EQ(text(got.err), "ErrorHTTP: HTTP GET request " + platform.URL() +
                                 "/catalog/api/x\ncaused by: " + cause);
    EXPECT_EQ(platform.Requests().size(), before + (cause.rfind(rule, 0) == 0 ? 0 : 1));
  }
}

// A header line past 64 KiB is reported as too large.
TEST_F(Transport, AGiantHeaderLineIsTooLarge) {
  RawAnswer server("HTTP/1.1 200 OK\r\nX-Big: " + std::string(200 * 1000, 'h') +
                   "\r\nContent-Length: 2\r\n\r\nok");
  URLResult got = NewClient(server.URL(), kToken, false)->GetURL(ServiceCatalog, "x");
  EXPECT_EQ(text(got.err),
            "ErrorHTTP: HTTP GET request " + server.URL() +
                "/catalog/api/x\ncaused by: response header too large (at most 64 KiB a line)");
}

// An error status quotes the body in its text: at most 4096 bytes of it (never half a
// character), then how many were left out.
TEST_F(ClientTest, ALongErrorBodyIsCutInTheErrorText) {
  const std::string large(200 * 1000, 'x');
  const std::string accent = std::string(4095, 'a') + "\xc3\xa9" + std::string(10, 'z');
  struct Case {
    const char* name;
    std::string body;
    std::string shown;
  };
  const Case cases[] = {
      {"200 KB", large, std::string(4096, 'x') + "... (195904 more bytes)"},
      {"4096 bytes", std::string(4096, 'y'), std::string(4096, 'y')},
      {"4097 bytes", std::string(4097, 'y'), std::string(4096, 'y') + "... (1 more bytes)"},
      {"a character across the cut", accent, std::string(4095, 'a') + "... (12 more bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform.Route("GET", "/catalog/api/x", {500, c.body});
    platform.Route("DELETE", "/catalog/api/x", {409, c.body});
    URLResult got = client->GetURL(ServiceCatalog, "x");
    EXPECT_EQ(text(got.err), "ErrorHTTP: 500 Internal Server Error: " + c.shown);
    EXPECT_EQ(got.body, c.body);  // the body itself stays whole
    EXPECT_EQ(text(client->DeleteURL(ServiceCatalog, "x")), "ErrorHTTP: 409 Conflict: " + c.shown);
  }
}

// A user name and password in the address: the password never shows in error texts or
// log lines, whichever way the request fails.
TEST_F(Transport, APasswordInTheAddressIsMasked) {
  const std::string port = std::to_string(kelv::testing::ClosedLoopbackPort());
  const std::string shown = "http://ann:***@127.0.0.1:" + port;
  auto client = NewClient("http://ann:pa55w0rd@127.0.0.1:" + port, kToken, false);
  IDPtr k1 = NewID(ServiceCluster, "KubernetesCluster", "k1");
  RESTRequest post;
  post.Service = ServiceCatalog;
  post.Path = "catalogs";
  post.Data = "{}";
  testing::LogCapture log(10);
  std::vector<std::string> texts = {text(client->GetURL(ServiceCatalog, "x").err),
                                    text(client->GetCollection(ServiceCatalog, "x", {}).err),
                                    text(client->Post(post).err),
                                    text(client->DeleteURL(ServiceCatalog, "x")),
                                    text(client->GetURL(ServiceCatalog, "a\x01").err)};
  for (const RelationResult& read :
       client->GetRelations({{k1, "clusterStats"}, {k1, "clusterConfig"}}, 2)) {
    texts.push_back(text(read.err));
  }
  const std::string refused =
      "\ncaused by: could not connect to 127.0.0.1 port " + port + ": Connection refused";
  const std::vector<std::string> starts = {
      "ErrorHTTP: HTTP GET request " + shown + "/catalog/api/x" + refused,
      "ErrorHTTP: HTTP GET request " + shown + "/catalog/api/x" + refused,
      "ErrorHTTP: HTTP POST request " + shown + "/catalog/api/catalogs" + refused,
      "ErrorHTTP: HTTP DELETE request " + shown + "/catalog/api/x" + refused,
      "ErrorHTTP: URL parse error\ncaused by: parse \"" + shown +
          "/catalog/api/a\x01\": invalid control character in URL",
      "ErrorHTTP: HTTP GET request " + shown + "/cluster/api/KubernetesCluster/k1/clusterStats" +
          refused,
      "ErrorHTTP: HTTP GET request " + shown + "/cluster/api/KubernetesCluster/k1/clusterConfig" +
          refused,
  };
  ASSERT_EQ(texts.size(), starts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i].substr(0, starts[i].size()), starts[i]);
    EXPECT_EQ(texts[i].find("pa55w0rd"), std::string::npos) << texts[i];
  }
  EXPECT_NE(std::find(log.messages.begin(), log.messages.end(),
                      "HTTP GET request " + shown + "/catalog/api/x"),
            log.messages.end());
  for (const std::string& message : log.messages) {
    EXPECT_EQ(message.find("pa55w0rd"), std::string::npos) << message;
  }
}

// An address without a scheme is used as given, and said so at verbosity 1.
TEST(NewClient, LogsAnAddressWithoutAScheme) {
  struct Case {
    const char* address;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"127.0.0.1:8080",
       {"The address \"127.0.0.1:8080\" has no scheme: it is used as given, as http"}},
      {"ann:pa55@h/x", {"The address \"ann:***@h/x\" has no scheme: it is used as given, as http"}},
      {"http://h", {}},
      {"HTTPS://h", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    testing::LogCapture log(1);
    NewClient(c.address, kToken, false);
    EXPECT_EQ(log.messages, c.logged);
  }
  testing::LogCapture quiet(0);
  NewClient("127.0.0.1:8080", kToken, false);
  EXPECT_EQ(quiet.messages, std::vector<std::string>{});
}

TEST_F(Transport, ARefusedConnectionIsAnHTTPError) {
  std::string address = "http://127.0.0.1:" + std::to_string(kelv::testing::ClosedLoopbackPort());
  auto client = NewClient(address, kToken, false);
  URLResult got = client->GetURL(ServiceCatalog, "x");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.body, "");
  std::string start = "ErrorHTTP: HTTP GET request " + address +
                      "/catalog/api/x\ncaused by: could not connect to 127.0.0.1 port " +
                      address.substr(address.rfind(':') + 1) + ": Connection refused";
  EXPECT_EQ(startOf(got.err, start.size()), start);
  ASSERT_NE(got.err->OrigErr(), nullptr);

  ErrorPtr deleted = client->DeleteURL(ServiceCatalog, "x");
  EXPECT_EQ(startOf(deleted, 30), "ErrorHTTP: HTTP DELETE request");
}

TEST_F(Transport, UnsupportedSchemeAndEmptyAddressFailAtTheRequest) {
  for (const char* address : {"", "ftp://127.0.0.1:1", "file:///etc"}) {
    SCOPED_TRACE(address);
    auto client = NewClient(address, "", false);
    URLResult got = client->GetURL(ServiceCatalog, "x");
    EXPECT_EQ(startOf(got.err, 28), "ErrorHTTP: HTTP GET request ");
    EXPECT_NE(text(got.err).find("\ncaused by: "), std::string::npos);
  }
}

TEST_F(Transport, RedirectsDoNotCarryTheTokenToAnotherOrigin) {
  fake::Platform& target = Serve();
  target.Route("GET", "/landing", {200, "landed"});
  fake::Platform& origin = Serve();
  origin.Route("GET", "/landing", {200, "landed"});
  const std::string otherPort = target.URL() + "/landing";
  const std::string otherName = "http://localhost:" + std::to_string(origin.Port()) + "/landing";
  origin.Route("GET", "/catalog/api/port", {302, "", "text/plain", {{"Location", otherPort}}});
  origin.Route("GET", "/catalog/api/name", {302, "", "text/plain", {{"Location", otherName}}});
  origin.Route("GET", "/catalog/api/same", {307, "", "text/plain", {{"Location", "/landing"}}});
  origin.Route("GET", "/catalog/api/file",
               {302, "", "text/plain", {{"Location", "file:///etc/hostname"}}});
  auto client = NewClient(origin.URL(), kToken, false);

  struct Case {
    const char* path;
    fake::Platform* landing;
    bool tokenKept;
  };
  const Case cases[] = {
      {"port", &target, false}, {"name", &origin, false}, {"same", &origin, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    URLResult got = client->GetURL(ServiceCatalog, c.path);
    ASSERT_EQ(got.err, nullptr) << text(got.err);
    EXPECT_EQ(got.body, "landed");
    fake::Request landed = c.landing->Requests().back();
    EXPECT_EQ(landed.path, "/landing");
    EXPECT_EQ(landed.HasHeader("Authorization"), c.tokenKept);
  }
  // The first hop of each redirect carried the token.
  size_t asked = 0;
  for (const fake::Request& request : origin.Requests()) {
    if (request.path.starts_with("/catalog/api/")) {
      ++asked;
      EXPECT_EQ(request.Header("Authorization"), std::string("KELVORA-API ") + kToken);
    }
  }
  EXPECT_EQ(asked, 3u);

  // Only http and https are followed.
  URLResult file = client->GetURL(ServiceCatalog, "file");
  EXPECT_EQ(startOf(file.err, 28), "ErrorHTTP: HTTP GET request ");
  EXPECT_EQ(file.body, "");
}

TEST_F(Transport, ProxiesComeFromTheEnvironment) {
  fake::Platform& proxy = Serve();
  proxy.Route("GET", "http://example.invalid/catalog/api/catalogs", {200, "[]"});
  auto client = NewClient("http://example.invalid", kToken, false);
  CollectionResult got;
  {
    kelv::testing::ScopedEnv viaProxy("http_proxy", proxy.URL());
    got = client->GetCollection(ServiceCatalog, "catalogs", {});
  }
  ASSERT_EQ(got.err, nullptr) << text(got.err);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].Header("Authorization"), std::string("KELVORA-API ") + kToken);
}

TEST_F(Transport, OneConnectionServesARun) {
  fake::Platform& platform = Serve();
  platform.Route("GET", "/catalog/api/catalogs", {200, R"([{"name":"a"}])"});
  platform.Route("POST", "/catalog/api/catalogs", {200, "{}"});
  platform.Route("GET", "/catalog/api/gone", {404, "gone"});
  auto client = NewClient(platform.URL(), kToken, false);
  RESTRequest post;
  post.Service = ServiceCatalog;
  post.Path = "catalogs";
  post.Data = "{}";
  // Five requests: the fake server closes a connection after its fifth.
  ASSERT_EQ(client->GetCollection(ServiceCatalog, "catalogs", {}).err, nullptr);
  ASSERT_EQ(client->Post(post).err, nullptr);
  ASSERT_NE(client->GetURL(ServiceCatalog, "gone").err, nullptr);
  ASSERT_EQ(client->Post(post).err, nullptr);
  ASSERT_EQ(client->GetCollection(ServiceCatalog, "catalogs", {}).err, nullptr);
  EXPECT_EQ(platform.Requests().size(), 5u);
  EXPECT_EQ(platform.Connections(), 1u);
}

// The insecure choice belongs to the client it was made for: a later client that verifies
// refuses the certificate again, and does not reuse a connection made without verification.
TEST_F(Transport, SelfSignedCertificateNeedsInsecure) {
  fake::Platform& tls = Serve({.scheme = fake::Scheme::Https});
  tls.Route("GET", "/catalog/api/catalogs", {200, "[]"});
  URLResult refused = NewClient(tls.URL(), kToken, false)->GetURL(ServiceCatalog, "catalogs");
  std::string start =
      "ErrorHTTP: HTTP GET request " + tls.URL() + "/catalog/api/catalogs\ncaused by: ";
  EXPECT_EQ(startOf(refused.err, start.size()), start);
  EXPECT_NE(text(refused.err).find("certificate"), std::string::npos) << text(refused.err);
  EXPECT_EQ(tls.Requests().size(), 0u);

  auto insecure = NewClient(tls.URL(), kToken, true);
  URLResult accepted = insecure->GetURL(ServiceCatalog, "catalogs");
  EXPECT_EQ(accepted.err, nullptr) << text(accepted.err);
  EXPECT_EQ(accepted.body, "[]");
  ASSERT_EQ(tls.Requests().size(), 1u);
  // While the insecure client lives, and after it, a client that verifies still refuses.
  URLResult beside = NewClient(tls.URL(), kToken, false)->GetURL(ServiceCatalog, "catalogs");
  EXPECT_NE(text(beside.err).find("certificate"), std::string::npos) << text(beside.err);
  EXPECT_EQ(insecure->GetURL(ServiceCatalog, "catalogs").err, nullptr);
  insecure.reset();
  URLResult verified = NewClient(tls.URL(), kToken, false)->GetURL(ServiceCatalog, "catalogs");
  EXPECT_NE(text(verified.err).find("certificate"), std::string::npos) << text(verified.err);
  EXPECT_EQ(tls.Requests().size(), 2u);
}

TEST_F(ClientTest, LogsMaskTheTokenAndAPIKeys) {
  platform.Route("POST", "/users/api/user", {200, R"({"apiKey":"k3y-s3cret","name":"ann"})"});
  platform.Route("GET", "/users/api/user", {200, R"([{"apiKey" : "k3y-s3cret", "id":"1"}])"});
  platform.Route("GET", "/users/api/gone", {404, "gone"});
  platform.Route("DELETE", "/users/api/user", {500, "bad"});
  const std::string url = platform.URL() + "/users/api/user";
  testing::LogCapture log(10);

  RESTRequest request;
  request.Service = ServiceUsers;
  request.Path = "user";
  request.Data = "{}";
  request.ContentType = "application/json";
  ASSERT_EQ(client->Post(request).err, nullptr);
  ASSERT_EQ(client->GetURL(ServiceUsers, "user").err, nullptr);
  ASSERT_NE(client->GetURL(ServiceUsers, "gone").err, nullptr);
  ASSERT_NE(client->DeleteURL(ServiceUsers, "user"), nullptr);

  std::string port = std::to_string(platform.Port());
  const std::vector<std::string> expected = {
      "HTTP request details:\n POST /users/api/user HTTP/1.1\r\nHost: 127.0.0.1:" + port +
          "\r\nAuthorization: ********\r\nContent-Type: application/json\r\n"
          "Content-Length: 2\r\n\r\n{}",
      "HTTP POST request " + url,
      "HTTP response 200 OK - body[36 bytes]",
      R"(HTTP response body: {"apiKey":"********","name":"ann"})",
      "HTTP GET request " + url,
      "HTTP response 200 OK - body[37 bytes]",
      R"(HTTP response body: [{"apiKey" : "********", "id":"1"}])",
      "HTTP GET request " + platform.URL() + "/users/api/gone",
      "HTTP 404 '404 Not Found': gone",
      "HTTP DELETE request " + url,
      "HTTP response 500 Internal Server Error - body[3 bytes]",
      "HTTP response body: bad",
  };
  EXPECT_EQ(log.messages, expected);
  for (const std::string& message : log.messages) {
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
  }
}

// A request body's apiKey values are masked in the dump as a response body's are; the
// server still gets the body as it was.
TEST_F(ClientTest, RequestDumpsMaskAPIKeys) {
  platform.Route("POST", "/users/api/user", {200, "{}"});
  platform.Route("PUT", "/users/api/user", {200, "{}"});
  struct Case {
    const char* name;
    std::string method, body, shown;
  };
  const Case cases[] = {
      {"a string", "POST", R"({"apiKey":"k3y-s3cret","name":"ann"})",
       R"({"apiKey":"********","name":"ann"})"},
      {"nested, with blanks", "PUT", R"({"user": {"apiKey" : "k3y-s3cret"}, "n": 1})",
       R"({"user": {"apiKey" : "********"}, "n": 1})"},
      {"an object as the value", "POST", R"([{"apiKey":{"v":"k3y-s3cret"}}])",
       R"([{"apiKey":"********"}])"},
  };
  const std::string port = std::to_string(platform.Port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RESTRequest request;
    request.Service = ServiceUsers;
    request.Path = "user";
    request.Data = c.body;
    request.ContentType = "application/json";
    testing::LogCapture log(10);
    ASSERT_EQ((c.method == "POST" ? client->Post(request) : client->Put(request)).err, nullptr);
    ASSERT_FALSE(log.messages.empty());
    EXPECT_EQ(log.messages[0], "HTTP request details:\n " + c.method +
                                   " /users/api/user HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                   "\r\nAuthorization: ********\r\nContent-Type: "
                                   "application/json\r\nContent-Length: " +
                                   std::to_string(c.body.size()) + "\r\n\r\n" + c.shown);
    for (const std::string& message : log.messages) {
      EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    }
    EXPECT_EQ(platform.Requests().back().body, c.body);
  }
}

TEST_F(ClientTest, LogsNothingBelowTheirVerbosity) {
  platform.Route("GET", "/users/api/gone", {404, "gone"});
  platform.Route("GET", "/users/api/user", {200, "[]"});
  testing::LogCapture log(2);
  client->GetURL(ServiceUsers, "gone");
  client->GetURL(ServiceUsers, "user");
  EXPECT_EQ(log.messages, std::vector<std::string>{"HTTP 404 '404 Not Found': gone"});
}

TEST_F(ClientTest, RelationsAndNameLookups) {
  const std::string c1 =
      R"({"id":"c1","modelIndex":"HostCluster","service":"cluster","name":"c1"})";
  const std::string c2 =
      R"({"id":"c2","modelIndex":"HostCluster","service":"cluster","name":"c1"})";
  platform.RouteSequence("GET", "/environments/api/Environment/e1/cluster",
                         {{200, "[" + c1 + "," + c2 + "]"},
                          {200, "[]"},
                          {200, "{}"},
                          {200, "[" + c1 + "]"},
                          {200, "[]"},
                          {200, R"([{"id":"x"}])"},
                          {500, "down"}});
  RelationResult first = client->GetRelation(*env, "cluster");
  ASSERT_EQ(first.err, nullptr);
  ASSERT_TRUE(first.object.has_value());
  EXPECT_EQ((*first.object)["id"], "c1");
  RelationResult empty = client->GetRelation(*env, "cluster");
  EXPECT_EQ(empty.err, nullptr);
  EXPECT_FALSE(empty.object.has_value());
  EXPECT_EQ(startOf(client->GetRelation(*env, "cluster").err, 53),
            "ErrorHTTP: Collection parse error\ncaused by: json: ca");

  IDResult id = client->GetRelationID(*env, "cluster");
  ASSERT_EQ(id.err, nullptr);
  EXPECT_TRUE(*id.id == *NewID(ServiceCluster, "HostCluster", "c1"));
  EXPECT_EQ(text(client->GetRelationID(*env, "cluster").err),
            "ErrorHTTP: ID parse error\ncaused by: Failed to parse ID. Empty list");
  EXPECT_EQ(text(client->GetRelationID(*env, "cluster").err),
            "ErrorHTTP: ID parse error\ncaused by: Failed to parse ID. Missing attribute "
            "'modelIndex' in map[id:x]");
  EXPECT_EQ(text(client->GetRelationID(*env, "cluster").err),
            "ErrorHTTP: 500 Internal Server Error: down");

  platform.RouteSequence("GET", "/cluster/api/hostClusters",
                         {{200, "[]"},
                          {200, "[" + c1 + "]"},
                          {200, "[" + c1 + "," + c2 + "]"},
                          {200, R"([{"id":"c1","name":"c1"}])"},
                          {403, "denied"}});
  struct Case {
    const char* name;
    std::string text;  // empty: finds c1
  };
  const Case cases[] = {
      {"none", "ErrorInternal: Failed to find hostClusters with name c1 in service cluster"},
      {"one", ""},
      {"two", "ErrorInternal: Multiple hostClusters instances with name c1 in service cluster"},
      {"no identity",
       "ErrorInternal: Failed to create object\ncaused by: Failed to parse ID. Missing attribute "
       "'modelIndex' in map[id:c1 name:c1]"},
      {"failing read", "ErrorHTTP: 403 Forbidden: denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDResult found = client->QueryByName(ServiceCluster, "hostClusters", "c1");
    EXPECT_EQ(found.err ? text(found.err) : "", c.text);
    if (c.text.empty()) {
      ASSERT_NE(found.id, nullptr);
      EXPECT_TRUE(*found.id == *NewID(ServiceCluster, "HostCluster", "c1"));
    }
    EXPECT_EQ(platform.Requests().back().target,
              "/cluster/api/hostClusters?fields=id%2C+name%2C+modelIndex%2C+service"
              "&query=%7B%22name%22+%3A+%22c1%22%7D");
  }

  // A quote in the name stays inside the filter's value.
  platform.Route("GET", "/environments/api/Environment", {200, "[]"});
  client->QueryByName(ServiceEnvironments, "Environment", R"(dev", "x" : "y)");
  EXPECT_EQ(platform.Requests().back().Query("query"), R"({"name" : "dev\", \"x\" : \"y"})");
}

// A fleet of Kubernetes clusters k0, k1, ... whose two relations answer by the cluster's
// number: most with one object, some with a failing status, a body that is no list, or an
// empty list, so that every kind of result appears in a fleet of a dozen or more.
class Fleet {
 public:
  Fleet(fake::Platform& platform, int size) {
    for (int i = 0; i < size; ++i) {
      IDPtr id = NewID(ServiceCluster, "KubernetesCluster", "k" + std::to_string(i));
      for (const char* relation : {"clusterStats", "clusterConfig"}) {
        std::string path = "/cluster/api/KubernetesCluster/k" + std::to_string(i) + "/" + relation;
        platform.Route("GET", path, answer(i, relation));
        reads.push_back({id, relation});
      }
    }
  }

  std::vector<RelationRead> reads;

 private:
  static fake::Response answer(int i, const std::string& relation) {
    if (i % 5 == 3) return {500, "down " + std::to_string(i)};
    if (i % 7 == 4 && relation == "clusterStats") return {200, "{}"};
    if (i % 11 == 5) return {200, "[]"};
    return {200, "[{\"n\":" + std::to_string(i) + ",\"r\":\"" + relation + "\"},{\"n\":-1}]"};
  }
};

// What a relation read gave: the error's text, the object's text, or "absent".
std::string shown(const RelationResult& result) {
  if (result.err) return "error " + result.err->Text();
  return result.object ? json::Text(*result.object) : "absent";
}

std::vector<std::string> shown(const std::vector<RelationResult>& results) {
  std::vector<std::string> out;
  for (const RelationResult& result : results) out.push_back(shown(result));
  return out;
}

// The request targets of the reads, sorted: what a platform must have seen, once each.
std::vector<std::string> sortedTargets(const std::vector<RelationRead>& reads) {
  std::vector<std::string> targets;
  for (const RelationRead& read : reads) {
    targets.push_back("/cluster/api/KubernetesCluster/" + read.id->UUID() + "/" + read.relation);
  }
  std::sort(targets.begin(), targets.end());
  return targets;
}

std::vector<std::string> sortedTargets(const std::vector<fake::Request>& requests) {
  std::vector<std::string> targets;
  for (const fake::Request& request : requests) targets.push_back(request.target);
  std::sort(targets.begin(), targets.end());
  return targets;
}

// Every read gives what GetRelation gives for it, in the order of the reads, with one
// request per read. One after the other (maxParallel 1 or less) the requests come in the
// order of the reads on the one kept-alive connection; with more, a fresh platform sees as
// many connections as reads in flight at once, never more.
TEST(GetRelations, GiveWhatGetRelationGivesInTheOrderOfTheReads) {
  kelv::testing::ScopedEnv noProxies{kNoProxies};
  struct Case {
    const char* name;
    int clusters;
  };
  const Case cases[] = {
      {"no reads", 0}, {"one cluster", 1}, {"failing reads", 12}, {"200 clusters", 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected;
    std::vector<fake::Request> looped;
    std::vector<RelationRead> reads;
    {
      fake::Platform platform;
      auto client = NewClient(platform.URL(), kToken, false);
      reads = Fleet(platform, c.clusters).reads;
      for (const RelationRead& read : reads) {
        expected.push_back(shown(client->GetRelation(*read.id, read.relation)));
      }
      looped = platform.Requests();
      CloseConnections();
    }
    for (int maxParallel : {-3, 0, 1, 2, 3, 8}) {
      SCOPED_TRACE("maxParallel " + std::to_string(maxParallel));
      fake::Platform platform;
      auto client = NewClient(platform.URL(), kToken, false);
      Fleet(platform, c.clusters);
      EXPECT_EQ(shown(client->GetRelations(reads, maxParallel)), expected);
      const std::vector<fake::Request> requests = platform.Requests();
      ASSERT_EQ(requests.size(), reads.size());
      EXPECT_EQ(sortedTargets(requests), sortedTargets(reads));
      for (const fake::Request& request : requests) {
        EXPECT_EQ(request.Header("Authorization"), std::string("KELVORA-API ") + kToken);
      }
      const size_t inFlight = std::min(static_cast<size_t>(std::max(maxParallel, 1)), reads.size());
      // Never more connections than reads in flight; fewer when a read ends before the
      // next one starts, which depends on timing.
      EXPECT_LE(platform.Connections(), inFlight);
      EXPECT_EQ(platform.Connections() > 0, !reads.empty());
      if (maxParallel <= 1) {
        for (size_t i = 0; i < requests.size(); ++i) {
          EXPECT_EQ(requests[i].target, looped[i].target);
        }
      }
      CloseConnections();
    }
  }
}

// The reads made at once and the requests before and after them share the kept-alive
// connections: a run never opens more than the most reads in flight at once.
TEST_F(ClientTest, GetRelationsKeepTheConnectionsForTheRestOfTheRun) {
  platform.Route("GET", "/catalog/api/catalogs", {200, "[]"});
  const std::vector<RelationRead> reads = Fleet(platform, 20).reads;
  ASSERT_EQ(client->GetCollection(ServiceCatalog, "catalogs", {}).err, nullptr);
  EXPECT_EQ(client->GetRelations(reads, 4).size(), reads.size());
  EXPECT_EQ(client->GetRelations(reads, 3).size(), reads.size());
  ASSERT_EQ(client->GetCollection(ServiceCatalog, "catalogs", {}).err, nullptr);
  EXPECT_EQ(client->GetRelations(reads, 4).size(), reads.size());
  EXPECT_EQ(platform.Requests().size(), 2 + 3 * reads.size());
  EXPECT_LE(platform.Connections(), 4u);
}

// The reads made at once log the lines that GetRelation logs for each read, at every
// verbosity and in the same order, with the token nowhere.
TEST_F(ClientTest, GetRelationsLogWhatGetRelationLogs) {
  const std::vector<RelationRead> reads = Fleet(platform, 12).reads;
  for (int verbosity : {1, 3, 10}) {
    SCOPED_TRACE("verbosity " + std::to_string(verbosity));
    std::vector<std::string> sequential, parallel;
    {
      testing::LogCapture log(verbosity);
      for (const RelationRead& read : reads) client->GetRelation(*read.id, read.relation);
      sequential = log.messages;
    }
    {
      testing::LogCapture log(verbosity);
      client->GetRelations(reads, 5);
      parallel = log.messages;
    }
    EXPECT_EQ(sequential.size(),
              verbosity >= 3 ? 2 * reads.size() + (verbosity >= 10 ? reads.size() : 0) : 0u);
    EXPECT_EQ(parallel, sequential);
    for (const std::string& message : parallel) {
      EXPECT_EQ(message.find(kToken), std::string::npos) << message;
    }
  }
}

// A read that cannot reach its server ends as GetRelation would end, and only that read.
TEST(GetRelations, FailWhereGetRelationFails) {
  kelv::testing::ScopedEnv noProxies{kNoProxies};
  IDPtr k1 = NewID(ServiceCluster, "KubernetesCluster", "k1");
  const std::vector<RelationRead> reads = {
      {k1, "clusterStats"}, {k1, "clusterConfig"}, {k1, "clusterStats"}};
  const std::string address =
      "http://127.0.0.1:" + std::to_string(kelv::testing::ClosedLoopbackPort());
  auto client = NewClient(address, kToken, false);
  std::vector<std::string> expected;
  for (const RelationRead& read : reads) {
    expected.push_back(shown(client->GetRelation(*read.id, read.relation)));
  }
  EXPECT_NE(expected[0].find("error ErrorHTTP: HTTP GET request "), std::string::npos);
  EXPECT_EQ(shown(client->GetRelations(reads, 2)), expected);
  CloseConnections();
}

// What an identifier read gave, as text: the error, the object or the status and body.
std::string shown(const IDRead& read, const IDReadResult& result) {
  if (read.path) {
    const URLResult& answer = result.answer;
    return "status " + std::to_string(answer.status) + " body [" + answer.body + "] " +
           (answer.err ? "error " + answer.err->Text() : "ok");
  }
  if (result.object.err) return "error " + result.object.err->Text();
  return json::Text(result.object.object);
}

// Holds a route's answer until another request has come, so that answers arrive in an
// order other than the requests'. Waits 10 s at most, so a fault cannot hang the test.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Reads made at once give what each read gives alone, in the order of the reads, and log
// exactly the lines that the reads made one after the other log, in the same order, even
// when the answer to the first read comes last. A read whose URL cannot be made fails as
// it does alone, with nothing sent.
TEST(GetByIDs, GiveAndLogWhatTheReadsMadeOneByOneGiveAndLog) {
  kelv::testing::ScopedEnv noProxies{kNoProxies};
  IDPtr e1 = NewID(ServiceEnvironments, "Environment", "e1");
  IDPtr bad = NewID(ServiceEnvironments, "Environment", "e\x01");
  GetOptions details;
  details.Fields = {"name", "state"};
  details.Mode = OutputModeExportDetails;
  const std::vector<IDRead> reads = {{e1, details, std::nullopt},
                                     {e1, {}, "currentAlarmSummary"},
                                     {bad, {}, std::nullopt},
                                     {e1, {}, "a\x01"},
                                     {e1, {}, "export"}};
  struct Case {
    const char* name;
    Response record, alarms, exported;
  };
  const Case cases[] = {
      {"all answered",
       {200, R"({"name":"dev","state":"READY"})"},
       {200, R"({"n":1})"},
       {200, "kind: x\n"}},
      {"record and alarms refused", {404, "gone"}, {503, "later"}, {200, "kind: x\n"}},
      {"record not an object, export refused", {200, "[1]"}, {200, "{}"}, {500, "boom"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int verbosity : {0, 3, 10}) {
      SCOPED_TRACE("verbosity " + std::to_string(verbosity));
      auto run = [&](int maxParallel, std::vector<std::string>& logged) {
        Gate alarmsAsked;
        fake::Platform platform;
        const bool hold = maxParallel >= 2;
        platform.RouteFunc("GET", "/environments/api/Environment/e1", [&](const fake::Request&) {
          if (hold) alarmsAsked.Wait();
          return c.record;
        });
        platform.RouteFunc("GET", "/environments/api/Environment/e1/currentAlarmSummary",
                           [&](const fake::Request&) {
                             alarmsAsked.Open();
                             return c.alarms;
                           });
        platform.Route("GET", "/environments/api/Environment/e1/export", c.exported);
        auto client = NewClient(platform.URL(), kToken, false);
        std::vector<std::string> results;
        {
          testing::LogCapture log(verbosity);
          if (maxParallel == 0) {  // the reads alone, one by one
            for (const IDRead& read : reads) {
              results.push_back(shown(
                  read, read.path ? IDReadResult{{}, client->GetURLWithID(*read.id, *read.path)}
                                  : IDReadResult{client->Get(*read.id, read.options), {}}));
            }
          } else {
            const std::vector<IDReadResult> got = client->GetByIDs(reads, maxParallel);
            EXPECT_EQ(got.size(), reads.size());
            for (size_t i = 0; i < got.size(); ++i) results.push_back(shown(reads[i], got[i]));
          }
          logged = log.messages;
        }
        // The platforms of the runs differ in their port only.
        auto unported = [&](std::vector<std::string>& texts) {
          for (std::string& text : texts) {
            for (size_t at; (at = text.find(platform.URL())) != std::string::npos;) {
              text.replace(at, platform.URL().size(), "<platform>");
            }
          }
        };
        unported(results);
        unported(logged);
        EXPECT_EQ(platform.Requests().size(), 3u);
        EXPECT_LE(platform.Connections(), static_cast<size_t>(std::max(maxParallel, 1)));
        CloseConnections();
        return results;
      };
      std::vector<std::string> aloneLogged;
      const std::vector<std::string> alone = run(0, aloneLogged);
      EXPECT_EQ(aloneLogged.empty(), verbosity < 3);
      EXPECT_EQ(alone[2].rfind("error ErrorHTTP: HTTP GET request ", 0), 0u) << alone[2];
      EXPECT_EQ(alone[3].rfind("status 0 body [] error ErrorHTTP: URL parse error", 0), 0u)
          << alone[3];
      for (int maxParallel : {1, 2, 8}) {
        SCOPED_TRACE("maxParallel " + std::to_string(maxParallel));
        std::vector<std::string> logged;
        EXPECT_EQ(run(maxParallel, logged), alone);
        EXPECT_EQ(logged, aloneLogged);
      }
    }
  }
}

TEST_F(ClientTest, WaitForStatePollsTheFieldOncePerSecond) {
  const std::string identity = R"("id":"e1","modelIndex":"Environment","service":"environments")";
  platform.RouteSequence("GET", "/environments/api/Environment/e1",
                         {{200, "{" + identity + R"(,"isReady":false,"size":"3"})"},
                          {200, "{" + identity + R"(,"isReady":true,"size":3.0})"}});
  FakeClock clock;
  const std::unique_ptr<http::Transport> transport = Process().NewTransport(false);
  std::unique_ptr<Client> waiting = NewClient(platform.URL(), kToken, *transport, clock);
  testing::LogCapture log(1);
  std::ostringstream out;
  ErrorPtr err = waiting->WaitForState(*env, "isReady", true, 10s, ".", out);
  EXPECT_EQ(err, nullptr) << text(err);
  EXPECT_EQ(out.str(), "..");
  // The first read one second after the call, the next one a second later.
  EXPECT_EQ(clock.Sleeps(), (std::vector<milliseconds>{1s, 2s}));
  EXPECT_EQ(clock.Elapsed(), 2s);
  ASSERT_EQ(platform.Requests().size(), 2u);
  EXPECT_EQ(
      platform.Requests()[0].target,
      "/environments/api/Environment/e1?fields=id%2C+modelIndex%2C+service%2C+name%2C+isReady");
  EXPECT_EQ(log.messages, (std::vector<std::string>{"Environment isReady = false",
                                                    "Environment isReady = true"}));

  // The number 3 matches the 3.0 sent, at the first poll; the string "3" does not.
  ASSERT_EQ(waiting->WaitForState(*env, "size", 3, 3s, "", out), nullptr);
  EXPECT_EQ(platform.Requests().size(), 3u);
  EXPECT_EQ(text(waiting->WaitForState(*env, "size", "3", 1500ms, "", out)),
            "ErrorInternal: Timed out on size = 3");
  EXPECT_EQ(platform.Requests().size(), 4u);
  EXPECT_EQ(clock.Sleeps(), (std::vector<milliseconds>{1s, 2s, 3s, 4s, 4500ms}));
}

TEST(WaitForState, StopsAtAFailingOrIncompleteRead) {
  const std::string url =
      "http://platform.test/environments/api/Environment/e1?fields=id%2C+modelIndex%2C+service%2C+"
      "name%2C+isReady";
  http::FakeTransport transport;
  transport.Answer("GET", url, 200, R"({"id":"e1","isReady":false})");
  transport.Answer("GET", url, 404, "gone");
  FakeClock clock;
  std::unique_ptr<Client> waiting = NewClient("http://platform.test", kToken, transport, clock);
  const IDPtr env = NewID(ServiceEnvironments, "Environment", "e1");
  std::ostringstream out;
  EXPECT_EQ(text(waiting->WaitForState(*env, "isReady", true, 10s, "", out)),
            "ErrorInternal: Something goes wrong\ncaused by: Failed to parse ID. Missing attribute "
            "'modelIndex' in map[id:e1 isReady:false]");
  EXPECT_EQ(text(waiting->WaitForState(*env, "isReady", true, 10s, "", out)),
            "ErrorHTTP: 404 Not Found: gone");
  ASSERT_EQ(transport.Requests().size(), 2u);
  for (const http::Request& request : transport.Requests()) {
    EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{
                                   {"Authorization", std::string("KELVORA-API ") + kToken}}));
  }
  // Each ended at its first read, one second after its call.
  EXPECT_EQ(clock.Sleeps(), (std::vector<milliseconds>{1s, 2s}));
}

// Every request is made of the URL read once: the transport gets the builder's text, its
// wire form and its connect target from the one reading, and a URL that cannot be sent
// never reaches the transport.
TEST(ClientRequests, ReachTheTransportAsOneReadURL) {
  http::FakeTransport transport;
  FakeClock clock;
  std::unique_ptr<Client> api = NewClient("http://ann:pw@platform.test", kToken, transport, clock);
  transport.Answer("GET", "http://ann:pw@platform.test/catalog/api/a%20b", 200, "[]");
  transport.Fail("GET", "http://ann:pw@platform.test/catalog/api/x", "connection refused");
  URLResult read = api->GetURL(ServiceCatalog, "a b");
  EXPECT_EQ(read.err, nullptr) << text(read.err);
  EXPECT_EQ(text(api->GetURL(ServiceCatalog, "x").err),
            "ErrorHTTP: HTTP GET request http://ann:***@platform.test/catalog/api/x\n"
            "caused by: connection refused");
  EXPECT_EQ(text(api->GetURL(ServiceCatalog, "a\nb").err),
            "ErrorHTTP: URL parse error\ncaused by: parse \"http://ann:***@platform.test/catalog/"
            "api/a\nb\": invalid control character in URL");
  ASSERT_EQ(transport.Requests().size(), 2u);
  const http::URL& first = transport.Requests()[0].url;
  EXPECT_EQ(first.Text(), "http://ann:pw@platform.test/catalog/api/a b");
  EXPECT_EQ(first.ConnectTarget().target.path, "/catalog/api/a%20b");
  EXPECT_EQ(first.ConnectTarget().target.userInfo, "ann:pw");
}

}  // namespace
}  // namespace kelv::client
