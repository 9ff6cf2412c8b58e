/*
 * Checks how addresses are read: parseTarget splits a URL into what a connection and a request
 * line need or says why it cannot, resolveReference turns a redirect's Location into a full URL,
 * and percentDecoded undoes escapes. Each test runs a table of inputs or a few direct calls.
 */
#include "pkg/http/url.h"

#include <gtest/gtest.h>

namespace kelv::http {
namespace {

TEST(ParseTarget, ReadsWhatTheConnectionAndTheRequestLineNeed) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    const char* port;
    bool literal;
    const char* authority;
    const char* userInfo;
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
    // Stops the whole test here, as the fields compared below count only when parsing succeeded.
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
  // The ports 0 and 65536 lie just outside the valid range, and "8o" ends in a letter.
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

TEST(ResolveReference, ReadsALocationAgainstTheAddressItCameFrom) {
  const Target base = parseTarget("http://h:8/a/b/c?q=1").target;
  // Relative paths start from the directory of the base, /a/b/, so "../d" gives /a/d, and further
  // ".." stop at the root. "?x=2" keeps the path and replaces the query, while "#top" keeps both.
  // A full URL of another scheme comes back unchanged; refusing it is left to parseTarget.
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

TEST(PercentDecoded, DecodesOnlyWholeEscapes) {
  EXPECT_EQ(percentDecoded("p%40ss%3a%2F"), "p@ss:/");
  EXPECT_EQ(percentDecoded("100%"), "100%");
  EXPECT_EQ(percentDecoded("%4"), "%4");
  // A broken escape is kept as text and does not stop the decoding of the next one.
  EXPECT_EQ(percentDecoded("%zz%41"), "%zzA");
}

}  // namespace
}  // namespace kelv::http
