// A request and its answer as the transport takes and gives them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/errors/errors.h"
#include "pkg/http/url.h"

namespace kelv::http {

// Takes the body of a successful answer piece by piece as it arrives, in order.
using BodySink = std::function<void(std::string_view bytes)>;

struct Request {
  std::string method;
  URL url;  // read once where the request is made; sent in its wire form
  // In the order sent; names as they go on the wire.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hasBody = false;  // false: no body and no Content-Length
  // The longest the whole exchange may take, redirects included; 0: no limit of its own.
  // Past it the request fails with "timed out: the request took more than <N> ms".
  std::chrono::milliseconds timeout{0};
  // When set, the body of a final answer whose status is 2xx goes to it as it arrives
  // rather than into Response::body (a transport may still hand it whole, in body); the
  // bodies of other answers are kept as ever, to be shown. An exchange that fails after
  // some bytes went to it fails as ever: the caller drops what it made of them.
  BodySink bodySink;
};

struct Response {
  int status = 0;          // of the last response (after redirects and 100 Continue)
  std::string statusText;  // "201 Created": the code and the phrase as sent, or the
                           // standard phrase when the protocol carries none
  std::string body;
  bool streamed = false;         // the body went to the request's bodySink, not into body
  std::uint64_t streamedBytes = 0;  // how many bytes of it
  // The transport's failure, with the texts given at Transport::Perform; null with an answer.
  Err err;
};

}  // namespace kelv::http
