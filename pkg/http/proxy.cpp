/*
 * Picks the proxy for a target from the environment, which is read afresh at each call, so nothing
 * is kept between calls. proxyFor first tests the target against the no_proxy list, then takes the
 * variable of the target's scheme or else all_proxy, and has the value parsed into either a proxy
 * or a failure text. The list is split into entries, and each is compared as a network, an address
 * or a name, in that order.
 */
#include "pkg/http/proxy.h"

#include "pkg/http/url.h"
#include "pkg/text/ascii.h"
#include "pkg/text/base64.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace kelv::http {
namespace {

// The variable's value and its name, from the lower-case name or else the upper-case one;
// unset and empty both count as absent.
std::optional<std::pair<std::string, std::string>> variable(const std::string& lowerName) {
  std::string upperName = lowerName;
  std::transform(upperName.begin(), upperName.end(), upperName.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // The name goes back with the value, so that a failure text names the variable that was really
  // read.
  for (const std::string& name : {lowerName, upperName}) {
    const char* value = std::getenv(name.c_str());
    if (value != nullptr && *value != '\0') return std::pair{std::string(value), name};
  }
  return std::nullopt;
}

using text::lower;

std::string basic(const std::string& credentials) {
  return "Basic " + text::encodeBase64(credentials);
}

// The proxy that a variable's value names; the failure names the variable.
ProxyChoice readProxy(std::string value, const std::string& name) {
  ProxyChoice choice;
  if (value.find("://") == std::string::npos) value = "http://" + value;
  const std::string scheme = lower(value.substr(0, value.find("://")));
  if (scheme != "http") {
    choice.failure = name + " names an unsupported proxy protocol \"" + scheme +
                     "\" (only http proxies are used)";
    return choice;
  }
  // Read as an http URL with the proxy's default port in place of the scheme's own.
  std::string authority = value.substr(value.find("://") + 3);
  // The path goes before '@' is looked for, so an '@' in the path is not taken for the end of the
  // user info.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  std::string userInfo;
  // The last '@' splits, so "ann:p@ss@p:1" gives the user info "ann:p@ss" and the host "p:1".
  if (const size_t at = authority.rfind('@'); at != std::string::npos) {
    userInfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
  }
  // For a bracketed address the search for the port's ':' starts at the ']': in "[::1]:3128" it
  // finds index 5, not the ':' at index 1 inside the address.
  const bool bracketed = authority.starts_with("[");
  const size_t close = bracketed ? authority.find(']') : std::string::npos;
  const size_t colon = authority.find(':', bracketed && close != std::string::npos ? close : 0);
  Proxy proxy;
  proxy.host = authority.substr(0, colon);
  proxy.port = colon == std::string::npos ? "1080" : authority.substr(colon + 1);
  if (bracketed && proxy.host.size() >= 2 && proxy.host.back() == ']') {
    proxy.host = proxy.host.substr(1, proxy.host.size() - 2);
  }
  proxy.host = lower(percentDecoded(proxy.host));
  if (proxy.host.empty()) {
    choice.failure = name + " holds no proxy host";
    return choice;
  }
  unsigned port = 0;
  // The number must fill the whole text: "80x" stops at the x, and an empty port, as in "p:",
  // holds no number. Both are refused.
  auto [end, ec] = std::from_chars(proxy.port.data(), proxy.port.data() + proxy.port.size(), port);
  if (ec != std::errc() || end != proxy.port.data() + proxy.port.size() || port < 1 ||
      port > 65535) {
    choice.failure = name + " holds an invalid proxy port \"" + proxy.port + "\"";
    return choice;
  }
  // Written back from the number, "0080" becomes "80", so equal ports give equal keys.
  proxy.port = std::to_string(port);
  if (!userInfo.empty()) proxy.authorization = basicAuthorization(userInfo);
  choice.proxy = std::move(proxy);
  return choice;
}

// An address in network byte order. IPv4 fills the first 4 bytes and leaves the others zero, so
// whole arrays can be compared once the families agree.
struct Address {
  int family = 0;
  std::array<unsigned char, 16> bytes{};
};

std::optional<Address> address(const std::string& text) {
  Address out;
  if (inet_pton(AF_INET, text.c_str(), out.bytes.data()) == 1) {
    out.family = AF_INET;
    return out;
  }
  if (inet_pton(AF_INET6, text.c_str(), out.bytes.data()) == 1) {
    out.family = AF_INET6;
    return out;
  }
  return std::nullopt;
}

// Whether the first `bits` bits of the two addresses are the same.
bool samePrefix(const Address& a, const Address& b, unsigned bits) {
  for (unsigned i = 0; i < bits / 8; ++i) {
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  // Also keeps a width of 128 from reading a byte past the end of the array.
  if (bits % 8 == 0) return true;
  const unsigned char mask = static_cast<unsigned char>(0xff << (8 - bits % 8));
  return (a.bytes[bits / 8] & mask) == (b.bytes[bits / 8] & mask);
}

// Whether one no_proxy entry (lower case, not empty) exempts the host on the port.
bool entryMatches(std::string entry, std::string_view host, std::string_view port) {
  if (entry == "*") return true;
  // The port: after "]" for a bracketed address, after the only ':' of anything else.
  std::string entryPort;
  if (entry.starts_with("[")) {
    const size_t close = entry.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < entry.size() && entry[close + 1] == ':') entryPort = entry.substr(close + 2);
    entry = entry.substr(1, close - 1);
  } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
    // A bare IPv6 address such as "::1" has more than one ':' and so stays whole. The port is
    // taken before the entry is cut.
    entryPort = entry.substr(entry.find(':') + 1);
    entry = entry.substr(0, entry.find(':'));
  }
  // Ports are compared as text. An entry that ends in ':' has an empty port and holds for every
  // port.
  if (!entryPort.empty() && entryPort != port) return false;
  const std::string hostText(host);
  const std::optional<Address> hostAddress = address(hostText);
  if (const size_t slash = entry.find('/'); slash != std::string::npos) {
    const std::optional<Address> network = address(entry.substr(0, slash));
    unsigned bits = 0;
    const std::string_view width = std::string_view(entry).substr(slash + 1);
    auto [end, ec] = std::from_chars(width.data(), width.data() + width.size(), bits);
    // The width is checked against the family before samePrefix indexes the bytes with it. A host
    // given by name is in no network, as names are not resolved here.
    if (!network || !hostAddress || ec != std::errc() || end != width.data() + width.size() ||
        network->family != hostAddress->family ||
        bits > (network->family == AF_INET ? 32u : 128u)) {
      return false;
    }
    return samePrefix(*network, *hostAddress, bits);
  }
  // An entry that is an address is decided here and never matched as a name. Comparing bytes makes
  // "0:0:0:0:0:0:0:1" equal to "::1".
  if (const std::optional<Address> exact = address(entry)) {
    return hostAddress && exact->family == hostAddress->family &&
           exact->bytes == hostAddress->bytes;
  }
  if (entry.starts_with("*.")) entry = entry.substr(2);
  if (entry.starts_with(".")) entry = entry.substr(1);
  // Entries such as "." and "*." are empty by now and exempt nothing.
  if (entry.empty()) return false;
  // The character before the suffix must be a '.': "api.example.com" matches "example.com", while
  // "notexample.com" has a 't' there and does not.
  return host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                           host[host.size() - entry.size() - 1] == '.');
}

}  // namespace

