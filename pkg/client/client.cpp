/*
 * Turns the operations of the Client interface into URLs or RESTRequests and hands them to one
 * Exchanger, which carries them out over the transport. Model reads build their URL with
 * NewURLBuilder, undecoded reads use rawPathURL, and requests with a body go through Send.
 * Relation bodies are parsed here, while the streamed listings decode their objects as the bytes
 * arrive. Name lookup is built on GetCollection, and waiting for a state repeats Get under a
 * polling loop. A client works on a transport lent by the caller or on one made for it, which it
 * then keeps.
 */
#include "pkg/client/client.h"

#include <optional>
#include <string_view>
#include <utility>

#include <glog/logging.h>

#include "pkg/client/object.h"
#include "pkg/client/parse.h"
#include "pkg/client/process.h"
#include "pkg/client/restExchange.h"
#include "pkg/client/wait.h"
#include "pkg/http/url.h"

namespace kelv::client {
namespace {

class client final : public Client {
 public:
  client(std::string address, std::string token, http::Transport& transport, PollClock& clock)
      : rest_(std::move(address), std::move(token), transport), clock_(clock) {}

  // Keeps the transport the client was made with for its lifetime.
  void Own(std::unique_ptr<http::Transport> transport) { owned_ = std::move(transport); }

  std::string Address() const override { return rest_.Address(); }

  void SetRequestTimeout(std::chrono::milliseconds limit) override { rest_.SetTimeout(limit); }

  ErrorPtr Delete(const ID& id, const std::optional<Params>& params) override {
    auto url = NewURLBuilder(rest_.Address());
    url->ToService(id.Service()).WithPaths({id.ModelIndex(), id.UUID()}).WithParameters(params);
    return rest_.Delete(url->Build());
  }

  ErrorPtr DeleteURL(Service service, std::string_view path) override {
    return rest_.Delete(NewURLBuilder(rest_.Address())->ToService(service).WithPath(path).Build());
  }

  ObjectResult Get(const ID& id, const GetOptions& options) override {
    return rest_.ReadObject(objectURL(id, options));
  }

  CollectionResult GetCollection(Service service, std::string_view path,
                                 const GetOptions& options) override {
    auto url = NewURLBuilder(rest_.Address());
    url->ToService(service).WithPath(path).SelectFields(options.Fields).WithQuery(options.Filter);
    return rest_.ReadCollection(url->Build());
  }

  ErrorPtr EachOfCollection(Service service, std::string_view path, const GetOptions& options,
                            const json::Projection& keep, const json::ObjectSink& each) override {
    // These are the same builder steps as in GetCollection. A change to one must be made in the
    // other, or the streamed and the whole listing would send different requests.
    auto url = NewURLBuilder(rest_.Address());
    url->ToService(service).WithPath(path).SelectFields(options.Fields).WithQuery(options.Filter);
    return eachOf(http::URL(url->Build()), keep, each);
  }

  CollectionResult GetDescendants(const ID& id, std::string_view path,
                                  const GetOptions& options) override {
    auto url = NewURLBuilder(rest_.Address());
    url->ToService(id.Service())
        .WithPaths({id.ModelIndex(), id.UUID(), std::string(path)})
        .SelectFields(options.Fields)
        .WithQuery(options.Filter);
    return rest_.ReadCollection(url->Build());
  }

  ErrorPtr EachOfDescendants(const ID& id, std::string_view path, const GetOptions& options,
                             const json::Projection& keep, const json::ObjectSink& each) override {
    // Must stay in step with the URL of GetDescendants, for the same reason as the pair above.
    auto url = NewURLBuilder(rest_.Address());
    url->ToService(id.Service())
        .WithPaths({id.ModelIndex(), id.UUID(), std::string(path)})
        .SelectFields(options.Fields)
        .WithQuery(options.Filter);
    return eachOf(http::URL(url->Build()), keep, each);
  }

  RelationResult GetRelation(const ID& id, std::string_view relation) override {
    return firstOfRelation(getRelationData(id, relation));
  }

  // Gives the body straight to ParseID instead of going through GetRelation, so an empty list is
  // an error here, while GetRelation reports it as an absent object without one. A failed read
  // passes through unchanged; only the parse error is wrapped.
  IDResult GetRelationID(const ID& id, std::string_view relation) override {
    auto [body, err] = getRelationData(id, relation);
    if (err) return {nullptr, err};
    auto [parsed, parseErr] = ParseID(body);
    if (parseErr) return {nullptr, NewError(kErrorHTTP, "ID parse error", parseErr)};
    return {parsed, nullptr};
  }

