/*
 * Checks the choice of a proxy in two tables. The first gives noProxyMatches a list, a host and a
 * port directly, without the environment. The second sets proxy variables for each case, runs
 * proxyFor on a parsed URL and compares the result as one line of text, so that a proxy, a failure
 * and a direct connection fit the same column.
 */
#include "pkg/http/proxy.h"

#include <gtest/gtest.h>

#include "pkg/http/url.h"
#include "tests/harness/env.h"

namespace kelv::http {
namespace {

TEST(NoProxyMatches, ReadsTheListAsCommonToolsDo) {
  struct Case {
    const char* list;
    const char* host;
    const char* port;
    bool exempt;
  };
  const Case cases[] = {
      {"*", "anything.example", "80", true},
      {"example.com", "example.com", "80", true},
      {"example.com", "api.example.com", "443", true},
      {"example.com", "notexample.com", "80", false},
      {".example.com", "example.com", "80", true},
      {".example.com", "a.b.example.com", "80", true},
      {"*.example.com", "a.example.com", "80", true},
      {"EXAMPLE.com", "example.com", "80", true},
      {"other, example.com", "example.com", "80", true},
      {"other example.com", "example.com", "80", true},
      {"other,,", "example.com", "80", false},
      {"example.com:8080", "example.com", "8080", true},
      {"example.com:8080", "example.com", "80", false},
      {"127.0.0.1", "127.0.0.1", "80", true},
      {"127.0.0.1", "127.0.0.10", "80", false},
      {"127.0.0.0/8", "127.1.2.3", "80", true},
      {"10.0.0.0/8", "127.1.2.3", "80", false},
      {"192.168.1.0/23", "192.168.0.7", "80", true},
      {"192.168.1.0/24", "192.168.0.7", "80", false},
      {"127.0.0.0/8", "localhost", "80", false},
      {"::1", "::1", "80", true},
      {"[::1]:8080", "::1", "8080", true},
      {"[::1]:8080", "::1", "80", false},
      {"fd00::/8", "fd12::1", "80", true},
      {"fd00::/8", "127.0.0.1", "80", false},
      {"127.0.0.1/33", "127.0.0.1", "80", false},
      {"", "example.com", "80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host + ":" + c.port);
    EXPECT_EQ(noProxyMatches(c.list, c.host, c.port), c.exempt);
  }
}

// The variables that name proxies, each unset unless a case sets it.
const char* const kVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                  "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

TEST(ProxyFor, TakesTheVariableOfTheSchemeLowerCaseFirst) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> set;
    const char* url;
    std::string proxy;  // "host port authorization", or the failure, or "" for none
  };
  // An expected proxy without credentials ends in a blank, because the empty authorization still
  // follows the separator. The Base64 text in "credentials" is "ann:p@ss", so %40 was decoded
  // before encoding. In "lower-case no_proxy wins" the upper-case list would exempt h, but it is
  // not read while the other holds a value.
  const Case cases[] = {
      {"none", {}, "http://h/x", ""},
      {"http", {{"http_proxy", "http://p:3128"}}, "http://h/x", "p 3128 "},
      {"http is not https", {{"http_proxy", "http://p:3128"}}, "https://h/x", ""},
      {"https", {{"https_proxy", "p:8443"}}, "https://h/x", "p 8443 "},
      {"upper case", {{"HTTP_PROXY", "P:1"}}, "http://h/x", "p 1 "},
      {"lower case wins", {{"http_proxy", "low:1"}, {"HTTP_PROXY", "up:2"}}, "http://h/", "low 1 "},
      {"an empty lower case is unset",
       {{"http_proxy", ""}, {"HTTP_PROXY", "up:2"}},
       "http://h/",
       "up 2 "},
      {"all_proxy for either", {{"all_proxy", "a:1"}}, "https://h/", "a 1 "},
      {"the scheme's variable first",
       {{"all_proxy", "a:1"}, {"https_proxy", "s:2"}},
       "https://h/",
       "s 2 "},
      {"default port and path", {{"http_proxy", "http://p/"}}, "http://h/", "p 1080 "},
      {"IPv6 proxy", {{"http_proxy", "http://[::1]:3128"}}, "http://h/", "::1 3128 "},
      {"credentials",
       {{"http_proxy", "http://ann:p%40ss@p:1"}},
       "http://h/",
       "p 1 Basic YW5uOnBAc3M="},
      {"no_proxy", {{"http_proxy", "p:1"}, {"no_proxy", "h"}}, "http://h/x", ""},
      {"NO_PROXY", {{"http_proxy", "p:1"}, {"NO_PROXY", ".h"}}, "http://a.h/x", ""},
      {"lower-case no_proxy wins",
       {{"http_proxy", "p:1"}, {"no_proxy", "x"}, {"NO_PROXY", "h"}},
       "http://h/",
       "p 1 "},
      {"another protocol",
       {{"https_proxy", "socks5://p:1"}},
       "https://h/",
       "https_proxy names an unsupported proxy protocol \"socks5\" (only http proxies are used)"},
      {"no host", {{"HTTP_PROXY", "http://:8"}}, "http://h/", "HTTP_PROXY holds no proxy host"},
      {"bad port",
       {{"http_proxy", "p:80x"}},
       "http://h/",
       "http_proxy holds an invalid proxy port \"80x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::optional<std::string>> env;
    // Every variable starts out unset, and the case's own values go over that. In the other order
    // they would be lost, and without this step a proxy set on the machine running the test could
    // change the result.
    for (const char* name : kVariables) env[name] = std::nullopt;
    for (const auto& [name, value] : c.set) env[name] = value;
    // Has to come before proxyFor, which reads the environment during the call.
    kelv::testing::ScopedEnv scoped(env);
    const ProxyChoice choice = proxyFor(parseTarget(c.url).target);
    // A choice holds a proxy or a failure, or neither when the request goes straight to the
    // server, which leaves the text empty.
    std::string shown = choice.failure;
    if (choice.proxy) {
      shown = choice.proxy->host + " " + choice.proxy->port + " " + choice.proxy->authorization;
    }
    EXPECT_EQ(shown, c.proxy);
  }
}

}  // namespace
}  // namespace kelv::http
