// The HTTP exchange on the wire: Asio's sockets, name resolution and TLS stream, Beast's
// HTTP/1.1 framing, and the connections kept alive between requests. The files of this
// folder are the only users of Asio, Beast and OpenSSL's TLS.
#pragma once

#include <memory>

#include "pkg/http/transport.h"

namespace kelv::http {

namespace wire {
struct Engine;
}

// The connections kept alive between requests and the event loop they run on, shared by
// every transport made over them; made at the first request. Used from one thread.
class Connections {
 public:
  Connections();
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Closes the kept-alive connections, so the next request opens a new one. Does nothing
  // when no request was made yet.
  void Close();

  // For the files of wire/: the loop and the kept connections, made on first use; Reset
  // drops them (a callback threw while requests were in flight).
  wire::Engine& State();
  void Reset();

 private:
  std::unique_ptr<wire::Engine> engine_;
};

// A transport whose requests go over `connections` (which must outlive it), kept alive
// from an earlier request to the same origin where there is one (a new one when the server
// has closed it); each connection is kept for the next request unless the server closes it.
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
// "TLS handshake with <host> failed: <why>". With insecure true this transport's requests
// (and no other's) skip the verification.
//
// Proxies come from the environment as proxyFor (proxy.h) reads them: plain http goes to
// the proxy with the whole address in the request line, https through a tunnel it opens
// (CONNECT); a proxy that refuses the tunnel fails the request with "proxy <host> port
// <port> refused a tunnel to <host>:<port>: <status>".
//
// Redirects, the headers that may be sent, and the limits of time and size are policy.h's.
// Failures on the way: "could not resolve host: <name>" (or "proxy: <name>"), "could not
// connect to <host> port <port>: <why>", "connection closed before any response",
// "connection closed before the end of the response" (with " (<N> bytes of the body
// missing)" when a Content-Length says how many), "invalid response: <why>";
// "timed out: no connection to <host> port <port> within 30 s" and "timed out: less than 1
// byte a second for 60 s" (the figures those of the limits); "response of <N> bytes larger
// than KELVORA_MAX_RESPONSE_BYTES (<limit> bytes)", "response larger than ...", "out of
// memory while reading the response", "response header too large (at most 64 KiB a line)"
// and "response header too large (at most 300 KiB)".
//
// PerformAll's requests share the kept-alive connections; each one in flight holds at most
// one connection, and the connections opened stay for later requests.
std::unique_ptr<Transport> NewTransport(Connections& connections, bool insecure);

}  // namespace kelv::http
