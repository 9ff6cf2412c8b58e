// A request and its answer as the transport takes and gives them.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "pkg/errors/errors.h"
#include "pkg/http/url.h"

namespace kelv::http {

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
};

struct Response {
  int status = 0;          // of the last response (after redirects and 100 Continue)
  std::string statusText;  // "201 Created": the code and the phrase as sent, or the
                           // standard phrase when the protocol carries none
  std::string body;
  // The transport's failure, with the texts given at Transport::Perform; null with an answer.
  Err err;
};

}  // namespace kelv::http
