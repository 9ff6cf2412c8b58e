#include "pkg/client/restExchange.h"

#include <cctype>
#include <utility>

#include <glog/logging.h>

#include "pkg/http/policy.h"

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
  VLOG(3) << "HTTP response " << response.statusText << " - body[" << response.body.size()
          << " bytes]";
  VLOG(10) << "HTTP response body: " << http::maskSecrets(response.body);
}

}  // namespace kelv::client
