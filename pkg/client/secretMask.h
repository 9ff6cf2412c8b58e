// The masking of secrets in what the client logs: the values of "apiKey" members.
#pragma once

#include <string>
#include <string_view>

namespace kelv::client {

// What the request dump and the response body log show in place of a secret.
inline constexpr const char* kSecretMask = "********";

// The body with the value of every member named "apiKey" replaced by "\"********\"". It
// works on the text, so everything else stays as received and a body that is not valid
// JSON is masked too.
std::string maskSecrets(std::string_view body);

}  // namespace kelv::client
