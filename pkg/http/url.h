// One address, read once: its parts, the forms it is sent, shown and checked in, and where
// a connection for it goes.
#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/errors.h"

namespace kelv::http {

struct ParsedURL {
  // The text is a URL: no control character, every '%' followed by two hexadecimal digits,
  // not a ':' first, no ':' in the first path segment when there is no scheme, and a
  // well-formed host and port when there is an authority.
  bool ok = false;
  std::string scheme;  // as written ("HTTPS" stays upper case), without ':'; "" when none
  // True when "//" follows the scheme's ':'; authority, host and port are "" otherwise.
  bool hasAuthority = false;
  std::string authority;  // between "//" and the first '/', '?' or '#'; user info included
  std::string host;       // the authority without user info and port; "[::1]" keeps brackets
  std::string port;       // what follows the host's ':', as written; "" when none
  // After the authority (path, query and fragment); with no authority, everything after
  // the scheme's ':' (the whole text when there is no scheme).
  std::string rest;
};

// Reads the text the way URL parsers commonly do: an optional scheme (a letter, then
// letters, digits, "+", "-" or "."; ended by ":"), then "//authority" or an opaque rest.
// The parts are filled in also when ok is false, as far as the text could be split.
ParsedURL ParseURL(std::string_view text);

// Where a request goes: what a connection and a request line need.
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

// An address read once, with every form the client and the transport need of it. An
// address without "://" is taken as http for its connect target, as given otherwise.
class URL {
 public:
  URL() = default;
  explicit URL(std::string_view text);

  // As given.
  const std::string& Text() const { return text_; }
  // As it goes on the wire: bytes that cannot stand in a URL (space, non-ASCII, '"' '<' '>'
  // '\' '^' '`' '{' '|' '}') after the scheme and host are written as %XX.
  const std::string& Wire() const { return wire_; }
  // As error texts and logs show it: the password of its user info, if any, as "***"
  // ("http://ann:***@h/x", also "ann:***@h/x" without a scheme); the user name and
  // everything else as written. RedactedWire is the wire form so shown.
  const std::string& Redacted() const { return redacted_; }
  const std::string& RedactedWire() const { return redactedWire_; }
  // The wire form split: the authority (user info included; "" without "://") and what
  // follows it (path, query, fragment; everything without "://").
  std::string_view Authority() const;
  std::string_view Rest() const;
  // Whether a request can be made of it: fails with
  // "parse \"<url>\": invalid control character in URL" or "... invalid port \":<port>\"
  // after host", the URL shown as Redacted shows it.
  Err Check() const;
  // Where its requests go (the wire form read, an address without "://" as http), or why
  // none can be made.
  const TargetResult& ConnectTarget() const { return target_; }

 private:
  std::string text_, wire_, redacted_, redactedWire_;
  size_t authorityAt_ = 0, authoritySize_ = 0;  // in both text_ and wire_
  std::string checkFailure_;                    // why Check fails; empty when it does not
  TargetResult target_;
};

// The connect target of the URL (URL(url).ConnectTarget()).
TargetResult parseTarget(std::string_view url);

// The absolute URL that `reference` (a Location value) names, read against `base` as
// browsers and common clients read it: an absolute URL as it is, "//host/x" with the base's
// scheme, "/x" on the base's origin, "?q" and "x" relative to the base's path, dot segments
// removed; the fragment is dropped.
std::string resolveReference(const Target& base, std::string_view reference);

// The text with each %XX replaced by its byte; a '%' without two hexadecimal digits stays.
std::string percentDecoded(std::string_view text);

}  // namespace kelv::http
