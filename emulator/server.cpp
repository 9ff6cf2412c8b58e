// The HTTP binding of the emulator, over cpp-httplib.
#include "emulator/server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cstdio>
#include <thread>

namespace kelv::emulator {
namespace {

constexpr size_t kMaxBody = 16 << 20;

Request toRequest(const httplib::Request& in) {
  Request out;
  out.method = in.method;
  out.path = in.path;
  for (const auto& [name, value] : in.params) out.params.emplace(name, value);  // first wins
  out.body = in.body;
  out.authorization = in.get_header_value("Authorization");
  out.host = in.get_header_value("Host");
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

}  // namespace

Server::Server(Emulator& emulator, std::ostream* log)
    : emulator_(emulator), log_(log), http_(std::make_unique<httplib::Server>()) {
  auto handle = [this](const httplib::Request& in, httplib::Response& out) {
    Response answer = emulator_.Handle(toRequest(in));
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
  // Without TCP_NODELAY an answer written in two parts waits for the client's delayed
  // acknowledgement, about 40 ms a request.
  http_->set_tcp_nodelay(true);
  // SO_REUSEADDR alone: with the library's default SO_REUSEPORT a second emulator could bind
  // the same port and take half of the requests.
  http_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http_->set_logger([this](const httplib::Request& in, const httplib::Response& out) {
    logLine(in.method, in.path, out.status);
  });
}

Server::~Server() { Stop(); }

Err Server::Bind(const std::string& address, int port) {
  address_ = address;
  if (port == 0) {
    port_ = http_->bind_to_any_port(address);
    if (port_ > 0) return nullptr;
  } else if (port > 0 && port < 65536 && http_->bind_to_port(address, port)) {
    port_ = port;
    return nullptr;
  }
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
