// The HTTP exchange on the wire: Asio's sockets, name resolution and TLS stream, Beast's
// HTTP/1.1 framing, and the connections kept alive for the rest of the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pkg/client/transport.h"

namespace kelv::client {

struct WireSettings {
  std::chrono::seconds connect{30};  // to connect, through a proxy's tunnel and TLS included
  std::chrono::seconds stall{60};    // a transfer slower than a byte a second this long ends
  uint64_t maxBody = uint64_t{1} << 30;
  bool insecure = false;  // no certificate or host-name verification
};

// Makes every request, up to `slots` (at least 1) at once, on one thread, each holding at
// most one connection at a time; the connections that stay open are kept for later
// requests to the same origin (through the same proxy, with the same TLS settings).
// started(i) and finished(i, answer) are called as request i begins and ends, once each.
// A request whose refusal (one for each request) is not empty is not sent: it ends with
// that failure at its turn.
void exchangeAll(const std::vector<HTTPRequest>& requests, const std::vector<std::string>& refusals,
                 size_t slots, const WireSettings& settings,
                 const std::function<void(size_t)>& started,
                 const std::function<void(size_t, HTTPResponse)>& finished);

// Closes the connections kept alive; nothing when no request was made.
void closeKeptConnections();

}  // namespace kelv::client
