#include "pkg/client/wire.h"

#include "pkg/client/proxy.h"
#include "pkg/client/statusPhrase.h"
#include "pkg/client/target.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

// Before Asio: its awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace kelv::client {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using beast::error_code;
using Clock = std::chrono::steady_clock;
using TLSStream = beast::ssl_stream<beast::tcp_stream>;

// One header line of a response: Beast keeps a field's name and value in at most 64 KiB.
constexpr size_t kLineLimit = 64 * 1024 - 2;
constexpr size_t kHeaderLimit = 300 * 1024;  // all the header lines of a response
constexpr int kMaxRedirects = 10;
constexpr size_t kReadSize = 64 * 1024;
constexpr const char* kMaxResponseVariable = "KELVORA_MAX_RESPONSE_BYTES";

auto failureInto(error_code& ec) { return net::redirect_error(net::use_awaitable, ec); }

// A response body read into a string. Room for an announced length is made at once, so a
// large answer is not copied and faulted in again at every doubling of the buffer; a
// server's figure is not trusted past 256 MiB. A failed allocation throws, and ends the
// exchange with its own text (Exchange::Run).
struct TextBody {
  using value_type = std::string;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, error_code& ec) {
      constexpr uint64_t kMaxReserve = uint64_t{256} << 20;
      ec = {};
      if (length) body_.reserve(static_cast<size_t>(std::min(*length, kMaxReserve)));
    }

    template <class Buffers>
    size_t put(const Buffers& buffers, error_code& ec) {
      ec = {};
      size_t bytes = 0;
      for (const auto buffer : beast::buffers_range_ref(buffers)) {
        body_.append(static_cast<const char*>(buffer.data()), buffer.size());
        bytes += buffer.size();
      }
      return bytes;
    }

    void finish(error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

using ResponseParser = http::response_parser<TextBody>;
using WireRequest = http::request<http::string_body>;

// One connection to a server (or to a proxy, for plain http through it, or through a
// proxy's tunnel) with the bytes read past the last response.
struct Connection {
  std::string key;
  std::optional<beast::tcp_stream> plain;
  std::optional<TLSStream> tls;
  beast::flat_buffer buffer;
  bool reused = false;

  beast::tcp_stream& Tcp() { return tls ? beast::get_lowest_layer(*tls) : *plain; }

  // Whether the server may still take a request on it: a connection that it has closed,
  // or on which it sent what no request asked for, is not.
  bool Open() {
    pollfd poll{Tcp().socket().native_handle(), POLLIN | POLLRDHUP, 0};
    return ::poll(&poll, 1, 0) == 0;
  }
};

// The event loop, the connections kept alive and the TLS settings of the process. Members
// go in reverse order: the TLS settings, then the connections, then the loop they run on.
struct Engine {
  net::io_context io{1};
  std::multimap<std::string, std::unique_ptr<Connection>> kept;
  std::map<std::string, std::unique_ptr<ssl::context>> tlsContexts;
};

std::unique_ptr<Engine>& engineSlot() {
  static std::unique_ptr<Engine> engine;
  return engine;
}

Engine& engine() {
  std::unique_ptr<Engine>& slot = engineSlot();
  if (!slot) slot = std::make_unique<Engine>();
  return *slot;
}

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

HTTPResponse failedResponse(std::string text) {
  HTTPResponse response;
  response.err = NewError(std::move(text));
  return response;
}

// "response larger than KELVORA_MAX_RESPONSE_BYTES (<limit> bytes)", with the size a
// Content-Length announced when there was one.
std::string tooLarge(uint64_t limit, std::optional<uint64_t> announced) {
  std::string text = "response ";
  if (announced) text += "of " + std::to_string(*announced) + " bytes ";
  return text + "larger than " + kMaxResponseVariable + " (" + std::to_string(limit) + " bytes)";
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Whether the header bytes announce a Content-Length of only digits, too many to count:
// the parser refuses it as it refuses a malformed one, but it announces a body past any
// limit.
bool announcesEndlessBody(std::string_view head) {
  const std::string text = lower(head.substr(0, head.find("\r\n\r\n")));
  const size_t at = text.find("\ncontent-length:");
  if (at == std::string::npos) return false;
  std::string_view value = std::string_view(text).substr(at + 16);
  value = value.substr(0, value.find('\r'));
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value.size() > 19 &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether a line of the header bytes is longer than a field may be.
bool holdsLongLine(std::string_view head) {
  head = head.substr(0, head.find("\r\n\r\n"));
  for (size_t start = 0; start < head.size();) {
    const size_t end = std::min(head.find("\r\n", start), head.size());
    if (end - start > kLineLimit) return true;
    start = end + 2;
  }
  return false;
}

std::string statusText(int code, std::string_view phrase) {
  std::string text = std::to_string(code);
  std::string shown = phrase.empty() ? statusPhrase(code) : std::string(phrase);
  return shown.empty() ? text : text + " " + shown;
}

// What the last response of an exchange said.
struct Answer {
  int status = 0;
  std::string phrase;  // as sent; empty when the server sent none
  std::string location;
  std::string body;
  bool keepAlive = false;

  bool Redirects() const {
    return !location.empty() &&
           (status == 301 || status == 302 || status == 303 || status == 307 || status == 308);
  }

  HTTPResponse Response() {
    HTTPResponse response;
    response.status = status;
    response.statusText = statusText(status, phrase);
    response.body = std::move(body);
    return response;
  }
};

bool sameName(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

void dropHeaders(HTTPRequest& request, std::initializer_list<std::string_view> names) {
  std::erase_if(request.headers, [&](const auto& header) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return sameName(header.first, name); });
  });
}

// The request for the next hop after a redirect with `status`: 301 and 302 turn a POST into
// a GET, 303 turns every method but GET and HEAD into one, without the body, as browsers
// and common clients do; 307 and 308 keep the method and the body.
void redirect(HTTPRequest& request, int status) {
  const bool toGet = ((status == 301 || status == 302) && request.method == "POST") ||
                     (status == 303 && request.method != "GET" && request.method != "HEAD");
  if (!toGet) return;
  request.method = "GET";
  request.body.clear();
  request.hasBody = false;
  dropHeaders(request, {"Content-Type", "Content-Length"});
}

// A host as it stands in a request line or a CONNECT target: an IPv6 address in brackets.
std::string hostInLine(const Target& target) {
  return target.literal && target.host.find(':') != std::string::npos ? "[" + target.host + "]"
                                                                      : target.host;
}

// One request sent and its answer read, redirects followed: everything one entry of
// exchangeAll does.
class Exchange {
 public:
  Exchange(Engine& engine, const HTTPRequest& request, const WireSettings& settings)
      : engine_(engine), request_(request), settings_(settings) {
    if (request.timeout.count() > 0) deadline_ = Clock::now() + request.timeout;
  }

  // The answer, or the failure; never throws.
  net::awaitable<HTTPResponse> Run() {
    try {
      co_return co_await follow();
    } catch (const std::bad_alloc&) {
      co_return failedResponse("out of memory while reading the response");
    } catch (const std::exception& failure) {
      // Asio and Beast throw only where a resource cannot be had (a TLS context, a buffer
      // past its largest size): the request fails, the process goes on.
      co_return failedResponse(std::string("transport failure: ") + failure.what());
    }
  }

 private:
  net::awaitable<HTTPResponse> follow() {
    HTTPRequest current = request_;
    TargetResult first = parseTarget(current.url);
    if (!first.failure.empty()) co_return failedResponse(first.failure);
    const Target origin = first.target;
    Target target = origin;
    for (int redirects = 0;; ++redirects) {
      Answer answer;
      std::string failure = co_await once(current, target, answer);
      if (!failure.empty()) co_return failedResponse(failure);
      if (!answer.Redirects()) co_return answer.Response();
      if (redirects == kMaxRedirects) {
        co_return failedResponse("stopped after " + std::to_string(kMaxRedirects) + " redirects");
      }
      TargetResult next = parseTarget(resolveReference(target, answer.location));
      if (!next.failure.empty()) co_return failedResponse(next.failure);
      redirect(current, answer.status);
      // The token is for the address the user gave; another scheme, host or port never
      // sees it, nor do the hops after one.
      if (!next.target.SameOrigin(origin)) dropHeaders(current, {"Authorization"});
      target = next.target;
      current.url = target.URL();
    }
  }

  // One hop: the request sent on a kept connection or a new one, and its answer. A kept
  // connection that the server closed before answering (it may close an idle one at any
  // time) is given up and the request sent again on the next one.
  net::awaitable<std::string> once(const HTTPRequest& request, const Target& target,
                                   Answer& answer) {
    const ProxyChoice proxy = proxyFor(target);
    if (!proxy.failure.empty()) co_return proxy.failure;
    const std::string key = connectionKey(target, proxy.proxy);
    const WireRequest wire = wireRequest(request, target, proxy.proxy);
    for (;;) {
      std::unique_ptr<Connection> connection = takeKept(key);
      if (!connection) {
        std::string failure;
        connection = co_await open(target, proxy.proxy, key, failure);
        if (!connection) co_return failure;
      }
      bool retry = false;
      std::string failure;
      if (connection->tls) {
        failure = co_await sendAndRead(*connection->tls, *connection, wire, answer, retry);
      } else {
        failure = co_await sendAndRead(*connection->plain, *connection, wire, answer, retry);
      }
      if (failure.empty()) {
        if (answer.keepAlive) keep(std::move(connection));
        co_return "";
      }
      if (!retry || !connection->reused) co_return failure;
    }
  }

  std::string connectionKey(const Target& target, const std::optional<Proxy>& proxy) const {
    std::string key = target.scheme + "|" + target.host + "|" + target.port;
    if (proxy) key += "|proxy " + proxy->Key();
    if (target.scheme == "https") key += "|" + tlsKey();
    return key;
  }

  // Tells apart the TLS settings that a connection was verified with.
  std::string tlsKey() const {
    if (settings_.insecure) return "insecure";
    return "verified " + envValue("SSL_CERT_FILE") + "|" + envValue("SSL_CERT_DIR");
  }

  std::unique_ptr<Connection> takeKept(const std::string& key) {
    for (auto it = engine_.kept.find(key); it != engine_.kept.end() && it->first == key;
         it = engine_.kept.erase(it)) {
      if (it->second->Open()) {
        std::unique_ptr<Connection> connection = std::move(it->second);
        engine_.kept.erase(it);
        return connection;
      }
    }
    return nullptr;
  }

  void keep(std::unique_ptr<Connection> connection) {
    connection->reused = true;
    connection->Tcp().expires_never();
    const std::string key = connection->key;
    engine_.kept.emplace(key, std::move(connection));
  }

  WireRequest wireRequest(const HTTPRequest& request, const Target& target,
                          const std::optional<Proxy>& proxy) const {
    WireRequest wire;
    wire.version(11);
    wire.method_string(request.method);
    // Plain http through a proxy names the whole address; https goes through a tunnel.
    const bool throughProxy = proxy && target.scheme == "http";
    wire.target(throughProxy ? target.URL() : target.path);
    wire.set(http::field::host, target.authority);
    bool accept = false;
    bool authorization = false;
    for (const auto& [name, value] : request.headers) {
      wire.insert(name, value);
      accept = accept || sameName(name, "Accept");
      authorization = authorization || sameName(name, "Authorization");
    }
    if (!accept) wire.set(http::field::accept, "*/*");
    if (!authorization && !target.userInfo.empty()) {
      wire.set(http::field::authorization, basicAuthorization(target.userInfo));
    }
    if (throughProxy && !proxy->authorization.empty()) {
      wire.set(http::field::proxy_authorization, proxy->authorization);
    }
    if (request.hasBody) {
      wire.body() = request.body;
      wire.content_length(request.body.size());
    }
    return wire;
  }

  // The time an operation may take: its own limit, cut to what is left of the request's
  // time limit.
  Clock::duration bounded(Clock::duration limit) const {
    if (deadline_) limit = std::min(limit, *deadline_ - Clock::now());
    return std::max(limit, Clock::duration::zero());
  }

  Clock::duration until(Clock::time_point end) const { return bounded(end - Clock::now()); }

  // A time-out's text: the request's own time limit when that is what ran out.
  std::string timedOut(std::string text) const {
    if (deadline_ && Clock::now() >= *deadline_) {
      return "timed out: the request took more than " + std::to_string(request_.timeout.count()) +
             " ms";
    }
    return text;
  }

  std::string stalled() const {
    return timedOut("timed out: less than 1 byte a second for " +
                    std::to_string(settings_.stall.count()) + " s");
  }

  std::string noConnection(const std::string& where) const {
    return timedOut("timed out: no connection to " + where + " within " +
                    std::to_string(settings_.connect.count()) + " s");
  }

  // A connection to the server, or to the proxy and on through its tunnel, TLS set up
  // where the address is https; null with the failure's text.
  net::awaitable<std::unique_ptr<Connection>> open(const Target& target,
                                                   const std::optional<Proxy>& proxy,
                                                   const std::string& key, std::string& failure) {
    const Clock::time_point end = Clock::now() + settings_.connect;
    auto connection = std::make_unique<Connection>();
    connection->key = key;
    beast::tcp_stream stream(engine_.io);
    if (proxy) {
      failure = co_await connect(stream, proxy->host, proxy->port, "proxy ", end);
    } else {
      failure = co_await connect(stream, target.host, target.port, "", end);
    }
    if (!failure.empty()) co_return nullptr;
    if (target.scheme == "http") {
      connection->plain.emplace(std::move(stream));
      co_return connection;
    }
    if (proxy) {
      failure = co_await tunnel(stream, target, *proxy, end);
      if (!failure.empty()) co_return nullptr;
    }
    ssl::context* context = tlsContext(failure);
    if (context == nullptr) co_return nullptr;
    connection->tls.emplace(std::move(stream), *context);
    failure = co_await handshake(*connection->tls, target, end);
    if (!failure.empty()) co_return nullptr;
    co_return connection;
  }

  // The name resolved (an address is used as it is) and a connection made to one of its
  // addresses, in the order the resolver gives them, by `end`.
  net::awaitable<std::string> connect(beast::tcp_stream& stream, const std::string& host,
                                      const std::string& port, const std::string& what,
                                      Clock::time_point end) {
    const std::string where = what + host + " port " + port;
    std::vector<tcp::endpoint> endpoints;
    error_code ec;
    const net::ip::address literal = net::ip::make_address(host, ec);
    if (!ec) {
      endpoints.emplace_back(literal, static_cast<unsigned short>(std::stoi(port)));
    } else {
      auto resolver = std::make_shared<tcp::resolver>(engine_.io);
      net::steady_timer timer(engine_.io);
      timer.expires_after(until(end));
      timer.async_wait([weak = std::weak_ptr(resolver)](error_code expired) {
        if (auto resolving = weak.lock(); !expired && resolving) resolving->cancel();
      });
      ec = {};
      const auto results = co_await resolver->async_resolve(
          host, port, tcp::resolver::numeric_service, failureInto(ec));
      timer.cancel();
      if (ec == net::error::operation_aborted) co_return noConnection(where);
      if (ec)
        co_return "could not resolve " + std::string(what.empty() ? "host" : "proxy") + ": " + host;
      for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    }
    stream.expires_after(until(end));
    ec = {};
    co_await stream.async_connect(endpoints, failureInto(ec));
    if (ec == beast::error::timeout) co_return noConnection(where);
    if (ec) co_return "could not connect to " + where + ": " + ec.message();
    stream.socket().set_option(tcp::no_delay(true), ec);
    co_return "";
  }

  // Asks the proxy for a tunnel to the target (CONNECT) and reads its answer.
  net::awaitable<std::string> tunnel(beast::tcp_stream& stream, const Target& target,
                                     const Proxy& proxy, Clock::time_point end) {
    const std::string where = hostInLine(target) + ":" + target.port;
    const std::string proxyWhere = "proxy " + proxy.host + " port " + proxy.port;
    http::request<http::empty_body> ask{http::verb::connect, where, 11};
    ask.set(http::field::host, where);
    if (!proxy.authorization.empty())
      ask.set(http::field::proxy_authorization, proxy.authorization);
    error_code ec;
    stream.expires_after(until(end));
    co_await http::async_write(stream, ask, failureInto(ec));
    if (ec == beast::error::timeout) co_return noConnection(proxyWhere);
    if (ec) co_return "could not ask " + proxyWhere + " for a tunnel: " + ec.message();
    http::response_parser<http::empty_body> parser;
    parser.skip(true);  // an answer to CONNECT has no body: the tunnel follows
    parser.header_limit(kHeaderLimit);
    beast::flat_buffer buffer;
    stream.expires_after(until(end));
    co_await http::async_read(stream, buffer, parser, failureInto(ec));
    if (ec == beast::error::timeout) co_return noConnection(proxyWhere);
    if (ec) co_return "no answer from " + proxyWhere + " to the tunnel request: " + ec.message();
    const auto& answer = parser.get();
    if (answer.result_int() / 100 != 2) {
      std::string phrase(answer.reason());
      if (phrase == http::obsolete_reason(answer.result())) phrase.clear();
      co_return proxyWhere + " refused a tunnel to " + where + ": " +
          statusText(answer.result_int(), phrase);
    }
    if (buffer.size() > 0) co_return proxyWhere + " sent data before the tunnel was open";
    co_return "";
  }

  // The TLS settings for the connections of this request: one per choice of verification
  // and of certificate authorities, made at the first https connection (reading the
  // system's authorities takes time that a plain http run should not pay).
  ssl::context* tlsContext(std::string& failure) {
    const std::string key = tlsKey();
    std::unique_ptr<ssl::context>& slot = engine_.tlsContexts[key];
    if (slot) return slot.get();
    auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
    if (settings_.insecure) {
      context->set_verify_mode(ssl::verify_none);
    } else {
      // The system's store, or SSL_CERT_FILE and SSL_CERT_DIR where they are set.
      if (SSL_CTX_set_default_verify_paths(context->native_handle()) != 1) {
        engine_.tlsContexts.erase(key);
        failure = "the system's certificate authorities could not be read";
        return nullptr;
      }
      context->set_verify_mode(ssl::verify_peer);
    }
    slot = std::move(context);
    return slot.get();
  }

  // TLS with the server's name sent (SNI) and, unless insecure, its certificate checked
  // against the system's authorities and the host name (or address) of the target.
  net::awaitable<std::string> handshake(TLSStream& tls, const Target& target,
                                        Clock::time_point end) {
    SSL* session = tls.native_handle();
    const std::string refused = "TLS could not be set up for " + target.host;
    if (!target.literal && SSL_set_tlsext_host_name(session, target.host.c_str()) != 1) {
      co_return refused;
    }
    if (!settings_.insecure) {
      X509_VERIFY_PARAM* check = SSL_get0_param(session);
      X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      const int set = target.literal ? X509_VERIFY_PARAM_set1_ip_asc(check, target.host.c_str())
                                     : X509_VERIFY_PARAM_set1_host(check, target.host.c_str(), 0);
      if (set != 1) co_return refused;
    }
    beast::get_lowest_layer(tls).expires_after(until(end));
    error_code ec;
    co_await tls.async_handshake(ssl::stream_base::client, failureInto(ec));
    if (!ec) co_return "";
    if (ec == beast::error::timeout) co_return noConnection(target.host + " port " + target.port);
    if (const long verified = SSL_get_verify_result(session);
        !settings_.insecure && verified != X509_V_OK) {
      co_return "TLS certificate of " + target.host +
          " not accepted: " + X509_verify_cert_error_string(verified);
    }
    co_return "TLS handshake with " + target.host + " failed: " + ec.message();
  }

  // Sends the request and reads its answer, passing over interim (1xx) answers. retry is
  // set when the failure came before any byte of an answer, so that the server may have
  // closed the connection before it saw the request.
  template <class Stream>
  net::awaitable<std::string> sendAndRead(Stream& stream, Connection& connection,
                                          const WireRequest& wire, Answer& answer, bool& retry) {
    error_code ec;
    connection.Tcp().expires_after(bounded(settings_.stall));
    co_await http::async_write(stream, wire, failureInto(ec));
    if (ec == beast::error::timeout) co_return stalled();
    if (ec) {
      retry = true;
      co_return "could not send the request: " + ec.message();
    }
    for (;;) {
      ResponseParser parser;
      parser.header_limit(kHeaderLimit);
      parser.body_limit(settings_.maxBody);
      if (wire.method() == http::verb::head) parser.skip(true);
      std::string failure = co_await readResponse(stream, connection, parser, retry);
      if (!failure.empty()) co_return failure;
      const auto& response = parser.get();
      const int status = response.result_int();
      if (status >= 100 && status < 200 && status != 101) continue;
      answer.status = status;
      answer.phrase = std::string(response.reason());
      if (answer.phrase == http::obsolete_reason(response.result())) answer.phrase.clear();
      answer.location = std::string(response[http::field::location]);
      answer.body = std::move(parser.get().body());
      answer.keepAlive =
          response.keep_alive() && !parser.need_eof() && connection.buffer.size() == 0;
      co_return "";
    }
  }

  // Reads one response into the parser. A transfer that stops for the stall limit, or
  // moves fewer bytes than the limit has seconds over that long, ends as stalled.
  template <class Stream>
  net::awaitable<std::string> readResponse(Stream& stream, Connection& connection,
                                           ResponseParser& parser, bool& nothingCame) {
    beast::flat_buffer& buffer = connection.buffer;
    Clock::time_point windowStart = Clock::now();
    uint64_t windowBytes = 0;
    for (;;) {
      while (buffer.size() > 0 && !parser.is_done()) {
        const std::string_view unread(static_cast<const char*>(buffer.data().data()),
                                      buffer.size());
        error_code ec;
        const size_t used = parser.put(buffer.data(), ec);
        if (ec == http::error::need_more) break;
        if (ec) co_return parseFailure(ec, parser, unread);
        buffer.consume(used);
        if (used == 0) break;
      }
      if (parser.is_done()) co_return "";
      connection.Tcp().expires_after(bounded(settings_.stall));
      error_code ec;
      const size_t got =
          co_await stream.async_read_some(buffer.prepare(kReadSize), failureInto(ec));
      buffer.commit(got);
      if (ec == net::error::eof || ec == ssl::error::stream_truncated) {
        if (!parser.got_some() && buffer.size() == 0) {
          nothingCame = true;
          co_return "connection closed before any response";
        }
        // An answer may end where the connection ends; any other is cut short.
        ec = {};
        if (buffer.size() > 0) {
          parser.put(buffer.data(), ec);
          if (ec == http::error::need_more) ec = {};
        }
        if (!ec) parser.put_eof(ec);
        if (ec) co_return parseFailure(ec, parser, "");
        buffer.consume(buffer.size());
        continue;
      }
      if (ec == beast::error::timeout) co_return stalled();
      if (ec) {
        nothingCame = !parser.got_some() && buffer.size() == 0;
        co_return "could not read the response: " + ec.message();
      }
      windowBytes += got;
      if (Clock::now() - windowStart >= settings_.stall) {
        if (windowBytes < static_cast<uint64_t>(settings_.stall.count())) co_return stalled();
        windowStart = Clock::now();
        windowBytes = 0;
      }
    }
  }

  std::string parseFailure(const error_code& ec, const ResponseParser& parser,
                           std::string_view unread) const {
    if (ec == http::error::body_limit) {
      const auto announced = parser.content_length();
      return tooLarge(settings_.maxBody, announced && *announced > settings_.maxBody
                                             ? std::optional<uint64_t>(*announced)
                                             : std::nullopt);
    }
    if (ec == http::error::bad_content_length && announcesEndlessBody(unread)) {
      return tooLarge(settings_.maxBody, std::nullopt);
    }
    if (ec == http::error::header_limit) return "response header too large (at most 300 KiB)";
    if (ec == http::error::bad_field && holdsLongLine(unread)) {
      return "response header too large (at most 64 KiB a line)";
    }
    if (ec == http::error::partial_message) {
      std::string text = "connection closed before the end of the response";
      if (const auto missing = parser.content_length_remaining(); missing && *missing > 0) {
        text += " (" + std::to_string(*missing) + " bytes of the body missing)";
      }
      return text;
    }
    return "invalid response: " + ec.message();
  }

  Engine& engine_;
  const HTTPRequest& request_;
  const WireSettings& settings_;
  std::optional<Clock::time_point> deadline_;  // of the request's own time limit
};

// The requests of one exchangeAll, taken in turn by its workers.
struct Batch {
  const std::vector<HTTPRequest>& requests;
  const std::vector<std::string>& refusals;
  const WireSettings& settings;
  const std::function<void(size_t)>& started;
  const std::function<void(size_t, HTTPResponse)>& finished;
  size_t next = 0;
};

// Takes the next request of the batch until none is left: one request at a time, so the
// workers are the requests in flight.
net::awaitable<void> worker(Engine& engine, Batch& batch) {
  while (batch.next < batch.requests.size()) {
    const size_t i = batch.next++;
    if (batch.started) batch.started(i);
    if (!batch.refusals[i].empty()) {
      batch.finished(i, failedResponse(batch.refusals[i]));
      continue;
    }
    Exchange exchange(engine, batch.requests[i], batch.settings);
    HTTPResponse response = co_await exchange.Run();
    batch.finished(i, std::move(response));
  }
}

}  // namespace

void exchangeAll(const std::vector<HTTPRequest>& requests, const std::vector<std::string>& refusals,
                 size_t slots, const WireSettings& settings,
                 const std::function<void(size_t)>& started,
                 const std::function<void(size_t, HTTPResponse)>& finished) {
  Engine& loop = engine();
  Batch batch{requests, refusals, settings, started, finished};
  for (size_t slot = 0; slot < std::max<size_t>(slots, 1); ++slot) {
    net::co_spawn(loop.io, worker(loop, batch), [](std::exception_ptr failure) {
      if (failure) std::rethrow_exception(failure);
    });
  }
  try {
    loop.io.run();
    loop.io.restart();
  } catch (...) {
    // A callback threw: the requests still in flight end with the loop, which a later
    // request makes anew, without the kept connections.
    engineSlot().reset();
    throw;
  }
}

void closeKeptConnections() {
  if (engineSlot()) engineSlot()->kept.clear();
}

}  // namespace kelv::client
