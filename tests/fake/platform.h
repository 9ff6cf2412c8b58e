// An in-process fake of the platform's REST API: an HTTP (or HTTPS) server on a loopback
// port that answers from routes set by the test and records every request it receives.
//
//   kelv::fake::Platform platform;                      // http://127.0.0.1:PORT
//   platform.Route("GET", "/catalog/api/catalogs", {200, R"([{"name":"c1"}])"});
//   platform.RouteSequence("GET", "/environments/api/environments/E1",
//                          {{200, R"({"isReady":false})"}, {200, R"({"isReady":true})"}});
//   platform.RouteFunc("POST", "/users/api/users", [](const fake::Request& r) {
//     return fake::Response{201, r.body};
//   });
//   ... run the command against platform.URL() ...
//   ASSERT_EQ(platform.Requests().size(), 1u);
//   EXPECT_EQ(platform.Requests()[0].Header("Authorization"), "KELVORA-API T");
//   EXPECT_EQ(platform.Requests()[0].Query("query"), R"({"name":"c1"})");
//
//   kelv::fake::Platform tls({.scheme = kelv::fake::Scheme::Https});  // self-signed
//
// Routes match the method and the exact decoded path (without the query). A request that
// no route matches is recorded and answered 404 with the body "no route". A request sent
// through the server as an HTTP proxy has the absolute URL as its path
// ("http://example.invalid/x"), so it can be routed and asserted like any other.
//
// The platform is strict: when it is destroyed it fails the running test (ADD_FAILURE,
// in the thread that destroys it, so under the SCOPED_TRACE of a table's case) for each
// request that no route answered and for each route that no request used. A test that
// means either says so:
//
//   platform.ExpectUnrouted();                       // and asserts Unrouted() itself
//   platform.AllowUnused("GET", "/users/api/user");  // a route this case may not reach
//
// Every member function is thread-safe; route callbacks run on the server's threads.
// Library: kelv_testing_base (or kelv_testing, which includes it).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelv::fake {

struct Response {
  int status = 200;
  std::string body{};
  std::string contentType = "application/json";
  std::map<std::string, std::string> headers{};  // extra response headers
};

struct Request {
  std::string method;
  std::string path;      // decoded, without the query
  std::string target;    // the request target exactly as sent (path and query, undecoded)
  std::string rawQuery;  // the part after '?', undecoded; empty when there is none
  std::multimap<std::string, std::string> query;  // decoded parameters
  std::map<std::string, std::string> headers;     // names lower-cased; repeated: joined by ", "
  std::string body;
  std::string remoteAddr;
  int remotePort = 0;  // tells connections apart: one kept-alive connection, one port

  // The header's value, name matched ignoring case; empty when absent.
  std::string Header(std::string name) const;
  bool HasHeader(std::string name) const;
  // The first decoded value of the query parameter; empty when absent.
  std::string Query(std::string name) const;
};

using Handler = std::function<Response(const Request&)>;

enum class Scheme { Http, Https };
// What RequestLog shows of a request after its method: the decoded path, or the target
// exactly as sent (path and query).
enum class Logged { Path, Target };
enum class Loopback { V4, V6 };

struct Options {
  // Https: a self-signed certificate for 127.0.0.1, ::1 and localhost, made at start.
  Scheme scheme = Scheme::Http;
  // V6 serves on [::1] (URL "http://[::1]:PORT").
  Loopback loopback = Loopback::V4;
};

class Platform {
 public:
  // Starts serving before it returns. Aborts the test program when no port can be bound or
  // no certificate made: nothing sound can follow.
  explicit Platform(Options options = {});
  // Stops the server and joins its thread, then fails the running test once for each
  // request no route answered ("fake::Platform: no route for PUT /x?q=1"), unless
  // ExpectUnrouted() was called, and once for each route no request used
  // ("fake::Platform: route never used: GET /y"), unless AllowUnused() names it.
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // The same answer to every request. A later route for the same method and path replaces
  // an earlier one.
  void Route(const std::string& method, const std::string& path, Response response);
  // One answer per request in order; the last one is repeated.
  void RouteSequence(const std::string& method, const std::string& path,
                     std::vector<Response> responses);
  // The answer computed from the request.
  void RouteFunc(const std::string& method, const std::string& path, Handler handler);

  // Declares that the test sends requests that no route answers, on purpose: they are
  // still answered 404 and listed by Unrouted(), which the test asserts, but no longer
  // fail it.
  void ExpectUnrouted();
  // Declares that the route for `method` and `path` (set before or after this call) may
  // go unused, for a case that ends before it reaches that request.
  void AllowUnused(const std::string& method, const std::string& path);

  // Every request received so far, in arrival order (a copy).
  std::vector<Request> Requests() const;
  // "METHOD PATH" (or "METHOD TARGET") of every request received so far, in arrival order.
  // Fails the running test (a non-fatal EXPECT) once for each request whose Authorization
  // header is not `authorization`, so that a command test asserts the order of its requests
  // and that each carried the token in one line:
  //   EXPECT_EQ(platform.RequestLog("KELVORA-API T"), c.requests);
  std::vector<std::string> RequestLog(const std::string& authorization,
                                      Logged shown = Logged::Path) const;
  // How many requests came for this method and path.
  size_t Hits(const std::string& method, const std::string& path) const;
  // "METHOD PATH" of each request that no route matched.
  std::vector<std::string> Unrouted() const;
  // "METHOD PATH" of each route that no request has hit yet.
  std::vector<std::string> UnusedRoutes() const;
  // How many distinct client connections the requests came on.
  size_t Connections() const;
  // How many TLS handshakes resumed an earlier session (Https).
  size_t ResumedSessions() const;

  // "http://127.0.0.1:PORT", "https://127.0.0.1:PORT" or "http://[::1]:PORT".
  std::string URL() const;
  int Port() const;
  // The server certificate in PEM form and the path of a file that holds it (empty for
  // HTTP), for a client that should trust it.
  std::string CertificatePEM() const;
  std::string CertificatePath() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelv::fake