  // Slot i of the results belongs to reads[i] on both paths, and a failing read fills only its own
  // slot. One read, or a maxParallel of 1 or less, takes the plain loop: 1 read with maxParallel 4
  // never reaches ReadAll, 3 reads with 4 do. The ids are dereferenced unchecked, so none may be
  // null.
  std::vector<RelationResult> GetRelations(const std::vector<RelationRead>& reads,
                                           int maxParallel) override {
    std::vector<RelationResult> results(reads.size());
    if (maxParallel <= 1 || reads.size() <= 1) {
      for (size_t i = 0; i < reads.size(); ++i) {
        results[i] = GetRelation(*reads[i].id, reads[i].relation);
      }
      return results;
    }
    std::vector<std::string> urls;
    for (const RelationRead& read : reads) urls.push_back(relationURL(*read.id, read.relation));
    std::vector<Exchanger::BodyResult> bodies = rest_.ReadAll(urls, maxParallel);
    // Relies on ReadAll keeping the order of the URLs. Each body passes through the same
    // firstOfRelation as in GetRelation, so both paths give the same objects and errors.
    for (size_t i = 0; i < reads.size(); ++i) results[i] = firstOfRelation(std::move(bodies[i]));
    return results;
  }

  // For each read only one half of the result is filled, and the other keeps its defaults,
  // including a null err. A caller must therefore choose the half by whether the read had a path,
  // not by which err is null.
  std::vector<IDReadResult> GetByIDs(const std::vector<IDRead>& reads, int maxParallel) override {
    if (maxParallel <= 1 || reads.size() <= 1) {
      std::vector<IDReadResult> results(reads.size());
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
    std::vector<Exchanger::Get> gets;
    for (const IDRead& read : reads) {
      if (read.path) {
        // The flag is true for a path read, whose answer stays undecoded as from GetRaw, and false
        // for an object read.
        gets.push_back({rawPathURL(rest_.Address(), *read.id, *read.path), true});
      } else {
        gets.push_back({objectURL(*read.id, read.options), false});
      }
    }
    return rest_.GetAll(gets, maxParallel);
  }

  URLResult GetURL(Service service, std::string_view path) override {
    return rest_.GetRaw(rawPathURL(rest_.Address(), service, path));
  }

  URLResult GetURLWithID(const ID& id, std::string_view path) override {
    return rest_.GetRaw(rawPathURL(rest_.Address(), id, path));
  }

  ObjectResult Options(Service service, std::string_view path) override {
    RESTRequest request;
    request.Service = service;
    request.Path = std::string(path);
    // Only a request that could not be built is wrapped in the internal error; other failures are
    // returned as Send made them. Post and Put ignore the flag and pass on both kinds unwrapped.
    auto [result, buildFailed] = rest_.Send("OPTIONS", request);
    if (buildFailed) {
      return {json::JSONObject(), NewError(kErrorInternal, "Something goes wrong", result.err)};
    }
    return result;
  }

  ObjectResult Post(const RESTRequest& request) override {
    return rest_.Send("POST", request).result;
  }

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
    // An empty path adds no trailing slash: model "m" and uuid "u" give "m/u", and the path
    // "start" makes it "m/u/start".
    if (!path.empty()) request.Path += "/" + std::string(path);
    request.ContentType = "application/yaml";
    request.QueryParams = params;
    request.Data = std::move(data);
    return Post(request);
  }

  ObjectResult Put(const RESTRequest& request) override {
    return rest_.Send("PUT", request).result;
  }

  IDResult QueryByName(Service service, std::string_view path, std::string_view name) override {
    GetOptions options;
    options.Filter = NewQuery().FieldEqualsValue("name", std::string(name));
    // NewObject needs these identity members to make the ID returned at the end; dropping one from
    // the request would turn a found object into a failure.
    options.Fields = std::vector<std::string>{"id", "name", "modelIndex", "service"};
    auto [objects, err] = GetCollection(service, path, options);
    if (err) return {nullptr, err};
    std::string where =
        std::string(path) + " with name " + std::string(name) + " in service " + Name(service);
    if (objects.empty()) return {nullptr, NewError(kErrorInternal, "Failed to find " + where)};
    // Several matches are refused rather than settled by taking the first, so a caller never acts
    // on an arbitrary one of them.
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
    // The field and value go in twice: the lambda compares the object with them, and waitForState
    // needs them to name the awaited state in its time-out error.
    return waitForState([&] { return checkState(id, field, value); }, field, value, timeout,
                        message, out, clock_);
  }

 private:
  using BodyResult = Exchanger::BodyResult;

