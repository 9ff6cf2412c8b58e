// The HTTP binding of the emulator, over cpp-httplib.
#include "emulator/server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdio>
#include <limits>
#include <thread>
#include <utility>

namespace kelv::emulator {
namespace {

constexpr size_t kMaxBody = 16 << 20;
// A kept-alive connection holds a pool thread until it closes: room for a client that
// reads with sixteen connections at once, and for a few clients beside it.
constexpr size_t kThreads = 48;
// The library counts the requests of a connection down from this and closes it at the last
// one; it has no "unbounded" setting, and the largest count is never reached, so a client's
// connection lasts until the client closes it or leaves it idle past the library's time-out.
constexpr size_t kKeepAliveRequests = std::numeric_limits<size_t>::max();

Request toRequest(const httplib::Request& in) {
  Request out;
  out.method = in.method;
  out.path = in.path;
  for (const auto& [name, value] : in.params) out.params.emplace(name, value);  // first wins
  out.body = in.body;
  out.authorization = in.get_header_value("Authorization");
  out.host = in.get_header_value("Host");
  for (const auto& [name, value] : in.headers) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers.emplace(std::move(key), value);  // the first value of a name wins
  }
  return out;
}

// A path is the client's text: control characters are escaped so that one request stays
// one log line.
std::string printable(const std::string& text) {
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

// Whether the handler has logged the request that this pool thread is answering.
bool& loggedByHandler() {
  thread_local bool logged = false;
  return logged;
}

}  // namespace

Server::Server(Emulator& emulator, std::ostream* log)
    : emulator_(emulator), log_(log), http_(std::make_unique<httplib::Server>()) {
  auto handle = [this](const httplib::Request& in, httplib::Response& out) {
    Response answer = emulator_.Handle(toRequest(in));
    // Logged here, before the answer goes out, so that a client's next request is always
    // logged after this one; the library's logger runs only once the answer is written.
    logLine(in.method, in.path, answer.status);
    loggedByHandler() = true;
    if (delay_.count() > 0) sleep_(delay_);
    out.status = answer.status;
    out.set_content(answer.body, answer.contentType.c_str());
  };
  http_->Get(".*", handle);
  http_->Post(".*", handle);
  http_->Put(".*", handle);
  http_->Patch(".*", handle);
  http_->Delete(".*", handle);
  http_->Options(".*", handle);
  http_->set_payload_max_length(kMaxBody);
  http_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  // A client keeps its connection for all its requests, as it would with the platform
  // (the library's default closes it after five; here there is no cap).
  http_->set_keep_alive_max_count(kKeepAliveRequests);
  // Without TCP_NODELAY an answer written in two parts waits for the client's delayed
  // acknowledgement, about 40 ms a request.
  http_->set_tcp_nodelay(true);
  // SO_REUSEADDR alone: with the library's default SO_REUSEPORT a second emulator could bind
  // the same port and take half of the requests.
  http_->set_socket_options([this](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening_ = sock;
  });
  // The requests that the library answers itself (a malformed request, a body too large)
  // never reach the handler: the logger writes their lines.
  http_->set_logger([this](const httplib::Request& in, const httplib::Response& out) {
    if (std::exchange(loggedByHandler(), false)) return;
    logLine(in.method, in.path, out.status);
  });
}

Server::~Server() { Stop(); }

void Server::SetAnswerDelay(std::chrono::microseconds delay, Sleep sleep) {
  delay_ = delay;
  sleep_ = sleep ? std::move(sleep)
                 : Sleep([](std::chrono::microseconds wait) { std::this_thread::sleep_for(wait); });
}

Err Server::Bind(const std::string& address, int port) {
  address_ = address;
  if (port == 0) {
    port_ = http_->bind_to_any_port(address);
  } else if (port > 0 && port < 65536 && http_->bind_to_port(address, port)) {
    port_ = port;
  }
  // The library listens with a backlog of five: a client that opens eight connections at
  // once would find some refused and retry them a second later. Listening again on the
  // bound socket only raises the backlog.
  if (port_ > 0 && (listening_ < 0 || ::listen(listening_, SOMAXCONN) == 0)) return nullptr;
  port_ = 0;
  return NewError("cannot listen on " + address + ":" + std::to_string(port));
}

std::string Server::URL() const {
  const bool ipv6 = address_.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_);
}

// Run and Stop may race (a signal right at start-up): Run announces itself before it looks
// at stopped_, so a Stop that finds it running waits until the listener is up to stop it.
void Server::Run() {
  running_ = true;
  if (!stopped_ && port_ > 0) http_->listen_after_bind();
  running_ = false;
}

void Server::Stop() {
  stopped_ = true;
  while (running_ && !http_->is_running()) std::this_thread::yield();
  http_->stop();
}

void Server::logLine(const std::string& method, const std::string& path, int status) {
  if (log_ == nullptr) return;
  std::lock_guard<std::mutex> lock(logMu_);
  *log_ << printable(method) << ' ' << printable(path) << ' ' << status << std::endl;
}

}  // namespace kelv::emulator
