/*
 * One table drives ParseURL over accepted and refused texts, comparing the verdict and each of the
 * parts, so a refusal that stopped filling in the parts would fail too.
 */
#include "pkg/client/url.h"

#include <gtest/gtest.h>

namespace kelv::client {
namespace {

TEST(ParseURL, SplitsTheTextAndTellsWhetherItIsAURL) {
  struct Case {
    std::string text;
    bool ok;
    std::string scheme;
    bool hasAuthority;
    std::string authority, host, port, rest;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/catalog/api/x?a=1#f", true, "http", true, "127.0.0.1:8080",
       "127.0.0.1", "8080", "/catalog/api/x?a=1#f"},
      {"https://user:pw@[::1]:8443", true, "https", true, "user:pw@[::1]:8443", "[::1]", "8443",
       ""},
      {"http://a@b@h/x", true, "http", true, "a@b@h", "h", "", "/x"},
      {"http://h?q=/x#f", true, "http", true, "h", "h", "", "?q=/x#f"},
      {"http://h#f/x?y", true, "http", true, "h", "h", "", "#f/x?y"},
      {"http://h:/x", true, "http", true, "h:", "h", "", "/x"},
      {"HTTPS://example.com", true, "HTTPS", true, "example.com", "example.com", "", ""},
      {"ftp://example.com", true, "ftp", true, "example.com", "example.com", "", ""},
      {"a+b.c-d://h", true, "a+b.c-d", true, "h", "h", "", ""},
      {"https://", true, "https", true, "", "", "", ""},
      {"http:///x", true, "http", true, "", "", "", "/x"},
      {"http://exa%41mple.com", true, "http", true, "exa%41mple.com", "exa%41mple.com", "", ""},
      {"http://\xc3\xbc.example", true, "http", true, "\xc3\xbc.example", "\xc3\xbc.example", "",
       ""},
      {"https:example.com", true, "https", false, "", "", "", "example.com"},
      {"localhost:8080", true, "localhost", false, "", "", "", "8080"},
      {"mailto:ann@example.com", true, "mailto", false, "", "", "", "ann@example.com"},
      {"http:#x", true, "http", false, "", "", "", "#x"},
      {"example.com", true, "", false, "", "", "", "example.com"},
      {"/catalog/api/x?a=b:c", true, "", false, "", "", "", "/catalog/api/x?a=b:c"},
      {"#frag:x", true, "", false, "", "", "", "#frag:x"},
      {"", true, "", false, "", "", "", ""},
      // Refused: the parts are still given.
      {":8080", false, "", false, "", "", "", ":8080"},
      {"127.0.0.1:8080", false, "", false, "", "", "", "127.0.0.1:8080"},
      {"1http://h", false, "", false, "", "", "", "1http://h"},
      {"a b://h", false, "", false, "", "", "", "a b://h"},
      {"http://example.com:80x", false, "http", true, "example.com:80x", "example.com", "80x", ""},
      {"http://[::1]x/y", false, "http", true, "[::1]x", "[::1]", "", "/y"},
      {"http://[::1", false, "http", true, "[::1", "[::1", "", ""},
      {"http://exa%zzmple.com", false, "http", true, "exa%zzmple.com", "exa%zzmple.com", "", ""},
      {"http://h/%2", false, "http", true, "h", "h", "", "/%2"},
      {"http://exa{mple.com", false, "http", true, "exa{mple.com", "exa{mple.com", "", ""},
      {"http://h/a\nb", false, "http", true, "h", "h", "", "/a\nb"},
      {"http://h/a\x7f", false, "http", true, "h", "h", "", "/a\x7f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The result owns its strings, so it does not depend on the text passed in.
    const ParsedURL url = ParseURL(c.text);
    EXPECT_EQ(url.ok, c.ok);
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.hasAuthority, c.hasAuthority);
    EXPECT_EQ(url.authority, c.authority);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.rest, c.rest);
  }
}

}  // namespace
}  // namespace kelv::client
