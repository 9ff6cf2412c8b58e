#include "pkg/client/restExchange.h"

#include <cctype>
#include <exception>
#include <optional>
#include <utility>

#include <glog/logging.h>

#include "pkg/client/parse.h"
#include "pkg/http/policy.h"
#include "pkg/http/url.h"

namespace kelv::client {

std::string canonicalHeader(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

void setHeader(http::Request& request, const std::string& name, std::string value) {
  for (auto& [have, old] : request.headers) {
    if (have == name) {
      old = std::move(value);
      return;
    }
  }
  request.headers.emplace_back(name, std::move(value));
}

std::string mergeQuery(const std::string& url, const Params& params) {
  size_t mark = url.find('?');
  std::string base = url.substr(0, mark);
  QueryValues values;
  if (mark != std::string::npos) values = parseQuery(std::string_view(url).substr(mark + 1)).values;
  for (const auto& [key, value] : params) values[key].push_back(value);
  std::string query = encodeQuery(values);
  return query.empty() ? base : base + "?" + query;
}

ErrorPtr requestFailure(const char* code, std::string_view method, std::string_view shownURL,
                        Err cause) {
  return NewError(code, "HTTP " + std::string(method) + " request " + std::string(shownURL),
                  std::move(cause));
}

std::string quotedBody(std::string_view received) {
  constexpr size_t kShown = 4096;
  const std::string masked = http::maskSecrets(received);
  const std::string_view body = masked;
  if (body.size() <= kShown) return std::string(body);
  size_t end = kShown;
  // Back to the first byte of a UTF-8 sequence that the cut would split.
  for (size_t back = 0;
       back < 3 && end > 0 && (static_cast<unsigned char>(body[end]) & 0xc0) == 0x80; ++back) {
    --end;
  }
  return std::string(body.substr(0, end)) + "... (" + std::to_string(body.size() - end) +
         " more bytes)";
}

ErrorPtr statusFailure(const http::Response& response) {
  return NewError(kErrorHTTP, response.statusText + ": " + quotedBody(response.body));
}

bool succeeded(const http::Response& response) {
  return response.status >= 200 && response.status <= 299;
}

void logResponse(const http::Response& response) {
  VLOG(3) << "HTTP response " << response.statusText << " - body["
          << (response.streamed ? response.streamedBytes : response.body.size()) << " bytes]";
  VLOG(10) << "HTTP response body: " << http::maskSecrets(response.body);
}

http::Request Exchanger::newRequest(std::string method, http::URL url) const {
  http::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.emplace_back("Authorization", "KELVORA-API " + token_);
  request.timeout = timeout_;
  return request;
}

Exchanger::Exchanged Exchanger::exchange(const http::Request& request,
                                         std::string_view shownURL) const {
  VLOG(3) << "HTTP " << request.method << " request " << request.url.RedactedWire();
  Exchanged result{transport_.Perform(request), nullptr};
  if (result.response.err) {
    result.err = requestFailure(kErrorHTTP, request.method, shownURL, result.response.err);
  }
  return result;
}

URLResult Exchanger::GetRaw(const std::string& built) const {
  http::URL url(built);
  if (Err err = url.Check()) return {"", 0, NewError(kErrorHTTP, "URL parse error", err)};
  http::Request request = newRequest("GET", std::move(url));
  VLOG(3) << "HTTP GET request " << request.url.RedactedWire();
  return answerOfGet(transport_.Perform(request), request.url.RedactedWire());
}

URLResult Exchanger::answerOfGet(http::Response response, std::string_view shownURL) {
  if (response.err) return {"", 0, requestFailure(kErrorHTTP, "GET", shownURL, response.err)};
  if (!succeeded(response)) {
    VLOG(1) << "HTTP " << response.status << " '" << response.statusText
            << "': " << quotedBody(response.body);
    return {response.body, response.status, statusFailure(response)};
  }
  logResponse(response);
  return {std::move(response.body), response.status, nullptr};
}

ErrorPtr Exchanger::Delete(const std::string& built) const {
  http::URL url(built);
  if (Err err = url.Check()) return requestFailure(kErrorInternal, "DELETE", url.Redacted(), err);
  http::Request request = newRequest("DELETE", url);
  auto [response, err] = exchange(request, url.Redacted());
  if (err) return err;
  logResponse(response);
  return succeeded(response) ? nullptr : statusFailure(response);
}

Exchanger::BodyResult Exchanger::Read(const http::URL& url) const {
  if (Err err = url.Check()) return {"", requestFailure(kErrorHTTP, "GET", url.Redacted(), err)};
  http::Request request = newRequest("GET", url);
  VLOG(3) << "HTTP GET request " << request.url.RedactedWire();
  return answerOfRead(transport_.Perform(request), url);
}

Exchanger::StreamedResult Exchanger::ReadInto(const http::URL& url, http::BodySink sink) const {
  if (Err err = url.Check()) {
    return {"", false, requestFailure(kErrorHTTP, "GET", url.Redacted(), err)};
  }
  http::Request request = newRequest("GET", url);
  // What the sink throws (memory running out) is thrown again once the exchange is over,
  // where decoding the whole body would have thrown it: after a transport failure, which
  // comes first, it is dropped.
  std::exception_ptr thrown;
  // The body's log line at verbosity 10 shows it whole, so it is then read whole.
  if (!VLOG_IS_ON(10)) {
    request.bodySink = [&thrown, &sink](std::string_view bytes) {
      if (thrown) return;
      try {
        sink(bytes);
      } catch (...) {
        thrown = std::current_exception();
      }
    };
  }
  VLOG(3) << "HTTP GET request " << request.url.RedactedWire();
  http::Response response = transport_.Perform(request);
  const bool streamed = response.streamed && !response.err;
  auto [body, err] = answerOfRead(std::move(response), url);
  if (thrown && !err) std::rethrow_exception(thrown);
  return {std::move(body), streamed, std::move(err)};
}

std::vector<Exchanger::BodyResult> Exchanger::ReadAll(const std::vector<std::string>& urls,
                                                      int maxParallel) const {
  // Each read is the exchange of Read, its log lines included; only the waiting for the
  // answers overlaps.
  std::vector<BodyResult> results(urls.size());
  std::vector<http::Request> requests;
  std::vector<size_t> readOf;
  for (size_t i = 0; i < urls.size(); ++i) {
    http::URL url(urls[i]);
    if (Err err = url.Check()) {
      results[i] = {"", requestFailure(kErrorHTTP, "GET", url.Redacted(), err)};
      continue;
    }
    requests.push_back(newRequest("GET", std::move(url)));
    readOf.push_back(i);
  }
  performInOrder(requests, maxParallel, [&](size_t k, http::Response response) {
    results[readOf[k]] = answerOfRead(std::move(response), requests[k].url);
  });
  return results;
}

std::vector<IDReadResult> Exchanger::GetAll(const std::vector<Get>& gets, int maxParallel) const {
  // Each GET is the exchange of GetRaw or ReadObject, its log lines included; only the
  // waiting for the answers overlaps.
  std::vector<IDReadResult> results(gets.size());
  std::vector<http::Request> requests;
  std::vector<size_t> getOf;
  for (size_t i = 0; i < gets.size(); ++i) {
    http::URL url(gets[i].url);
    if (Err err = url.Check()) {
      if (gets[i].raw) {
        results[i].answer = {"", 0, NewError(kErrorHTTP, "URL parse error", err)};
      } else {
        results[i].object = {json::JSONObject(),
                             requestFailure(kErrorHTTP, "GET", url.Redacted(), err)};
      }
      continue;
    }
    requests.push_back(newRequest("GET", std::move(url)));
    getOf.push_back(i);
  }
  performInOrder(requests, maxParallel, [&](size_t k, http::Response response) {
    IDReadResult& result = results[getOf[k]];
    const http::URL& url = requests[k].url;
    if (gets[getOf[k]].raw) {
      result.answer = answerOfGet(std::move(response), url.RedactedWire());
    } else {
      result.object = objectOfRead(answerOfRead(std::move(response), url), url);
    }
  });
  return results;
}

void Exchanger::performInOrder(const std::vector<http::Request>& requests, int maxParallel,
                               const std::function<void(size_t, http::Response)>& finish) const {
  std::vector<bool> begun(requests.size(), false);
  std::vector<std::optional<http::Response>> answers(requests.size());
  size_t next = 0;         // the first request whose lines are not all out
  bool announced = false;  // whether the request line of `next` is out
  auto inOrder = [&] {
    while (next < requests.size()) {
      if (!announced) {
        if (!begun[next]) return;
        VLOG(3) << "HTTP GET request " << requests[next].url.RedactedWire();
        announced = true;
      }
      if (!answers[next]) return;
      http::Response answer = std::move(*answers[next]);
      answers[next].reset();
      finish(next, std::move(answer));
      ++next;
      announced = false;
    }
  };
  transport_.PerformAll(
      requests, maxParallel,
      [&](size_t k) {
        begun[k] = true;
        inOrder();
      },
      [&](size_t k, const http::Response& response) {
        answers[k] = response;
        inOrder();
      });
}

Exchanger::BodyResult Exchanger::answerOfRead(http::Response response, const http::URL& url) {
  if (response.err) return {"", requestFailure(kErrorHTTP, "GET", url.Redacted(), response.err)};
  logResponse(response);
  if (!succeeded(response)) return {"", statusFailure(response)};
  return {std::move(response.body), nullptr};
}

ObjectResult Exchanger::ReadObject(const std::string& built) const {
  const http::URL url(built);
  return objectOfRead(Read(url), url);
}

ObjectResult Exchanger::objectOfRead(BodyResult read, const http::URL& url) {
  if (read.err) return {json::JSONObject(), read.err};
  auto [object, parseErr] = ParseObject(read.body);
  if (parseErr) {
    return {json::JSONObject(), requestFailure(kErrorHTTP, "GET", url.Redacted(), parseErr)};
  }
  return {std::move(object), nullptr};
}

CollectionResult Exchanger::ReadCollection(const std::string& built) const {
  const http::URL url(built);
  // The objects are decoded as the body arrives, whole; the body is never held whole.
  std::vector<json::JSONObject> objects;
  const json::Projection everything{{}, {}, true};
  const json::ObjectSink keep = [&objects](json::JSONObject& object) {
    objects.push_back(std::move(object));
  };
  json::ListStream stream(everything, keep);
  auto [body, streamed, err] =
      ReadInto(url, [&stream](std::string_view bytes) { stream.Put(bytes); });
  if (err) return {{}, err};
  if (!streamed) stream.Put(body);
  Err parseErr = nullptr;
  if (std::optional<json::ListRest> rest = stream.End()) {
    parseErr = EachInRest(*rest, everything, keep);
  }
  if (parseErr) return {{}, requestFailure(kErrorHTTP, "GET", url.Redacted(), parseErr)};
  return {std::move(objects), nullptr};
}

Exchanger::BuiltResult Exchanger::buildRequest(const std::string& method,
                                               const RESTRequest& request) const {
  std::string built =
      NewURLBuilder(address_)->ToService(request.Service).WithPath(request.Path).Build();
  if (request.QueryParams) built = mergeQuery(built, *request.QueryParams);
  http::URL url(built);
  if (Err err = url.Check()) {
    return {http::Request(), requestFailure(kErrorHTTP, method, url.Redacted(), err)};
  }
  http::Request made = newRequest(method, std::move(url));
  made.body = request.Data;
  made.hasBody = true;
  if (!request.ContentType.empty()) setHeader(made, "Content-Type", request.ContentType);
  if (request.Headers) {
    for (const auto& [name, value] : *request.Headers) {
      setHeader(made, canonicalHeader(name), value);
    }
  }
  return {std::move(made), nullptr};
}

Exchanger::SendResult Exchanger::Send(const std::string& method, const RESTRequest& request) const {
  auto [built, err] = buildRequest(method, request);
  if (err) return {{json::JSONObject(), err}, true};
  return {send(built), false};
}

ObjectResult Exchanger::send(const http::Request& request) const {
  // The dump is built only when verbosity 10 is on: VLOG evaluates nothing otherwise.
  VLOG(10) << "HTTP request details:\n " << http::dumpRequest(request);
  auto [response, err] = exchange(request, request.url.RedactedWire());
  if (err) return {json::JSONObject(), err};
  logResponse(response);
  if (!succeeded(response)) return {json::JSONObject(), statusFailure(response)};
  auto [object, parseErr] = ParseObject(response.body);
  if (parseErr) {
    return {json::JSONObject(),
            requestFailure(kErrorHTTP, request.method, request.url.RedactedWire(), parseErr)};
  }
  return {std::move(object), nullptr};
}

}  // namespace kelv::client
