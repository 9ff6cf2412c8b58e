// The REST client of the platform: authenticated requests, model reads, name lookup and
// waiting for a state.
//
// Every operation returns a null ErrorPtr on success. A status outside 200-299 is always
// an "ErrorHTTP" Error with the message "<status text>: <body>" (status text as sent, for
// example "404 Not Found") and no cause; a failing transport is "ErrorHTTP" with the message
// "HTTP <method> request <url>" and the transport's text as cause. A password in the URL
// is shown as "***" there and in every log line ("http://ann:***@h/x"). Decoded data is owned by
// the caller. A Client is used from one thread.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/client/error.h"
#include "pkg/client/id.h"
#include "pkg/client/mode.h"
#include "pkg/client/query.h"
#include "pkg/client/services.h"
#include "pkg/client/urlBuilder.h"
#include "pkg/client/wait.h"
#include "pkg/http/transport.h"
#include "pkg/json/json.h"
#include "pkg/json/project.h"

namespace kelv::client {

// Shapes a read. A default value means none: no fields, no filter, no mode.
struct GetOptions {
  std::optional<std::vector<std::string>> Fields;
  std::optional<Query> Filter;
  OutputMode Mode = OutputMode(0);  // honoured by Get only
};

// Fields "id", "modelIndex", "service", "name" followed by the extra fields; the filter as
// given; mode OutputModeNone.
GetOptions NewGetModelID(std::vector<std::string> extraFields, std::optional<Query> filter);

// A request with a body.
struct RESTRequest {
  client::Service Service = client::Service(0);
  std::string Method;  // for the caller's use: Post, Put and Options choose their own
  // Set after Authorization and Content-Type, names in canonical form ("content-type" is
  // "Content-Type"), replacing a value already there.
  std::optional<std::map<std::string, std::string>> Headers;
  std::string Path;  // under the service's "api" segment; may carry "?query"
  std::string Data;
  std::string ContentType;  // "" sends none
  // Merged into the query the path carried; the whole query is then encoded with keys in
  // ascending order. An empty map still re-encodes the path's query.
  std::optional<Params> QueryParams;
};

struct URLResult {
  std::string body;  // also on a failing status; empty on any other failure
  int status = 0;    // 0 when no response was read
  ErrorPtr err;
};

struct ObjectResult {
  json::JSONObject object;  // a JSON object on success
  ErrorPtr err;
};

struct CollectionResult {
  std::vector<json::JSONObject> objects;
  ErrorPtr err;
};

struct RelationResult {
  std::optional<json::JSONObject> object;  // absent on success when the relation is empty
  ErrorPtr err;
};

// An identifier found by name, or the reason there is none: the client's Error from its own
// lookups, and a plain error (a command's "none" or "several") from the commands' lookups
// that share this type. `id` is null when `err` is set.
struct IDResult {
  IDPtr id;
  Err err;
};

// One relation read of GetRelations.
struct RelationRead {
  IDPtr id;
  std::string relation;
};

// One read of GetByIDs: the object as Get(*id, options) reads it or, with `path` set, the
// answer under it as GetURLWithID(*id, *path) reads it (`options` then unused).
struct IDRead {
  IDPtr id;
  GetOptions options;
  std::optional<std::string> path;
};

// What an IDRead gave: `object` for an object read, `answer` for a path read.
struct IDReadResult {
  ObjectResult object;
  URLResult answer;
};

// Abstract so that command tests can stand in a fake.
class Client {
 public:
  virtual ~Client() = default;

  // The address as given to NewClient.
  virtual std::string Address() const = 0;

  // Every later request of this client, sequential or among reads made at once, ends with
  // the transport's time-out failure when its whole exchange lasts longer than `limit`;
  // 0 (the default) sets no such limit.
  virtual void SetRequestTimeout(std::chrono::milliseconds limit) = 0;

  // DELETE of <address>/<service>/api/<model>/<uuid> with params as extra parameters. A
  // URL that cannot make a request fails with "ErrorInternal" "HTTP DELETE request <url>".
  virtual ErrorPtr Delete(const ID& id, const std::optional<Params>& params) = 0;
  // DELETE of <address>/<service>/api/<path>, the path cleaned as one builder segment.
  virtual ErrorPtr DeleteURL(Service service, std::string_view path) = 0;

