// The connections kept alive between requests, and the loop that runs a batch of requests
// over them.
#include "pkg/http/wire/internal.h"

#include <boost/asio/co_spawn.hpp>

#include <algorithm>
#include <exception>

namespace kelv::http::wire {
namespace {

// The requests of one exchangeAll, taken in turn by its workers.
struct Batch {
  const std::vector<Request>& requests;
  const std::vector<std::string>& refusals;
  const Settings& settings;
  const std::function<void(size_t)>& started;
  const std::function<void(size_t, Response)>& finished;
  size_t next = 0;
};

// Takes the next request of the batch until none is left: one request at a time, so the
// workers are the requests in flight.
net::awaitable<void> worker(Engine& engine, Batch& batch) {
  while (batch.next < batch.requests.size()) {
    const size_t i = batch.next++;
    if (batch.started) batch.started(i);
    if (!batch.refusals[i].empty()) {
      batch.finished(i, failedResponse(batch.refusals[i]));
      continue;
    }
    Exchange exchange(engine, batch.requests[i], batch.settings);
    Response response = co_await exchange.Run();
    batch.finished(i, std::move(response));
  }
}

}  // namespace

std::string Exchange::connectionKey(const Target& target, const std::optional<Proxy>& proxy) const {
  std::string key = target.scheme + "|" + target.host + "|" + target.port;
  if (proxy) key += "|proxy " + proxy->Key();
  if (target.scheme == "https") key += "|" + tlsKey();
  return key;
}

std::unique_ptr<Connection> Exchange::takeKept(const std::string& key) {
  for (auto it = engine_.kept.find(key); it != engine_.kept.end() && it->first == key;
       it = engine_.kept.erase(it)) {
    if (it->second->Open()) {
      std::unique_ptr<Connection> connection = std::move(it->second);
      engine_.kept.erase(it);
      return connection;
    }
  }
  return nullptr;
}

void Exchange::keep(std::unique_ptr<Connection> connection) {
  connection->reused = true;
  connection->Tcp().expires_never();
  const std::string key = connection->key;
  engine_.kept.emplace(key, std::move(connection));
}

void exchangeAll(Connections& connections, const std::vector<Request>& requests,
                 const std::vector<std::string>& refusals, size_t slots, const Settings& settings,
                 const std::function<void(size_t)>& started,
                 const std::function<void(size_t, Response)>& finished) {
  Engine& loop = connections.State();
  Batch batch{requests, refusals, settings, started, finished};
  for (size_t slot = 0; slot < std::max<size_t>(slots, 1); ++slot) {
    net::co_spawn(loop.io, worker(loop, batch), [](std::exception_ptr failure) {
      if (failure) std::rethrow_exception(failure);
    });
  }
  try {
    loop.io.run();
    loop.io.restart();
  } catch (...) {
    // A callback threw: the requests still in flight end with the loop, which a later
    // request makes anew, without the kept connections.
    connections.Reset();
    throw;
  }
}

}  // namespace kelv::http::wire

namespace kelv::http {

Connections::Connections() = default;
Connections::~Connections() = default;

wire::Engine& Connections::State() {
  if (!engine_) engine_ = std::make_unique<wire::Engine>();
  return *engine_;
}

void Connections::Reset() { engine_.reset(); }

void Connections::Close() {
  if (engine_) engine_->kept.clear();
}

}  // namespace kelv::http
