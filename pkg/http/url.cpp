#include "pkg/http/url.h"

#include "pkg/text/ascii.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <vector>

namespace kelv::http {
namespace {

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

using text::isDigit;
using text::isHex;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Every '%' starts two hexadecimal digits.
bool validEscapes(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

// A host as it may stand in an address: a bracketed IPv6 literal or a name of the bytes a
// host admits, then an optional ":" and port digits.
bool validHostPort(std::string_view hostPort) {
  std::string_view host = hostPort;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    port = host.substr(close + 1);
    if (!port.empty() && port.front() != ':') return false;
    host = host.substr(0, close + 1);
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  for (size_t i = 1; i < port.size(); ++i) {
    if (!isDigit(port[i])) return false;
  }
  if (!validEscapes(host)) return false;
  for (char c : host) {
    if (static_cast<unsigned char>(c) >= 0x80) continue;
    if (isLetter(c) || isDigit(c)) continue;
    if (std::string_view("-._~!$&'()*+,;=:[]<>\"%").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// How many leading bytes can form a scheme: a letter, then letters, digits, "+", "-", ".".
size_t schemeLength(std::string_view text) {
  if (text.empty() || !isLetter(text.front())) return 0;
  size_t length = 1;
  while (length < text.size() &&
         (isLetter(text[length]) || isDigit(text[length]) || text[length] == '+' ||
          text[length] == '-' || text[length] == '.')) {
    ++length;
  }
  return length;
}

// Host and port of "host:port", "[v6]:port" or either alone; an unclosed '[' is all host.
void splitHostPort(std::string_view hostPort, ParsedURL& url) {
  size_t end = hostPort.size();
  if (!hostPort.empty() && hostPort.front() == '[') {
    if (const size_t close = hostPort.find(']'); close != std::string_view::npos) end = close + 1;
  } else {
    end = std::min(end, hostPort.rfind(':'));
  }
  url.host = std::string(hostPort.substr(0, end));
  if (end < hostPort.size() && hostPort[end] == ':')
    url.port = std::string(hostPort.substr(end + 1));
}

// The rules that make the parts a URL; hostPort is the authority without its user info.
bool isURL(std::string_view text, const ParsedURL& url, std::string_view hostPort) {
  for (char c : text) {
    if (isControl(c)) return false;
  }
  if (!validEscapes(text)) return false;
  if (!text.empty() && text.front() == ':') return false;  // a colon with no scheme before it
  if (url.scheme.empty()) {
    // Without a scheme a colon in the first segment would read as one.
    std::string_view segment = text.substr(0, text.find_first_of("/?#"));
    return segment.find(':') == std::string_view::npos;
  }
  return !url.hasAuthority || validHostPort(hostPort);
}

bool isAddress(const std::string& host) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// The port as a number from 1 to 65535 in decimal; empty when it is not one.
std::string validPort(std::string_view port) {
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
  size_t start = 1;
  bool directory = false;  // the path ends with '/', or with a dot segment that means one
  while (start <= path.size()) {
    size_t end = std::min(path.find('/', start), path.size());
    std::string_view segment = path.substr(start, end - start);
    if (end == path.size()) directory = segment.empty() || segment == "." || segment == "..";
    if (segment == "..") {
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

// The URL with the password of the user info in the authority at [at, at + size) as "***".
std::string redact(std::string_view url, size_t at, size_t size) {
  const std::string_view authority = url.substr(at, size);
  const size_t sign = authority.rfind('@');
  if (sign == std::string_view::npos) return std::string(url);
  const size_t colon = authority.substr(0, sign).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, at + colon + 1)) + "***" + std::string(url.substr(at + sign));
}

// Without "://" an address is still read as "ann:pw@h/x" for its redacted form: user info
// and host.
std::string redactedOf(std::string_view url, size_t at, size_t size) {
  if (url.find("://") != std::string_view::npos) return redact(url, at, size);
  return redact(url, 0, std::min(url.find_first_of("/?#"), url.size()));
}

std::string serialised(std::string_view rest) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(rest.size());
  for (char c : rest) {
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

// Why no request can be made of the URL whose authority is given: a control character
// anywhere, or a port that is not all digits. Empty when one can.
std::string checkFailure(std::string_view url, std::string_view host) {
  if (std::any_of(url.begin(), url.end(), isControl)) return "invalid control character in URL";
  if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || host.find(']', colon) != std::string_view::npos) {
    return "";
  }
  std::string_view port = host.substr(colon + 1);
  if (!std::all_of(port.begin(), port.end(), isDigit)) {
    return "invalid port \":" + std::string(port) + "\" after host";
  }
  return "";
}

// The connect target of `full`, an address with "://", whose parts (the rest in its wire
// form) are given.
TargetResult targetOf(const ParsedURL& parsed, std::string_view full) {
  TargetResult result;
  Target& target = result.target;
  target.scheme = text::lower(parsed.scheme);
  if (target.scheme != "http" && target.scheme != "https") {
    const std::string shown =
        parsed.scheme.empty() ? std::string(full.substr(0, full.find("://"))) : parsed.scheme;
    result.failure = "unsupported protocol \"" + shown + "\" (only http and https are used)";
    return result;
  }
  std::string_view written = parsed.host;
  if (written.size() >= 2 && written.front() == '[' && written.back() == ']') {
    target.host = text::lower(percentDecoded(written.substr(1, written.size() - 2)));
  } else {
    target.host = text::lower(percentDecoded(written));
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

}  // namespace

ParsedURL ParseURL(std::string_view text) {
  ParsedURL url;
  std::string_view rest = text;
  const size_t schemeEnd = schemeLength(text);
  if (schemeEnd > 0 && schemeEnd < text.size() && text[schemeEnd] == ':') {
    url.scheme = std::string(text.substr(0, schemeEnd));
    rest = text.substr(schemeEnd + 1);
  }
  std::string_view hostPort;
  if (!url.scheme.empty() && rest.starts_with("//")) {
    url.hasAuthority = true;
    rest.remove_prefix(2);
    const size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    url.authority = std::string(rest.substr(0, end));
    rest.remove_prefix(end);
    hostPort = url.authority;
    if (const size_t at = hostPort.rfind('@'); at != std::string_view::npos) {
      hostPort.remove_prefix(at + 1);
    }
    splitHostPort(hostPort, url);
  }
  url.rest = std::string(rest);
  url.ok = isURL(text, url, hostPort);
  return url;
}

std::string Target::URL() const { return scheme + "://" + authority + path; }

bool Target::SameOrigin(const Target& other) const {
  return scheme == other.scheme && host == other.host && port == other.port;
}

URL::URL(std::string_view text) : text_(text) {
  ParsedURL parsed = ParseURL(text);
  const size_t mark = text.find("://");
  size_t restAt = 0;
  if (parsed.hasAuthority) {
    authorityAt_ = parsed.scheme.size() + 3;
    authoritySize_ = parsed.authority.size();
    restAt = text.size() - parsed.rest.size();
  } else if (mark != std::string_view::npos) {
    // A "://" that does not end a scheme ("a b://h", "://h") still marks the authority, as
    // it always has here: no request is made of such a URL, and the error texts that show
    // it stay the same.
    authorityAt_ = mark + 3;
    restAt = std::min(text.find_first_of("/?#", authorityAt_), text.size());
    authoritySize_ = restAt - authorityAt_;
  }
  wire_ = std::string(text.substr(0, restAt)) + serialised(text.substr(restAt));
  redacted_ = redactedOf(text_, authorityAt_, authoritySize_);
  redactedWire_ = redactedOf(wire_, authorityAt_, authoritySize_);
  checkFailure_ = checkFailure(text, text.substr(authorityAt_, authoritySize_));
  if (mark == std::string_view::npos) {
    // Taken as http: the address read again with the scheme in front.
    const std::string full = "http://" + wire_;
    target_ = targetOf(ParseURL(full), full);
  } else {
    // The wire form differs from the text in its rest alone.
    parsed.rest = wire_.substr(restAt);
    target_ = targetOf(parsed, wire_);
  }
}

std::string_view URL::Authority() const {
  return std::string_view(wire_).substr(authorityAt_, authoritySize_);
}

std::string_view URL::Rest() const {
  return std::string_view(wire_).substr(authorityAt_ + authoritySize_);
}

Err URL::Check() const {
  if (checkFailure_.empty()) return nullptr;
  return NewError("parse \"" + redacted_ + "\": " + checkFailure_);
}

TargetResult parseTarget(std::string_view url) { return URL(url).ConnectTarget(); }

std::string resolveReference(const Target& base, std::string_view reference) {
  std::string_view ref = reference.substr(0, reference.find('#'));
  const ParsedURL parsed = ParseURL(ref);
  if (!parsed.scheme.empty()) return std::string(ref);
  if (ref.starts_with("//")) return base.scheme + ":" + std::string(ref);
  const std::string origin = base.scheme + "://" + base.authority;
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

}  // namespace kelv::http
