/*
 * Checks the two functions of the policy that hide secrets, by comparing their whole output with
 * the expected text. maskSecrets gets JSON, broken JSON and plain text, so that both the masking
 * and the untouched rest are pinned. dumpRequest gets two requests, which between them cover the
 * parts of a URL that are shown or left out.
 */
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

TEST(DumpRequest, ShowsTheRequestWithTheTokenMasked) {
  Request request;
  request.method = "POST";
  request.url = URL("http://user@127.0.0.1:8080/catalog/api/x?a=1#frag");
  request.headers = {{"Authorization", "KELVORA-API secret-token"},
                     {"Content-Type", "application/json"}};
  request.body = R"({"a":1})";
  request.hasBody = true;
  std::string dump = dumpRequest(request);
  // The user name and the fragment are left out, and 7 is the length of {"a":1}.
  EXPECT_EQ(dump,
            "POST /catalog/api/x?a=1 HTTP/1.1\r\n"
            "Host: 127.0.0.1:8080\r\n"
            "Authorization: ********\r\n"
            "Content-Type: application/json\r\n"
            "Content-Length: 7\r\n"
            "\r\n"
            R"({"a":1})");
  EXPECT_EQ(dump.find("secret"), std::string::npos);

  // An address without a path is asked for as "/".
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
