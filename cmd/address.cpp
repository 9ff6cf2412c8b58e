// The address checks of the sign-in prompts, on the HTTP layer's URL parser and one e-mail pattern.
#include "cmd/address.h"

#include "pkg/http/url.h"

#include <cstddef>
#include <regex>

namespace kelv::cmd {
namespace {

constexpr char kEmailPattern[] =
    R"(^[a-zA-Z0-9.!#$%&'*+\/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)"
    R"((?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$)";

// Compiled on first use, not at start-up: every other command would pay for it.
const std::regex& regexEmail() {
  static const std::regex pattern(kEmailPattern, std::regex::ECMAScript);
  return pattern;
}

constexpr size_t kMaxEmailBytes = 255;

}  // namespace

Err validateURL(const std::string& text) {
  const http::ParsedURL url = http::ParseURL(text);
  if (!url.ok) return NewError("Error: " + text + " is not a valid URL");
  if (url.scheme != "http" && url.scheme != "https") {
    return NewError("Error: " + text + " must begin with http:// or https://");
  }
  if (url.host.empty()) return NewError("Error: " + text + " must be a complete URL");
  return nullptr;
}

Err validateEmail(const std::string& text) {
  if (text.size() < kMaxEmailBytes && std::regex_match(text, regexEmail())) return nullptr;
  return NewError("Error: " + text + " is not a valid email address");
}

}  // namespace kelv::cmd
