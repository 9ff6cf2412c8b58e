// Route table of the emulator.
#include "emulator/router.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

namespace kelv::emulator {

// Encodes the value at once, so the response keeps no reference to it. MessageResponse builds on
// this and so gets the same content type.
Response JSONResponse(int status, const json::JSONValue& value) {
  return Response{status, json::Encode(value), "application/json"};
}

Response MessageResponse(int status, std::string_view text) {
  return JSONResponse(status, json::JSONObject{{"message", std::string(text)}});
}

std::string Request::Header(std::string_view name) const {
  // Lower-cases only the name asked for. The keys of `headers` must already be lower-case, or a
  // field stored as "Host" would not be found.
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = headers.find(key);
  return it == headers.end() ? std::string() : it->second;
}

const std::string& Call::Var(const std::string& name) const {
  // Static because the method returns a reference: an unknown name must still refer to a string
  // that outlives the call.
  static const std::string kNone;
  auto it = vars.find(name);
  return it == vars.end() ? kNone : it->second;
}

std::string Call::Param(const std::string& name) const {
  auto it = request.params.find(name);
  return it == request.params.end() ? std::string() : it->second;
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> segments;
  size_t start = 0;
  // The test is <= so that a start equal to the size makes one last, empty round. "/a//b/" has
  // size 6: the spans at 0, 3 and 6 are empty and dropped, "a" and "b" are kept, and start becomes
  // 7.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) segments.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

std::string MediaType(std::string_view contentType) {
  // Without a ';' find gives npos, and substr then takes the whole header.
  std::string type(contentType.substr(0, contentType.find(';')));
  type.erase(std::remove_if(type.begin(), type.end(),
                            [](unsigned char c) { return c == ' ' || c == '\t'; }),
             type.end());
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return type;
}

std::optional<Response> CheckContentType(Body body, const Request& request) {
  if (body == Body::None) return std::nullopt;
  // A missing header gives an empty type, which equals neither media type and so ends in the 415
  // below.
  const std::string type = MediaType(request.Header("content-type"));
  const bool json = type == "application/json", yaml = type == "application/yaml";
  if ((body == Body::JSON && json) || (body == Body::YAML && yaml) ||
      (body == Body::JSONOrYAML && (json || yaml))) {
    return std::nullopt;
  }
  const char* wanted = body == Body::JSON   ? "application/json"
                       : body == Body::YAML ? "application/yaml"
                                            : "application/json or application/yaml";
  return MessageResponse(415, "the body must be sent as " + std::string(wanted) + ", not " +
                                  (type.empty() ? std::string("without a Content-Type") : type));
}

// Splits the pattern and counts its literals once, so that Find only compares numbers: "/a/:id/b"
// has three segments and two literals.
void Router::Add(std::string method, std::string pattern, Handler handler, Body body) {
  Route route{std::move(method), SplitPath(pattern), 0, std::move(handler), body};
  route.literals = static_cast<int>(
      std::count_if(route.segments.begin(), route.segments.end(),
                    [](const std::string& s) { return s.empty() || s[0] != ':'; }));
  routes_.push_back(std::move(route));
}

// Captures into a local map and hands it over only on a full match, so a mismatch leaves *vars
// untouched. A name used twice in one pattern keeps the later segment. Methods passes null because
// it needs no captures.
bool Router::matches(const Route& route, const std::vector<std::string>& segments,
                     std::map<std::string, std::string>* vars) {
  if (route.segments.size() != segments.size()) return false;
  std::map<std::string, std::string> captured;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string& want = route.segments[i];
    if (!want.empty() && want[0] == ':') {
      captured[want.substr(1)] = segments[i];
    } else if (want != segments[i]) {
      return false;
    }
  }
  if (vars != nullptr) *vars = std::move(captured);
  return true;
}

// Looks at every route, since a later one may be more literal. For "/a/b", the pattern "/:x/:y"
// scores 0 and "/a/:y" scores 1, so the second wins whichever was added first.
Router::Match Router::Find(std::string_view method, std::string_view path) const {
  const std::vector<std::string> segments = SplitPath(path);
  Match best;
  // Starts below zero so that a pattern made only of variables, with 0 literals, still beats
  // having no match.
  int bestLiterals = -1, otherLiterals = -1;
  for (const Route& route : routes_) {
    std::map<std::string, std::string> vars;
    if (!matches(route, segments, &vars)) continue;
    if (route.method != method) {
      best.pathKnown = true;
      otherLiterals = std::max(otherLiterals, route.literals);
      continue;
    }
    if (route.literals > bestLiterals) {
      // Points into routes_, so a later Add, which may move the vector's elements, can invalidate
      // a Match still in use.
      best.handler = &route.handler;
      best.vars = std::move(vars);
      best.body = route.body;
      best.literal = route.literals == static_cast<int>(route.segments.size());
      bestLiterals = route.literals;
    }
  }
  // With no match for the method, bestLiterals is still -1, so this is true whenever pathKnown is.
  best.otherIsMoreLiteral = otherLiterals > bestLiterals;
  return best;
}

void Router::AddPrelude(std::function<void(Call&)> prelude) {
  preludes_.push_back(std::move(prelude));
}

void Router::RunPreludes(Call& call) const {
  for (const auto& prelude : preludes_) prelude(call);
}

std::vector<std::string> Router::Methods(std::string_view path) const {
  const std::vector<std::string> segments = SplitPath(path);
  // The set both sorts the methods and drops repeats from several patterns that match the same
  // path.
  std::set<std::string> methods;
  for (const Route& route : routes_) {
    if (matches(route, segments, nullptr)) methods.insert(route.method);
  }
  return {methods.begin(), methods.end()};
}

}  // namespace kelv::emulator
