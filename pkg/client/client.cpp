#include "pkg/client/client.h"

#include <cctype>
#include <utility>

#include <glog/logging.h>

#include "pkg/client/object.h"
#include "pkg/client/parse.h"
#include "pkg/client/secretMask.h"
#include "pkg/client/transport.h"
#include "pkg/client/wait.h"

namespace kelv::client {
namespace {

// "content-type" as "Content-Type": upper case at the start and after each hyphen.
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

void setHeader(HTTPRequest& request, const std::string& name, std::string value) {
  for (auto& [have, old] : request.headers) {
    if (have == name) {
      old = std::move(value);
      return;
    }
  }
  request.headers.emplace_back(name, std::move(value));
}

// The path's query merged with the parameters and encoded again, keys in ascending order.
std::string mergeQuery(const std::string& url, const Params& params) {
  size_t mark = url.find('?');
  std::string base = url.substr(0, mark);
  QueryValues values;
  if (mark != std::string::npos) values = parseQuery(std::string_view(url).substr(mark + 1)).values;
  for (const auto& [key, value] : params) values[key].push_back(value);
  std::string query = encodeQuery(values);
  return query.empty() ? base : base + "?" + query;
}

ErrorPtr requestFailure(const char* code, std::string_view method, std::string_view url,
                        Err cause) {
  return NewError(code, "HTTP " + std::string(method) + " request " + redactedURL(url),
                  std::move(cause));
}

// The body as an error text or its log line quotes it: every apiKey value masked, as in the
// body logs, since a failure's text is printed at any verbosity; then the first 4096 bytes (a
// character cut there is left out whole) and "... (<N> more bytes)" after a longer one.
std::string quotedBody(std::string_view received) {
  constexpr size_t kShown = 4096;
  const std::string masked = maskSecrets(received);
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

ErrorPtr statusFailure(const HTTPResponse& response) {
  return NewError(kErrorHTTP, response.statusText + ": " + quotedBody(response.body));
}

bool succeeded(const HTTPResponse& response) {
  return response.status >= 200 && response.status <= 299;
}

void logResponse(const HTTPResponse& response) {
  VLOG(3) << "HTTP response " << response.statusText << " - body[" << response.body.size()
          << " bytes]";
  VLOG(10) << "HTTP response body: " << maskSecrets(response.body);
}

// One exchange of a request with no body. Fails with the transport's error as cause.
struct Exchanged {
  HTTPResponse response;
  ErrorPtr err;
};

class client final : public Client {
 public:
  client(std::string address, std::string token, PollClock& clock)
      : address_(std::move(address)), token_(std::move(token)), clock_(clock) {}

  std::string Address() const override { return address_; }

  void SetRequestTimeout(std::chrono::milliseconds limit) override { timeout_ = limit; }

  ErrorPtr Delete(const ID& id, const std::optional<Params>& params) override {
    auto url = NewURLBuilder(address_);
    url->ToService(id.Service()).WithPaths({id.ModelIndex(), id.UUID()}).WithParameters(params);
    return doDelete(url->Build());
  }

  ErrorPtr DeleteURL(Service service, std::string_view path) override {
    return doDelete(NewURLBuilder(address_)->ToService(service).WithPath(path).Build());
  }

  ObjectResult Get(const ID& id, const GetOptions& options) override {
    return readObject(objectURL(id, options));
  }

  CollectionResult GetCollection(Service service, std::string_view path,
                                 const GetOptions& options) override {
    auto url = NewURLBuilder(address_);
    url->ToService(service).WithPath(path).SelectFields(options.Fields).WithQuery(options.Filter);
    return readCollection(url->Build());
  }

  ErrorPtr EachOfCollection(Service service, std::string_view path, const GetOptions& options,
                            const json::Projection& keep, const json::ObjectSink& each) override {
    auto url = NewURLBuilder(address_);
    url->ToService(service).WithPath(path).SelectFields(options.Fields).WithQuery(options.Filter);
    const std::string built = url->Build();
    auto [body, err] = read(built);
    if (err) return err;
    if (Err parseErr = EachInCollection(body, keep, each)) {
      return requestFailure(kErrorHTTP, "GET", built, parseErr);
    }
    return nullptr;
  }

  CollectionResult GetDescendants(const ID& id, std::string_view path,
                                  const GetOptions& options) override {
    auto url = NewURLBuilder(address_);
    url->ToService(id.Service())
        .WithPaths({id.ModelIndex(), id.UUID(), std::string(path)})
        .SelectFields(options.Fields)
        .WithQuery(options.Filter);
    return readCollection(url->Build());
  }

  RelationResult GetRelation(const ID& id, std::string_view relation) override {
    return firstOfRelation(getRelationData(id, relation));
  }

  IDResult GetRelationID(const ID& id, std::string_view relation) override {
    auto [body, err] = getRelationData(id, relation);
    if (err) return {nullptr, err};
    auto [parsed, parseErr] = ParseID(body);
    if (parseErr) return {nullptr, NewError(kErrorHTTP, "ID parse error", parseErr)};
    return {parsed, nullptr};
  }

  std::vector<RelationResult> GetRelations(const std::vector<RelationRead>& reads,
                                           int maxParallel) override {
    std::vector<RelationResult> results(reads.size());
    if (maxParallel <= 1 || reads.size() <= 1) {
      for (size_t i = 0; i < reads.size(); ++i) {
        results[i] = GetRelation(*reads[i].id, reads[i].relation);
      }
      return results;
    }
    // Each read is the exchange of GetRelation, its log lines included; only the waiting
    // for the answers overlaps.
    std::vector<HTTPRequest> requests;
    std::vector<std::string> urls;
    std::vector<size_t> readOf;
    for (size_t i = 0; i < reads.size(); ++i) {
      std::string url = relationURL(*reads[i].id, reads[i].relation);
      if (Err err = checkURL(url)) {
        results[i] = {std::nullopt, requestFailure(kErrorHTTP, "GET", url, err)};
        continue;
      }
      requests.push_back(newRequest("GET", url));
      urls.push_back(std::move(url));
      readOf.push_back(i);
    }
    performAll(
        requests, maxParallel,
        [&](size_t k) { VLOG(3) << "HTTP GET request " << redactedURL(requests[k].url); },
        [&](size_t k, const HTTPResponse& response) {
          results[readOf[k]] = firstOfRelation(answerOfRead(response, urls[k]));
        });
    return results;
  }

  std::vector<IDReadResult> GetByIDs(const std::vector<IDRead>& reads, int maxParallel) override {
    std::vector<IDReadResult> results(reads.size());
    if (maxParallel <= 1 || reads.size() <= 1) {
      for (size_t i = 0; i < reads.size(); ++i) {
        const IDRead& read = reads[i];
        if (read.path) {
          results[i].answer = GetURLWithID(*read.id, *read.path);
        } else {
          results[i].object = Get(*read.id, read.options);
        }
      }
      return results;
    }
    // Each read is the exchange of Get or GetURLWithID; only the waiting for the answers
    // overlaps. A read's log lines wait until those of the reads before it are out, so that
    // they come as the sequential reads write them.
    std::vector<HTTPRequest> requests;
    std::vector<std::string> urls;
    std::vector<size_t> readOf;
    for (size_t i = 0; i < reads.size(); ++i) {
      const IDRead& read = reads[i];
      std::string url =
          read.path ? rawPathURL(address_, *read.id, *read.path) : objectURL(*read.id, read.options);
      if (Err err = checkURL(url)) {
        if (read.path) {
          results[i].answer = {"", 0, NewError(kErrorHTTP, "URL parse error", err)};
        } else {
          results[i].object = {json::JSONObject(), requestFailure(kErrorHTTP, "GET", url, err)};
        }
        continue;
      }
      requests.push_back(newRequest("GET", url));
      urls.push_back(std::move(url));
      readOf.push_back(i);
    }
    std::vector<bool> begun(requests.size(), false);
    std::vector<std::optional<HTTPResponse>> answers(requests.size());
    size_t next = 0;  // the first request whose lines are not all out
    bool announced = false;  // whether the request line of `next` is out
    auto writeInOrder = [&] {
      while (next < requests.size()) {
        if (!announced) {
          if (!begun[next]) return;
          VLOG(3) << "HTTP GET request " << redactedURL(requests[next].url);
          announced = true;
        }
        if (!answers[next]) return;
        IDReadResult& result = results[readOf[next]];
        if (reads[readOf[next]].path) {
          result.answer = answerOfGet(std::move(*answers[next]), requests[next].url);
        } else {
          result.object = objectOfRead(answerOfRead(std::move(*answers[next]), urls[next]),
                                       urls[next]);
        }
        answers[next].reset();
        ++next;
        announced = false;
      }
    };
    performAll(
        requests, maxParallel,
        [&](size_t k) {
          begun[k] = true;
          writeInOrder();
        },
        [&](size_t k, const HTTPResponse& response) {
          answers[k] = response;
          writeInOrder();
        });
    return results;
  }

  URLResult GetURL(Service service, std::string_view path) override {
    return get(rawPathURL(address_, service, path));
  }

  URLResult GetURLWithID(const ID& id, std::string_view path) override {
    return get(rawPathURL(address_, id, path));
  }

  ObjectResult Options(Service service, std::string_view path) override {
    RESTRequest request;
    request.Service = service;
    request.Path = std::string(path);
    auto [built, err] = buildRequest("OPTIONS", request);
    if (err) return {json::JSONObject(), NewError(kErrorInternal, "Something goes wrong", err)};
    return send(built);
  }

  ObjectResult Post(const RESTRequest& request) override { return buildAndSend("POST", request); }

  ObjectResult PostFromJSON(Service service, std::string_view path, const json::JSONObject& body,
                            const std::optional<Params>& params) override {
    RESTRequest request;
    request.Service = service;
    request.Path = std::string(path);
    request.ContentType = "application/json";
    request.QueryParams = params;
    // The wire encoder cannot fail on a decoded tree (invalid UTF-8 is replaced), so there
    // is no "Something goes wrong" path here.
    request.Data = json::Encode(body);
    return Post(request);
  }

  ObjectResult PostWithID(const ID& id, std::string_view path, std::string data,
                          const std::optional<Params>& params) override {
    RESTRequest request;
    request.Service = id.Service();
    request.Path = id.ModelIndex() + "/" + id.UUID();
    if (!path.empty()) request.Path += "/" + std::string(path);
    request.ContentType = "application/yaml";
    request.QueryParams = params;
    request.Data = std::move(data);
    return Post(request);
  }

  ObjectResult Put(const RESTRequest& request) override { return buildAndSend("PUT", request); }

  IDResult QueryByName(Service service, std::string_view path, std::string_view name) override {
    GetOptions options;
    options.Filter = NewQuery().FieldEqualsValue("name", std::string(name));
    options.Fields = std::vector<std::string>{"id", "name", "modelIndex", "service"};
    auto [objects, err] = GetCollection(service, path, options);
    if (err) return {nullptr, err};
    std::string where =
        std::string(path) + " with name " + std::string(name) + " in service " + Name(service);
    if (objects.empty()) return {nullptr, NewError(kErrorInternal, "Failed to find " + where)};
    if (objects.size() > 1) {
      return {nullptr,
              NewError(kErrorInternal, "Multiple " + std::string(path) + " instances with name " +
                                           std::string(name) + " in service " + Name(service))};
    }
    auto [object, objectErr] = NewObject(std::move(objects.front()));
    if (objectErr) return {nullptr, NewError(kErrorInternal, "Failed to create object", objectErr)};
    return {object->ID(), nullptr};
  }

  ErrorPtr WaitForState(const ID& id, std::string_view field, const json::JSONValue& value,
                        std::chrono::milliseconds timeout, std::string_view message,
                        std::ostream& out) override {
    return waitForState([&] { return checkState(id, field, value); }, field, value, timeout,
                        message, out, clock_);
  }

 private:
  struct BuiltResult {
    HTTPRequest request;
    ErrorPtr err;
  };
  struct BodyResult {
    std::string body;
    ErrorPtr err;
  };

  HTTPRequest newRequest(std::string method, std::string url) const {
    HTTPRequest request;
    request.method = std::move(method);
    request.url = serialiseURL(url);
    request.headers.emplace_back("Authorization", "KELVORA-API " + token_);
    request.timeout = timeout_;
    return request;
  }

  // Sends the request, logging it at verbosity 3. The error is the transport's, wrapped.
  Exchanged exchange(const HTTPRequest& request, std::string_view shownURL) const {
    VLOG(3) << "HTTP " << request.method << " request " << redactedURL(request.url);
    Exchanged result{perform(request), nullptr};
    if (result.response.err) {
      result.err = requestFailure(kErrorHTTP, request.method, shownURL, result.response.err);
    }
    return result;
  }

  URLResult get(const std::string& url) const {
    if (Err err = checkURL(url)) return {"", 0, NewError(kErrorHTTP, "URL parse error", err)};
    HTTPRequest request = newRequest("GET", url);
    VLOG(3) << "HTTP GET request " << redactedURL(request.url);
    return answerOfGet(perform(request), request.url);
  }

  // The end of a raw GET once its exchange is over: the transport's failure, the failing
  // status with its body (logged at verbosity 1), or the success body.
  static URLResult answerOfGet(HTTPResponse response, const std::string& url) {
    if (response.err) return {"", 0, requestFailure(kErrorHTTP, "GET", url, response.err)};
    if (!succeeded(response)) {
      VLOG(1) << "HTTP " << response.status << " '" << response.statusText
              << "': " << quotedBody(response.body);
      return {response.body, response.status, statusFailure(response)};
    }
    logResponse(response);
    return {std::move(response.body), response.status, nullptr};
  }

  ErrorPtr doDelete(const std::string& url) const {
    if (Err err = checkURL(url)) return requestFailure(kErrorInternal, "DELETE", url, err);
    HTTPRequest request = newRequest("DELETE", url);
    auto [response, err] = exchange(request, url);
    if (err) return err;
    logResponse(response);
    return succeeded(response) ? nullptr : statusFailure(response);
  }

  // A GET of a model URL: the success body, or the failure of the exchange or status.
  BodyResult read(const std::string& url) const {
    if (Err err = checkURL(url)) return {"", requestFailure(kErrorHTTP, "GET", url, err)};
    HTTPRequest request = newRequest("GET", url);
    VLOG(3) << "HTTP GET request " << redactedURL(request.url);
    return answerOfRead(perform(request), url);
  }

  // The end of a read once its exchange is over: the transport's failure, or the response
  // lines logged and the success body or the status failure.
  static BodyResult answerOfRead(HTTPResponse response, const std::string& url) {
    if (response.err) return {"", requestFailure(kErrorHTTP, "GET", url, response.err)};
    logResponse(response);
    if (!succeeded(response)) return {"", statusFailure(response)};
    return {std::move(response.body), nullptr};
  }

  // The first object of a relation's body; absent for an empty list.
  static RelationResult firstOfRelation(BodyResult read) {
    if (read.err) return {std::nullopt, read.err};
    auto [objects, parseErr] = ParseCollection(read.body);
    if (parseErr) return {std::nullopt, NewError(kErrorHTTP, "Collection parse error", parseErr)};
    if (objects.empty()) return {std::nullopt, nullptr};
    return {std::move(objects.front()), nullptr};
  }

  ObjectResult readObject(const std::string& url) const { return objectOfRead(read(url), url); }

  // The one JSON object of a read's body, or the read's failure.
  static ObjectResult objectOfRead(BodyResult read, const std::string& url) {
    if (read.err) return {json::JSONObject(), read.err};
    auto [object, parseErr] = ParseObject(read.body);
    if (parseErr) return {json::JSONObject(), requestFailure(kErrorHTTP, "GET", url, parseErr)};
    return {std::move(object), nullptr};
  }

  std::string objectURL(const ID& id, const GetOptions& options) const {
    auto url = NewURLBuilder(address_);
    url->ToService(id.Service())
        .WithPaths({id.ModelIndex(), id.UUID()})
        .SelectFields(options.Fields)
        .WithQuery(options.Filter)
        .WithMode(options.Mode);
    return url->Build();
  }

  CollectionResult readCollection(const std::string& url) const {
    auto [body, err] = read(url);
    if (err) return {{}, err};
    auto [objects, parseErr] = ParseCollection(body);
    if (parseErr) return {{}, requestFailure(kErrorHTTP, "GET", url, parseErr)};
    return {std::move(objects), nullptr};
  }

  std::string relationURL(const ID& id, std::string_view relation) const {
    auto url = NewURLBuilder(address_);
    url->ToService(id.Service()).WithPaths({id.ModelIndex(), id.UUID(), std::string(relation)});
    return url->Build();
  }

  BodyResult getRelationData(const ID& id, std::string_view relation) const {
    return read(relationURL(id, relation));
  }

  BuiltResult buildRequest(const std::string& method, const RESTRequest& request) const {
    std::string url =
        NewURLBuilder(address_)->ToService(request.Service).WithPath(request.Path).Build();
    if (request.QueryParams) url = mergeQuery(url, *request.QueryParams);
    if (Err err = checkURL(url))
      return {HTTPRequest(), requestFailure(kErrorHTTP, method, url, err)};
    HTTPRequest built = newRequest(method, url);
    built.body = request.Data;
    built.hasBody = true;
    if (!request.ContentType.empty()) setHeader(built, "Content-Type", request.ContentType);
    if (request.Headers) {
      for (const auto& [name, value] : *request.Headers)
        setHeader(built, canonicalHeader(name), value);
    }
    return {std::move(built), nullptr};
  }

  ObjectResult buildAndSend(const std::string& method, const RESTRequest& request) const {
    auto [built, err] = buildRequest(method, request);
    if (err) return {json::JSONObject(), err};
    return send(built);
  }

  ObjectResult send(const HTTPRequest& request) const {
    // The dump is built only when verbosity 10 is on: VLOG evaluates nothing otherwise.
    VLOG(10) << "HTTP request details:\n " << dumpRequest(request);
    auto [response, err] = exchange(request, request.url);
    if (err) return {json::JSONObject(), err};
    logResponse(response);
    if (!succeeded(response)) return {json::JSONObject(), statusFailure(response)};
    auto [object, parseErr] = ParseObject(response.body);
    if (parseErr) {
      return {json::JSONObject(),
              requestFailure(kErrorHTTP, request.method, request.url, parseErr)};
    }
    return {std::move(object), nullptr};
  }

  StateCheck checkState(const ID& id, std::string_view field, const json::JSONValue& value) {
    auto [data, err] = Get(id, NewGetModelID({std::string(field)}, std::nullopt));
    if (err) return {false, err};
    auto [object, objectErr] = NewObject(std::move(data));
    if (objectErr) return {false, NewError(kErrorInternal, "Something goes wrong", objectErr)};
    const json::JSONObject& fields = object->Data();
    auto it = fields.find(std::string(field));
    const json::JSONValue* member = it == fields.end() ? nullptr : &*it;
    VLOG(1) << object->ID()->ModelIndex() << " " << field << " = "
            << json::Text(member ? *member : json::JSONValue()) << "\n";
    return {stateMatches(member, value), nullptr};
  }

  std::string address_;
  std::string token_;
  PollClock& clock_;
  std::chrono::milliseconds timeout_{0};
};

}  // namespace

GetOptions NewGetModelID(std::vector<std::string> extraFields, std::optional<Query> filter) {
  GetOptions options;
  std::vector<std::string> fields = {"id", "modelIndex", "service", "name"};
  fields.insert(fields.end(), extraFields.begin(), extraFields.end());
  options.Fields = std::move(fields);
  options.Filter = std::move(filter);
  options.Mode = OutputModeNone;
  return options;
}

void CloseConnections() { closeConnections(); }

std::unique_ptr<Client> NewClient(std::string address, std::string token, bool insecure) {
  return NewClient(std::move(address), std::move(token), insecure, SteadyClock());
}

std::unique_ptr<Client> NewClient(std::string address, std::string token, bool insecure,
                                  PollClock& clock) {
  if (insecure) setInsecure(true);
  // The transport takes an address without "://" as http; it is passed on as given.
  if (!address.empty() && address.find("://") == std::string::npos) {
    VLOG(1) << "The address \"" << redactedURL(address)
            << "\" has no scheme: it is used as given, as http";
  }
  return std::make_unique<client>(std::move(address), std::move(token), clock);
}

}  // namespace kelv::client
