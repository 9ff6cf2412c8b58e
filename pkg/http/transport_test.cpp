#include "pkg/http/transport.h"

#include "pkg/http/wire/wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/fake/platform.h"
#include "tests/harness/env.h"
#include "tests/harness/loopback.h"

namespace kelv::http {
namespace {

// Unset for every exchange test: the developer's proxy and certificate settings must not
// send loopback test traffic elsewhere or change what is trusted.
const std::map<std::string, std::optional<std::string>> kClean = {
    {"http_proxy", std::nullopt},
    {"HTTP_PROXY", std::nullopt},
    {"https_proxy", std::nullopt},
    {"HTTPS_PROXY", std::nullopt},
    {"all_proxy", std::nullopt},
    {"ALL_PROXY", std::nullopt},
    {"no_proxy", std::nullopt},
    {"NO_PROXY", std::nullopt},
    {"SSL_CERT_FILE", std::nullopt},
    {"SSL_CERT_DIR", std::nullopt},
    {"KELVORA_STALL_TIMEOUT", std::nullopt}};

Request get(const std::string& url, std::vector<std::pair<std::string, std::string>> headers = {}) {
  Request request;
  request.method = "GET";
  request.url = URL(url);
  request.headers = std::move(headers);
  return request;
}

// The kept-alive connections of these tests, one set as a process has.
Connections& connections() {
  static Connections kept;
  return kept;
}

// The request made by a transport of its own over the connections.
Response perform(const Request& request, bool insecure = false) {
  return NewTransport(connections(), insecure)->Perform(request);
}

std::vector<Response> performAll(const std::vector<Request>& requests, int maxParallel,
                                 const std::function<void(size_t)>& started,
                                 const std::function<void(size_t, const Response&)>& finished) {
  return NewTransport(connections(), false)->PerformAll(requests, maxParallel, started, finished);
}

void closeConnections() { connections().Close(); }

int connectToLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads up to the end of a request's head ("\r\n\r\n") and the body its Content-Length
// announces, if any; what came, or "" when the peer closed first.
std::string readHead(int fd) {
  std::string head;
  char byte = 0;
  while (head.find("\r\n\r\n") == std::string::npos && recv(fd, &byte, 1, 0) == 1) head += byte;
  if (head.find("\r\n\r\n") == std::string::npos) return "";
  const size_t length = head.find("\r\nContent-Length: ");
  size_t body = length == std::string::npos ? 0 : std::stoul(head.substr(length + 18));
  while (body > 0 && recv(fd, &byte, 1, 0) == 1) {
    head += byte;
    --body;
  }
  return head;
}

void sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Waits until the peer closes the connection (or resets it).
void holdUntilClosed(int fd) {
  char buffer[4096];
  while (recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

// In a script of ScriptServer: the connection is closed at once, without reading, as a
// server closes an idle one.
const std::string kCloseIdle = "close idle";

// A loopback server that plays a script: connection i answers its j-th request (a head and
// the body its Content-Length announces) with answers[i][j] as it is, or closes unanswered
// at an empty answer; after its last answer it stays open until the client lets go, unless
// that answer is HTTP/1.0 or says "Connection: close". The destructor closes the
// client's kept connections first, so the server's thread ends.
class ScriptServer {
 public:
  explicit ScriptServer(std::vector<std::vector<std::string>> connections)
      : script_(std::move(connections)) {
    thread_ = std::thread([this] { play(); });
  }
  ~ScriptServer() {
    closeConnections();
    shutdown(listener_.Fd(), SHUT_RDWR);
    thread_.join();
  }
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  std::string URL() const { return listener_.URL(); }
  // The request heads received, and how many connections were taken.
  std::vector<std::string> Heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
  }
  size_t Connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // Returns once `count` connections have been closed by the script.
  void WaitUntilClosed(size_t count) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ >= count; });
  }

