// The pieces of the exchange on the wire that its files share: the connections, the
// event loop that holds them, and one request's exchange, whose steps (connecting, TLS,
// the proxy's tunnel, the pool of kept connections) each have a file of this folder.
#pragma once

#include "pkg/http/policy.h"
#include "pkg/http/proxy.h"
#include "pkg/http/statusPhrase.h"
#include "pkg/http/url.h"
#include "pkg/http/wire/wire.h"

#include <poll.h>

// Before Asio: its awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::http::wire {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using beast::error_code;
using Clock = std::chrono::steady_clock;
using TLSStream = beast::ssl_stream<beast::tcp_stream>;

constexpr size_t kReadSize = 64 * 1024;

inline auto failureInto(error_code& ec) { return net::redirect_error(net::use_awaitable, ec); }

// A response body read into a string, or handed to the request's sink as it arrives when
// the status is 2xx. Room for an announced length is made at once, so a large answer is not
// copied and faulted in again at every doubling of the buffer; a server's figure is not
// trusted past 256 MiB. A failed allocation throws, and ends the exchange with its own text
// (Exchange::Run).
struct TextBody {
  struct value_type {
    std::string text;
    const BodySink* sink = nullptr;  // set before the response is read
    bool streamed = false;
    std::uint64_t streamedBytes = 0;
  };

  class reader {
   public:
    // Made with the parser, before the header is read.
    template <bool isRequest, class Fields>
    reader(bhttp::header<isRequest, Fields>& header, value_type& body) : body_(body) {
      if constexpr (!isRequest) status_ = [&header] { return header.result_int(); };
    }

    // Called once the header is read.
    void init(const boost::optional<std::uint64_t>& length, error_code& ec) {
      constexpr uint64_t kMaxReserve = uint64_t{256} << 20;
      ec = {};
      const unsigned status = status_ ? status_() : 0;
      body_.streamed = body_.sink != nullptr && *body_.sink && status >= 200 && status <= 299;
      if (length && !body_.streamed) {
        body_.text.reserve(static_cast<size_t>(std::min(*length, kMaxReserve)));
      }
    }

    template <class Buffers>
    size_t put(const Buffers& buffers, error_code& ec) {
      ec = {};
      size_t bytes = 0;
      for (const auto buffer : beast::buffers_range_ref(buffers)) {
        const std::string_view piece(static_cast<const char*>(buffer.data()), buffer.size());
        if (body_.streamed) {
          (*body_.sink)(piece);
        } else {
          body_.text.append(piece);
        }
        bytes += buffer.size();
      }
      body_.streamedBytes += body_.streamed ? bytes : 0;
      return bytes;
    }

    void finish(error_code& ec) { ec = {}; }

   private:
    std::function<unsigned()> status_;
    value_type& body_;
  };
};

using ResponseParser = bhttp::response_parser<TextBody>;
using WireRequest = bhttp::request<bhttp::string_body>;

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

// The TLS session last made with each origin (by connection key), offered again when a new
// connection to it is opened, so that its handshake is a resumption. Holds a reference to each.
class TLSSessions {
 public:
  TLSSessions() = default;
  TLSSessions(const TLSSessions&) = delete;
  TLSSessions& operator=(const TLSSessions&) = delete;
  ~TLSSessions();

  // Takes over the reference to the session, replacing the one kept for the key.
  void Keep(const std::string& key, SSL_SESSION* session);
  // The session kept for the key, or null; the reference stays here.
  SSL_SESSION* Find(const std::string& key) const;

 private:
  std::map<std::string, SSL_SESSION*> byKey_;
};

// The event loop, the connections kept alive and the TLS settings of one Connections. Members
// go in reverse order: the TLS settings, then the connections, then the sessions and the loop
// they run on.
struct Engine {
  net::io_context io{1};
  TLSSessions sessions;
  std::multimap<std::string, std::unique_ptr<Connection>> kept;
  std::map<std::string, std::unique_ptr<ssl::context>> tlsContexts;
};

// The settings of one batch of requests: the limits read for it and the transport's choice
// of verification.
struct Settings : Limits {
  bool insecure = false;  // no certificate or host-name verification
};

// The variable's value; "" when unset.
std::string envValue(const char* name);

Response failedResponse(std::string text);

// A host as it stands in a request line or a CONNECT target: an IPv6 address in brackets.
std::string hostInLine(const Target& target);

// What the last response of an exchange said.
struct Answer {
  int status = 0;
  std::string phrase;  // as sent; empty when the server sent none
  std::string location;
  std::string body;
  const BodySink* sink = nullptr;  // the request's, for a 2xx body
  bool streamed = false;
  std::uint64_t streamedBytes = 0;
  bool keepAlive = false;

  bool Redirects() const { return redirects(status, location); }

  Response Answered() {
    Response response;
    response.status = status;
    response.statusText = statusText(status, phrase);
    response.body = std::move(body);
    response.streamed = streamed;
    response.streamedBytes = streamedBytes;
    return response;
  }
};