  // The listing at `url`, each object decoded as the bytes of its text arrive and handed to
  // `each`; the body is never held whole.
  ErrorPtr eachOf(const http::URL& url, const json::Projection& keep,
                  const json::ObjectSink& each) {
    json::ListStream stream(keep, each);
    auto [body, streamed, err] =
        rest_.ReadInto(url, [&stream](std::string_view bytes) { stream.Put(bytes); });
    // Returns before End, so an incomplete text is not reported as a parse error on top of the
    // failed read. Objects handed over before the failure are not taken back.
    if (err) return err;
    // When the bytes did not go through the callback, the text came back whole in body and is fed
    // in here at once; without this step the listing would look empty to the decoder.
    if (!streamed) stream.Put(body);
    Err parseErr = nullptr;
    // End may leave a rest that the stream did not finish. EachInRest goes on with the same
    // projection and sink, and its error, if any, is reported as a failure of this GET.
    if (std::optional<json::ListRest> rest = stream.End()) parseErr = EachInRest(*rest, keep, each);
    if (parseErr) return requestFailure(kErrorHTTP, "GET", url.Redacted(), parseErr);
    return nullptr;
  }

  // The first object of a relation's body; absent for an empty list.
  static RelationResult firstOfRelation(BodyResult read) {
    if (read.err) return {std::nullopt, read.err};
    auto [objects, parseErr] = ParseCollection(read.body);
    if (parseErr) return {std::nullopt, NewError(kErrorHTTP, "Collection parse error", parseErr)};
    // Both members are empty here, so a null err alone does not mean there is an object to use.
    if (objects.empty()) return {std::nullopt, nullptr};
    return {std::move(objects.front()), nullptr};
  }

  // Shared by Get and the parallel path of GetByIDs, so both ask for the same URL. It is also the
  // one builder chain here that applies the options' mode.
  std::string objectURL(const ID& id, const GetOptions& options) const {
    auto url = NewURLBuilder(rest_.Address());
    url->ToService(id.Service())
        .WithPaths({id.ModelIndex(), id.UUID()})
        .SelectFields(options.Fields)
        .WithQuery(options.Filter)
        .WithMode(options.Mode);
    return url->Build();
  }

  std::string relationURL(const ID& id, std::string_view relation) const {
    auto url = NewURLBuilder(rest_.Address());
    url->ToService(id.Service()).WithPaths({id.ModelIndex(), id.UUID(), std::string(relation)});
    return url->Build();
  }

  BodyResult getRelationData(const ID& id, std::string_view relation) const {
    return rest_.Read(http::URL(relationURL(id, relation)));
  }

  // Makes one read and one comparison. A false match with a null error means the state is not
  // reached yet, while an error means the check itself failed.
  StateCheck checkState(const ID& id, std::string_view field, const json::JSONValue& value) {
    // Asks for the identity members as well as the field, because NewObject and the log line below
    // need them. Waiting on "status" requests id, modelIndex, service, name and status.
    auto [data, err] = Get(id, NewGetModelID({std::string(field)}, std::nullopt));
    if (err) return {false, err};
    auto [object, objectErr] = NewObject(std::move(data));
    if (objectErr) return {false, NewError(kErrorInternal, "Something goes wrong", objectErr)};
    const json::JSONObject& fields = object->Data();
    auto it = fields.find(std::string(field));
    // A field missing from the answer becomes a null pointer, which stateMatches receives as it
    // is; the log line prints a default JSONValue in its place. The pointer leads into object's
    // data and is valid only while object lives.
    const json::JSONValue* member = it == fields.end() ? nullptr : &*it;
    VLOG(1) << object->ID()->ModelIndex() << " " << field << " = "
            << json::Text(member ? *member : json::JSONValue()) << "\n";
    return {stateMatches(member, value), nullptr};
  }

  Exchanger rest_;
  // Null when the caller lent the transport. Requests go through the reference given to rest_ in
  // either case; this member just keeps the object behind it alive.
  std::unique_ptr<http::Transport> owned_;  // the transport when the client made its own
  PollClock& clock_;
};

}  // namespace

GetOptions NewGetModelID(std::vector<std::string> extraFields, std::optional<Query> filter) {
  GetOptions options;
  std::vector<std::string> fields = {"id", "modelIndex", "service", "name"};
  // Repeats are not removed: an extra field "name" gives a list of five with "name" in it twice.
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
  // The cast holds because the other NewClient always makes this class; if it returned another
  // kind of Client, the cast would be undefined behaviour. Moving the unique_ptr leaves the
  // transport at its address, so the reference already stored in rest_ stays valid.
  static_cast<client&>(*made).Own(std::move(transport));
  return made;
}

std::unique_ptr<Client> NewClient(std::string address, std::string token,
                                  http::Transport& transport, PollClock& clock) {
  // The transport takes an address without "://" as http; it is passed on as given.
  if (!address.empty() && address.find("://") == std::string::npos) {
    // Logs the redacted form so that a password in the address is not printed; the client itself
    // gets the address unchanged.
    VLOG(1) << "The address \"" << http::URL(address).Redacted()
            << "\" has no scheme: it is used as given, as http";
  }
  return std::make_unique<client>(std::move(address), std::move(token), transport, clock);
}

}  // namespace kelv::client
