/*
 * Opens IPv4 loopback sockets on ports the system picks, so tests need no fixed port number. Both
 * the listener and the closed-port helper bind through one function that reads the chosen port
 * back; the listener then uses that port for its URL and for its own client connections.
 */
#include "tests/harness/loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace kelv::testing {
namespace {

sockaddr_in loopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// Binds `fd` to 127.0.0.1 at a port the system picks and returns that port.
int bindAnyPort(int fd) {
  sockaddr_in address = loopbackAddress(0);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  // Binding to port 0 leaves the choice to the system; getsockname overwrites the address with the
  // port actually assigned.
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  return ntohs(address.sin_port);
}

}  // namespace

LoopbackListener::LoopbackListener(int backlog) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
  EXPECT_GE(fd_, 0);
  port_ = bindAnyPort(fd_);
  EXPECT_EQ(listen(fd_, backlog), 0);
}

LoopbackListener::~LoopbackListener() { Close(); }

std::string LoopbackListener::URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

int LoopbackListener::Connect() const {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopbackAddress(port_);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

void LoopbackListener::Close() {
  // Setting fd_ to -1 makes a second call harmless, as when the destructor follows an explicit
  // Close.
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

int ClosedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int port = bindAnyPort(fd);
  close(fd);
  return port;
}

}  // namespace kelv::testing
