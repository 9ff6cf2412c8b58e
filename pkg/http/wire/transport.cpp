// The transport over the kept-alive connections: the policy's refusals and limits, then
// the exchange on the wire.
#include "pkg/http/wire/internal.h"

#include <algorithm>
#include <optional>

namespace kelv::http {
namespace {

// The settings of the requests made now: the limits read from the environment and the
// transport's choice of verification; empty with the failure's text when a variable holds
// something else.
std::optional<wire::Settings> currentSettings(bool insecure, std::string& failure) {
  const LimitsResult limits = currentLimits();
  if (!limits.failure.empty()) {
    failure = limits.failure;
    return std::nullopt;
  }
  wire::Settings settings;
  static_cast<Limits&>(settings) = limits.limits;
  settings.insecure = insecure;
  return settings;
}

class wireTransport final : public Transport {
 public:
  wireTransport(Connections& connections, bool insecure)
      : connections_(connections), insecure_(insecure) {}

  Response Perform(const Request& request) override {
    if (std::string failure = headerFailure(request); !failure.empty()) {
      return wire::failedResponse(std::move(failure));
    }
    std::string failure;
    const std::optional<wire::Settings> settings = currentSettings(insecure_, failure);
    if (!settings) return wire::failedResponse(failure);
    Response response;
    wire::exchangeAll(connections_, {request}, {""}, 1, *settings, nullptr,
                      [&](size_t, Response answer) { response = std::move(answer); });
    return response;
  }

  std::vector<Response> PerformAll(
      const std::vector<Request>& requests, int maxParallel,
      const std::function<void(size_t)>& started,
      const std::function<void(size_t, const Response&)>& finished) override {
    std::vector<Response> responses(requests.size());
    if (requests.empty()) return responses;
    auto finish = [&](size_t i, Response response) {
      responses[i] = std::move(response);
      if (finished) finished(i, responses[i]);
    };
    std::string failure;
    const std::optional<wire::Settings> settings = currentSettings(insecure_, failure);
    if (!settings) {
      for (size_t i = 0; i < requests.size(); ++i) {
        if (started) started(i);
        finish(i, wire::failedResponse(failure));
      }
      return responses;
    }
    // A request with a header that must not be sent is answered at its turn, unsent.
    std::vector<std::string> refusals;
    for (const Request& request : requests) refusals.push_back(headerFailure(request));
    const size_t slots = std::min(static_cast<size_t>(std::max(maxParallel, 1)), requests.size());
    wire::exchangeAll(connections_, requests, refusals, slots, *settings, started, finish);
    return responses;
  }

 private:
  Connections& connections_;
  const bool insecure_;
};

}  // namespace

std::unique_ptr<Transport> NewTransport(Connections& connections, bool insecure) {
  return std::make_unique<wireTransport>(connections, insecure);
}

}  // namespace kelv::http
