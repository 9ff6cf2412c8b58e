// The HTTP exchange under the client: one process-wide connection handle of a libcurl
// loaded at the first request, so that a run that makes no request never loads it, and
// requests made at once over the same kept-alive connections.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/errors/errors.h"

namespace kelv::client {

struct HTTPRequest {
  std::string method;
  std::string url;
  // In the order sent; names as they go on the wire.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hasBody = false;  // false: no body and no Content-Length
  // The whole exchange (connecting, redirects and reading the answer included) ends after
  // this long with libcurl's "Timeout was reached: ..." failure; 0: no such limit.
  std::chrono::milliseconds timeout{0};
};

struct HTTPResponse {
  int status = 0;          // of the last response (after redirects and 100 Continue)
  std::string statusText;  // "201 Created": the code and the phrase as sent, or the
                           // standard phrase when the protocol carries none
  std::string body;
  // The transport's failure: "<curl's text>: <detail>"; when the library cannot be loaded,
  // "libcurl.so.4 could not be loaded: <reason>"; when it refuses a setting that a request
  // needs, "libcurl.so.4 refused <option>: <curl's text>" (nothing is sent then).
  Err err;
};

// Sends the request and reads the whole answer. Proxies come from the environment
// (http_proxy, https_proxy, no_proxy); redirects are followed up to 10 times over http and
// https only (the protocols are set as a list, or as a bitmask for a libcurl older than
// 7.85); the connection is kept for the next request. A header whose name or value holds a
// control character (a byte below 0x20, tab included, or 0x7f) is never sent: the request
// fails with "invalid control character in header \"<name>\"" before any connection.
// Connecting gives up after 30 s, and a transfer that moves less than a byte a second for
// 60 s is abandoned, both as libcurl's "Timeout was reached: ..." failure. The environment
// may lower them: KELVORA_CONNECT_TIMEOUT and KELVORA_STALL_TIMEOUT, whole seconds from 1 to
// the default, read at each call (unset or empty: the default); any other value fails every
// request, unsent, with "<variable> must be a whole number of seconds from 1 to <default>,
// not \"<value>\"". A body may have at most KELVORA_MAX_RESPONSE_BYTES bytes (default 1 GiB;
// another value than a whole number from 1 fails every request, unsent, with
// "KELVORA_MAX_RESPONSE_BYTES must be a whole number of bytes from 1, not \"<value>\""): a
// Content-Length over it fails at once with "response of <N> bytes larger than
// KELVORA_MAX_RESPONSE_BYTES (<limit> bytes)", a body that grows past it with "response
// larger than ..."; memory running out while the answer is read fails with "out of memory
// while reading the response", and a header line past libcurl's 100 KiB with "response
// header too large (at most 100 KiB a line)".
HTTPResponse perform(const HTTPRequest& request);

// Sends the requests with up to maxParallel (at least 1) of them in flight at once, each as
// perform would send it, and returns the answers in the order of the requests. The
// requests share the kept-alive connections of perform; each one in flight holds at most
// one connection, and the connections opened stay for later requests. started(i) is called
// as request i is begun and finished(i, answer) as it ends, once each, in the order these
// happen (either may be empty). Besides perform's failures, a failing call of the multi
// interface ends the requests not answered yet with "libcurl.so.4 failed <function>:
// <libcurl's text>", and a refused setting of it ends all of them, unsent, with
// "libcurl.so.4 refused <option>: <libcurl's text>".
std::vector<HTTPResponse> performAll(
    const std::vector<HTTPRequest>& requests, int maxParallel,
    const std::function<void(size_t)>& started = nullptr,
    const std::function<void(size_t, const HTTPResponse&)>& finished = nullptr);

// Closes the kept-alive connections, so the next request opens a new one. Does nothing
// (and loads nothing) when no request was made yet.
void closeConnections();

// With insecure true, certificate and host-name verification are off for every later
// request of the process; with false they are on again.
void setInsecure(bool insecure);

// For tests: stands in a libcurl that refuses settings. refuse sees the number of each
// setting (a CURLoption) before libcurl does; a result other than 0 is taken as libcurl's
// answer (a CURLcode) and the setting is not passed on. An empty function ends it.
void setOptionRefusal(std::function<int(int option)> refuse);
// The same for the settings of the multi interface (a CURLMoption; a CURLMcode answer).
void setMultiOptionRefusal(std::function<int(int option)> refuse);

// The URL as error texts and logs show it: the password of its user info, if any, as
// "***" ("http://ann:***@h/x", also "ann:***@h/x" without a scheme); the user name and
// everything else as written.
std::string redactedURL(std::string_view url);

// A URL that a request can be made of: fails with
// "parse \"<url>\": invalid control character in URL" or "... invalid port \":<port>\"",
// the URL shown as redactedURL shows it.
Err checkURL(std::string_view url);

// The URL as it goes on the wire: bytes that cannot stand in a URL (space, non-ASCII,
// '"' '<' '>' '\' '^' '`' '{' '|' '}') after the scheme and host are written as %XX.
std::string serialiseURL(std::string_view url);

// The request as sent: request line, Host, every header (Authorization masked), an empty
// line and the body with its secrets masked as maskSecrets masks them (Content-Length stays
// that of the body sent); lines end with "\r\n".
std::string dumpRequest(const HTTPRequest& request);

}  // namespace kelv::client