// How far a request that failed got before any byte of its answer came: not one byte of it
// written (Unsent), written whole or in part (Written); No when some of an answer came or
// the failure was of another kind (a time limit).
enum class Unanswered { No, Unsent, Written };

// Whether the method is one that asks the server to change nothing (GET, HEAD, OPTIONS), so
// that it may be sent again after the server may have carried it out.
bool safeMethod(std::string_view method);

// One request sent and its answer read, redirects followed: everything one entry of
// exchangeAll does.
class Exchange {
 public:
  Exchange(Engine& engine, const Request& request, const Settings& settings)
      : engine_(engine), request_(request), settings_(settings) {
    if (request.timeout.count() > 0) deadline_ = Clock::now() + request.timeout;
  }

  // The answer, or the failure; never throws.
  net::awaitable<Response> Run();

 private:
  net::awaitable<Response> follow();

  // One hop: the request sent on a kept connection or a new one, and its answer. A kept
  // connection that fails before any byte of the answer (the server may close an idle one
  // at any time) is given up, and the request sent again once on a new connection where
  // that cannot repeat what the server did: GET, HEAD and OPTIONS, or another method of
  // which not one byte was written.
  net::awaitable<std::string> once(const Request& request, const Target& target, Answer& answer);

  std::string connectionKey(const Target& target, const std::optional<Proxy>& proxy) const;

  // Tells apart the TLS settings that a connection was verified with.
  std::string tlsKey() const;

  std::unique_ptr<Connection> takeKept(const std::string& key);

  void keep(std::unique_ptr<Connection> connection);

  WireRequest wireRequest(const Request& request, const Target& target,
                          const std::optional<Proxy>& proxy) const;

  // The time an operation may take: its own limit, cut to what is left of the request's
  // time limit.
  Clock::duration bounded(Clock::duration limit) const;

  Clock::duration until(Clock::time_point end) const;

  // A time-out's text: the request's own time limit when that is what ran out.
  std::string timedOut(std::string text) const;

  std::string stalled() const;

  std::string noConnection(const std::string& where) const;

  // A connection to the server, or to the proxy and on through its tunnel, TLS set up
  // where the address is https; null with the failure's text.
  net::awaitable<std::unique_ptr<Connection>> open(const Target& target,
                                                   const std::optional<Proxy>& proxy,
                                                   const std::string& key, std::string& failure);

  // The name resolved (an address is used as it is) and a connection made to one of its
  // addresses, in the order the resolver gives them, by `end`.
  net::awaitable<std::string> connect(beast::tcp_stream& stream, const std::string& host,
                                      const std::string& port, const std::string& what,
                                      Clock::time_point end);

  // Asks the proxy for a tunnel to the target (CONNECT) and reads its answer.
  net::awaitable<std::string> tunnel(beast::tcp_stream& stream, const Target& target,
                                     const Proxy& proxy, Clock::time_point end);

  // The TLS settings for the connections of this request: one per choice of verification
  // and of certificate authorities, made at the first https connection (reading the
  // system's authorities takes time that a plain http run should not pay).
  ssl::context* tlsContext(std::string& failure);

  // Offers the session kept for the connection's origin, and has the session the server
  // hands out on it kept in its place.
  void resumeSession(Connection& connection);

  // TLS with the server's name sent (SNI) and, unless insecure, its certificate checked
  // against the system's authorities and the host name (or address) of the target.
  net::awaitable<std::string> handshake(TLSStream& tls, const Target& target,
                                        Clock::time_point end);

  // Sends the request and reads its answer, passing over interim (1xx) answers. unanswered
  // tells, on a failure, how far the request got before it (Unanswered::No: some of an
  // answer came).
  template <class Stream>
  net::awaitable<std::string> sendAndRead(Stream& stream, Connection& connection,
                                          const WireRequest& wire, Answer& answer,
                                          Unanswered& unanswered);

  // Reads one response into the parser. A transfer that stops for the stall limit, or
  // moves fewer bytes than the limit has seconds over that long, ends as stalled.
  // nothingCame is set when the connection ended or failed before any byte of it.
  template <class Stream>
  net::awaitable<std::string> readResponse(Stream& stream, Connection& connection,
                                           ResponseParser& parser, bool& nothingCame);

  std::string parseFailure(const error_code& ec, const ResponseParser& parser,
                           std::string_view unread) const;

  Engine& engine_;
  const Request& request_;
  const Settings& settings_;
  std::optional<Clock::time_point> deadline_;  // of the request's own time limit
};

// Makes every request, up to `slots` (at least 1) at once, on the connections' one thread,
// each holding at most one connection at a time; the connections that stay open are kept
// for later requests to the same origin (through the same proxy, with the same TLS
// settings). started(i) and finished(i, answer) are called as request i begins and ends,
// once each. A request whose refusal (one for each request) is not empty is not sent: it
// ends with that failure at its turn.
void exchangeAll(Connections& connections, const std::vector<Request>& requests,
                 const std::vector<std::string>& refusals, size_t slots, const Settings& settings,
                 const std::function<void(size_t)>& started,
                 const std::function<void(size_t, Response)>& finished);

}  // namespace kelv::http::wire
