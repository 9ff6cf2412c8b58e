// TCP sockets on 127.0.0.1 for tests that need a peer below HTTP: a listener that nothing
// answers on (the system still completes the connections it queues), or a port that
// refuses connections.
//
//   kelv::testing::LoopbackListener silent;      // accepts into its queue, never answers
//   RunKelv({"raw", "catalogs", "catalogs", "--url", silent.URL(), "--token", "T"});
//   int fd = accept(silent.Fd(), nullptr, nullptr);   // or serve it by hand
#pragma once

#include <string>

namespace kelv::testing {

// Bound to 127.0.0.1 at a port the system picks, listening with room for `backlog` queued
// connections. Closed by the destructor. Not copyable.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 16);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int Fd() const { return fd_; }
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string URL() const;
  // A connection of the test's own to the listener (filling its queue, say); the caller
  // closes it.
  int Connect() const;
  // Closes the listener now; its port then refuses connections.
  void Close();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port that nothing listens on: bound, then closed, so that a connection to it
// is refused (unless another process takes the port in between, which tests accept).
int ClosedLoopbackPort();

}  // namespace kelv::testing
