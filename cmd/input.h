// The credentials of a run: the platform address and the API token.
#pragma once

#include <ostream>
#include <string>

#include "pkg/errors/errors.h"

namespace kelv::cmd {

struct AddressToken {
  std::string address;
  std::string token;
  Err err;  // when set, address and token are empty
};

// Resolves the address and the token, in this order:
//   1. the address from binder key "url" (--url if given, even empty; else $URL; else the
//      default of --url), and when that is empty from key "KELVORA_URL" ($KELVORA_URL, else
//      the default platform address);
//   2. the token from key "token" (--token, else $TOKEN), and when that is empty from key
//      "KELVORA_TOKEN" ($KELVORA_TOKEN);
//   3. when either is still empty, both from the configuration file (cfg::GetPath, which
//      prints to `out` when the home directory is unknown), replacing what steps 1 and 2
//      found; so an address given by option or environment is used only with a token given
//      the same way.
// Errors: "Error - missing credentials. Use \"kelv login -h\" for sign in options." when no
// file exists at the path; the file's read error (cfg::ReadFile) unchanged; then
// "url is required" or "token is required" (the address checked first). Prints nothing else.
AddressToken parseAddressToken(std::ostream& out);

// parseAddressToken, and on failure the error's text and a line break printed to `out`.
// The first step of newPlatformClient (cmd/handler.h), with which every handler that talks
// to the platform starts.
AddressToken parseAddressTokenOrReport(std::ostream& out);

}  // namespace kelv::cmd
