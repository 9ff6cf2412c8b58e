// Requests, responses and the (method, path pattern) → handler table of the emulator.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/json/json.h"

namespace kelv::emulator {

class Store;

// One HTTP request as the emulator sees it: the path already percent-decoded, the query
// parameters decoded ("+" read as a space), each name with its first value.
struct Request {
  std::string method;
  std::string path;
  std::map<std::string, std::string> params;
  std::string body;
  std::string authorization;  // the Authorization header, empty when absent
  std::string host{};         // the Host header: the address the client reached, "127.0.0.1:PORT"
  // Every header by its lower-cased name, the first value of each.
  std::map<std::string, std::string> headers{};
  std::string scheme{"http"};  // "https" when the request came over TLS
  // With TLS, the PEM certificate of the authority that signed the server's certificate;
  // empty when it is not known (a certificate of the user's own).
  std::string serverAuthority{};

  // The header of that name in any letter case, or the empty text.
  std::string Header(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
};

// An answer with a JSON body in the wire form.
Response JSONResponse(int status, const json::JSONValue& value);
// An answer whose body is {"message": text}: how every failure is reported.
Response MessageResponse(int status, std::string_view text);

// What a handler works with: the request, the path variables its pattern captured, the
// authenticated user's object and the store (the caller holds the store's lock).
struct Call {
  const Request& request;
  std::map<std::string, std::string> vars;
  const json::JSONObject& user;
  Store& store;

  // The variable named in the pattern as ":name"; empty when there is none.
  const std::string& Var(const std::string& name) const;
  // The query parameter, or the empty text.
  std::string Param(const std::string& name) const;
};

using Handler = std::function<Response(Call&)>;

// The media types a route reads its body as. A route that reads a body answers 415 to a
// request whose Content-Type (its parameters, such as charset, aside; any letter case) is
// not one of them, or is missing.
enum class Body {
  None,        // the body is not read: any Content-Type
  JSON,        // application/json
  YAML,        // application/yaml
  JSONOrYAML,  // either: a JSON text is a YAML document too
};

// The media type of a Content-Type header, lower-cased, without parameters or blanks:
// "Application/JSON; charset=utf-8" gives "application/json".
std::string MediaType(std::string_view contentType);

// Null when the request's Content-Type suits the body kind, else the 415 answer.
std::optional<Response> CheckContentType(Body body, const Request& request);

// Splits a path at "/" and drops empty segments, so "/a//b/" gives {"a", "b"}.
std::vector<std::string> SplitPath(std::string_view path);

// A table of routes. A pattern is a path of segments, each a literal (compared exactly)
// or ":name" (any one segment, captured under that name). Of the routes whose method and
// pattern match, the one with the most literal segments wins, the first added on a tie.
class Router {
 public:
  void Add(std::string method, std::string pattern, Handler handler, Body body = Body::None);

  struct Match {
    const Handler* handler = nullptr;  // null when no route matches
    std::map<std::string, std::string> vars;
    bool pathKnown = false;  // some route of another method matches the path
    Body body = Body::None;  // what the route reads its body as
    // Every segment of the route's pattern is a literal: it names no object by a variable.
    bool literal = false;
    // A route of another method that matches the path has more literal segments than this one.
    bool otherIsMoreLiteral = false;
  };
  Match Find(std::string_view method, std::string_view path) const;

  // The methods of every route whose pattern matches the path, in ascending order.
  std::vector<std::string> Methods(std::string_view path) const;

  // A prelude runs before the handler of every routed request, in the order added: how a
  // service brings time-driven state (an environment that becomes ready) up to date.
  void AddPrelude(std::function<void(Call&)> prelude);
  void RunPreludes(Call& call) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    int literals = 0;
    Handler handler;
    Body body = Body::None;
  };
  static bool matches(const Route& route, const std::vector<std::string>& segments,
                      std::map<std::string, std::string>* vars);
  std::vector<Route> routes_;
  std::vector<std::function<void(Call&)>> preludes_;
};

}  // namespace kelv::emulator
