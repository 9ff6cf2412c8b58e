// The proxy a request goes through, chosen from the environment as command-line tools
// commonly choose it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelv::http {

struct Target;

struct Proxy {
  std::string host;  // lower case; an IPv6 literal without brackets
  std::string port;
  std::string authorization;  // "Basic ..." from the proxy URL's user info; "" when none
  std::string Key() const;    // tells proxies apart: host, port and credentials
};

struct ProxyChoice {
  std::optional<Proxy> proxy;  // none: the request goes straight to the server
  // The variable holds no usable proxy: "<variable> names an unsupported proxy protocol
  // \"<scheme>\" (only http proxies are used)", "<variable> holds no proxy host" or
  // "<variable> holds an invalid proxy port \"<port>\"". Empty otherwise.
  std::string failure;
};

// The proxy for the target, read at each call: http_proxy for http, https_proxy for https,
// all_proxy for either when that one is unset or empty; the upper-case name of each is read
// when the lower-case one is unset or empty. A proxy URL may omit its scheme (http) and port
// (1080), and may carry a user name and password. no_proxy (or NO_PROXY) exempts targets as
// noProxyMatches says.
ProxyChoice proxyFor(const Target& target);

// Whether a no_proxy list exempts the host (lower case, an IPv6 literal without brackets)
// on the port: entries split by commas or blanks, case ignored; "*" exempts every host; a
// name exempts itself and its subdomains (a leading "." or "*." changes nothing); an IPv4
// or IPv6 address exempts itself, and one with "/<bits>" its whole network; an entry with
// ":<port>" (an IPv6 address in brackets then) exempts that port only.
bool noProxyMatches(std::string_view noProxy, std::string_view host, std::string_view port);

// "Basic <base64>" of the user name and password that URL user info ("ann:pa%40ss") holds,
// percent-decoded.
std::string basicAuthorization(std::string_view userInfo);

}  // namespace kelv::http
