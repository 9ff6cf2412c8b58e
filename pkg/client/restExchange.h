// The REST client's side of one exchange: the request made of an address, its headers and
// query, sent over the client's transport, and the answer read into the client's results,
// errors and log lines.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/client/client.h"
#include "pkg/client/error.h"
#include "pkg/client/urlBuilder.h"
#include "pkg/http/message.h"
#include "pkg/http/transport.h"

namespace kelv::client {

// "content-type" as "Content-Type": upper case at the start and after each hyphen.
std::string canonicalHeader(std::string_view name);

// Sets the header, replacing the value of one of the same name already there.
void setHeader(http::Request& request, const std::string& name, std::string value);

// The path's query merged with the parameters and encoded again, keys in ascending order.
std::string mergeQuery(const std::string& url, const Params& params);

// "HTTP <method> request <url>" with the code and the cause; shownURL as texts show it
// (http::URL::Redacted).
ErrorPtr requestFailure(const char* code, std::string_view method, std::string_view shownURL,
                        Err cause);

// The body as an error text or its log line quotes it: every apiKey value masked, as in the
// body logs, since a failure's text is printed at any verbosity; then the first 4096 bytes (a
// character cut there is left out whole) and "... (<N> more bytes)" after a longer one.
std::string quotedBody(std::string_view received);

// "ErrorHTTP" with the message "<status text>: <quoted body>".
ErrorPtr statusFailure(const http::Response& response);

// A status from 200 to 299.
bool succeeded(const http::Response& response);

// The response's log lines: status and size at verbosity 3, the masked body at 10.
void logResponse(const http::Response& response);

// The exchanges of one client: each request made of a URL read once, with the client's
// token and time limit, sent over its transport (which must outlive this), logged at
// verbosity 3 (10 for the request and response dumps), its answer turned into the texts
// of client.h. Used from one thread.
class Exchanger {
 public:
  Exchanger(std::string address, std::string token, http::Transport& transport)
      : address_(std::move(address)), token_(std::move(token)), transport_(transport) {}

  const std::string& Address() const { return address_; }
  void SetTimeout(std::chrono::milliseconds limit) { timeout_ = limit; }

  struct BodyResult {
    std::string body;
    ErrorPtr err;
  };

  // A GET of the URL, the body undecoded and kept with the status on a failing status.
  URLResult GetRaw(const std::string& url) const;
  // A DELETE of the URL.
  ErrorPtr Delete(const std::string& url) const;
  // A GET of a model URL: the success body, or the failure of the exchange or status.
  BodyResult Read(const http::URL& url) const;
  // Read, the success body handed to `sink` as it arrives (streamed true) or, when the
  // transport gives it whole or the body is logged (verbosity 10), returned in body.
  struct StreamedResult {
    std::string body;
    bool streamed = false;
    ErrorPtr err;
  };
  StreamedResult ReadInto(const http::URL& url, http::BodySink sink) const;
  // Read's GETs, up to maxParallel in flight; each ends as Read's would, in the order of
  // the URLs.
  std::vector<BodyResult> ReadAll(const std::vector<std::string>& urls, int maxParallel) const;
  // One GET of GetAll: a raw one, as GetRaw makes it, or one decoded as one object, as
  // ReadObject makes it.
  struct Get {
    std::string url;
    bool raw = false;
  };
  // The GETs, up to maxParallel in flight; each ends as GetRaw's (`answer`) or ReadObject's
  // (`object`) would, in the order of the GETs.
  std::vector<IDReadResult> GetAll(const std::vector<Get>& gets, int maxParallel) const;
  // A GET of the URL decoded as one object, or as a list of objects.
  ObjectResult ReadObject(const std::string& url) const;
  CollectionResult ReadCollection(const std::string& url) const;
  // The request with a body to <address>/<service>/api/<Path>, sent with the method, its
  // answer decoded as one object. BuildFailed is true when the request could not be made
  // (err then says why).
  struct SendResult {
    ObjectResult result;
    bool buildFailed = false;
  };
  SendResult Send(const std::string& method, const RESTRequest& request) const;

 private:
  struct BuiltResult {
    http::Request request;
    ErrorPtr err;
  };
  struct Exchanged {
    http::Response response;
    ErrorPtr err;
  };

  http::Request newRequest(std::string method, http::URL url) const;
  Exchanged exchange(const http::Request& request, std::string_view shownURL) const;
  static BodyResult answerOfRead(http::Response response, const http::URL& url);
  static URLResult answerOfGet(http::Response response, std::string_view shownURL);
  static ObjectResult objectOfRead(BodyResult read, const http::URL& url);
  // Sends the requests, up to maxParallel in flight, and hands each answer to finish(k,
  // answer) in the order of the requests, after logging its request line: the log lines
  // come as those of the requests sent one after the other, however the answers arrive.
  void performInOrder(const std::vector<http::Request>& requests, int maxParallel,
                      const std::function<void(size_t, http::Response)>& finish) const;
  BuiltResult buildRequest(const std::string& method, const RESTRequest& request) const;
  ObjectResult send(const http::Request& request) const;

  std::string address_;
  std::string token_;
  http::Transport& transport_;
  std::chrono::milliseconds timeout_{0};
};

}  // namespace kelv::client
