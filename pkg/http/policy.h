// What the transport allows and how it shows a request: the limits of a request, the
// headers it may carry, how a redirect is followed and where the Authorization header may
// go, and the masking of secrets in dumps and logs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/http/message.h"

namespace kelv::http {

// The time and size limits of a request: connecting gives up after `connect`, a transfer
// that moves less than a byte a second for `stall` is abandoned, and a body may have at
// most maxBody bytes.
struct Limits {
  std::chrono::seconds connect{30};  // to connect, through a proxy's tunnel and TLS included
  std::chrono::seconds stall{60};
  uint64_t maxBody = uint64_t{1} << 30;
};

// One header line of a response: a field's name and value in at most 64 KiB.
inline constexpr size_t kLineLimit = 64 * 1024 - 2;
inline constexpr size_t kHeaderLimit = 300 * 1024;  // all the header lines of a response

struct LimitsResult {
  Limits limits;
  // A variable that sets a limit holds something else (the text every request then fails
  // with); empty if not.
  std::string failure;
};

// The limits of the requests made now, read from the environment at each call:
// KELVORA_CONNECT_TIMEOUT and KELVORA_STALL_TIMEOUT lower the time limits (whole seconds
// from 1 to the default; else "<variable> must be a whole number of seconds from 1 to
// <default>, not \"<value>\""), KELVORA_MAX_RESPONSE_BYTES sets the body limit (a whole
// number from 1; else "KELVORA_MAX_RESPONSE_BYTES must be a whole number of bytes from 1, not
// \"<value>\""). Unset or empty: the default.
LimitsResult currentLimits();

// "response larger than KELVORA_MAX_RESPONSE_BYTES (<limit> bytes)", with "of <N> bytes"
// after "response" when a Content-Length announced the size.
std::string tooLarge(uint64_t limit, std::optional<uint64_t> announced);

// Why the request must not be sent: a header name or value holding a control character (a
// byte below 0x20, tab included, or 0x7f), which could end the header line and add headers,
// or a whole request, of the sender's choosing: "invalid control character in header
// \"<name>\"". The value itself (a token) is never shown. Empty when every header can go.
std::string headerFailure(const Request& request);

// How many redirects a request follows; the next one fails it with "stopped after 10
// redirects".
inline constexpr int kMaxRedirects = 10;

// Whether an answer with the status and Location redirects: 301, 302, 303, 307 or 308 with
// a Location.
bool redirects(int status, std::string_view location);

// The request for the next hop, to `next`, after a redirect with `status`: 301 and 302 turn
// a POST into a GET, 303 every method but GET and HEAD, without the body, as browsers and
// common clients do; 307 and 308 keep the method and the body. The Authorization header is
// for the address the request was made of (`origin`): a hop to another scheme, host or
// port loses it, and so do the hops after one.
void followRedirect(Request& request, int status, const Target& origin, const Target& next);

// What the request dump and the response body log show in place of a secret.
inline constexpr const char* kSecretMask = "********";

// The body with the value of every member named "apiKey" replaced by "\"********\"". It
// works on the text, so everything else stays as received and a body that is not valid
// JSON is masked too.
std::string maskSecrets(std::string_view body);

// The request as sent: request line, Host, every header (Authorization masked), an empty
// line and the body with its secrets masked as maskSecrets masks them (Content-Length stays
// that of the body sent); lines end with "\r\n".
std::string dumpRequest(const Request& request);

}  // namespace kelv::http
