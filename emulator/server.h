// The emulator served over HTTP on one address, one request per pool thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "emulator/emulator.h"
#include "pkg/errors/errors.h"

namespace httplib {
class Server;
}

namespace kelv::emulator {

class Server {
 public:
  // Writes one line per request to log ("GET /catalog/api/catalogs 200"); log may be null.
  Server(Emulator& emulator, std::ostream* log);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the address and port; port 0 picks a free port. Fails with
  // "cannot listen on ADDRESS:PORT".
  Err Bind(const std::string& address, int port);
  int Port() const { return port_; }
  // The base address, http://127.0.0.1:PORT (an IPv6 address in brackets).
  std::string URL() const;

  // Makes every answer wait `delay` before it is sent, as a network's round trip would:
  // the wait is outside the emulator's lock, so answers in flight at once wait at once.
  // `sleep` stands in for std::this_thread::sleep_for (tests pass a recorder). Call it
  // before Run.
  using Sleep = std::function<void(std::chrono::microseconds)>;
  void SetAnswerDelay(std::chrono::microseconds delay, Sleep sleep = nullptr);

  // Serves until Stop is called; returns at once when Bind has not succeeded.
  void Run();
  // Safe from any thread; Run returns once the requests in progress are answered.
  void Stop();

 private:
  void logLine(const std::string& method, const std::string& path, int status);

  Emulator& emulator_;
  std::ostream* log_;
  std::chrono::microseconds delay_{0};
  Sleep sleep_;
  std::mutex logMu_;
  std::unique_ptr<httplib::Server> http_;
  std::string address_;
  int port_ = 0;
  int listening_ = -1;  // the listening socket, once bound
  std::atomic<bool> running_{false};
  std::atomic<bool> stopped_{false};
};

}  // namespace kelv::emulator