 private:
  void play() {
    for (const std::vector<std::string>& answers : script_) {
      const int connection = accept(listener_.Fd(), nullptr, nullptr);
      if (connection < 0) return;
      {
        std::lock_guard lock(mutex_);
        ++connections_;
      }
      bool open = true;
      for (const std::string& answer : answers) {
        if (answer == kCloseIdle) {
          open = false;
          break;
        }
        const std::string head = readHead(connection);
        if (head.empty()) {
          open = false;
          break;
        }
        {
          std::lock_guard lock(mutex_);
          heads_.push_back(head);
        }
        if (answer.empty()) {
          open = false;
          break;
        }
        sendAll(connection, answer);
        if (answer.starts_with("HTTP/1.0") ||
            answer.find("\r\nConnection: close\r\n") != std::string::npos) {
          open = false;
          break;
        }
      }
      if (open) holdUntilClosed(connection);
      close(connection);
      std::lock_guard lock(mutex_);
      ++closed_;
      changed_.notify_all();
    }
  }

  kelv::testing::LoopbackListener listener_;
  std::vector<std::vector<std::string>> script_;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> heads_;
  size_t connections_ = 0;
  size_t closed_ = 0;
};

// The transport's answer as one line: the status text and body, or the failure.
std::string shown(const Response& response) {
  if (response.err) return "error: " + response.err->Text();
  return response.statusText + " [" + response.body + "]";
}

