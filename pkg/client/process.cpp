#include "pkg/client/process.h"

namespace kelv::client {

std::unique_ptr<http::Transport> ProcessServices::NewTransport(bool insecure) {
  return http::NewTransport(connections_, insecure);
}

void ProcessServices::CloseConnections() { connections_.Close(); }

PollClock& ProcessServices::Clock() { return clock_ ? *clock_ : SteadyClock(); }

PollClock* ProcessServices::SetClock(PollClock* clock) {
  PollClock* before = clock_;
  clock_ = clock;
  return before;
}

ProcessServices& Process() {
  static ProcessServices services;
  return services;
}

}  // namespace kelv::client
