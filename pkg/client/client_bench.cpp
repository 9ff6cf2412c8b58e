// Sequential requests through one Client against a local server: the time per request and
// how many connections the server accepted (one, when the connection is reused).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "pkg/client/client.h"

namespace {

class LocalServer {
 public:
  LocalServer() {
    server_.Get("/catalog/api/catalogs",
                [this](const httplib::Request& request, httplib::Response& response) {
                  {
                    std::lock_guard<std::mutex> lock(mutex_);
                    peers_.insert(request.remote_port);
                  }
                  response.set_content(
                      R"([{"id":"c1","modelIndex":"Catalog","service":"catalog","name":"c1"}])",
                      "application/json");
                });
    // Keep one connection for the whole run (the server's default closes after five).
    server_.set_keep_alive_max_count(1 << 30);
    // The server writes headers and body apart; without this, Nagle's algorithm and the
    // client's delayed acknowledgement add about 40 ms to every answer.
    server_.set_tcp_nodelay(true);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalServer() {
    server_.stop();
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  size_t Connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peers_.size();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::set<int> peers_;  // a kept-alive connection keeps its client port
};

void BM_SequentialGetCollection(benchmark::State& state) {
  LocalServer server;
  auto client = kelv::client::NewClient(server.URL(), "T", false);
  for (auto _ : state) {
    auto result = client->GetCollection(kelv::client::ServiceCatalog, "catalogs", {});
    if (result.err) {
      state.SkipWithError(result.err->Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(result.objects);
  }
  state.counters["connections"] = static_cast<double>(server.Connections());
}
BENCHMARK(BM_SequentialGetCollection)->Unit(benchmark::kMicrosecond);

// The reference: the same GET through the server library's own kept-alive client, with no
// decoding, so the ratio of the two is the cost of the client on top of the wire.
void BM_ReferenceRawGet(benchmark::State& state) {
  LocalServer server;
  httplib::Client raw(server.URL());
  raw.set_keep_alive(true);
  raw.set_tcp_nodelay(true);
  for (auto _ : state) {
    auto result = raw.Get("/catalog/api/catalogs", {{"Authorization", "KELVORA-API T"}});
    if (!result || result->status != 200) {
      state.SkipWithError("reference request failed");
      break;
    }
    benchmark::DoNotOptimize(result->body);
  }
  state.counters["connections"] = static_cast<double>(server.Connections());
}
BENCHMARK(BM_ReferenceRawGet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