// Bodies and status lines as servers send them, framed by Beast and given whole.
TEST(Perform, ReadsTheAnswerAsTheServerFramesIt) {
  kelv::testing::ScopedEnv clean(kClean);
  std::string bigHeader;
  for (int i = 0; i < 6; ++i)
    bigHeader += "X-" + std::to_string(i) + ": " + std::string(60 * 1024, 'h') + "\r\n";
  struct Case {
    const char* name;
    std::string answer;
    std::string shown;
  };
  const Case cases[] = {
      {"Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", "200 OK [abc]"},
      {"chunked, with an extension and a trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n0\r\n"
       "X-Trailer: t\r\n\r\n",
       "200 OK [abcde]"},
      {"to the end of the connection", "HTTP/1.0 200 OK\r\n\r\nuntil closed",
       "200 OK [until closed]"},
      {"an interim answer first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\n"
       "Content-Length: 2\r\n\r\nok",
       "201 Created [ok]"},
      {"no phrase", "HTTP/1.1 404 \r\nContent-Length: 0\r\n\r\n", "404 Not Found []"},
      // The space after the code is part of the status line; the parser holds to it.
      {"no space after the code", "HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n",
       "error: invalid response: bad status"},
      {"a phrase of its own", "HTTP/1.1 299 Fine Thanks\r\nContent-Length: 0\r\n\r\n",
       "299 Fine Thanks []"},
      {"an unknown code without phrase", "HTTP/1.1 599 \r\nContent-Length: 0\r\n\r\n", "599 []"},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", "error: invalid response: bad version"},
      {"headers past 300 KiB in all",
       "HTTP/1.1 200 OK\r\n" + bigHeader + "Content-Length: 0\r\n\r\n",
       "error: response header too large (at most 300 KiB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer server({{c.answer}});
    EXPECT_EQ(shown(perform(get(server.URL() + "/x"))), c.shown);
    closeConnections();
  }
}

Request withMethod(const std::string& url, const std::string& method) {
  Request request = get(url);
  request.method = method;
  if (method != "GET" && method != "HEAD" && method != "OPTIONS") {
    request.body = "{}";
    request.hasBody = true;
  }
  return request;
}

// One connection serves the requests one after the other. A kept connection that the server
// closes after reading a request, without answering, may have carried it out: a read (GET,
// HEAD, OPTIONS) is sent again once on a new connection, a write fails, sent once. A new
// connection closed that way is the request's failure, whatever the method.
TEST(Perform, AKeptConnectionClosedUnansweredResendsOnlyReads) {
  kelv::testing::ScopedEnv clean(kClean);
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  for (const char* method : {"GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH", "DELETE"}) {
    SCOPED_TRACE(method);
    const bool read = std::string_view(method) != "POST" && std::string_view(method) != "PUT" &&
                      std::string_view(method) != "PATCH" && std::string_view(method) != "DELETE";
    ScriptServer server({{ok, ""}, {ok}});
    EXPECT_EQ(shown(perform(get(server.URL() + "/first"))), "200 OK []");
    EXPECT_EQ(shown(perform(withMethod(server.URL() + "/x", method))),
              read ? "200 OK []" : "error: connection closed before any answer");
    const std::vector<std::string> heads = server.Heads();
    ASSERT_EQ(heads.size(), read ? 3u : 2u);
    for (size_t i = 1; i < heads.size(); ++i) {
      EXPECT_TRUE(heads[i].starts_with(std::string(method) + " /x HTTP/1.1\r\n")) << heads[i];
    }
    EXPECT_EQ(server.Connections(), read ? 2u : 1u);
  }

  ScriptServer once({{""}, {""}});
  EXPECT_EQ(shown(perform(get(once.URL() + "/x"))), "error: connection closed before any answer");
  EXPECT_EQ(once.Heads().size(), 1u);
}

// A kept connection that the server has closed while it was idle is noticed before it is
// used: the next request, a write too, goes on a new connection and succeeds.
TEST(Perform, AKeptConnectionClosedWhileIdleIsNotUsed) {
  kelv::testing::ScopedEnv clean(kClean);
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  for (const char* method : {"POST", "DELETE", "GET"}) {
    SCOPED_TRACE(method);
    ScriptServer server({{ok, kCloseIdle}, {ok}});
    EXPECT_EQ(shown(perform(get(server.URL() + "/first"))), "200 OK [ok]");
    server.WaitUntilClosed(1);
    EXPECT_EQ(shown(perform(withMethod(server.URL() + "/x", method))), "200 OK [ok]");
    EXPECT_EQ(server.Heads().size(), 2u);
    EXPECT_EQ(server.Connections(), 2u);
  }
}

TEST(Perform, TheRequestsOwnTimeLimitEndsIt) {
  kelv::testing::ScopedEnv clean(kClean);
  ScriptServer silent(std::vector<std::vector<std::string>>(1));  // says nothing
  Request request = get(silent.URL() + "/x");
  request.timeout = std::chrono::milliseconds(50);
  EXPECT_EQ(shown(perform(request)), "error: timed out: the request took more than 50 ms");
}

// The request line, Host and the headers in order, with a body only where there is one.
TEST(Perform, SendsTheRequestAsGiven) {
  kelv::testing::ScopedEnv clean(kClean);
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  ScriptServer server({{ok, ok}});
  Request patch = get(server.URL() + "/a b?x=1#fragment",
                      {{"X-First", "1"}, {"X-Empty", ""}, {"Accept", "text/plain"}});
  patch.method = "PATCH";
  patch.body = "payload";
  patch.hasBody = true;
  EXPECT_EQ(shown(perform(patch)), "200 OK [ok]");
  EXPECT_EQ(shown(perform(get("http://user:pa%3Ass@127.0.0.1:" +
                              server.URL().substr(server.URL().rfind(':') + 1) + "/q"))),
            "200 OK [ok]");
  const std::string host = "Host: " + server.URL().substr(7) + "\r\n";
  EXPECT_EQ(server.Heads(),
            (std::vector<std::string>{
                "PATCH /a%20b?x=1 HTTP/1.1\r\n" + host +
                    "X-First: 1\r\nX-Empty: \r\nAccept: text/plain\r\nContent-Length: 7\r\n\r\n"
                    "payload",
                "GET /q HTTP/1.1\r\n" + host +
                    "Accept: */*\r\nAuthorization: Basic dXNlcjpwYTpzcw==\r\n\r\n"}));
  EXPECT_EQ(server.Connections(), 1u);
}

// What each redirect status does to the method and the body: 301 and 302 turn a POST into
// a GET, 303 every method but GET and HEAD, dropping the body and its type; 307 and 308
// keep both. The Authorization of the origin goes to the same origin only.
TEST(Perform, RedirectsChangeTheMethodAsCommonClientsDo) {
  kelv::testing::ScopedEnv clean(kClean);
  fake::Platform platform;
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    platform.RouteFunc(method, "/to", [](const fake::Request& r) {
      return fake::Response{200, r.method + " " + r.body + " " + r.Header("Content-Type")};
    });
    platform.AllowUnused(method, "/to");
  }
  struct Case {
    int status;
    const char* method;
    const char* landed;  // the method, the body and the Content-Type that arrived
  };
  const Case cases[] = {
      {301, "POST", "GET  "},
      {302, "POST", "GET  "},
      {303, "POST", "GET  "},
      {303, "PUT", "GET  "},
      {303, "DELETE", "GET  "},
      {301, "PUT", "PUT b text/x"},
      {302, "DELETE", "DELETE b text/x"},
      {307, "POST", "POST b text/x"},
      {308, "PUT", "PUT b text/x"},
      {303, "GET", "GET  text/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    const std::string from = "/from" + std::to_string(c.status);
    platform.Route(c.method, from, {c.status, "", "text/plain", {{"Location", "/to"}}});
    Request request = get(platform.URL() + from, {{"Content-Type", "text/x"}});
    request.method = c.method;
    request.hasBody = std::string(c.method) != "GET";
    request.body = request.hasBody ? "b" : "";
    EXPECT_EQ(shown(perform(request)), std::string("200 OK [") + c.landed + "]");
  }
  closeConnections();
}

// The token never leaves the origin it was given for: not to another scheme and port, and
// not back to the origin after a hop elsewhere either.
TEST(Perform, TheAuthorizationStaysWithItsOrigin) {
  kelv::testing::ScopedEnv clean(kClean);
  fake::Platform tls({.scheme = fake::Scheme::Https});
  fake::Platform origin;
  tls.Route("GET", "/back", {302, "", "text/plain", {{"Location", origin.URL() + "/end"}}});
  origin.Route("GET", "/start", {302, "", "text/plain", {{"Location", tls.URL() + "/back"}}});
  origin.Route("GET", "/end", {200, "end"});
  Response got = perform(get(origin.URL() + "/start", {{"Authorization", "KELVORA-API t"}}), true);
  EXPECT_EQ(shown(got), "200 OK [end]");
  const std::vector<fake::Request> first = origin.Requests();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].Header("Authorization"), "KELVORA-API t");
  ASSERT_EQ(tls.Requests().size(), 1u);
  EXPECT_FALSE(tls.Requests()[0].HasHeader("Authorization"));
  EXPECT_FALSE(first[1].HasHeader("Authorization"));
  closeConnections();
}

