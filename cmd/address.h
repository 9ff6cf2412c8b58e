// The checks of the addresses typed at the sign-in prompts: the platform's URL and an e-mail.
#pragma once

#include <string>

#include "pkg/errors/errors.h"

namespace kelv::cmd {

// Null when the text is an http or https address with a host; otherwise
// "Error: <text> is not a valid URL", "Error: <text> must begin with http:// or https://" or
// "Error: <text> must be a complete URL", checked in that order. The scheme must be written
// in lower case.
Err validateURL(const std::string& text);

// Null when the text is shorter than 255 bytes and matches the e-mail pattern (a local part
// of letters, digits and .!#$%&'*+/=?^_`{|}~-, an "@", then labels of up to 63 letters,
// digits and inner hyphens, joined by dots); otherwise
// "Error: <text> is not a valid email address".
Err validateEmail(const std::string& text);

}  // namespace kelv::cmd
