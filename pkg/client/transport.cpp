#include "pkg/client/transport.h"

#include "pkg/client/secretMask.h"
#include "pkg/client/statusPhrase.h"
#include "pkg/client/url.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <string>

#include <curl/curl.h>

namespace kelv::client {
namespace {

constexpr const char* kLibrary = "libcurl.so.4";

// The few libcurl functions the exchange uses, resolved from the library loaded at the
// first request. Linking libcurl instead would load it, and its TLS libraries, at every
// start of the program, also for runs that make no request.
struct CurlLib {
  std::string failure;  // why the library cannot be used; empty when it can
  CURLcode (*globalInit)(long) = nullptr;
  CURL* (*easyInit)() = nullptr;
  void (*easyReset)(CURL*) = nullptr;
  void (*easyCleanup)(CURL*) = nullptr;
  CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easyPerform)(CURL*) = nullptr;
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easyStrerror)(CURLcode) = nullptr;
  curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
  void (*slistFreeAll)(curl_slist*) = nullptr;
  // One handle for the whole run, so that one kept-alive connection serves every request.
  CURL* easy = nullptr;
};

template <typename Function>
bool resolve(void* handle, const char* name, Function& function, std::string& failure) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  if (!function) failure = std::string(kLibrary) + " could not be loaded: " + name + " is missing";
  return function != nullptr;
}

CurlLib loadCurl() {
  CurlLib lib;
  // Lazy binding: the library and its thirty-odd dependencies export thousands of
  // functions, of which a request calls a few; resolving them all up front costs more
  // than the request itself against a local server.
  void* handle = dlopen(kLibrary, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    lib.failure = std::string(kLibrary) + " could not be loaded: " + (reason ? reason : "unknown");
    return lib;
  }
  std::string& f = lib.failure;
  bool ok = resolve(handle, "curl_global_init", lib.globalInit, f) &&
            resolve(handle, "curl_easy_init", lib.easyInit, f) &&
            resolve(handle, "curl_easy_reset", lib.easyReset, f) &&
            resolve(handle, "curl_easy_cleanup", lib.easyCleanup, f) &&
            resolve(handle, "curl_easy_setopt", lib.easySetopt, f) &&
            resolve(handle, "curl_easy_perform", lib.easyPerform, f) &&
            resolve(handle, "curl_easy_getinfo", lib.easyGetinfo, f) &&
            resolve(handle, "curl_easy_strerror", lib.easyStrerror, f) &&
            resolve(handle, "curl_slist_append", lib.slistAppend, f) &&
            resolve(handle, "curl_slist_free_all", lib.slistFreeAll, f);
  if (!ok) return lib;
  if (lib.globalInit(CURL_GLOBAL_ALL) != CURLE_OK || !(lib.easy = lib.easyInit())) {
    lib.failure = std::string(kLibrary) + " could not be initialised";
  }
  return lib;
}

// The process-wide library and handle, loaded on first use and kept until the process ends
// (never cleaned up, so no request can race a teardown at exit).
CurlLib*& loadedLibrary() {
  static CurlLib* loaded = nullptr;
  return loaded;
}

CurlLib& library() {
  static CurlLib lib = loadCurl();
  loadedLibrary() = &lib;
  return lib;
}

// The insecure choice may come before the first request: it is kept here and applied to
// every request.
bool& insecureFlag() {
  static bool insecure = false;
  return insecure;
}

struct Received {
  int status = 0;
  std::string phrase;
  bool statusSeen = false;
  std::string body;
};

bool sameName(std::string_view a, std::string_view b);

// Room for the announced body at once, so a large answer is not copied and faulted in again
// at every doubling of the buffer. A server's figure is not trusted past kMaxReserve.
void reserveBody(Received& got, std::string_view value) {
  constexpr size_t kMaxReserve = size_t{256} << 20;
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  size_t length = 0;
  auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), length);
  (void)end;
  if (failure == std::errc() && length > got.body.capacity()) {
    got.body.reserve(std::min(length, kMaxReserve));
  }
}