// A loopback proxy that opens tunnels (CONNECT) and nothing else. Every tunnel, whatever
// host it names, leads to the loopback port given, so names that resolve nowhere can be
// asked for; it answers refusal instead when that is not empty. It records each request
// head and the first bytes the client sends through each tunnel (a TLS ClientHello, whose
// server name is in clear).
class TunnelProxy {
 public:
  explicit TunnelProxy(int backendPort, std::string refusal = "")
      : backend_(backendPort), refusal_(std::move(refusal)) {
    EXPECT_EQ(pipe(wake_), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~TunnelProxy() {
    closeConnections();
    shutdown(listener_.Fd(), SHUT_RDWR);
    EXPECT_EQ(write(wake_[1], "x", 1), 1);
    thread_.join();
    for (int fd : wake_) close(fd);
  }
  TunnelProxy(const TunnelProxy&) = delete;
  TunnelProxy& operator=(const TunnelProxy&) = delete;

  std::string URL() const { return listener_.URL(); }
  std::vector<std::string> Heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
  }
  std::vector<std::string> FirstBytes() const {
    std::lock_guard lock(mutex_);
    return firstBytes_;
  }

 private:
  // One connection at a time: the tests make their requests one after the other.
  void serve() {
    for (;;) {
      const int client = accept(listener_.Fd(), nullptr, nullptr);
      if (client < 0) return;
      const std::string head = readHead(client);
      {
        std::lock_guard lock(mutex_);
        heads_.push_back(head);
      }
      if (!head.starts_with("CONNECT ") || !refusal_.empty()) {
        sendAll(client, refusal_.empty() ? "HTTP/1.1 405 Method Not Allowed\r\n\r\n" : refusal_);
        holdUntilClosed(client);
      } else if (const int server = connectToLoopback(backend_); server >= 0) {
        sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
        pump(client, server);
        close(server);
      }
      close(client);
    }
  }

  // Copies bytes both ways until either side closes or the proxy stops.
  void pump(int client, int server) {
    bool first = true;
    for (;;) {
      pollfd fds[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 3, -1) <= 0 || fds[2].revents != 0) return;
      for (int side = 0; side < 2; ++side) {
        if (fds[side].revents == 0) continue;
        char buffer[16384];
        const ssize_t got = recv(fds[side].fd, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        if (side == 0 && first) {
          std::lock_guard lock(mutex_);
          firstBytes_.emplace_back(buffer, static_cast<size_t>(got));
          first = false;
        }
        sendAll(side == 0 ? server : client, std::string(buffer, static_cast<size_t>(got)));
      }
    }
  }

  kelv::testing::LoopbackListener listener_;
  int backend_;
  std::string refusal_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::vector<std::string> firstBytes_;
};

// https is verified against the trusted authorities (here SSL_CERT_FILE holds the test
// server's certificate) and the name or address asked for. A name the certificate does not
// hold is refused unless insecure; the name goes out as SNI, an address does not.
TEST(Perform, TLSChecksTheCertificateAndTheHostName) {
  kelv::testing::ScopedEnv clean(kClean);
  fake::Platform tls({.scheme = fake::Scheme::Https});
  tls.Route("GET", "/x", {200, "secret"});
  TunnelProxy proxy(tls.Port());
  const std::string port = std::to_string(tls.Port());
  struct Case {
    const char* name;
    bool trusted;  // SSL_CERT_FILE names the server's certificate
    bool insecure;
    bool throughProxy;  // to a host name the certificate does not hold, via the tunnel
    std::string shown;
  };
  const Case cases[] = {
      {"the system's authorities", false, false, false,
       "error: TLS certificate of 127.0.0.1 not accepted: self-signed certificate"},
      {"trusted, by address", true, false, false, "200 OK [secret]"},
      {"trusted, another name", true, false, true,
       "error: TLS certificate of wrong.invalid not accepted: hostname mismatch"},
      {"insecure, another name", true, true, true, "200 OK [secret]"},
      {"insecure, untrusted", false, true, false, "200 OK [secret]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kelv::testing::ScopedEnv env(
        {{"SSL_CERT_FILE", c.trusted ? std::optional(tls.CertificatePath()) : std::nullopt},
         {"https_proxy", c.throughProxy ? std::optional(proxy.URL()) : std::nullopt}});
    const std::string url =
        c.throughProxy ? "https://wrong.invalid:" + port + "/x" : tls.URL() + "/x";
    EXPECT_EQ(shown(perform(get(url), c.insecure)), c.shown);
    closeConnections();
  }
  // Only the tunnelled requests reached the proxy, with the name in the ClientHello.
  const std::vector<std::string> hellos = proxy.FirstBytes();
  ASSERT_EQ(hellos.size(), 2u);
  for (const std::string& hello : hellos) {
    EXPECT_NE(hello.find("wrong.invalid"), std::string::npos);
  }
  // A name the certificate holds passes, resolved on the way (localhost).
  kelv::testing::ScopedEnv trusted("SSL_CERT_FILE", tls.CertificatePath());
  EXPECT_EQ(shown(perform(get("https://localhost:" + port + "/x"))), "200 OK [secret]");
  closeConnections();
}

// The choice not to verify belongs to the transport it was made for: a transport that
// verifies, made beside an insecure one or after it, still refuses the self-signed server
// and does not take the connection the insecure one keeps.
TEST(Perform, OnlyTheInsecureTransportSkipsTheVerification) {
  kelv::testing::ScopedEnv clean(kClean);
  fake::Platform tls({.scheme = fake::Scheme::Https});
  tls.Route("GET", "/x", {200, "secret"});
  const std::string refused =
      "error: TLS certificate of 127.0.0.1 not accepted: self-signed certificate";
  const std::unique_ptr<Transport> insecure = NewTransport(connections(), true);
  const std::unique_ptr<Transport> verifying = NewTransport(connections(), false);
  EXPECT_EQ(shown(insecure->Perform(get(tls.URL() + "/x"))), "200 OK [secret]");
  EXPECT_EQ(shown(verifying->Perform(get(tls.URL() + "/x"))), refused);
  EXPECT_EQ(shown(insecure->Perform(get(tls.URL() + "/x"))), "200 OK [secret]");
  EXPECT_EQ(shown(NewTransport(connections(), false)->Perform(get(tls.URL() + "/x"))), refused);
  EXPECT_EQ(tls.Requests().size(), 2u);
  EXPECT_EQ(tls.Connections(), 1u);
  closeConnections();
}

// A new connection to an origin of earlier connections resumes the TLS session the server
// handed out on them; another verification setting or another origin starts afresh, and the
// certificate of a server not trusted is still refused.
TEST(Perform, ANewTLSConnectionToTheSameOriginResumesItsSession) {
  kelv::testing::ScopedEnv clean(kClean);
  fake::Platform tls({.scheme = fake::Scheme::Https});
  fake::Platform untrusted({.scheme = fake::Scheme::Https});
  tls.Route("GET", "/x", {200, "secret"});
  untrusted.AllowUnused("GET", "/x");
  untrusted.Route("GET", "/x", {200, "secret"});
  kelv::testing::ScopedEnv trusted("SSL_CERT_FILE", tls.CertificatePath());
  Connections own;  // no session of another test's
  const std::unique_ptr<Transport> verifying = NewTransport(own, false);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shown(verifying->Perform(get(tls.URL() + "/x"))), "200 OK [secret]");
    own.Close();
  }
  EXPECT_EQ(tls.Connections(), 3u);
  EXPECT_EQ(tls.ResumedSessions(), 2u);
  EXPECT_EQ(shown(NewTransport(own, true)->Perform(get(tls.URL() + "/x"))), "200 OK [secret]");
  EXPECT_EQ(tls.ResumedSessions(), 2u);
  EXPECT_EQ(shown(verifying->Perform(get(untrusted.URL() + "/x"))),
            "error: TLS certificate of 127.0.0.1 not accepted: self-signed certificate");
  EXPECT_EQ(untrusted.Requests().size(), 0u);
  own.Close();
}

