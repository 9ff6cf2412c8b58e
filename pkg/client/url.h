// The reading of an address into its scheme, authority and rest, and whether it is a URL.
#pragma once

#include <string>
#include <string_view>

namespace kelv::client {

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

}  // namespace kelv::client
