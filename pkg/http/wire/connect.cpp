// Connecting: the name resolved, a connection made within the limit, through a proxy's
// tunnel where one is chosen, TLS set up for https.
#include "pkg/http/wire/internal.h"

#include "pkg/http/statusPhrase.h"

#include <boost/asio/steady_timer.hpp>

namespace kelv::http::wire {

// Gives a connection ready for requests, or null with the reason in failure. The steps share one
// deadline, so a slow name lookup leaves less time for the connect, tunnel and handshake. Plain
// http through a proxy returns before the tunnel step, with the stream connected to the proxy
// itself.
net::awaitable<std::unique_ptr<Connection>> Exchange::open(const Target& target,
                                                           const std::optional<Proxy>& proxy,
                                                           const std::string& key,
                                                           std::string& failure) {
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
    // Has to come before TLS: CONNECT is sent to the proxy in the clear, and the handshake then
    // runs through the tunnel with the target.
    failure = co_await tunnel(stream, target, *proxy, end);
    if (!failure.empty()) co_return nullptr;
  }
  ssl::context* context = tlsContext(failure);
  if (context == nullptr) co_return nullptr;
  connection->tls.emplace(std::move(stream), *context);
  // A session can be offered only at the start of a handshake, so this must precede it.
  resumeSession(*connection);
  failure = co_await handshake(*connection->tls, target, end);
  if (!failure.empty()) co_return nullptr;
  co_return connection;
}

// Returns "" on success, otherwise the error text. what is "" or "proxy "; it prefixes the place
// named in errors and selects the wording of a failed lookup.
net::awaitable<std::string> Exchange::connect(beast::tcp_stream& stream, const std::string& host,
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
    // Cancelling the lookup is how the deadline reaches it. The handler can run after this
    // coroutine has moved on, so it holds the resolver weakly; when the timer itself is cancelled,
    // expired is set and nothing happens.
    timer.async_wait([weak = std::weak_ptr(resolver)](error_code expired) {
      if (auto resolving = weak.lock(); !expired && resolving) resolving->cancel();
    });
    // ec still holds the error from reading the name as an address.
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
  // Taking the error code keeps a failure here from throwing; it is not looked at, so the
  // connection is used either way.
  stream.socket().set_option(tcp::no_delay(true), ec);
  co_return "";
}

net::awaitable<std::string> Exchange::tunnel(beast::tcp_stream& stream, const Target& target,
                                             const Proxy& proxy, Clock::time_point end) {
  const std::string where = hostInLine(target) + ":" + target.port;
  const std::string proxyWhere = "proxy " + proxy.host + " port " + proxy.port;
  bhttp::request<bhttp::empty_body> ask{bhttp::verb::connect, where, 11};
  ask.set(bhttp::field::host, where);
  if (!proxy.authorization.empty()) ask.set(bhttp::field::proxy_authorization, proxy.authorization);
  error_code ec;
  stream.expires_after(until(end));
  co_await bhttp::async_write(stream, ask, failureInto(ec));
  if (ec == beast::error::timeout) co_return noConnection(proxyWhere);
  if (ec) co_return "could not ask " + proxyWhere + " for a tunnel: " + ec.message();
  bhttp::response_parser<bhttp::empty_body> parser;
  parser.skip(true);  // an answer to CONNECT has no body: the tunnel follows
  parser.header_limit(kHeaderLimit);
  beast::flat_buffer buffer;
  stream.expires_after(until(end));
  co_await bhttp::async_read(stream, buffer, parser, failureInto(ec));
  if (ec == beast::error::timeout) co_return noConnection(proxyWhere);
  if (ec) co_return "no answer from " + proxyWhere + " to the tunnel request: " + ec.message();
  const auto& answer = parser.get();
  if (answer.result_int() / 100 != 2) {
    std::string phrase(answer.reason());
    // The standard phrase for the code is dropped, so that just a phrase of the proxy's own is
    // passed on.
    if (phrase == bhttp::obsolete_reason(answer.result())) phrase.clear();
    co_return proxyWhere + " refused a tunnel to " + where + ": " +
        statusText(answer.result_int(), phrase);
  }
  // In TLS the client speaks first, so bytes already here cannot belong to the handshake, and they
  // would be lost with this local buffer.
  if (buffer.size() > 0) co_return proxyWhere + " sent data before the tunnel was open";
  co_return "";
}

}  // namespace kelv::http::wire
