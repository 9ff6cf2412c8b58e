// The HTTP exchange under the client: requests made over connections kept alive for the
// rest of the process, one after the other or several at once.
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
  // The longest the whole exchange may take, redirects included; 0: no limit of its own.
  // Past it the request fails with "timed out: the request took more than <N> ms".
  std::chrono::milliseconds timeout{0};
};

struct HTTPResponse {
  int status = 0;          // of the last response (after redirects and 100 Continue)
  std::string statusText;  // "201 Created": the code and the phrase as sent, or the
                           // standard phrase when the protocol carries none
  std::string body;
  // The transport's failure, with the texts given at perform; null with an answer.
  Err err;
};

// Sends the request and reads the whole answer, over a connection kept alive from an
// earlier request to the same origin where there is one (a new one when the server has
// closed it), and keeps the connection for the next request unless the server closes it.
//
// Only http and https are used, for the address and for every redirect; an address without
// "://" is taken as http. Another scheme fails, unsent, with "unsupported protocol
// \"<scheme>\" (only http and https are used)"; an address without a host with "no host in
// the URL", one with a bad port with "invalid port \"<port>\" in the URL".
//
// https verifies the server's certificate against the system's certificate authorities (or
// those of SSL_CERT_FILE and SSL_CERT_DIR) and its host name or address, and sends the name
// (SNI); a refused certificate fails with "TLS certificate of <host> not accepted: <why>"
// ("self-signed certificate", "hostname mismatch", ...), another handshake failure with
// "TLS handshake with <host> failed: <why>". setInsecure turns the verification off.
//
// Proxies come from the environment as proxyFor (proxy.h) reads them: plain http goes to
// the proxy with the whole address in the request line, https through a tunnel it opens
// (CONNECT); a proxy that refuses the tunnel fails the request with "proxy <host> port
// <port> refused a tunnel to <host>:<port>: <status>".
//
// Redirects (301, 302, 303, 307, 308 with a Location) are followed up to 10 times, then the
// request fails with "stopped after 10 redirects". 301 and 302 turn a POST into a GET, 303
// every method but GET and HEAD, without the body; 307 and 308 keep method and body. The
// Authorization header never goes to another scheme, host or port than the request's own,
// nor to any hop after one.
//
// A header whose name or value holds a control character (a byte below 0x20, tab included,
// or 0x7f) is never sent: the request fails with "invalid control character in header
// \"<name>\"" before any connection.
//
// Failures on the way: "could not resolve host: <name>" (or "proxy: <name>"), "could not
// connect to <host> port <port>: <why>", "connection closed before any response",
// "connection closed before the end of the response" (with " (<N> bytes of the body
// missing)" when a Content-Length says how many), "invalid response: <why>".
//
// Connecting (name resolution, a proxy's tunnel and TLS included) gives up after 30 s with
// "timed out: no connection to <host> port <port> within 30 s", and a transfer that stops
// for 60 s, or moves fewer than 60 bytes in 60 s, with "timed out: less than 1 byte a second
// for 60 s". The environment may lower them: KELVORA_CONNECT_TIMEOUT and
// KELVORA_STALL_TIMEOUT, whole seconds from 1 to the default, read at each call (unset or
// empty: the default); any other value fails every request, unsent, with "<variable> must
// be a whole number of seconds from 1 to <default>, not \"<value>\"". A body may have at
// most KELVORA_MAX_RESPONSE_BYTES bytes (default 1 GiB; another value than a whole number
// from 1 fails every request, unsent, with "KELVORA_MAX_RESPONSE_BYTES must be a whole number
// of bytes from 1, not \"<value>\""): a Content-Length over it fails at once with "response
// of <N> bytes larger than KELVORA_MAX_RESPONSE_BYTES (<limit> bytes)", a body that grows
// past it with "response larger than ..."; memory running out while the answer is read
// fails with "out of memory while reading the response", a header line past 64 KiB (the
// most a field can hold) with "response header too large (at most 64 KiB a line)" and a
// header past 300 KiB with "response header too large (at most 300 KiB)".
HTTPResponse perform(const HTTPRequest& request);

// Sends the requests with up to maxParallel (at least 1) of them in flight at once, each as
// perform would send it, and returns the answers in the order of the requests. The
// requests share the kept-alive connections of perform; each one in flight holds at most
// one connection, and the connections opened stay for later requests. started(i) is called
// as request i is begun and finished(i, answer) as it ends, once each, in the order these
// happen, on the calling thread (either may be empty).
std::vector<HTTPResponse> performAll(
    const std::vector<HTTPRequest>& requests, int maxParallel,
    const std::function<void(size_t)>& started = nullptr,
    const std::function<void(size_t, const HTTPResponse&)>& finished = nullptr);

// Closes the kept-alive connections, so the next request opens a new one. Does nothing
// when no request was made yet.
void closeConnections();

// With insecure true, certificate and host-name verification are off for every later
// request of the process; with false they are on again.
void setInsecure(bool insecure);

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
