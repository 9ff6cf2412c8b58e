/*
 * Checks the transport's text helpers by exact comparison with the strings they return; no request
 * is sent. The cases cover the request dump, the address check, the masking of a password and the
 * percent-encoding of an address. The address check builds its error text through the masking
 * helper, so one case tests the two together.
 */
#include "pkg/client/transport.h"

#include <gtest/gtest.h>

namespace kelv::client {
namespace {

// The expected Host leaves out "user@", and the target stops before "#frag". Content-Length is 7,
// the size of {"a":1}.
TEST(DumpRequest, ShowsTheRequestWithTheTokenMasked) {
  HTTPRequest request;
  request.method = "POST";
  request.url = "http://user@127.0.0.1:8080/catalog/api/x?a=1#frag";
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

  // An address without a path still gets the target "/", and the lower-case header name is masked
  // too because names are compared without regard to case.
  request.method = "OPTIONS";
  request.url = "https://h";
  request.headers = {{"authorization", "t"}};
  request.body.clear();
  request.hasBody = false;
  EXPECT_EQ(dumpRequest(request),
            "OPTIONS / HTTP/1.1\r\nHost: h\r\nauthorization: ********\r\n\r\n");
}

TEST(CheckURL, RejectsControlCharactersAndBadPorts) {
  // "%zz" passes because checkURL looks at control bytes and port digits, not at escapes.
  EXPECT_EQ(checkURL("http://127.0.0.1:80/a b?x=%zz"), nullptr);
  EXPECT_EQ(checkURL("http://[::1]:8080/x"), nullptr);
  // The last ':' here lies inside the brackets, so it starts no port.
  EXPECT_EQ(checkURL("http://[::1]/x"), nullptr);
  EXPECT_EQ(checkURL("/no/scheme"), nullptr);
  ASSERT_NE(checkURL("http://h/a\x7f"), nullptr);
  EXPECT_EQ(checkURL("http://h/a\nb")->Text(),
            "parse \"http://h/a\nb\": invalid control character in URL");
  EXPECT_EQ(checkURL("http://h:8o/x")->Text(),
            "parse \"http://h:8o/x\": invalid port \":8o\" after host");
  // A "://" after something that is no scheme still marks the authority.
  EXPECT_EQ(checkURL("a b://h:8o/x")->Text(),
            "parse \"a b://h:8o/x\": invalid port \":8o\" after host");
}

TEST(RedactedURL, MasksThePasswordOnly) {
  struct Case {
    const char* url;
    const char* shown;
  };
  // The mask runs from the first ':' to the last '@' of the authority, so "pa:55" and "p@55" are
  // hidden whole. An '@' after the first '/' belongs to the path and masks nothing.
  const Case cases[] = {
      {"http://ann:pa55@h:1/x?q=1", "http://ann:***@h:1/x?q=1"},
      {"https://:pa55@h", "https://:***@h"},
      {"http://ann:pa:55@h", "http://ann:***@h"},
      {"http://ann:p@55@h/x", "http://ann:***@h/x"},
      {"http://ann:@h", "http://ann:***@h"},
      {"ann:pa55@h:1/x", "ann:***@h:1/x"},
      {"http://ann@h/x", "http://ann@h/x"},
      {"http://h/x@y:z", "http://h/x@y:z"},
      {"http://h:1/x", "http://h:1/x"},
      {"h:1/a:b@c", "h:1/a:b@c"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(redactedURL(c.url), c.shown);
  }
  EXPECT_EQ(checkURL("http://ann:pa55@h/a\nb")->Text(),
            "parse \"http://ann:***@h/a\nb\": invalid control character in URL");
}

TEST(SerialiseURL, EncodesWhatCannotStandInAURL) {
  EXPECT_EQ(serialiseURL("http://h:1/a b/é?q=\"{x}\"|^`<>\\"),
            "http://h:1/a%20b/%C3%A9?q=%22%7Bx%7D%22%7C%5E%60%3C%3E%5C");
  // A '%' already present is kept, so "%2F" does not become "%252F".
  EXPECT_EQ(serialiseURL("http://h/a%2Fb?x=1&y=2+3#f"), "http://h/a%2Fb?x=1&y=2+3#f");
  EXPECT_EQ(serialiseURL("http://h?a b#c d"), "http://h?a%20b#c%20d");
  EXPECT_EQ(serialiseURL("/a b"), "/a%20b");
  // Encoding starts after the authority: the spaces in "a b" and "h c" stay, the one in "/d e"
  // does not.
  EXPECT_EQ(serialiseURL("a b://h c/d e"), "a b://h c/d%20e");
}

}  // namespace
}  // namespace kelv::client