std::string basicAuthorization(std::string_view userInfo) {
  // Split at the first ':' and decoded only afterwards, so a "%3a" in the user name does not end
  // it, and the password may hold ':'. Without a password the ':' is still added: "ann" becomes
  // "ann:".
  const size_t split = userInfo.find(':');
  std::string credentials = percentDecoded(userInfo.substr(0, split)) + ":";
  if (split != std::string_view::npos) credentials += percentDecoded(userInfo.substr(split + 1));
  return basic(credentials);
}

// The separators keep host "p1" with port "2" apart from host "p" with port "12".
std::string Proxy::Key() const { return host + "|" + port + "|" + authorization; }

bool noProxyMatches(std::string_view noProxy, std::string_view host, std::string_view port) {
  const std::string list = lower(noProxy);
  size_t start = 0;
  while (start < list.size()) {
    // The last entry has no separator after it, so its end is the end of the list. Separators in a
    // row, as in "a, b", give empty entries, which are skipped because entryMatches needs text.
    const size_t end = std::min(list.find_first_of(", \t", start), list.size());
    if (end > start && entryMatches(list.substr(start, end - start), host, port)) return true;
    start = end + 1;
  }
  return false;
}

ProxyChoice proxyFor(const Target& target) {
  // Asked first, so a variable with an unusable proxy does not fail a target that is exempt.
  if (auto exempt = variable("no_proxy");
      exempt && noProxyMatches(exempt->first, target.host, target.port)) {
    return {};
  }
  // all_proxy stands in only for an absent variable; one with an unusable value ends in its
  // failure instead.
  auto named = variable(target.scheme + "_proxy");
  if (!named) named = variable("all_proxy");
  if (!named) return {};
  return readProxy(named->first, named->second);
}

}  // namespace kelv::http
