#include "pkg/client/url.h"

#include <algorithm>

namespace kelv::client {
namespace {

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

}  // namespace kelv::client
