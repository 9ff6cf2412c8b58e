// The HTTP and HTTPS binding of the emulator, over Boost.Beast and Asio: a few event loops,
// each on its own thread, serve every connection as a coroutine; a connection that waits
// (for its client's bytes, or an answer's delay) holds no thread.
#include "emulator/server.h"

// Before Asio: its awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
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
#include <array>
#include <cctype>
#include <cstdio>
#include <list>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace kelv::emulator {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using beast::error_code;

constexpr size_t kHeaderLimit = 64 * 1024;
constexpr size_t kReadSize = 16 * 1024;
// After a refusal whose body was not read, what the client still sends is read and
// dropped for a while before the connection closes: closing with unread data would reset
// the connection, and the client might lose the answer.
constexpr std::chrono::milliseconds kDrainTime{2000};
constexpr std::chrono::milliseconds kDrainPause{200};
constexpr size_t kDrainLimit = 64 << 20;
// Event loops, each on a thread of its own: up to one per core.
constexpr unsigned kLoops = 4;
constexpr char kServedMethods[] = "DELETE, GET, HEAD, OPTIONS, POST, PUT";

auto failureInto(error_code& ec) { return net::redirect_error(net::use_awaitable, ec); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX sequences decoded (a malformed one is kept as written); "+" a space when `plus`.
std::string decode(std::string_view text, bool plus) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else if (plus && text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// a=1&b=x+y: each name with its first value, both decoded.
std::map<std::string, std::string> parseQuery(std::string_view query) {
  std::map<std::string, std::string> params;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string name = decode(pair.substr(0, eq), true);
    std::string value = eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1), true);
    params.emplace(std::move(name), std::move(value));  // the first value of a name wins
  }
  return params;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

using BeastRequest = http::request<http::string_body>;
using BeastResponse = http::response<http::string_body>;

// The body is moved out of `in`.
Request toRequest(BeastRequest& in, bool tls, const std::string& authority) {
  Request out;
  out.method = std::string(in.method_string());
  if (out.method == "HEAD") out.method = "GET";  // answered as a GET without its body
  std::string_view target(in.target().data(), in.target().size());
  const size_t question = target.find('?');
  out.path = decode(target.substr(0, question), false);
  if (question != std::string_view::npos) out.params = parseQuery(target.substr(question + 1));
  out.body = std::move(in.body());
  for (const auto& field : in) {
    out.headers.emplace(
        lower(std::string_view(field.name_string().data(), field.name_string().size())),
        std::string(field.value()));  // the first value of a name wins
  }
  out.authorization = out.Header("authorization");
  out.host = out.Header("host");
  if (tls) {
    out.scheme = "https";
    out.serverAuthority = authority;
  }
  return out;
}

// A path is the client's text: control characters are escaped so that one request stays
// one log line.
std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

BeastResponse messageAnswer(const Response& answer, unsigned version) {
  BeastResponse response;
  response.version(version);
  response.result(static_cast<unsigned>(answer.status));
  if (response.reason() == "<unknown-status>") response.reason("Unknown");
  response.set(http::field::content_type, answer.contentType);
  response.body() = answer.body;
  return response;
}

}  // namespace

struct Server::Impl {
  // What Stop needs of a connection: how to close it, and whether it is answering.
  struct Connection {
    std::function<void()> close;
    bool answering = false;
    net::steady_timer* wait = nullptr;  // the delay being waited, if any
  };
  // One event loop on its own thread, and the connections it serves (touched on that
  // thread only).
  struct Loop {
    net::io_context io{1};
    net::executor_work_guard<net::io_context::executor_type> busy = net::make_work_guard(io);
    std::list<Connection> connections;
    bool stopping = false;
  };

  static std::vector<std::unique_ptr<Loop>> makeLoops() {
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, kLoops);
    std::vector<std::unique_ptr<Loop>> made;
    for (unsigned i = 0; i < count; ++i) made.push_back(std::make_unique<Loop>());
    return made;
  }

  explicit Impl(Server& owner) : server(owner) {}

  Server& server;
  std::vector<std::unique_ptr<Loop>> loops = makeLoops();  // before the acceptor, which uses one
  tcp::acceptor acceptor{loops.front()->io};
  std::optional<ssl::context> tls;
  std::string authority;

  net::awaitable<void> accept();
  net::awaitable<void> connection(Loop& loop, tcp::socket socket);
  template <typename Stream>
  net::awaitable<void> serve(Loop& loop, Stream& stream, Connection& self, bool tls);
  template <typename Stream>
  net::awaitable<int> nextRequest(Loop& loop, Stream& stream, beast::flat_buffer& buffer,
                                  bool first,
                                  std::optional<http::request_parser<http::string_body>>& parser);
  template <typename Stream>
  net::awaitable<void> refuse(Stream& stream, int status, const std::string& message,
                              const std::string& method, const std::string& path);
  template <typename Stream>
  net::awaitable<void> drainAndClose(Stream& stream);
  Response handle(const Request& request);
  net::awaitable<void> wait(Loop& loop, std::chrono::microseconds delay, Connection& self);
  void shutdown(Loop& loop);
};

