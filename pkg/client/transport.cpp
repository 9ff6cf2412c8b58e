#include "pkg/client/transport.h"

#include "pkg/client/secretMask.h"
#include "pkg/client/url.h"
#include "pkg/client/wire.h"
#include "pkg/json/quote.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelv::client {
namespace {

constexpr const char* kMaxResponseVariable = "KELVORA_MAX_RESPONSE_BYTES";

// The insecure choice may come before the first request: it is kept here and applied to
// every request.
bool& insecureFlag() {
  static bool insecure = false;
  return insecure;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The time limits of a request: connecting gives up after `connect` seconds, and a transfer
// that moves less than a byte a second for `stall` seconds is abandoned.
struct Limits {
  long connect = 30;
  long stall = 60;
  uint64_t maxBody = uint64_t{1} << 30;  // the most bytes a response body may have
  std::string failure;  // a variable that lowers a limit holds something else; empty if not
};

// The limit lowered by the variable `name` when it is set and not empty: a whole number of
// seconds from 1 to `limit`. Any other value sets the failure
// "<name> must be a whole number of seconds from 1 to <limit>, not \"<value>\"".
void lowerLimit(const char* name, long& limit, std::string& failure) {
  const char* set = std::getenv(name);
  if (set == nullptr || *set == '\0' || !failure.empty()) return;
  const std::string_view text(set);
  long seconds = 0;
  auto [last, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || last != text.data() + text.size() || seconds < 1 || seconds > limit) {
    failure = std::string(name) + " must be a whole number of seconds from 1 to " +
              std::to_string(limit) + ", not " + json::Quote(text);
    return;
  }
  limit = seconds;
}

// The size limit set by KELVORA_MAX_RESPONSE_BYTES when it is set and not empty: a whole
// number of bytes, at least 1. Any other value sets the failure
// "KELVORA_MAX_RESPONSE_BYTES must be a whole number of bytes from 1, not \"<value>\"".
void setBodyLimit(uint64_t& limit, std::string& failure) {
  const char* set = std::getenv(kMaxResponseVariable);
  if (set == nullptr || *set == '\0' || !failure.empty()) return;
  const std::string_view text(set);
  uint64_t bytes = 0;
  auto [last, ec] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  if (ec != std::errc() || last != text.data() + text.size() || bytes < 1) {
    failure = std::string(kMaxResponseVariable) + " must be a whole number of bytes from 1, not " +
              json::Quote(text);
    return;
  }
  limit = bytes;
}

// The limits of the requests made now, read from the environment at each call.
Limits currentLimits() {
  Limits limits;
  lowerLimit("KELVORA_CONNECT_TIMEOUT", limits.connect, limits.failure);
  lowerLimit("KELVORA_STALL_TIMEOUT", limits.stall, limits.failure);
  setBodyLimit(limits.maxBody, limits.failure);
  return limits;
}

// The parts of "scheme://authority/rest" that the request needs: the authority, and the
// rest (path, query, fragment) after it; a URL with no authority is all rest.
struct UrlParts {
  std::string_view authority, rest;
};

UrlParts splitURL(std::string_view url) {
  const ParsedURL parsed = ParseURL(url);
  if (parsed.hasAuthority) {
    const size_t authorityAt = parsed.scheme.size() + 3;
    return {url.substr(authorityAt, parsed.authority.size()),
            url.substr(url.size() - parsed.rest.size())};
  }
  // A "://" that does not end a scheme ("a b://h", "://h") still marks the authority, as it
  // always has here: the transport refuses such a URL, and the error texts that show it
  // stay the same.
  const size_t mark = url.find("://");
  if (mark == std::string_view::npos) return {{}, url};
  std::string_view after = url.substr(mark + 3);
  const size_t end = std::min(after.find_first_of("/?#"), after.size());
  return {after.substr(0, end), after.substr(end)};
}

bool isControl(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

// Why the request must not be sent: a header name or value holding a control character (a
// byte below 0x20, tab included, or 0x7f), which could end the header line and add headers,
// or a whole request, of the sender's choosing. The value itself (a token) is never shown.
// Empty when every header can go on the wire.
std::string headerFailure(const HTTPRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (std::any_of(name.begin(), name.end(), isControl) ||
        std::any_of(value.begin(), value.end(), isControl)) {
      return "invalid control character in header " + json::Quote(name);
    }
  }
  return "";
}

HTTPResponse failedResponse(std::string text) {
  HTTPResponse response;
  response.err = NewError(std::move(text));
  return response;
}

// The settings of the requests made now: the limits read from the environment and the
// insecure choice; empty with the failure's text when a variable holds something else.
std::optional<WireSettings> currentSettings(std::string& failure) {
  const Limits limits = currentLimits();
  if (!limits.failure.empty()) {
    failure = limits.failure;
    return std::nullopt;
  }
  WireSettings settings;
  settings.connect = std::chrono::seconds(limits.connect);
  settings.stall = std::chrono::seconds(limits.stall);
  settings.maxBody = limits.maxBody;
  settings.insecure = insecureFlag();
  return settings;
}

}  // namespace

HTTPResponse perform(const HTTPRequest& request) {
  if (std::string failure = headerFailure(request); !failure.empty()) {
    return failedResponse(std::move(failure));
  }
  std::string failure;
  const std::optional<WireSettings> settings = currentSettings(failure);
  if (!settings) return failedResponse(failure);
  HTTPResponse response;
  exchangeAll({request}, {""}, 1, *settings, nullptr,
              [&](size_t, HTTPResponse answer) { response = std::move(answer); });
  return response;
}

std::vector<HTTPResponse> performAll(
    const std::vector<HTTPRequest>& requests, int maxParallel,
    const std::function<void(size_t)>& started,
    const std::function<void(size_t, const HTTPResponse&)>& finished) {
  std::vector<HTTPResponse> responses(requests.size());
  if (requests.empty()) return responses;
  auto finish = [&](size_t i, HTTPResponse response) {
    responses[i] = std::move(response);
    if (finished) finished(i, responses[i]);
  };
  std::string failure;
  const std::optional<WireSettings> settings = currentSettings(failure);
  if (!settings) {
    for (size_t i = 0; i < requests.size(); ++i) {
      if (started) started(i);
      finish(i, failedResponse(failure));
    }
    return responses;
  }
  // A request with a header that must not be sent is answered at its turn, unsent.
  std::vector<std::string> refusals;
  for (const HTTPRequest& request : requests) refusals.push_back(headerFailure(request));
  const size_t slots = std::min(static_cast<size_t>(std::max(maxParallel, 1)), requests.size());
  exchangeAll(requests, refusals, slots, *settings, started, finish);
  return responses;
}

void setInsecure(bool insecure) { insecureFlag() = insecure; }

void closeConnections() { closeKeptConnections(); }

std::string redactedURL(std::string_view url) {
  // Without "://" the address is still read as "ann:pw@h/x": user info and host.
  const std::string_view authority = url.find("://") == std::string_view::npos
                                         ? url.substr(0, url.find_first_of("/?#"))
                                         : splitURL(url).authority;
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  const size_t passwordAt = static_cast<size_t>(authority.data() - url.data()) + colon + 1;
  const size_t passwordEnd = static_cast<size_t>(authority.data() - url.data()) + at;
  return std::string(url.substr(0, passwordAt)) + "***" + std::string(url.substr(passwordEnd));
}

Err checkURL(std::string_view url) {
  auto failure = [&](const std::string& why) {
    return NewError("parse \"" + redactedURL(url) + "\": " + why);
  };
  for (char c : url) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return failure("invalid control character in URL");
  }
  std::string_view host = splitURL(url).authority;
  if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || host.find(']', colon) != std::string_view::npos) {
    return nullptr;
  }
  std::string_view port = host.substr(colon + 1);
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return failure("invalid port \":" + std::string(port) + "\" after host");
    }
  }
  return nullptr;
}

std::string serialiseURL(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  UrlParts parts = splitURL(url);
  std::string out(url.substr(0, url.size() - parts.rest.size()));
  for (char c : parts.rest) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f ||
        std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    } else {
      out += c;
    }
  }
  return out;
}

std::string dumpRequest(const HTTPRequest& request) {
  UrlParts parts = splitURL(request.url);
  std::string_view host = parts.authority;
  if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  std::string target(parts.rest.substr(0, parts.rest.find('#')));
  if (target.empty() || target[0] != '/') target = "/" + target;
  std::string dump = request.method + " " + target + " HTTP/1.1\r\n";
  dump += "Host: " + std::string(host) + "\r\n";
  for (const auto& [name, value] : request.headers) {
    dump += name + ": " + (sameName(name, "Authorization") ? kSecretMask : value) + "\r\n";
  }
  if (request.hasBody) dump += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  return dump + "\r\n" + maskSecrets(request.body);
}

}  // namespace kelv::client
