#include "pkg/client/client.h"

#include <utility>

#include <glog/logging.h>

#include "pkg/client/object.h"
#include "pkg/client/parse.h"
#include "pkg/client/process.h"
#include "pkg/client/restExchange.h"
#include "pkg/client/wait.h"
#include "pkg/http/policy.h"
#include "pkg/http/url.h"

namespace kelv::client {
namespace {

// One exchange of a request with no body. Fails with the transport's error as cause.
struct Exchanged {
  http::Response response;
  ErrorPtr err;
};

class client final : public Client {
 public:
  client(std::string address, std::string token, http::Transport& transport, PollClock& clock)
      : address_(std::move(address)),
        token_(std::move(token)),
        transport_(transport),
        clock_(clock) {}

  // Keeps the transport the client was made with for its lifetime.
  void Own(std::unique_ptr<http::Transport> transport) { owned_ = std::move(transport); }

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
    auto url = NewURLBuilder(address_);
    url->ToService(id.Service())
        .WithPaths({id.ModelIndex(), id.UUID()})
        .SelectFields(options.Fields)
        .WithQuery(options.Filter)
        .WithMode(options.Mode);
    return readObject(url->Build());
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
    const http::URL built(url->Build());
    auto [body, err] = read(built);
    if (err) return err;
    if (Err parseErr = EachInCollection(body, keep, each)) {
      return requestFailure(kErrorHTTP, "GET", built.Redacted(), parseErr);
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
    std::vector<http::Request> requests;
    std::vector<size_t> readOf;
    for (size_t i = 0; i < reads.size(); ++i) {
      http::URL url(relationURL(*reads[i].id, reads[i].relation));
      if (Err err = url.Check()) {
        results[i] = {std::nullopt, requestFailure(kErrorHTTP, "GET", url.Redacted(), err)};
        continue;
      }
      requests.push_back(newRequest("GET", std::move(url)));
      readOf.push_back(i);
    }
    transport_.PerformAll(
        requests, maxParallel,
        [&](size_t k) { VLOG(3) << "HTTP GET request " << requests[k].url.RedactedWire(); },
        [&](size_t k, const http::Response& response) {
          results[readOf[k]] = firstOfRelation(answerOfRead(response, requests[k].url));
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
    http::Request request;
    ErrorPtr err;
  };
  struct BodyResult {
    std::string body;
    ErrorPtr err;
  };

  // The request of the URL, which was read once where the client made it.
  http::Request newRequest(std::string method, http::URL url) const {
    http::Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers.emplace_back("Authorization", "KELVORA-API " + token_);
    request.timeout = timeout_;
    return request;
  }

  // Sends the request, logging it at verbosity 3. The error is the transport's, wrapped.
  Exchanged exchange(const http::Request& request, std::string_view shownURL) const {
    VLOG(3) << "HTTP " << request.method << " request " << request.url.RedactedWire();
    Exchanged result{transport_.Perform(request), nullptr};
    if (result.response.err) {
      result.err = requestFailure(kErrorHTTP, request.method, shownURL, result.response.err);
    }
    return result;
  }

  URLResult get(const std::string& built) const {
    http::URL url(built);
    if (Err err = url.Check()) return {"", 0, NewError(kErrorHTTP, "URL parse error", err)};
    http::Request request = newRequest("GET", std::move(url));
    auto [response, err] = exchange(request, request.url.RedactedWire());
    if (err) return {"", 0, err};
    if (!succeeded(response)) {
      VLOG(1) << "HTTP " << response.status << " '" << response.statusText
              << "': " << quotedBody(response.body);
      return {response.body, response.status, statusFailure(response)};
    }
    logResponse(response);
    return {std::move(response.body), response.status, nullptr};
  }

  ErrorPtr doDelete(const std::string& built) const {
    http::URL url(built);
    if (Err err = url.Check()) return requestFailure(kErrorInternal, "DELETE", url.Redacted(), err);
    http::Request request = newRequest("DELETE", url);
    auto [response, err] = exchange(request, url.Redacted());
    if (err) return err;
    logResponse(response);
    return succeeded(response) ? nullptr : statusFailure(response);
  }

  // A GET of a model URL: the success body, or the failure of the exchange or status.
  BodyResult read(const http::URL& url) const {
    if (Err err = url.Check()) return {"", requestFailure(kErrorHTTP, "GET", url.Redacted(), err)};
    http::Request request = newRequest("GET", url);
    VLOG(3) << "HTTP GET request " << request.url.RedactedWire();
    return answerOfRead(transport_.Perform(request), url);
  }

  // The end of a read once its exchange is over: the transport's failure, or the response
  // lines logged and the success body or the status failure.
  static BodyResult answerOfRead(http::Response response, const http::URL& url) {
    if (response.err) {
      return {"", requestFailure(kErrorHTTP, "GET", url.Redacted(), response.err)};
    }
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

  ObjectResult readObject(const std::string& built) const {
    const http::URL url(built);
    auto [body, err] = read(url);
    if (err) return {json::JSONObject(), err};
    auto [object, parseErr] = ParseObject(body);
    if (parseErr) {
      return {json::JSONObject(), requestFailure(kErrorHTTP, "GET", url.Redacted(), parseErr)};
    }
    return {std::move(object), nullptr};
  }

  CollectionResult readCollection(const std::string& built) const {
    const http::URL url(built);
    auto [body, err] = read(url);
    if (err) return {{}, err};
    auto [objects, parseErr] = ParseCollection(body);
    if (parseErr) return {{}, requestFailure(kErrorHTTP, "GET", url.Redacted(), parseErr)};
    return {std::move(objects), nullptr};
  }

  std::string relationURL(const ID& id, std::string_view relation) const {
    auto url = NewURLBuilder(address_);
    url->ToService(id.Service()).WithPaths({id.ModelIndex(), id.UUID(), std::string(relation)});
    return url->Build();
  }

  BodyResult getRelationData(const ID& id, std::string_view relation) const {
    return read(http::URL(relationURL(id, relation)));
  }

  BuiltResult buildRequest(const std::string& method, const RESTRequest& request) const {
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
      for (const auto& [name, value] : *request.Headers)
        setHeader(made, canonicalHeader(name), value);
    }
    return {std::move(made), nullptr};
  }

  ObjectResult buildAndSend(const std::string& method, const RESTRequest& request) const {
    auto [built, err] = buildRequest(method, request);
    if (err) return {json::JSONObject(), err};
    return send(built);
  }

  ObjectResult send(const http::Request& request) const {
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
  std::unique_ptr<http::Transport> owned_;  // the transport when the client made its own
  http::Transport& transport_;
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

void CloseConnections() { Process().CloseConnections(); }

std::unique_ptr<Client> NewClient(std::string address, std::string token, bool insecure) {
  ProcessServices& process = Process();
  std::unique_ptr<http::Transport> transport = process.NewTransport(insecure);
  std::unique_ptr<Client> made =
      NewClient(std::move(address), std::move(token), *transport, process.Clock());
  static_cast<client&>(*made).Own(std::move(transport));
  return made;
}

std::unique_ptr<Client> NewClient(std::string address, std::string token,
                                  http::Transport& transport, PollClock& clock) {
  // The transport takes an address without "://" as http; it is passed on as given.
  if (!address.empty() && address.find("://") == std::string::npos) {
    VLOG(1) << "The address \"" << http::URL(address).Redacted()
            << "\" has no scheme: it is used as given, as http";
  }
  return std::make_unique<client>(std::move(address), std::move(token), transport, clock);
}

}  // namespace kelv::client
