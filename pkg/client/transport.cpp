#include "pkg/client/transport.h"

#include "pkg/client/secretMask.h"
#include "pkg/client/statusPhrase.h"
#include "pkg/client/url.h"
#include "pkg/json/quote.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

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
  CURLM* (*multiInit)() = nullptr;
  CURLMcode (*multiCleanup)(CURLM*) = nullptr;
  CURLMcode (*multiSetopt)(CURLM*, CURLMoption, ...) = nullptr;
  CURLMcode (*multiAddHandle)(CURLM*, CURL*) = nullptr;
  CURLMcode (*multiRemoveHandle)(CURLM*, CURL*) = nullptr;
  CURLMcode (*multiPerform)(CURLM*, int*) = nullptr;
  CURLMcode (*multiWait)(CURLM*, curl_waitfd*, unsigned int, int, int*) = nullptr;
  CURLMsg* (*multiInfoRead)(CURLM*, int*) = nullptr;
  const char* (*multiStrerror)(CURLMcode) = nullptr;
  CURLSH* (*shareInit)() = nullptr;
  CURLSHcode (*shareSetopt)(CURLSH*, CURLSHoption, ...) = nullptr;
  CURLSHcode (*shareCleanup)(CURLSH*) = nullptr;
  // One handle for the whole run, so that one kept-alive connection serves every request.
  CURL* easy = nullptr;
  // The connections kept alive, shared by that handle and by the handles of requests made
  // at once; null where libcurl cannot share connections (older than 7.57), so that the
  // requests made at once keep their own.
  CURLSH* share = nullptr;
};

// A share of the kept-alive connections, or null when libcurl refuses to share them.
CURLSH* newShare(const CurlLib& lib) {
  CURLSH* share = lib.shareInit();
  if (share != nullptr &&
      lib.shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
    lib.shareCleanup(share);
    share = nullptr;
  }
  return share;
}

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
            resolve(handle, "curl_slist_free_all", lib.slistFreeAll, f) &&
            resolve(handle, "curl_multi_init", lib.multiInit, f) &&
            resolve(handle, "curl_multi_cleanup", lib.multiCleanup, f) &&
            resolve(handle, "curl_multi_setopt", lib.multiSetopt, f) &&
            resolve(handle, "curl_multi_add_handle", lib.multiAddHandle, f) &&
            resolve(handle, "curl_multi_remove_handle", lib.multiRemoveHandle, f) &&
            resolve(handle, "curl_multi_perform", lib.multiPerform, f) &&
            resolve(handle, "curl_multi_wait", lib.multiWait, f) &&
            resolve(handle, "curl_multi_info_read", lib.multiInfoRead, f) &&
            resolve(handle, "curl_multi_strerror", lib.multiStrerror, f) &&
            resolve(handle, "curl_share_init", lib.shareInit, f) &&
            resolve(handle, "curl_share_setopt", lib.shareSetopt, f) &&
            resolve(handle, "curl_share_cleanup", lib.shareCleanup, f);
  if (!ok) return lib;
  if (lib.globalInit(CURL_GLOBAL_ALL) != CURLE_OK || !(lib.easy = lib.easyInit())) {
    lib.failure = std::string(kLibrary) + " could not be initialised";
    return lib;
  }
  lib.share = newShare(lib);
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
  // The most bytes a body may have (KELVORA_MAX_RESPONSE_BYTES).
  uint64_t maxBody = 0;
  // Why a callback stopped the transfer; its failure then replaces libcurl's "Failure
  // writing output" text. Set without allocating, so that it holds when memory is gone.
  enum class Stop { None, TooLarge, OutOfMemory } stop = Stop::None;
  bool headersEnded = false;  // the empty line after the last response's headers came
  uint64_t announced = 0;     // with TooLarge: the Content-Length, 0 when the body grew past
};

constexpr const char* kMaxResponseVariable = "KELVORA_MAX_RESPONSE_BYTES";