// Plain http through the proxy names the whole address in the request line, the proxy's
// credentials beside it; https goes through a tunnel, the proxy's credentials in the
// CONNECT request, the token only inside TLS. no_proxy sends a request straight to the server.
TEST(Perform, ProxiesFromTheEnvironment) {
  kelv::testing::ScopedEnv clean(kClean);
  fake::Platform plain;  // serves as the plain proxy too: it records absolute targets
  plain.Route("GET", "http://kelvora.invalid/x", {200, "proxied"});
  plain.Route("GET", "/direct", {200, "direct"});
  fake::Platform tls({.scheme = fake::Scheme::Https});
  tls.Route("GET", "/x", {200, "tunnelled"});
  TunnelProxy tunnel(tls.Port());
  const std::string port = std::to_string(tls.Port());
  kelv::testing::ScopedEnv env({{"http_proxy", "http://bob:s3@" + plain.URL().substr(7)},
                                {"HTTPS_PROXY", "http://ann:pw@" + tunnel.URL().substr(7)},
                                {"SSL_CERT_FILE", tls.CertificatePath()},
                                {"no_proxy", "direct.invalid, 127.0.0.1"}});
  const std::vector<std::pair<std::string, std::string>> token = {
      {"Authorization", "KELVORA-API t0ken"}};
  EXPECT_EQ(shown(perform(get("http://kelvora.invalid/x", token))), "200 OK [proxied]");
  EXPECT_EQ(shown(perform(get("https://localhost:" + port + "/x", token))), "200 OK [tunnelled]");
  EXPECT_EQ(shown(perform(get(plain.URL() + "/direct"))), "200 OK [direct]");

  const std::vector<fake::Request> proxied = plain.Requests();
  ASSERT_EQ(proxied.size(), 2u);
  EXPECT_EQ(proxied[0].target, "http://kelvora.invalid/x");
  EXPECT_EQ(proxied[0].Header("Host"), "kelvora.invalid");
  EXPECT_EQ(proxied[0].Header("Authorization"), "KELVORA-API t0ken");
  EXPECT_EQ(proxied[0].Header("Proxy-Authorization"), "Basic Ym9iOnMz");
  EXPECT_EQ(proxied[1].target, "/direct");
  const std::vector<std::string> heads = tunnel.Heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_TRUE(heads[0].starts_with("CONNECT localhost:" + port + " HTTP/1.1\r\n")) << heads[0];
  EXPECT_NE(heads[0].find("\r\nProxy-Authorization: Basic YW5uOnB3\r\n"), std::string::npos);
  EXPECT_EQ(heads[0].find("t0ken"), std::string::npos);
  ASSERT_EQ(tls.Requests().size(), 1u);
  EXPECT_EQ(tls.Requests()[0].Header("Authorization"), "KELVORA-API t0ken");
  closeConnections();
}

