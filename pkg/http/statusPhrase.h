// The standard reason phrases of HTTP status codes, and the status text of an answer.
#pragma once

#include <string>
#include <string_view>

namespace kelv::http {

// The standard reason phrase of a status code ("Not Found"), or "" for an unknown code.
std::string statusPhrase(int code);

// "<code> <phrase>": the phrase as sent, or the standard one when none was sent; the code
// alone when neither is known.
std::string statusText(int code, std::string_view phrase);

}  // namespace kelv::http