// Takes the status line of every response curl reads (redirects, 100 Continue, a proxy's
// answer to CONNECT), so the last one describes the response whose body is kept.
size_t onHeader(char* buffer, size_t size, size_t count, void* data) {
  auto* got = static_cast<Received*>(data);
  std::string_view line(buffer, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view rest = line.substr(space + 1);
      int code = 0;
      size_t digits = 0;
      while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) {
        code = code * 10 + (rest[digits] - '0');
        ++digits;
      }
      std::string_view phrase = rest.substr(digits);
      while (!phrase.empty() && phrase.front() == ' ') phrase.remove_prefix(1);
      while (!phrase.empty() && phrase.back() == ' ') phrase.remove_suffix(1);
      got->status = code;
      got->phrase = std::string(phrase);
      got->statusSeen = true;
      got->body.clear();
    }
  } else if (line.size() > 15 && sameName(line.substr(0, 15), "content-length:")) {
    reserveBody(*got, line.substr(15));
  }
  return size * count;
}

size_t onBody(char* buffer, size_t size, size_t count, void* data) {
  static_cast<Received*>(data)->body.append(buffer, size * count);
  return size * count;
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

// The header lines for curl. "Name;" sends an empty value ("Name:" would remove it);
// "Expect:" stops curl from waiting for a 100 Continue before a large body, and
// "Content-Type:" stops it from labelling an untyped body as a form.
curl_slist* headerList(const CurlLib& lib, const HTTPRequest& request) {
  curl_slist* list = nullptr;
  bool typed = false;
  for (const auto& [name, value] : request.headers) {
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = lib.slistAppend(list, line.c_str());
    typed = typed || sameName(name, "Content-Type");
  }
  list = lib.slistAppend(list, "Expect:");
  if (!typed) list = lib.slistAppend(list, "Content-Type:");
  return list;
}

// Stands in a library that refuses settings, for tests; empty otherwise.
std::function<int(int)>& optionRefusal() {
  static std::function<int(int)> refuse;
  return refuse;
}

// Hands a request's settings to libcurl in turn. The first one the library refuses ends
// the settings: it becomes the failure and the later ones are not made.
class OptionSetter {
 public:
  OptionSetter(const CurlLib& lib, CURL* easy) : lib_(lib), easy_(easy) {}

  template <typename Value>
  void Set(CURLoption option, const char* name, Value value) {
    if (failure_.empty()) check(name, apply(option, value));
  }

  // The setting, or where libcurl does not know it (one older than 7.85 knows no "_STR"
  // form), the older setting of the same rule.
  template <typename Value, typename OlderValue>
  void SetOrOlder(CURLoption option, const char* name, Value value, CURLoption older,
                  const char* olderName, OlderValue olderValue) {
    if (!failure_.empty()) return;
    const CURLcode code = apply(option, value);
    if (code == CURLE_UNKNOWN_OPTION) {
      Set(older, olderName, olderValue);
    } else {
      check(name, code);
    }
  }

  // "libcurl.so.4 refused <option>: <libcurl's text>"; empty while every setting was taken.
  const std::string& Failure() const { return failure_; }

 private:
  template <typename Value>
  CURLcode apply(CURLoption option, Value value) {
    if (const std::function<int(int)>& refuse = optionRefusal()) {
      if (const int code = refuse(option); code != 0) return static_cast<CURLcode>(code);
    }
    return lib_.easySetopt(easy_, option, value);
  }

  void check(const char* name, CURLcode code) {
    if (code == CURLE_OK) return;
    failure_ = std::string(kLibrary) + " refused " + name + ": " + lib_.easyStrerror(code);
  }

  const CurlLib& lib_;
  CURL* easy_;
  std::string failure_;
};

// The option's own name goes into the failure text.
#define KELV_SET(setter, option, value) (setter).Set(option, #option, value)

// Only http and https, for the address and for every redirect. The bitmask settings are
// deprecated since 7.85 and used only where the library refuses the list form.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void setProtocols(OptionSetter& set) {
  constexpr long kWebOnly = CURLPROTO_HTTP | CURLPROTO_HTTPS;
  set.SetOrOlder(CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "http,https", CURLOPT_PROTOCOLS,
                 "CURLOPT_PROTOCOLS", kWebOnly);
  set.SetOrOlder(CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", "http,https",
                 CURLOPT_REDIR_PROTOCOLS, "CURLOPT_REDIR_PROTOCOLS", kWebOnly);
}
#pragma GCC diagnostic pop