// "response larger than KELVORA_MAX_RESPONSE_BYTES (<limit> bytes)", with the size a
// Content-Length announced when there was one.
std::string tooLarge(uint64_t limit, std::optional<uint64_t> announced) {
  std::string text = "response ";
  if (announced) text += "of " + std::to_string(*announced) + " bytes ";
  return text + "larger than " + kMaxResponseVariable + " (" + std::to_string(limit) + " bytes)";
}

// The failure of a transfer that a callback stopped; empty when none did.
std::string stopFailure(const Received& got) {
  switch (got.stop) {
    case Received::Stop::None: return "";
    case Received::Stop::TooLarge:
      return tooLarge(got.maxBody, got.announced > 0 ? std::optional(got.announced) : std::nullopt);
    case Received::Stop::OutOfMemory: return "out of memory while reading the response";
  }
  return "";
}

bool sameName(std::string_view a, std::string_view b);
bool takeHeader(Received& got, char* buffer, size_t bytes);

// Room for the announced body at once, so a large answer is not copied and faulted in again
// at every doubling of the buffer. A server's figure is not trusted past kMaxReserve. A
// length over the limit stops the transfer (false) before any of the body is read.
bool reserveBody(Received& got, std::string_view value) {
  constexpr uint64_t kMaxReserve = uint64_t{256} << 20;
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  uint64_t length = 0;
  auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), length);
  (void)end;
  if (failure == std::errc::result_out_of_range ||
      (failure == std::errc() && length > got.maxBody)) {
    got.stop = Received::Stop::TooLarge;
    got.announced = failure == std::errc() ? length : 0;
    return false;
  }
  if (failure == std::errc() && length > got.body.capacity()) {
    got.body.reserve(static_cast<size_t>(std::min(length, kMaxReserve)));
  }
  return true;
}

// libcurl's callbacks. Returning less than they were given stops the transfer (got->stop
// says why); nothing may throw through libcurl, so a failed allocation stops it too.
size_t onHeader(char* buffer, size_t size, size_t count, void* data) noexcept {
  auto* got = static_cast<Received*>(data);
  try {
    return takeHeader(*got, buffer, size * count) ? size * count : 0;
  } catch (const std::bad_alloc&) {
    got->stop = Received::Stop::OutOfMemory;
    return 0;
  }
}

size_t onBody(char* buffer, size_t size, size_t count, void* data) noexcept {
  auto* got = static_cast<Received*>(data);
  const size_t bytes = size * count;
  if (bytes > got->maxBody - std::min<uint64_t>(got->body.size(), got->maxBody)) {
    got->stop = Received::Stop::TooLarge;
    return 0;
  }
  try {
    got->body.append(buffer, bytes);
  } catch (const std::bad_alloc&) {
    got->stop = Received::Stop::OutOfMemory;
    return 0;
  }
  return bytes;
}

// Takes the status line of every response curl reads (redirects, 100 Continue, a proxy's
// answer to CONNECT), so the last one describes the response whose body is kept; false
// when the header line ends the transfer.
bool takeHeader(Received& got, char* buffer, size_t bytes) {
  std::string_view line(buffer, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    got.headersEnded = true;
  } else if (line.substr(0, 5) == "HTTP/") {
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
      got.status = code;
      got.phrase = std::string(phrase);
      got.statusSeen = true;
      got.headersEnded = false;
      got.body.clear();
    }
  } else if (line.size() > 15 && sameName(line.substr(0, 15), "content-length:")) {
    return reserveBody(got, line.substr(15));
  }
  return true;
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

// Stand in a library that refuses settings, of a request and of the multi interface, for
// tests; empty otherwise.
std::function<int(int)>& optionRefusal() {
  static std::function<int(int)> refuse;
  return refuse;
}

