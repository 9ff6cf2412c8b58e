/*
 * Tables of literal cases pin what the URL code gives back: the raw split, the connect target,
 * resolved references, decoded text, and the forms a URL object keeps. Syntax is tested apart from
 * usability, so a text can be a valid URL in the first test and still be refused as a target in a
 * later one. The targets come through parseTarget, which builds a URL, so those rows also exercise
 * the wire encoding and the reading of a bare address as http. The table loops name the current
 * row in a trace, so a failed check tells which input caused it.
 */
#include "pkg/http/url.h"

#include <gtest/gtest.h>

namespace kelv::http {
namespace {

TEST(ParseURL, SplitsTheTextAndTellsWhetherItIsAURL) {
  struct Case {
    std::string text;
    bool ok;
    std::string scheme;
    bool hasAuthority;
    // The last '@' ends the user info, so "a@b@h" has the host "h". A bare colon, as in "h:",
    // stays in the authority but leaves the port empty.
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

TEST(ParseTarget, ReadsWhatTheConnectionAndTheRequestLineNeed) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    const char* port;
    bool literal;
    const char* authority;
    const char* userInfo;
    // Taken from the wire form, so a space arrives as "%20". A rest that does not start with '/'
    // gets one in front: "?q" becomes "/?q".
    const char* path;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/a?b=1#f", "http", "127.0.0.1", "8080", true, "127.0.0.1:8080", "",
       "/a?b=1"},
      {"HTTPS://Example.COM", "https", "example.com", "443", false, "Example.COM", "", "/"},
      {"https://h:443/x", "https", "h", "443", false, "h", "", "/x"},
      {"http://h:80?q", "http", "h", "80", false, "h", "", "/?q"},
      {"http://[::1]:9/x y", "http", "::1", "9", true, "[::1]:9", "", "/x%20y"},
      {"http://ann:p%40ss@h:1/", "http", "h", "1", false, "h:1", "ann:p%40ss", "/"},
      {"127.0.0.1:8080/catalog", "http", "127.0.0.1", "8080", true, "127.0.0.1:8080", "",
       "/catalog"},
      {"localhost:5/x", "http", "localhost", "5", false, "localhost:5", "", "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const TargetResult got = parseTarget(c.url);
    // Stops the test here, since a refused target is filled in only as far as the step that
    // failed.
    ASSERT_EQ(got.failure, "");
    EXPECT_EQ(got.target.scheme, c.scheme);
    EXPECT_EQ(got.target.host, c.host);
    EXPECT_EQ(got.target.port, c.port);
    EXPECT_EQ(got.target.literal, c.literal);
    EXPECT_EQ(got.target.authority, c.authority);
    EXPECT_EQ(got.target.userInfo, c.userInfo);
    EXPECT_EQ(got.target.path, c.path);
  }
}

TEST(ParseTarget, RefusesWhatNoRequestCanBeMadeOf) {
  const std::pair<const char*, const char*> cases[] = {
      {"ftp://127.0.0.1:1/x", "unsupported protocol \"ftp\" (only http and https are used)"},
      {"file:///etc/hostname", "unsupported protocol \"file\" (only http and https are used)"},
      {"a b://h/x", "unsupported protocol \"a b\" (only http and https are used)"},
      {"", "no host in the URL"},
      {"/catalog/api/x", "no host in the URL"},
      {"http:///x", "no host in the URL"},
      {"http://h:0/x", "invalid port \"0\" in the URL"},
      {"http://h:65536/x", "invalid port \"65536\" in the URL"},
      {"http://h:8o/x", "invalid port \"8o\" in the URL"},
  };
  for (const auto& [url, failure] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(parseTarget(url).failure, failure);
  }
}

// A relative path replaces what follows the last '/' of the base path: "../d" becomes "/a/b/../d",
// then "/a/d". A ".." with nothing left to remove is ignored, so a long run of them stops at the
// root.
TEST(ResolveReference, ReadsALocationAgainstTheAddressItCameFrom) {
  // The base has a query so that the rows show when it is lost ("d?x=2", "?x=2") and when it stays
  // ("#top", which is empty once its fragment is cut).
  const Target base = parseTarget("http://h:8/a/b/c?q=1").target;
  const std::pair<const char*, const char*> cases[] = {
      {"https://other/x#frag", "https://other/x"},
      {"//other:9/y", "http://other:9/y"},
      {"/landing", "http://h:8/landing"},
      {"/a/./b/../c", "http://h:8/a/c"},
      {"d?x=2", "http://h:8/a/b/d?x=2"},
      {"../d", "http://h:8/a/d"},
      {"../../../../d", "http://h:8/d"},
      {"./", "http://h:8/a/b/"},
      {"?x=2", "http://h:8/a/b/c?x=2"},
      {"#top", "http://h:8/a/b/c?q=1"},
      {"file:///etc/hostname", "file:///etc/hostname"},
  };
  for (const auto& [reference, resolved] : cases) {
    SCOPED_TRACE(reference);
    EXPECT_EQ(resolveReference(base, reference), resolved);
  }
}

// After a bad escape only the '%' is copied and reading goes on at the next byte, which is why the
// "%41" behind "%zz" is still decoded.
TEST(PercentDecoded, DecodesOnlyWholeEscapes) {
  EXPECT_EQ(percentDecoded("p%40ss%3a%2F"), "p@ss:/");
  EXPECT_EQ(percentDecoded("100%"), "100%");
  EXPECT_EQ(percentDecoded("%4"), "%4");
  EXPECT_EQ(percentDecoded("%zz%41"), "%zzA");
}

TEST(URL, CheckRejectsControlCharactersAndBadPorts) {
  // Check is looser than ParseURL's ok: the space and "%zz" pass, since it looks just for control
  // characters and for a port with a non-digit.
  EXPECT_EQ(URL("http://127.0.0.1:80/a b?x=%zz").Check(), nullptr);
  EXPECT_EQ(URL("http://[::1]:8080/x").Check(), nullptr);
  // The last colon lies inside the brackets, with a ']' after it, so it does not start a port.
  EXPECT_EQ(URL("http://[::1]/x").Check(), nullptr);
  EXPECT_EQ(URL("/no/scheme").Check(), nullptr);
  ASSERT_NE(URL("http://h/a\x7f").Check(), nullptr);
  EXPECT_EQ(URL("http://h/a\nb").Check()->Text(),
            "parse \"http://h/a\nb\": invalid control character in URL");
  EXPECT_EQ(URL("http://h:8o/x").Check()->Text(),
            "parse \"http://h:8o/x\": invalid port \":8o\" after host");
  // A "://" after something that is no scheme still marks the authority.
  EXPECT_EQ(URL("a b://h:8o/x").Check()->Text(),
            "parse \"a b://h:8o/x\": invalid port \":8o\" after host");
}

TEST(URL, RedactedMasksThePasswordOnly) {
  struct Case {
    const char* url;
    const char* shown;
  };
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
    EXPECT_EQ(URL(c.url).Redacted(), c.shown);
  }
  EXPECT_EQ(URL("http://ann:pa55@h/a\nb").Check()->Text(),
            "parse \"http://ann:***@h/a\nb\": invalid control character in URL");
}

TEST(URL, WireEncodesWhatCannotStandInAURL) {
  EXPECT_EQ(URL("http://h:1/a b/é?q=\"{x}\"|^`<>\\").Wire(),
            "http://h:1/a%20b/%C3%A9?q=%22%7Bx%7D%22%7C%5E%60%3C%3E%5C");
  // '%' is not among the encoded bytes, so escapes already present are not encoded twice.
  EXPECT_EQ(URL("http://h/a%2Fb?x=1&y=2+3#f").Wire(), "http://h/a%2Fb?x=1&y=2+3#f");
  EXPECT_EQ(URL("http://h?a b#c d").Wire(), "http://h?a%20b#c%20d");
  EXPECT_EQ(URL("/a b").Wire(), "/a%20b");
  // Encoding starts after the authority, so the spaces in "a b" and "h c" stay. This keeps the
  // authority's offsets the same in the text and the wire form.
  EXPECT_EQ(URL("a b://h c/d e").Wire(), "a b://h c/d%20e");
}

// The wire form keeps the split of the text, and its redacted form masks the same password;
// the connect target is read from the wire form, an address without "://" as http.
TEST(URL, KeepsEveryFormOfOneReading) {
  struct Case {
    const char* text;
    const char* redactedWire;
    const char* authority;
    const char* rest;
    const char* connect;  // Target::URL(), or the failure
  };
  const Case cases[] = {
      {"http://ann:pw@h:8/a b?c d#e f", "http://ann:***@h:8/a%20b?c%20d#e%20f", "ann:pw@h:8",
       "/a%20b?c%20d#e%20f", "http://h:8/a%20b?c%20d"},
      {"ann:p w@h:1/x y", "ann:***@h:1/x%20y", "", "ann:p%20w@h:1/x%20y", "http://h:1/x%20y"},
      {"a b://h c/d e", "a b://h c/d%20e", "h c", "/d%20e",
       "unsupported protocol \"a b\" (only http and https are used)"},
      {"HTTPS://Example.COM", "HTTPS://Example.COM", "Example.COM", "", "https://Example.COM/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const URL url(c.text);
    EXPECT_EQ(url.Text(), c.text);
    EXPECT_EQ(url.RedactedWire(), c.redactedWire);
    EXPECT_EQ(url.Authority(), c.authority);
    EXPECT_EQ(url.Rest(), c.rest);
    // Refers into url, which must outlive it.
    const TargetResult& target = url.ConnectTarget();
    EXPECT_EQ(target.failure.empty() ? target.target.URL() : target.failure, c.connect);
  }
}

}  // namespace
}  // namespace kelv::http