void setMethod(OptionSetter& set, const HTTPRequest& request) {
  if (request.method == "GET") {
    KELV_SET(set, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    KELV_SET(set, CURLOPT_POST, 1L);
  } else {
    KELV_SET(set, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.hasBody) {
    KELV_SET(set, CURLOPT_POSTFIELDS, request.body.data());
    KELV_SET(set, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
}

// Every setting of the request; got and detail receive the answer and libcurl's message.
void setRequest(OptionSetter& set, const HTTPRequest& request, curl_slist* headers,
                Received& got, char* detail) {
  KELV_SET(set, CURLOPT_URL, request.url.c_str());
  KELV_SET(set, CURLOPT_ERRORBUFFER, detail);
  KELV_SET(set, CURLOPT_NOSIGNAL, 1L);
  setProtocols(set);
  KELV_SET(set, CURLOPT_FOLLOWLOCATION, 1L);
  KELV_SET(set, CURLOPT_MAXREDIRS, 10L);
  KELV_SET(set, CURLOPT_HEADERFUNCTION, &onHeader);
  KELV_SET(set, CURLOPT_HEADERDATA, &got);
  KELV_SET(set, CURLOPT_WRITEFUNCTION, &onBody);
  KELV_SET(set, CURLOPT_WRITEDATA, &got);
  if (insecureFlag()) {
    KELV_SET(set, CURLOPT_SSL_VERIFYPEER, 0L);
    KELV_SET(set, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  setMethod(set, request);
  KELV_SET(set, CURLOPT_HTTPHEADER, headers);
}

#undef KELV_SET

std::string curlFailure(const CurlLib& lib, CURLcode code, const char* detail) {
  std::string text = lib.easyStrerror(code);
  std::string more = detail;
  while (!more.empty() && (more.back() == '\n' || more.back() == '\r')) more.pop_back();
  if (!more.empty() && more != text) text += ": " + more;
  return text;
}

std::string statusText(int code, const std::string& phrase) {
  std::string text = std::to_string(code);
  std::string shown = phrase.empty() ? statusPhrase(code) : phrase;
  return shown.empty() ? text : text + " " + shown;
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
  // always has here: libcurl refuses such a URL, and the error texts that show it stay
  // the same.
  const size_t mark = url.find("://");
  if (mark == std::string_view::npos) return {{}, url};
  std::string_view after = url.substr(mark + 3);
  const size_t end = std::min(after.find_first_of("/?#"), after.size());
  return {after.substr(0, end), after.substr(end)};
}

}  // namespace

HTTPResponse perform(const HTTPRequest& request) {
  CurlLib& lib = library();
  HTTPResponse response;
  if (!lib.failure.empty()) {
    response.err = NewError(lib.failure);
    return response;
  }
  CURL* easy = lib.easy;
  // Resetting the options keeps the handle's connection cache, so the connection is reused.
  lib.easyReset(easy);
  Received got;
  char detail[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = headerList(lib, request);
  OptionSetter set(lib, easy);
  setRequest(set, request, headers, got, detail);
  // A refused setting (a rule that cannot be kept) ends the request before it is sent.
  const CURLcode code = set.Failure().empty() ? lib.easyPerform(easy) : CURLE_OK;
  // The options hold pointers into this frame: clear them before it ends.
  lib.easyReset(easy);
  lib.slistFreeAll(headers);
  if (!set.Failure().empty()) {
    response.err = NewError(set.Failure());
    return response;
  }
  if (code != CURLE_OK) {
    response.err = NewError(curlFailure(lib, code, detail));
    return response;
  }
  response.status = got.status;
  response.statusText = statusText(got.status, got.phrase);
  response.body = std::move(got.body);
  return response;
}

void setInsecure(bool insecure) { insecureFlag() = insecure; }

void setOptionRefusal(std::function<int(int option)> refuse) {
  optionRefusal() = std::move(refuse);
}

void closeConnections() {
  CurlLib* lib = loadedLibrary();
  if (lib == nullptr || lib->easy == nullptr) return;
  lib->easyCleanup(lib->easy);
  lib->easy = lib->easyInit();
  if (lib->easy == nullptr) lib->failure = std::string(kLibrary) + " could not be initialised";
}

Err checkURL(std::string_view url) {
  auto failure = [&](const std::string& why) {
    return NewError("parse \"" + std::string(url) + "\": " + why);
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
    if (byte <= 0x20 || byte >= 0x7f || std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) {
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
  return dump + "\r\n" + request.body;
}

}  // namespace kelv::client