Server::Server(Emulator& emulator, std::ostream* log)
    : impl_(std::make_unique<Impl>(*this)), emulator_(emulator), log_(log) {}

Server::~Server() { Stop(); }

void Server::SetAnswerDelay(std::chrono::microseconds delay, Sleep sleep) {
  delay_ = delay;
  sleep_ = std::move(sleep);
}

Err Server::SetTLS(const std::string& certificateChain, const std::string& privateKey,
                   const std::string& authority) {
  try {
    ssl::context context(ssl::context::tls_server);
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    context.use_certificate_chain(net::buffer(certificateChain));
    context.use_private_key(net::buffer(privateKey), ssl::context::pem);
    impl_->tls.emplace(std::move(context));
    impl_->authority = authority;
  } catch (const boost::system::system_error& e) {
    return NewError(std::string("TLS: ") + e.code().message());
  }
  return nullptr;
}

Err Server::Bind(const std::string& address, int port) {
  address_ = address;
  error_code ec;
  const net::ip::address ip = net::ip::make_address(address, ec);
  if (!ec && port >= 0 && port < 65536) {
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    tcp::acceptor& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    // SO_REUSEADDR alone, never SO_REUSEPORT: a second emulator must not bind the same port
    // and take half of the requests.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) {
      port_ = acceptor.local_endpoint().port();
      return nullptr;
    }
    error_code ignored;
    acceptor.close(ignored);
  }
  port_ = 0;
  return NewError("cannot listen on " + address + ":" + std::to_string(port));
}

std::string Server::URL() const {
  const bool ipv6 = address_.find(':') != std::string::npos;
  return std::string(impl_->tls ? "https" : "http") + "://" +
         (ipv6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_);
}

void Server::Run() {
  if (stopped_ || port_ == 0) return;
  // The first loop accepts, on this thread; each loop serves the connections handed to it.
  net::co_spawn(impl_->loops.front()->io, impl_->accept(), net::detached);
  std::vector<std::thread> others;
  for (size_t i = 1; i < impl_->loops.size(); ++i) {
    others.emplace_back([loop = impl_->loops[i].get()] { loop->io.run(); });
  }
  impl_->loops.front()->io.run();
  for (std::thread& thread : others) thread.join();
}

void Server::Stop() {
  if (stopped_.exchange(true)) return;
  for (auto& loop : impl_->loops) {
    net::post(loop->io, [impl = impl_.get(), loop = loop.get()] { impl->shutdown(*loop); });
  }
}

void Server::logLine(const std::string& method, const std::string& path, const std::string& status,
                     const std::string& fault) {
  if (log_ == nullptr) return;
  std::lock_guard<std::mutex> lock(logMu_);
  *log_ << printable(method) << ' ' << printable(path) << ' ' << status;
  if (!fault.empty()) *log_ << " fault=" << fault;
  *log_ << std::endl;
}

void Server::Impl::shutdown(Loop& loop) {
  loop.stopping = true;
  loop.busy.reset();  // the loop ends once its connections have
  if (&loop == loops.front().get()) {
    error_code ignored;
    acceptor.close(ignored);
  }
  for (Connection& connection : loop.connections) {
    if (!connection.answering) connection.close();
    if (connection.wait != nullptr) connection.wait->cancel();
  }
}

net::awaitable<void> Server::Impl::accept() {
  Loop& first = *loops.front();
  for (size_t next = 0; !first.stopping; ++next) {
    Loop& loop = *loops[next % loops.size()];
    error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(loop.io, failureInto(ec));
    if (first.stopping) break;
    if (ec) {
      // Out of descriptors, most likely: try again a little later instead of spinning.
      net::steady_timer pause(first.io, std::chrono::milliseconds(50));
      co_await pause.async_wait(failureInto(ec));
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    net::co_spawn(loop.io, connection(loop, std::move(socket)), net::detached);
  }
}

net::awaitable<void> Server::Impl::connection(Loop& loop, tcp::socket socket) {
  auto self = loop.connections.insert(loop.connections.end(), Connection{});
  try {
    if (tls) {
      beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls);
      self->close = [&stream] {
        error_code ignored;
        beast::get_lowest_layer(stream).socket().close(ignored);
      };
      co_await serve(loop, stream, *self, true);
    } else {
      beast::tcp_stream stream(std::move(socket));
      self->close = [&stream] {
        error_code ignored;
        stream.socket().close(ignored);
      };
      co_await serve(loop, stream, *self, false);
    }
  } catch (const std::exception&) {
    // A failure of one connection (memory for a body, most likely) ends that connection.
  }
  loop.connections.erase(self);
}

