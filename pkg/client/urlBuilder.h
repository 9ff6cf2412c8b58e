// URLs of the platform: the builder used by model reads and requests with bodies, and the
// raw-path form used by GetURL and GetURLWithID.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/client/id.h"
#include "pkg/client/mode.h"
#include "pkg/client/query.h"
#include "pkg/client/services.h"

namespace kelv::client {

// Extra query parameters.
using Params = std::map<std::string, std::string>;

// One URL: made, configured by chained calls (each returns the builder) and built. The
// order of the configuring calls does not matter; the order of the path calls does.
class URLBuilder {
 public:
  virtual ~URLBuilder() = default;
  // The address, the cleaned path ('/'-joined segments: empty and "." segments dropped,
  // ".." removes the one before, no trailing '/'), then in this order when present:
  // fields=<escaped names joined by ", ">, query=<escaped Query text>, the escaped extra
  // parameters in key order, mode=<mode text>; the first introduced by '?', the rest by
  // '&'. Building does not change the builder.
  virtual std::string Build() const = 0;
  // Replaces the field list; an empty list is present (sends "fields="), nullopt absent.
  virtual URLBuilder& SelectFields(std::optional<std::vector<std::string>> fields) = 0;
  // Appends the segments Name(service) and "api".
  virtual URLBuilder& ToService(Service service) = 0;
  // Sets the mode; 0 and OutputModeNone send none.
  virtual URLBuilder& WithMode(OutputMode mode) = 0;
  // Replaces the extra parameters; an empty map is present (a bare '?' or '&').
  virtual URLBuilder& WithParameters(std::optional<Params> params) = 0;
  virtual URLBuilder& WithPath(std::string_view segment) = 0;
  virtual URLBuilder& WithPaths(const std::vector<std::string>& segments) = 0;
  // Replaces the query; a query with no parts sends "query=".
  virtual URLBuilder& WithQuery(std::optional<Query> query) = 0;
};

// A builder for the address, with "/" appended unless it already ends with one.
std::unique_ptr<URLBuilder> NewURLBuilder(std::string address);

// A text encoded as a URL query component: ASCII letters, digits and "-_.~" unchanged, a
// space as "+", every other byte as "%XX" (upper-case hex).
std::string QueryEscape(std::string_view text);

// The path with its query string normalised: when it holds exactly one '?', the part after
// it is parsed (pieces split at '&' or ';', empty pieces skipped, key and value split at
// the first '=', '+' read as a space, %XX decoded) and encoded again with keys in ascending
// byte order, the values of one key in their order. A path with no '?', several, or a
// malformed %-sequence is returned unchanged.
std::string escapeQuery(std::string_view path);

// Decoded query parameters: each key with its values in the order they came.
using QueryValues = std::map<std::string, std::vector<std::string>>;

struct ParsedQuery {
  QueryValues values;
  bool ok = true;  // false when a piece held a malformed %-sequence (that piece is skipped)
};

// The query string (the part after '?') as escapeQuery reads it.
ParsedQuery parseQuery(std::string_view query);

// Pairs "escaped key=escaped value" joined by '&', keys in ascending byte order.
std::string encodeQuery(const QueryValues& values);

// The address without its trailing slashes.
std::string removeSlash(std::string_view address);

// The raw-path URLs, with no cleaning of the path:
//   <address without trailing '/'>/<service name>/api/<escapeQuery(path)>
//   <address without trailing '/'>/<service name>/api/<model>/<uuid>/<escapeQuery(path)>
std::string rawPathURL(std::string_view address, Service service, std::string_view path);
std::string rawPathURL(std::string_view address, const ID& id, std::string_view path);

}  // namespace kelv::client
