#include "pkg/http/policy.h"

#include <gtest/gtest.h>

namespace kelv::http {
namespace {

TEST(MaskSecrets, ReplacesEveryAPIKeyValueAndKeepsTheRest) {
  struct Case {
    const char* name;
    const char* body;
    std::string masked;
  };
  const Case cases[] = {
      {"none", R"([{"id":"1", "name" : "ann"}])", R"([{"id":"1", "name" : "ann"}])"},
      {"top level and nested", R"([{"apiKey":"s1","n":{"apiKey" : "s2"},"l":[{"apiKey":"s3"}]}])",
       R"([{"apiKey":"********","n":{"apiKey" : "********"},"l":[{"apiKey":"********"}]}])"},
      {"value of any kind",
       R"({"apiKey":12345,"x":{"apiKey":{"a":"s","b":["}"]}},"y":{"apiKey":null}})",
       R"({"apiKey":"********","x":{"apiKey":"********"},"y":{"apiKey":"********"}})"},
      {"escapes inside the secret", R"({"apiKey":"a\"b\\","after":"x"})",
       R"({"apiKey":"********","after":"x"})"},
      {"escaped key", R"({"api\u004bey":"s"})", R"({"api\u004bey":"********"})"},
      {"the word as a value is not a key", R"({"field":"apiKey","v":"keep"})",
       R"({"field":"apiKey","v":"keep"})"},
      {"whitespace kept", "{\n  \"apiKey\":\n\t\"s\"\n}", "{\n  \"apiKey\":\n\t\"********\"\n}"},
      {"broken JSON", R"(oops {"apiKey": "s1", "apiKey":"s2)",
       R"(oops {"apiKey": "********", "apiKey":"********")"},
      {"not JSON", "apiKey=s1", "apiKey=s1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(maskSecrets(c.body), c.masked);
  }
}

// A kubeconfig document carries the Kubernetes credentials: as YAML text, as the JSON string
// that holds such text (line breaks as \n escapes), and as JSON members.
TEST(MaskSecrets, MasksTheCredentialsOfAKubeConfigDocument) {
  struct Case {
    const char* name;
    std::string body;
    std::string masked;
  };
  const Case cases[] = {
      {"YAML in a JSON string",
       R"({"yaml":"users:\n- name: u\n  user:\n    token: emulator-e1\n    password: 'p w'\n")"
       R"(current-context: c\n"})",
       R"({"yaml":"users:\n- name: u\n  user:\n    token: ********\n    password: ********\n")"
       R"(current-context: c\n"})"},
      {"a list item's first key, CRLF and the string's end",
       R"({"yaml":"users:\r\n- token: t1\r\n  name: n\r\n- client-key-data: S0VZ"})",
       R"({"yaml":"users:\r\n- token: ********\r\n  name: n\r\n- client-key-data: ********"})"},
      {"flow mappings",
       R"({"yaml":"user: {token: e1, name: 'a, b'}\nx: {id-token: \"q,\", y: 1}"})",
       R"({"yaml":"user: {token: ********, name: 'a, b'}\nx: {id-token: ********, y: 1}"})"},
      {"an auth provider's config",
       "users:\n- name: u\n  user:\n    auth-provider:\n      config:\n        access-token: a1\n"
       "        refresh-token: r1\n        client-secret: c1\n        client-id: kept\n",
       "users:\n- name: u\n  user:\n    auth-provider:\n      config:\n        access-token: "
       "********\n"
       "        refresh-token: ********\n        client-secret: ********\n        client-id: "
       "kept\n"},
      {"block and folded values: the deeper lines too",
       "user:\n  client-key-data: |\n    QUJD\n    REVG\n  token:\n    t1\n    t2\n  name: kept\n",
       "user:\n  client-key-data: ********\n    ********\n    ********\n  token:\n    ********\n"
       "    ********\n  name: kept\n"},
      {"JSON members",
       R"({"users":[{"user":{"token":"t1","client-key-data":"S0VZ","username":"kept"}}]})",
       R"({"users":[{"user":{"token":"********","client-key-data":"********","username":"kept"}}]})"},
      {"names that only resemble one",
       "tokens: 1\nmy-token: 2\ntoken-file: /f\nname: token: x\ntoken:x\nkey: token\n",
       "tokens: 1\nmy-token: 2\ntoken-file: /f\nname: token: x\ntoken:x\nkey: token\n"},
      {"an empty value", "token:\nname: n\n", "token:\nname: n\n"},
      {"the password of a server's address",
       R"({"yaml":"- cluster:\n    server: http://emulator:emulator-3fb@127.0.0.1:1/k8s/e1\n"})"
       R"(,"u":"https://ann@h/x","v":"ftp://a:b@h","w":"http://h/x?u=a:b@c"})",
       R"({"yaml":"- cluster:\n    server: http://emulator:********@127.0.0.1:1/k8s/e1\n"})"
       R"(,"u":"https://ann@h/x","v":"ftp://a:********@h","w":"http://h/x?u=a:b@c"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(maskSecrets(c.body), c.masked);
  }
}

TEST(DumpRequest, ShowsTheRequestWithTheTokenMasked) {
  Request request;
  request.method = "POST";
  request.url = URL("http://user@127.0.0.1:8080/catalog/api/x?a=1#frag");
  request.headers = {{"Authorization", "KELVORA-API secret-token"},
                     {"Content-Type", "application/json"}};
  request.body = R"({"a":1})";
  request.hasBody = true;
  std::string dump = dumpRequest(request);
  EXPECT_EQ(dump,
            "POST /catalog/api/x?a=1 HTTP/1.1\r\n"
            "Host: 127.0.0.1:8080\r\n"
            "Authorization: ********\r\n"
            "Content-Type: application/json\r\n"
            "Content-Length: 7\r\n"
            "\r\n"
            R"({"a":1})");
  EXPECT_EQ(dump.find("secret"), std::string::npos);

  request.method = "OPTIONS";
  request.url = URL("https://h");
  request.headers = {{"authorization", "t"}};
  request.body.clear();
  request.hasBody = false;
  EXPECT_EQ(dumpRequest(request),
            "OPTIONS / HTTP/1.1\r\nHost: h\r\nauthorization: ********\r\n\r\n");
}

}  // namespace
}  // namespace kelv::http
