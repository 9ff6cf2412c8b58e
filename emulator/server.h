// The emulator served over HTTP or HTTPS by a few event loops, whatever the number of
// connections.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "emulator/emulator.h"
#include "emulator/faults.h"
#include "pkg/errors/errors.h"

namespace kelv::emulator {

class Server {
 public:
  // Writes one line per request to log ("GET /catalog/api/catalogs 200", with
  // " fault=NAME" after a request that a fault rule chose); log may be null.
  Server(Emulator& emulator, std::ostream* log);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the address and port; port 0 picks a free port. Fails with
  // "cannot listen on ADDRESS:PORT".
  Err Bind(const std::string& address, int port);
  int Port() const { return port_; }
  // The base address, http://127.0.0.1:PORT or https://... (an IPv6 address in brackets).
  std::string URL() const;

  // Makes every answer wait `delay` before it is sent, as a network's round trip would:
  // the wait is a timer of the event loop, outside the emulator's lock, so answers in
  // flight at once wait at once and other connections are served meanwhile. `sleep`, when
  // given, is called with the delay in place of the timer (tests pass a recorder). Call it
  // before Run.
  using Sleep = std::function<void(std::chrono::microseconds)>;
  void SetAnswerDelay(std::chrono::microseconds delay, Sleep sleep = nullptr);

  // How long a client may take. A connection is closed without an answer when the header
  // of a request has not arrived `header` after its first byte (or after the connection
  // was opened, for its first request), or when a kept connection has had no request for
  // `idle`; a body must arrive within `idle` of its header. A body announced or sent
  // larger than `body` bytes is answered 413 at once. Call it before Run.
  struct Limits {
    std::chrono::milliseconds header{10000};
    std::chrono::milliseconds idle{60000};
    size_t body = 16 << 20;
  };
  void SetLimits(const Limits& limits) { limits_ = limits; }

  // The faults to inject (see Faults::Pick). Call it before Run.
  void SetFaults(std::shared_ptr<Faults> faults) { faults_ = std::move(faults); }

  // Serves HTTPS with the certificate chain and private key (PEM texts). The Request of
  // each call then has scheme "https" and `authority` as its serverAuthority (the PEM of
  // the authority that signed the certificate; empty when unknown). Call it before Run.
  // Fails with "TLS: " and OpenSSL's reason when the certificate or key cannot be used.
  Err SetTLS(const std::string& certificateChain, const std::string& privateKey,
             const std::string& authority);

  // Serves until Stop is called; returns at once when Bind has not succeeded.
  void Run();
  // Safe from any thread, also before Run: no connection is accepted any more, idle
  // connections are closed, and Run returns once the requests in progress are answered
  // (a delay still to wait is cut short).
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Emulator& emulator_;
  std::ostream* log_;
  std::chrono::microseconds delay_{0};
  Sleep sleep_;
  Limits limits_;
  std::shared_ptr<Faults> faults_;
  std::string address_;
  int port_ = 0;
  std::atomic<bool> stopped_{false};
  std::mutex logMu_;

  void logLine(const std::string& method, const std::string& path, const std::string& status,
               const std::string& fault);
};

}  // namespace kelv::emulator
