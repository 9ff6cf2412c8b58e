// A stand-in for the transport in tests: it answers each request from the answers queued
// for its method and URL, records every request it is asked, and fails the test on a
// request that nothing answers and, when it is destroyed, on answers never given.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/http/statusPhrase.h"
#include "pkg/http/transport.h"

namespace kelv::http {

class FakeTransport final : public Transport {
 public:
  FakeTransport() = default;
  FakeTransport(const FakeTransport&) = delete;
  FakeTransport& operator=(const FakeTransport&) = delete;

  ~FakeTransport() override {
    for (const auto& [key, answers] : answers_) {
      if (!answers.empty()) {
        ADD_FAILURE() << answers.size() << " answer(s) never given to " << key.first << " "
                      << key.second;
      }
    }
  }

  // Queues the answer to the next request of the method to the URL (its wire form), with
  // the standard status text of the status.
  void Answer(const std::string& method, const std::string& url, int status, std::string body) {
    Response response;
    response.status = status;
    response.statusText = statusText(status, "");
    response.body = std::move(body);
    answers_[{method, url}].push_back(std::move(response));
  }

  // Queues a failure of the transport itself.
  void Fail(const std::string& method, const std::string& url, const std::string& why) {
    Response response;
    response.err = NewError(why);
    answers_[{method, url}].push_back(std::move(response));
  }

  Response Perform(const Request& request) override {
    requests_.push_back(request);
    auto found = answers_.find({request.method, request.url.Wire()});
    if (found == answers_.end() || found->second.empty()) {
      ADD_FAILURE() << "no answer for " << request.method << " " << request.url.Wire();
      Response none;
      none.err = NewError("no answer for " + request.method + " " + request.url.Wire());
      return none;
    }
    Response response = std::move(found->second.front());
    found->second.pop_front();
    return response;
  }

  // One after the other, in order, whatever maxParallel.
  std::vector<Response> PerformAll(
      const std::vector<Request>& requests, int /*maxParallel*/,
      const std::function<void(size_t)>& started,
      const std::function<void(size_t, const Response&)>& finished) override {
    std::vector<Response> responses;
    for (size_t i = 0; i < requests.size(); ++i) {
      if (started) started(i);
      responses.push_back(Perform(requests[i]));
      if (finished) finished(i, responses.back());
    }
    return responses;
  }

  // Every request asked, in order.
  const std::vector<Request>& Requests() const { return requests_; }

 private:
  std::map<std::pair<std::string, std::string>, std::deque<Response>> answers_;
  std::vector<Request> requests_;
};

}  // namespace kelv::http