  // The object: <address>/<service>/api/<model>/<uuid> with the options' fields, filter
  // and mode. A body that is not one JSON object fails with "ErrorHTTP"
  // "HTTP GET request <url>" and the decoder's error as cause.
  virtual ObjectResult Get(const ID& id, const GetOptions& options) = 0;
  // A collection: <address>/<service>/api/<path> with fields and filter (never a mode).
  // A body that is not a list of objects fails as for Get.
  virtual CollectionResult GetCollection(Service service, std::string_view path,
                                         const GetOptions& options) = 0;
  // For long listings: the read of GetCollection, its request and failures, but each object
  // handed to `each` as it is decoded, in the order sent, holding only the members that
  // `keep` names (json::Project); the list is never held whole, and the body is freed on
  // return. A body that turns out not to be a list of objects fails as for GetCollection,
  // possibly after some objects were handed over: the caller then drops what it made of them.
  virtual ErrorPtr EachOfCollection(Service service, std::string_view path,
                                    const GetOptions& options, const json::Projection& keep,
                                    const json::ObjectSink& each) = 0;
  // The objects under <model>/<uuid>/<path> of the object's service, as GetCollection.
  virtual CollectionResult GetDescendants(const ID& id, std::string_view path,
                                          const GetOptions& options) = 0;
  // The objects of GetDescendants handed to `each` as they are decoded, as EachOfCollection
  // hands those of GetCollection.
  virtual ErrorPtr EachOfDescendants(const ID& id, std::string_view path, const GetOptions& options,
                                     const json::Projection& keep,
                                     const json::ObjectSink& each) = 0;
  // The first object of <model>/<uuid>/<relation>; absent for an empty list. A body that
  // is not a list of objects fails with "ErrorHTTP" "Collection parse error".
  virtual RelationResult GetRelation(const ID& id, std::string_view relation) = 0;
  // The identifier of the first object of the relation; any parse failure (an empty list
  // too) is "ErrorHTTP" "ID parse error" with the parse error as cause.
  virtual IDResult GetRelationID(const ID& id, std::string_view relation) = 0;
  // Reads each relation exactly as GetRelation(*id, relation) does and returns the results
  // in the order of `reads`. At most `maxParallel` reads are in flight at once (values
  // below 1 count as 1); with 1 the reads are made one after the other, in order, as a
  // loop over GetRelation would make them.
  virtual std::vector<RelationResult> GetRelations(const std::vector<RelationRead>& reads,
                                                   int maxParallel) = 0;
  // Makes each read exactly as Get or GetURLWithID makes it and returns the results in the
  // order of `reads`. At most `maxParallel` are in flight at once (values below 1 count as
  // 1); with 1 they are made one after the other, in order. The log lines of the reads come
  // in the order of `reads` however their answers arrive, each as the read alone logs it.
  virtual std::vector<IDReadResult> GetByIDs(const std::vector<IDRead>& reads, int maxParallel) = 0;

  // GET of the raw-path URL (urlBuilder.h: rawPathURL), the body undecoded. On a failing
  // status the body and status come back with the error (logged at verbosity 1); a URL
  // with a control character fails with "ErrorHTTP" "URL parse error".
  virtual URLResult GetURL(Service service, std::string_view path) = 0;
  virtual URLResult GetURLWithID(const ID& id, std::string_view path) = 0;

  // OPTIONS of <service>/api/<path>; a request that cannot be made fails with
  // "ErrorInternal" "Something goes wrong", the creation error as cause. The success body
  // must be one JSON object, else "ErrorHTTP" "HTTP OPTIONS request <url>" with the
  // decoder's error (also for an empty body).
  virtual ObjectResult Options(Service service, std::string_view path) = 0;
  // POST of the request to <service>/api/<Path>; the answer decoded as for Options.
  virtual ObjectResult Post(const RESTRequest& request) = 0;
  // POST of the body in its wire form (json::Encode) as "application/json". The encoder
  // cannot fail on a JSON tree, so there is no local failure here.
  virtual ObjectResult PostFromJSON(Service service, std::string_view path,
                                    const json::JSONObject& body,
                                    const std::optional<Params>& params) = 0;
  // POST of data unchanged as "application/yaml" to <model>/<uuid>[/<path>] of the
  // identifier's service.
  virtual ObjectResult PostWithID(const ID& id, std::string_view path, std::string data,
                                  const std::optional<Params>& params) = 0;
  // PUT of the request, as Post.
  virtual ObjectResult Put(const RESTRequest& request) = 0;

  // The identifier of the one object of the collection whose "name" equals the name (the
  // platform's filter decides). Fails with "ErrorInternal" and
  //   "Failed to find <path> with name <name> in service <service name>" (none),
  //   "Multiple <path> instances with name <name> in service <service name>" (several),
  //   "Failed to create object" with the NewObject error as cause (no identity members);
  // GetCollection's errors pass through unchanged.
  virtual IDResult QueryByName(Service service, std::string_view path, std::string_view name) = 0;

  // Reads the object's field once a second (first read one second after the call) until it
  // equals value (same kind; numbers compare as doubles, so 3 equals 3.0 but not "3"; null,
  // lists and objects never match). Writes message to out before every wait. Fails with
  // "ErrorInternal" "Timed out on <field> = <%v of value>" when timeout passes first, with a
  // failing read's error at once, or with "ErrorInternal" "Something goes wrong" when the
  // object read lacks its identity members.
  virtual ErrorPtr WaitForState(const ID& id, std::string_view field, const json::JSONValue& value,
                                std::chrono::milliseconds timeout, std::string_view message,
                                std::ostream& out) = 0;
};

// A client of the address with the token, over a transport of its own on the process's
// kept-alive connections, waiting on the process's clock (process.h). With insecure true,
// certificate and host-name verification are off for this client's requests. Nothing is
// checked here: an empty address or token fails at the first request.
std::unique_ptr<Client> NewClient(std::string address, std::string token, bool insecure);
// The same over the transport, with WaitForState reading and sleeping on the clock; both
// must outlive the client. For tests, which hand in a recording transport or a clock
// whose sleeps take no time.
std::unique_ptr<Client> NewClient(std::string address, std::string token,
                                  http::Transport& transport, PollClock& clock);

// Closes the connections that the process-wide transport keeps alive between requests;
// the next request opens a new one. For a process that runs several command lines in turn
// (the in-process tests), so that a server can end without waiting for idle connections.
void CloseConnections();

}  // namespace kelv::client