namespace {
constexpr int kEnd = 0;   // the connection ends without an answer
constexpr int kRead = 1;  // a request's header is read
}  // namespace

// Reads the header of the next request into `parser`: kRead, or kEnd when the client
// closed, a time limit passed or the server stops, or the status (400, 431) that answers a
// malformed header.
template <typename Stream>
net::awaitable<int> Server::Impl::nextRequest(
    Loop& loop, Stream& stream, beast::flat_buffer& buffer, bool first,
    std::optional<http::request_parser<http::string_body>>& parser) {
  const bool& stopping = loop.stopping;
  beast::tcp_stream& lowest = beast::get_lowest_layer(stream);
  error_code ec;
  if (stopping) co_return kEnd;
  // A kept connection may wait for its next request up to the idle limit; the header
  // time limit runs from the request's first byte.
  if (!first && buffer.size() == 0) {
    lowest.expires_after(server.limits_.idle);
    const size_t read = co_await stream.async_read_some(buffer.prepare(kReadSize), failureInto(ec));
    buffer.commit(read);
    if (ec || stopping) co_return kEnd;
  }
  parser.emplace();
  parser->header_limit(kHeaderLimit);
  parser->body_limit(server.limits_.body);
  lowest.expires_after(server.limits_.header);
  co_await http::async_read_header(stream, buffer, *parser, failureInto(ec));
  if (!ec) co_return kRead;
  if (stopping || ec.category() != http::make_error_code(http::error::bad_target).category() ||
      ec == http::error::end_of_stream || ec == http::error::partial_message) {
    co_return kEnd;
  }
  // A Content-Length over the body's limit fails the header already; the request line and
  // the fields are read by then.
  if (ec == http::error::body_limit) co_return 413;
  co_return ec == http::error::header_limit ? 431 : 400;
}

template <typename Stream>
net::awaitable<void> Server::Impl::drainAndClose(Stream& stream) {
  beast::tcp_stream& lowest = beast::get_lowest_layer(stream);
  error_code ec;
  lowest.socket().shutdown(tcp::socket::shutdown_send, ec);
  const auto deadline = std::chrono::steady_clock::now() + kDrainTime;
  size_t total = 0;
  std::array<char, kReadSize> sink;
  while (!ec && total < kDrainLimit && std::chrono::steady_clock::now() < deadline) {
    // A client that has sent everything and waits for the close is not kept long.
    lowest.expires_after(kDrainPause);
    total += co_await lowest.async_read_some(net::buffer(sink), failureInto(ec));
  }
  lowest.socket().close(ec);
}

// Answers a request that the server refuses itself, then closes the connection.
template <typename Stream>
net::awaitable<void> Server::Impl::refuse(Stream& stream, int status, const std::string& message,
                                          const std::string& method, const std::string& path) {
  server.logLine(method.empty() ? "-" : method, path.empty() ? "-" : path, std::to_string(status),
                 "");
  BeastResponse response = messageAnswer(MessageResponse(status, message), 11);
  if (status == 405) response.set(http::field::allow, kServedMethods);
  response.keep_alive(false);
  response.prepare_payload();
  error_code ec;
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
  co_await http::async_write(stream, response, failureInto(ec));
  if (!ec) co_await drainAndClose(stream);
}

// On the loop's own thread: the emulator's lock is held briefly, and a hop to another thread
// and back would cost more than most answers take.
Response Server::Impl::handle(const Request& request) {
  try {
    return server.emulator_.Handle(request);
  } catch (const std::exception& e) {
    return MessageResponse(500, std::string("the emulator failed: ") + e.what());
  }
}

net::awaitable<void> Server::Impl::wait(Loop& loop, std::chrono::microseconds delay,
                                        Connection& self) {
  if (loop.stopping) co_return;
  net::steady_timer timer(loop.io, delay);
  self.wait = &timer;
  error_code ec;
  co_await timer.async_wait(failureInto(ec));
  self.wait = nullptr;
}