TEST(Perform, AProxyThatFailsFailsTheRequest) {
  kelv::testing::ScopedEnv clean(kClean);
  TunnelProxy refusing(1,
                       "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  const std::string refusingPort = refusing.URL().substr(refusing.URL().rfind(':') + 1);
  const int closedPort = kelv::testing::ClosedLoopbackPort();
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
    std::string url;
    std::string shown;
  };
  const Case cases[] = {
      {"a refused tunnel",
       {{"https_proxy", refusing.URL()}},
       "https://kelvora.invalid/x",
       "error: proxy 127.0.0.1 port " + refusingPort +
           " refused a tunnel to kelvora.invalid:443: 407 Proxy Authentication Required"},
      {"no proxy there",
       {{"http_proxy", "127.0.0.1:" + std::to_string(closedPort)}},
       "http://kelvora.invalid/x",
       "error: could not connect to proxy 127.0.0.1 port " + std::to_string(closedPort) +
           ": Connection refused"},
      {"another protocol",
       {{"ALL_PROXY", "socks5h://127.0.0.1:1"}},
       "http://kelvora.invalid/x",
       "error: ALL_PROXY names an unsupported proxy protocol \"socks5h\" (only http proxies are "
       "used)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kelv::testing::ScopedEnv env(c.env);
    EXPECT_EQ(shown(perform(get(c.url))), c.shown);
  }
  closeConnections();
}

// Several requests at once over kept connections: no more connections than requests in
// flight, kept for later requests; the callbacks come once each, start before finish.
TEST(PerformAll, ShareTheKeptConnections) {
  kelv::testing::ScopedEnv clean(kClean);
  fake::Platform platform;
  std::vector<Request> requests;
  for (int i = 0; i < 12; ++i) {
    platform.Route("GET", "/r" + std::to_string(i), {200, std::to_string(i)});
    requests.push_back(get(platform.URL() + "/r" + std::to_string(i)));
  }
  requests[5].headers = {{"X-Bad", "a\r\nb"}};
  platform.AllowUnused("GET", "/r5");
  std::vector<std::string> events;
  const std::vector<Response> answers = performAll(
      requests, 3, [&](size_t i) { events.push_back("start " + std::to_string(i)); },
      [&](size_t i, const Response&) { events.push_back("end " + std::to_string(i)); });
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown(answers[i]), i == 5 ? "error: invalid control character in header \"X-Bad\""
                                        : "200 OK [" + std::to_string(i) + "]");
    const auto start = std::find(events.begin(), events.end(), "start " + std::to_string(i));
    const auto end = std::find(events.begin(), events.end(), "end " + std::to_string(i));
    EXPECT_TRUE(start < end);
    EXPECT_EQ(std::count(events.begin(), events.end(), *start), 1);
  }
  EXPECT_EQ(events.size(), 2 * requests.size());
  EXPECT_LE(platform.Connections(), 3u);
  const size_t opened = platform.Connections();
  EXPECT_EQ(shown(perform(requests[0])), "200 OK [0]");
  EXPECT_EQ(platform.Connections(), opened);
  closeConnections();
}

// An IPv6 address is connected to as it is and named in brackets in the Host header.
TEST(Perform, AnIPv6AddressGoesInBrackets) {
  kelv::testing::ScopedEnv clean(kClean);
  fake::Platform platform({.loopback = fake::Loopback::V6});
  platform.Route("GET", "/x", {200, "six"});
  EXPECT_EQ(shown(perform(get(platform.URL() + "/x"))), "200 OK [six]");
  ASSERT_EQ(platform.Requests().size(), 1u);
  EXPECT_EQ(platform.Requests()[0].Header("Host"), "[::1]:" + std::to_string(platform.Port()));
  closeConnections();
}

}  // namespace
}  // namespace kelv::http
