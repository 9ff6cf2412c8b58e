// The standard reason phrases of HTTP status codes.
#pragma once

#include <string>

namespace kelv::client {

// The standard reason phrase of a status code ("Not Found"), or "" for an unknown code.
std::string statusPhrase(int code);

}  // namespace kelv::client
