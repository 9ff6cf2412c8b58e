// What every client of the process shares, held in this one place: the connections kept
// alive between requests, over which each client gets a transport of its own, and the clock
// that times and paces waits. NewClient(address, token, insecure) takes both from here; a
// test hands a client its own transport and clock instead (client.h).
#pragma once

#include <memory>

#include "pkg/client/wait.h"
#include "pkg/http/transport.h"
#include "pkg/http/wire/wire.h"

namespace kelv::client {

class ProcessServices {
 public:
  // A transport over the process's kept-alive connections. insecure: certificate and
  // host-name verification are off for that transport's requests, and for no other's.
  std::unique_ptr<http::Transport> NewTransport(bool insecure);

  // Closes the kept-alive connections; the next request opens a new one.
  void CloseConnections();

  // The clock of the process's waits: the steady clock unless SetClock gave another.
  PollClock& Clock();
  // Makes `clock` the clock (nullptr: the steady clock again) and returns the one it
  // replaces (nullptr for the steady clock). The clock must outlive its use here.
  PollClock* SetClock(PollClock* clock);

 private:
  http::Connections connections_;
  PollClock* clock_ = nullptr;
};

// The process's services. Used from one thread, as the clients are.
ProcessServices& Process();

}  // namespace kelv::client