template <typename Stream>
net::awaitable<void> Server::Impl::serve(Loop& loop, Stream& stream, Connection& self,
                                         bool secure) {
  const bool& stopping = loop.stopping;
  beast::tcp_stream& lowest = beast::get_lowest_layer(stream);
  const Limits& limits = server.limits_;
  error_code ec;
  if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
    lowest.expires_after(limits.header);
    co_await stream.async_handshake(ssl::stream_base::server, failureInto(ec));
    if (ec) co_return;
  }
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  for (bool first = true;; first = false) {
    self.answering = false;
    const int got = co_await nextRequest(loop, stream, buffer, first, parser);
    if (got == kEnd) co_return;
    self.answering = true;
    if (got == 400 || got == 431) {
      co_await refuse(stream, got,
                      got == 431 ? "the request's header is too large" : "malformed request", "",
                      "");
      co_return;
    }
    const std::string method(parser->get().method_string());
    std::string_view target(parser->get().target().data(), parser->get().target().size());
    const std::string path = decode(target.substr(0, target.find('?')), false);
    const std::string tooLarge =
        "the body is larger than the limit of " + std::to_string(limits.body) + " bytes";
    if (got == 413) {
      co_await refuse(stream, 413, tooLarge, method, path);
      co_return;
    }
    if (beast::iequals(parser->get()[http::field::expect], "100-continue")) {
      http::response<http::empty_body> proceed{http::status::continue_, 11};
      lowest.expires_after(limits.header);
      co_await http::async_write(stream, proceed, failureInto(ec));
      if (ec) co_return;
    }
    lowest.expires_after(limits.idle);
    co_await http::async_read(stream, buffer, *parser, failureInto(ec));
    if (ec == http::error::body_limit) {
      co_await refuse(stream, 413, tooLarge, method, path);
      co_return;
    }
    if (ec && ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message && !stopping) {
      co_await refuse(stream, 400, "malformed request body", method, path);
      co_return;
    }
    if (ec) co_return;
    BeastRequest request = parser->release();
    const unsigned version = request.version();
    bool keep = request.keep_alive();
    const http::verb verb = request.method();
    if (verb != http::verb::get && verb != http::verb::head && verb != http::verb::post &&
        verb != http::verb::put && verb != http::verb::delete_ && verb != http::verb::options) {
      co_await refuse(stream, 405, "method " + method + " is not allowed on " + path, method, path);
      co_return;
    }
    const Request call = toRequest(request, secure, authority);  // takes the body
    const FaultRule* fault = server.faults_ ? server.faults_->Pick(method, path) : nullptr;
    const FaultRule::Kind kind = fault ? fault->kind : FaultRule::Kind::kSlow;
    const std::string faultName = fault ? fault->Name() : "";
    if (fault && kind == FaultRule::Kind::kDrop) {
      server.logLine(method, path, "-", faultName);
      co_return;  // the request is not carried out; the socket closes with the stream
    }
    // No co_await inside a conditional expression: GCC 12 destroys its temporaries twice.
    Response answer;
    if (fault && kind == FaultRule::Kind::kStatus) {
      answer = MessageResponse(fault->status, "a fault injected by the rule " + fault->text);
    } else {
      answer = handle(call);
    }
    // Logged before the answer goes out, so that a client's next request is always logged
    // after this one.
    server.logLine(method, path, std::to_string(answer.status), faultName);
    if (server.delay_.count() > 0) {
      if (server.sleep_) {
        server.sleep_(server.delay_);
      } else {
        co_await wait(loop, server.delay_, self);
      }
    }
    if (fault && kind == FaultRule::Kind::kSlow) {
      co_await wait(loop, std::chrono::milliseconds(fault->slowMillis), self);
    }
    if (fault && kind == FaultRule::Kind::kDropAfter) co_return;

    BeastResponse response = messageAnswer(answer, version);
    if (fault && (fault->status == 429 || fault->status == 503)) {
      response.set(http::field::retry_after, "1");
    }
    keep = keep && !stopping;
    response.keep_alive(keep);
    if (keep) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.idle).count();
      response.set("Keep-Alive", "timeout=" + std::to_string(seconds));
    }
    response.prepare_payload();
    if (verb == http::verb::head) response.body().clear();  // the length stays the GET's
    lowest.expires_after(limits.idle);
    http::response_serializer<http::string_body> serializer(response);
    co_await http::async_write(stream, serializer, failureInto(ec));
    if (ec) co_return;
    if (!keep) {
      lowest.socket().shutdown(tcp::socket::shutdown_send, ec);
      co_return;
    }
  }
}

}  // namespace kelv::emulator
