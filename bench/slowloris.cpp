// Slow clients for the emulator benchmark: opens N connections to a loopback port, sends the
// start of a request on each, then one more header line on each every INTERVAL
// milliseconds, never ending the header, for DURATION seconds; then closes them all.
//
//   slowloris PORT N INTERVAL_MS DURATION_S
//
// Prints "slowloris: N connections open" once every connection has sent its first line,
// and at the end how many the server closed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: slowloris PORT N INTERVAL_MS DURATION_S\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int port = std::atoi(argv[1]);
  const int count = std::atoi(argv[2]);
  const auto interval = std::chrono::milliseconds(std::atoi(argv[3]));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[4]));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
  std::vector<int> open;
  const std::string start = "GET /catalog/api/catalogs HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (int i = 0; i < count; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        send(fd, start.data(), start.size(), MSG_NOSIGNAL) < 0) {
      std::perror("slowloris: connect");
      return 1;
    }
    open.push_back(fd);
  }
  std::printf("slowloris: %d connections open\n", count);
  std::fflush(stdout);
  int closed = 0;
  for (int line = 0; std::chrono::steady_clock::now() < end; ++line) {
    std::this_thread::sleep_for(interval);
    const std::string header = "X-Slow-" + std::to_string(line) + ": 1\r\n";
    for (int& fd : open) {
      if (fd >= 0 && send(fd, header.data(), header.size(), MSG_NOSIGNAL) < 0) {
        close(fd);
        fd = -1;
        ++closed;
      }
    }
  }
  for (int fd : open) {
    if (fd >= 0) close(fd);
  }
  std::printf("slowloris: %d of %d connections closed by the server\n", closed, count);
  return 0;
}
