// The REST client's side of one exchange: the request's headers and query, and the answer
// read into the client's errors and log lines.
#pragma once

#include <string>
#include <string_view>

#include "pkg/client/error.h"
#include "pkg/client/urlBuilder.h"
#include "pkg/http/message.h"

namespace kelv::client {

// "content-type" as "Content-Type": upper case at the start and after each hyphen.
std::string canonicalHeader(std::string_view name);

// Sets the header, replacing the value of one of the same name already there.
void setHeader(http::Request& request, const std::string& name, std::string value);

// The path's query merged with the parameters and encoded again, keys in ascending order.
std::string mergeQuery(const std::string& url, const Params& params);

// "HTTP <method> request <url>" with the code and the cause; shownURL as texts show it
// (http::URL::Redacted).
ErrorPtr requestFailure(const char* code, std::string_view method, std::string_view shownURL,
                        Err cause);

// The body as an error text or its log line quotes it: every apiKey value masked, as in the
// body logs, since a failure's text is printed at any verbosity; then the first 4096 bytes (a
// character cut there is left out whole) and "... (<N> more bytes)" after a longer one.
std::string quotedBody(std::string_view received);

// "ErrorHTTP" with the message "<status text>: <quoted body>".
ErrorPtr statusFailure(const http::Response& response);

// A status from 200 to 299.
bool succeeded(const http::Response& response);

// The response's log lines: status and size at verbosity 3, the masked body at 10.
void logResponse(const http::Response& response);

}  // namespace kelv::client