std::function<int(int)>& multiOptionRefusal() {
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

// Every setting of the request; got and detail receive the answer and libcurl's message.
void setRequest(OptionSetter& set, const HTTPRequest& request, const Limits& limits,
                curl_slist* headers, Received& got, char* detail, CURLSH* share) {
  got.maxBody = limits.maxBody;
  KELV_SET(set, CURLOPT_URL, request.url.c_str());
  KELV_SET(set, CURLOPT_ERRORBUFFER, detail);
  KELV_SET(set, CURLOPT_NOSIGNAL, 1L);
  KELV_SET(set, CURLOPT_CONNECTTIMEOUT, limits.connect);
  KELV_SET(set, CURLOPT_LOW_SPEED_LIMIT, 1L);
  KELV_SET(set, CURLOPT_LOW_SPEED_TIME, limits.stall);
  if (request.timeout.count() > 0) {
    KELV_SET(set, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  }
  if (share != nullptr) KELV_SET(set, CURLOPT_SHARE, share);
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

// One request on an easy handle: its settings made at construction, what libcurl writes
// while it runs, and the options cleared again at destruction (they point into it), which
// must come after the handle has left any multi handle. Never moved: libcurl holds
// pointers to its members.
class Transfer {
 public:
  Transfer(const CurlLib& lib, CURL* easy, const HTTPRequest& request, const Limits& limits)
      : lib_(lib), easy_(easy), headers_(headerList(lib, request)) {
    // Resetting the options keeps the connections, so they are reused.
    lib_.easyReset(easy_);
    OptionSetter set(lib_, easy_);
    setRequest(set, request, limits, headers_, got_, detail_, lib_.share);
    refusal_ = set.Failure();
  }
  ~Transfer() {
    lib_.easyReset(easy_);
    lib_.slistFreeAll(headers_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // "libcurl.so.4 refused <option>: ..." when a setting was refused; the request must
  // then not be sent, and Refused() is its answer.
  const std::string& Refusal() const { return refusal_; }
  HTTPResponse Refused() const { return failedResponse(refusal_); }

  // The answer once libcurl has ended the transfer with `code`.
  HTTPResponse Answer(CURLcode code) {
    if (code != CURLE_OK && got_.stop != Received::Stop::None) {
      return failedResponse(stopFailure(got_));
    }
    // libcurl refuses a header line past its limit (100 KiB) as if memory had run out.
    if (code == CURLE_OUT_OF_MEMORY && got_.statusSeen && !got_.headersEnded) {
      return failedResponse("response header too large (at most 100 KiB a line)");
    }
    if (code != CURLE_OK) return failedResponse(curlFailure(lib_, code, detail_));
    HTTPResponse response;
    response.status = got_.status;
    response.statusText = statusText(got_.status, got_.phrase);
    response.body = std::move(got_.body);
    return response;
  }

 private:
  const CurlLib& lib_;
  CURL* easy_;
  curl_slist* headers_;
  Received got_;
  char detail_[CURL_ERROR_SIZE] = {0};
  std::string refusal_;
};

// Requests made at once through libcurl's multi interface: one easy handle per slot, each
// slot given the next request as soon as its last one is answered, so that no more than
// `slots` are in flight and each in-flight request holds at most one connection. The easy
// handles use the share of the sequential handle, so kept-alive connections serve both.
class ParallelRun {
 public:
  using Start = std::function<void(size_t)>;
  using Finish = std::function<void(size_t, HTTPResponse)>;

  ParallelRun(const CurlLib& lib, const std::vector<HTTPRequest>& requests, const Limits& limits,
              size_t slots, Start start, Finish finish)
      : lib_(lib),
        requests_(requests),
        limits_(limits),
        start_(std::move(start)),
        finish_(std::move(finish)),
        easies_(slots, nullptr),
        transfers_(slots),
        requestOf_(slots, 0) {}

  ~ParallelRun() {
    for (size_t slot = 0; slot < easies_.size(); ++slot) {
      release(slot);
      if (easies_[slot] != nullptr) lib_.easyCleanup(easies_[slot]);
    }
    if (multi_ != nullptr) lib_.multiCleanup(multi_);
  }
  ParallelRun(const ParallelRun&) = delete;
  ParallelRun& operator=(const ParallelRun&) = delete;

  // Answers every request, each once, through finish.
  void Run() {
    if (std::string failure = setUp(); !failure.empty()) return abandon(failure);
    for (size_t slot = 0; slot < easies_.size(); ++slot) startNext(slot);
    while (running_ > 0) {
      int still = 0;
      if (CURLMcode code = lib_.multiPerform(multi_, &still); code != CURLM_OK) {
        return abandon(multiFailure("curl_multi_perform", code));
      }
      collectAnswers();
      if (running_ == 0) break;
      if (CURLMcode code = lib_.multiWait(multi_, nullptr, 0, 1000, nullptr); code != CURLM_OK) {
        return abandon(multiFailure("curl_multi_wait", code));
      }
    }
  }

 private:
  std::string multiFailure(const char* function, CURLMcode code) const {
    return std::string(kLibrary) + " failed " + function + ": " + lib_.multiStrerror(code);
  }

  // "libcurl.so.4 refused <name>: ..." when the multi handle refuses the setting; empty
  // when it takes it.
  std::string set(CURLMoption option, const char* name, long value) {
    CURLMcode code = CURLM_OK;
    if (const std::function<int(int)>& refuse = multiOptionRefusal()) {
      code = static_cast<CURLMcode>(refuse(option));
    }
    if (code == CURLM_OK) code = lib_.multiSetopt(multi_, option, value);
    if (code == CURLM_OK) return "";
    return std::string(kLibrary) + " refused " + name + ": " + lib_.multiStrerror(code);
  }

  // The multi handle, its settings, and the easy handles; the failure text, if any.
  std::string setUp() {
    multi_ = lib_.multiInit();
    if (multi_ == nullptr) return std::string(kLibrary) + " could not be initialised";
    // Every connection opened for the slots stays for the next requests of the run.
    const long keep = static_cast<long>(std::max<size_t>(easies_.size(), 5));
    if (std::string refused = set(CURLMOPT_MAXCONNECTS, "CURLMOPT_MAXCONNECTS", keep);
        !refused.empty()) {
      return refused;
    }
    // A request never waits for another's connection to learn whether the server can
    // multiplex: it takes an idle connection or opens its own.
    if (std::string refused = set(CURLMOPT_PIPELINING, "CURLMOPT_PIPELINING", CURLPIPE_NOTHING);
        !refused.empty()) {
      return refused;
    }
    for (CURL*& easy : easies_) {
      easy = lib_.easyInit();
      if (easy == nullptr) return std::string(kLibrary) + " could not be initialised";
    }
    return "";
  }

  // Hands the next request to the slot's handle; one whose settings are refused, or that
  // the multi handle does not take, is answered with the failure and the next one tried.
  void startNext(size_t slot) {
    while (next_ < requests_.size()) {
      const size_t i = next_++;
      start_(i);
      if (std::string failure = headerFailure(requests_[i]); !failure.empty()) {
        finish_(i, failedResponse(std::move(failure)));
        continue;
      }
      auto transfer = std::make_unique<Transfer>(lib_, easies_[slot], requests_[i], limits_);
      if (!transfer->Refusal().empty()) {
        finish_(i, transfer->Refused());
        continue;
      }
      if (CURLMcode code = lib_.multiAddHandle(multi_, easies_[slot]); code != CURLM_OK) {
        transfer.reset();
        finish_(i, failedResponse(multiFailure("curl_multi_add_handle", code)));
        continue;
      }
      transfers_[slot] = std::move(transfer);
      requestOf_[slot] = i;
      ++running_;
      return;
    }
  }

  void collectAnswers() {
    int queued = 0;
    while (CURLMsg* message = lib_.multiInfoRead(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const CURLcode code = message->data.result;
      const size_t slot = static_cast<size_t>(
          std::find(easies_.begin(), easies_.end(), message->easy_handle) - easies_.begin());
      if (slot >= easies_.size() || !transfers_[slot]) continue;
      HTTPResponse answer = transfers_[slot]->Answer(code);
      release(slot);
      finish_(requestOf_[slot], std::move(answer));
      startNext(slot);
    }
  }

  // Takes the slot's handle out of the multi handle and clears its request.
  void release(size_t slot) {
    if (!transfers_[slot]) return;
    lib_.multiRemoveHandle(multi_, easies_[slot]);
    transfers_[slot].reset();
    --running_;
  }

  // Ends every request not answered yet with the failure.
  void abandon(const std::string& failure) {
    for (size_t slot = 0; slot < easies_.size(); ++slot) {
      if (!transfers_[slot]) continue;
      release(slot);
      finish_(requestOf_[slot], failedResponse(failure));
    }
    while (next_ < requests_.size()) {
      start_(next_);
      finish_(next_++, failedResponse(failure));
    }
  }

  const CurlLib& lib_;
  const std::vector<HTTPRequest>& requests_;
  const Limits& limits_;
  Start start_;
  Finish finish_;
  CURLM* multi_ = nullptr;
  std::vector<CURL*> easies_;
  std::vector<std::unique_ptr<Transfer>> transfers_;
  std::vector<size_t> requestOf_;
  size_t next_ = 0;
  size_t running_ = 0;
};

}  // namespace

HTTPResponse perform(const HTTPRequest& request) {
  if (std::string failure = headerFailure(request); !failure.empty()) {
    return failedResponse(std::move(failure));
  }
  CurlLib& lib = library();
  HTTPResponse response;
  if (!lib.failure.empty()) {
    response.err = NewError(lib.failure);
    return response;
  }
  const Limits limits = currentLimits();
  if (!limits.failure.empty()) return failedResponse(limits.failure);
  Transfer transfer(lib, lib.easy, request, limits);
  // A refused setting (a rule that cannot be kept) ends the request before it is sent.
  if (!transfer.Refusal().empty()) return transfer.Refused();
  return transfer.Answer(lib.easyPerform(lib.easy));
}

std::vector<HTTPResponse> performAll(
    const std::vector<HTTPRequest>& requests, int maxParallel,
    const std::function<void(size_t)>& started,
    const std::function<void(size_t, const HTTPResponse&)>& finished) {
  std::vector<HTTPResponse> responses(requests.size());
  if (requests.empty()) return responses;
  auto noteStart = [&](size_t i) {
    if (started) started(i);
  };
  auto finish = [&](size_t i, HTTPResponse response) {
    responses[i] = std::move(response);
    if (finished) finished(i, responses[i]);
  };
  auto failAll = [&](const std::string& failure) {
    for (size_t i = 0; i < requests.size(); ++i) {
      noteStart(i);
      finish(i, failedResponse(failure));
    }
  };
  CurlLib& lib = library();
  if (!lib.failure.empty()) {
    failAll(lib.failure);
    return responses;
  }
  const Limits limits = currentLimits();
  if (!limits.failure.empty()) {
    failAll(limits.failure);
    return responses;
  }
  const size_t slots = std::min(static_cast<size_t>(std::max(maxParallel, 1)), requests.size());
  ParallelRun run(lib, requests, limits, slots, noteStart, finish);
  run.Run();
  return responses;
}

void setInsecure(bool insecure) { insecureFlag() = insecure; }

void setOptionRefusal(std::function<int(int option)> refuse) {
  optionRefusal() = std::move(refuse);
}

void setMultiOptionRefusal(std::function<int(int option)> refuse) {
  multiOptionRefusal() = std::move(refuse);
}

void closeConnections() {
  CurlLib* lib = loadedLibrary();
  if (lib == nullptr || lib->easy == nullptr) return;
  // The handle lets go of the share, whose cleanup then closes the connections it keeps.
  lib->easyCleanup(lib->easy);
  if (lib->share != nullptr) {
    lib->shareCleanup(lib->share);
    lib->share = newShare(*lib);
  }
  lib->easy = lib->easyInit();
  if (lib->easy == nullptr) lib->failure = std::string(kLibrary) + " could not be initialised";
}

std::string redactedURL(std::string_view url) {
  // Without "://" libcurl still reads "ann:pw@h/x" as user info and host.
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
