// The HTTP exchange as the REST client sees it: requests in, their answers out. Abstract so
// that a test can hand a client a recording transport (fakeTransport_testutil.h); the real
// one is wire/wire.h's.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "pkg/http/message.h"

namespace kelv::http {

class Transport {
 public:
  virtual ~Transport() = default;

  // Sends the request and reads the whole answer; a request that cannot be made or sent
  // ends as an answer whose err says why.
  virtual Response Perform(const Request& request) = 0;

  // Sends the requests with up to maxParallel (at least 1) of them in flight at once, each as
  // Perform would send it, and returns the answers in the order of the requests.
  // started(i) is called as request i is begun and finished(i, answer) as it ends, once
  // each, in the order these happen, on the calling thread (either may be empty).
  virtual std::vector<Response> PerformAll(
      const std::vector<Request>& requests, int maxParallel,
      const std::function<void(size_t)>& started,
      const std::function<void(size_t, const Response&)>& finished) = 0;
};

}  // namespace kelv::http
