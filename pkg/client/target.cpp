#include "pkg/client/target.h"

#include "pkg/client/transport.h"
#include "pkg/client/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace kelv::client {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool isAddress(const std::string& host) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// The port as a number from 1 to 65535 in decimal; empty when it is not one.
std::string validPort(std::string_view port) {
  // from_chars into an unsigned takes no sign or blanks, and the end check refuses trailing text
  // such as "8o". Writing the number back drops leading zeros, so "0080" becomes "80" and equals
  // the standard port.
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
    return "";
  }
  return std::to_string(value);
}

// The path with its "." and ".." segments taken out.
std::string withoutDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  // The path must start with '/', which is skipped here. The loop also runs when start equals the
  // size, so "/a/" yields a last empty segment and keeps its closing slash.
  size_t start = 1;
  bool directory = false;  // the path ends with '/', or with a dot segment that means one
  while (start <= path.size()) {
    size_t end = std::min(path.find('/', start), path.size());
    std::string_view segment = path.substr(start, end - start);
    if (end == path.size()) directory = segment.empty() || segment == "." || segment == "..";
    if (segment == "..") {
      // A ".." with nothing left to remove is dropped, so "/../d" gives "/d".
      if (!kept.empty()) kept.pop_back();
    } else if (segment != ".") {
      if (!(segment.empty() && end == path.size())) kept.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (std::string_view segment : kept) out += "/" + std::string(segment);
  if (directory || out.empty()) out += "/";
  return out;
}

}  // namespace

std::string Target::URL() const { return scheme + "://" + authority + path; }

bool Target::SameOrigin(const Target& other) const {
  return scheme == other.scheme && host == other.host && port == other.port;
}

TargetResult parseTarget(std::string_view url) {
  TargetResult result;
  Target& target = result.target;
  std::string full = serialiseURL(url);
  if (full.find("://") == std::string::npos) full = "http://" + full;
  const ParsedURL parsed = ParseURL(full);
  target.scheme = lower(parsed.scheme);
  if (target.scheme != "http" && target.scheme != "https") {
    const std::string shown =
        parsed.scheme.empty() ? full.substr(0, full.find("://")) : parsed.scheme;
    result.failure = "unsupported protocol \"" + shown + "\" (only http and https are used)";
    return result;
  }
  std::string_view written = parsed.host;
  // The brackets come off because inet_pton takes a bare address; authority keeps them, giving
  // host "::1" and authority "[::1]:9".
  if (written.size() >= 2 && written.front() == '[' && written.back() == ']') {
    target.host = lower(percentDecoded(written.substr(1, written.size() - 2)));
  } else {
    target.host = lower(percentDecoded(written));
  }
  if (target.host.empty()) {
    result.failure = "no host in the URL";
    return result;
  }
  const std::string standard = target.scheme == "https" ? "443" : "80";
  target.port = parsed.port.empty() ? standard : validPort(parsed.port);
  if (target.port.empty()) {
    result.failure = "invalid port \"" + parsed.port + "\" in the URL";
    return result;
  }
  target.literal = isAddress(target.host);
  target.authority = parsed.host + (target.port == standard ? "" : ":" + target.port);
  if (const size_t at = parsed.authority.rfind('@'); at != std::string::npos) {
    target.userInfo = parsed.authority.substr(0, at);
  }
  std::string path = parsed.rest.substr(0, parsed.rest.find('#'));
  target.path = path.empty() || path.front() != '/' ? "/" + path : path;
  return result;
}

std::string resolveReference(const Target& base, std::string_view reference) {
  // With the fragment cut first, "#top" becomes empty and resolves to the base, query included.
  std::string_view ref = reference.substr(0, reference.find('#'));
  const ParsedURL parsed = ParseURL(ref);
  if (!parsed.scheme.empty()) return std::string(ref);
  // Must come before the path cases, since "//host/x" also starts with '/'.
  if (ref.starts_with("//")) return base.scheme + ":" + std::string(ref);
  const std::string origin = base.scheme + "://" + base.authority;
  // The query is cut off so that a '/' inside it cannot be taken for the last slash of the path.
  const std::string_view basePath = std::string_view(base.path).substr(0, base.path.find('?'));
  if (ref.empty()) return base.URL();
  if (ref.front() == '?') return origin + std::string(basePath) + std::string(ref);
  const size_t queryAt = std::min(ref.find('?'), ref.size());
  std::string path(ref.substr(0, queryAt));
  if (path.front() != '/') {
    path = std::string(basePath.substr(0, basePath.rfind('/') + 1)) + path;
  }
  return origin + withoutDotSegments(path) + std::string(ref.substr(queryAt));
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    // Both characters must be hexadecimal digits: on "%4z" from_chars stops one short and the '%'
    // is copied. Decoded bytes are not read again, so "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr ==
            text.data() + i + 3) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace kelv::client
