// The trivial reference server of the emulator benchmark: one thread, epoll, every request
// (a header without a body) answered with the same small JSON list, connections kept alive.
// The floor that the load generator and the loopback allow.
//
//   refserver LIFETIME_S
//
// Listens on a free port of 127.0.0.1, prints "refserver listening on http://127.0.0.1:PORT",
// and exits after LIFETIME_S seconds or on SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

volatile sig_atomic_t stopping = 0;

const std::string kBody = R"([{"name":"demo"},{"name":"samples"}])";

std::string answer(bool http10) {
  return std::string(http10 ? "HTTP/1.0" : "HTTP/1.1") +
         " 200 OK\r\nContent-Type: application/json\r\n" +
         (http10 ? "Connection: keep-alive\r\n" : "") +
         "Content-Length: " + std::to_string(kBody.size()) + "\r\n\r\n" + kBody;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: refserver LIFETIME_S\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGTERM, [](int) { stopping = 1; });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, SOMAXCONN) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::perror("refserver");
    return 1;
  }
  std::printf("refserver listening on http://127.0.0.1:%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  const std::string answer11 = answer(false), answer10 = answer(true);
  const int poller = epoll_create1(0);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener;
  epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
  std::unordered_map<int, std::string> pending;
  epoll_event ready[256];
  while (!stopping && std::chrono::steady_clock::now() < end) {
    const int n = epoll_wait(poller, ready, 256, 200);
    for (int i = 0; i < n; ++i) {
      const int fd = ready[i].data.fd;
      if (fd == listener) {
        int client;
        while ((client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0) {
          int yes = 1;
          setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
          event.events = EPOLLIN;
          event.data.fd = client;
          epoll_ctl(poller, EPOLL_CTL_ADD, client, &event);
          pending[client];
        }
        continue;
      }
      char buffer[16384];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(fd);
        pending.erase(fd);
        continue;
      }
      std::string& in = pending[fd];
      in.append(buffer, static_cast<size_t>(got));
      std::string out;
      for (size_t end; (end = in.find("\r\n\r\n")) != std::string::npos; in.erase(0, end + 4)) {
        out += in.compare(in.find(' ', in.find(' ') + 1) + 1, 8, "HTTP/1.0") == 0 ? answer10
                                                                                  : answer11;
      }
      // Answers are small: a loopback socket's buffer takes them whole.
      if (!out.empty() && write(fd, out.data(), out.size()) < 0) {
        close(fd);
        pending.erase(fd);
      }
    }
  }
  return 0;
}
