// Sequential requests through one Client against a local server: the time per request and
// how many connections the server accepted (one, when the connection is reused).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <cstdio>
#include <set>
#include <thread>

#include "pkg/client/client.h"

namespace {

class localServer {
 public:
  localServer() {
    server_.Get("/catalog/api/catalogs", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        peers_.insert(request.remote_port);
      }
      response.set_content(R"([{"id":"c1","modelIndex":"Catalog","service":"catalog","name":"c1"}])",
                           "application/json");
    });
    // Keep one connection for the whole run (the server's default closes after five).
    server_.set_keep_alive_max_count(1 << 30);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~localServer() {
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
  localServer server;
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
  std::printf("requests: %lld, connections accepted: %zu\n",
              static_cast<long long>(state.iterations()), server.Connections());
}
BENCHMARK(BM_SequentialGetCollection)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
