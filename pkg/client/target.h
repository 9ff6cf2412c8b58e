// Where a request goes: the URL read into what a connection and a request line need, and
// the address a redirect's Location names.
#pragma once

#include <string>
#include <string_view>

namespace kelv::client {

struct Target {
  std::string scheme;  // "http" or "https", lower case
  // For connecting, certificate checks and proxy rules: lower case, an IPv6 literal without
  // its brackets.
  std::string host;
  std::string port;         // decimal; the scheme's own (80, 443) when the URL names none
  bool literal = false;     // the host is an IPv4 or IPv6 address
  std::string authority;    // for the Host header: the host as written, ":port" when not the
                            // scheme's own
  std::string userInfo;     // before '@', as written (still percent-encoded); "" when none
  std::string path;         // the request target: path and query, "/" at least, no fragment
  std::string URL() const;  // scheme://authority/path, without user info
  bool SameOrigin(const Target& other) const;
};

struct TargetResult {
  Target target;
  // Why no request can be made of the URL; empty when one can:
  //   "unsupported protocol \"<scheme>\" (only http and https are used)"
  //   "no host in the URL"
  //   "invalid port \"<port>\" in the URL"
  std::string failure;
};

// Reads the URL (one without "://" is taken as http, as given). Bytes that cannot stand in
// a request line are sent as %XX.
TargetResult parseTarget(std::string_view url);

// The absolute URL that `reference` (a Location value) names, read against `base` as
// browsers and common clients read it: an absolute URL as it is, "//host/x" with the base's
// scheme, "/x" on the base's origin, "?q" and "x" relative to the base's path, dot segments
// removed; the fragment is dropped.
std::string resolveReference(const Target& base, std::string_view reference);

// The text with each %XX replaced by its byte; a '%' without two hexadecimal digits stays.
std::string percentDecoded(std::string_view text);

}  // namespace kelv::client
