// kelv commands, run in-process, against loopback servers that misbehave on purpose: bodies
// cut short or never ending, answers of the wrong shape or absurd depth, redirects in a loop
// or away from the origin, and a certificate that nobody vouches for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/cfg/cfg.h"
#include "pkg/client/client.h"
#include "tests/fake/platform.h"
#include "tests/harness/emulatorProcess.h"
#include "tests/harness/env.h"
#include "tests/harness/files.h"
#include "tests/harness/loopback.h"
#include "tests/harness/run.h"

namespace kelv::testing {
namespace {

constexpr const char* kToken = "T0ken-h0stile";
const std::string kAuthorization = std::string("KELVORA-API ") + kToken;
const std::string kCatalogs = "/catalog/api/catalogs";
const std::string kEnvironments = "/environments/api/environments";

// Unset for every run: the developer's proxy settings must not send loopback test traffic
// elsewhere.
const std::map<std::string, std::optional<std::string>> kNoProxies = {
    {"http_proxy", std::nullopt},  {"HTTP_PROXY", std::nullopt}, {"https_proxy", std::nullopt},
    {"HTTPS_PROXY", std::nullopt}, {"all_proxy", std::nullopt},  {"ALL_PROXY", std::nullopt},
    {"no_proxy", std::nullopt},    {"NO_PROXY", std::nullopt}};

// What a scripted connection does once its bytes are written.
enum class After { Close, Hold };

// A loopback server that takes one connection at a time on a thread of its own and hands it
// to `answer`, counting the connections. A subclass calls Start when it is built and Stop
// first in its destructor, which ends the connection being answered and the listener and joins
// the thread, so that `answer` never runs on a half-destroyed object.
class OneAtATimeServer {
 public:
  OneAtATimeServer(const OneAtATimeServer&) = delete;
  OneAtATimeServer& operator=(const OneAtATimeServer&) = delete;

  std::string URL() const { return listener_.URL(); }
  int Port() const { return listener_.Port(); }
  // How many connections were accepted.
  size_t Connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
  }

 protected:
  OneAtATimeServer() = default;
  virtual ~OneAtATimeServer() = default;
  virtual void answer(int connection) = 0;

  void Start() {
    thread_ = std::thread([this] { serve(); });
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      if (connection_ >= 0) shutdown(connection_, SHUT_RDWR);
    }
    shutdown(listener_.Fd(), SHUT_RDWR);  // wakes the accept
    thread_.join();
  }

  mutable std::mutex mutex_;  // guards what the subclass records, too

 private:
  void serve() {
    for (;;) {
      const int connection = accept(listener_.Fd(), nullptr, nullptr);
      if (connection < 0) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++connections_;
        connection_ = connection;
        if (stopping_) shutdown(connection, SHUT_RDWR);
      }
      answer(connection);
      std::lock_guard<std::mutex> lock(mutex_);
      connection_ = -1;
      close(connection);
    }
  }

  testing::LoopbackListener listener_;
  std::thread thread_;
  size_t connections_ = 0;
  int connection_ = -1;
  bool stopping_ = false;
};

// A loopback server that answers every connection with exactly the scripted bytes, whatever
// was asked: it reads the request head, writes `answer`, then closes the connection, or holds
// it open, reading, until the client lets go. It records the head of each request.
class ScriptedServer : public OneAtATimeServer {
 public:
  ScriptedServer(std::string answer, After after) : answer_(std::move(answer)), after_(after) {
    Start();
  }
  ~ScriptedServer() override { Stop(); }

  // The head (request line and headers) of each request received, in arrival order.
  std::vector<std::string> Heads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
  }

 private:
  void answer(int connection) override {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      head.append(buffer, static_cast<size_t>(got));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      heads_.push_back(head);
    }
    if (send(connection, answer_.data(), answer_.size(), MSG_NOSIGNAL) < 0) return;
    if (after_ == After::Close) return;
    while (recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
  }

  const std::string answer_;
  const After after_;
  std::vector<std::string> heads_;
};

// One HTTP message read whole from the socket: its head and the body its Content-Length
// announces (none without one); nullopt when the connection ends first.
std::optional<std::string> readMessage(int fd) {
  std::string text;
  char byte = 0;
  while (text.find("\r\n\r\n") == std::string::npos) {
    if (recv(fd, &byte, 1, 0) != 1) return std::nullopt;
    text += byte;
  }
  std::string head = text;
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const size_t length = head.find("\r\ncontent-length: ");
  for (size_t body = length == std::string::npos ? 0 : std::stoul(head.substr(length + 18));
       body > 0; --body) {
    if (recv(fd, &byte, 1, 0) != 1) return std::nullopt;
    text += byte;
  }
  return text;
}

// A loopback server that answers the first request of every connection with 200 and "{}",
// keeping the connection, and closes it unanswered once it has read the second one whole
// (head and body): a server that carries a request out and goes away before it answers.
// It records "METHOD target body" of every request.
class SecondRequestDropper : public OneAtATimeServer {
 public:
  SecondRequestDropper() { Start(); }
  ~SecondRequestDropper() override { Stop(); }

  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void answer(int connection) override {
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
    if (readRequest(connection) && send(connection, ok.data(), ok.size(), MSG_NOSIGNAL) > 0) {
      readRequest(connection);
    }
  }

  // Reads one request and records it; false when the connection ended first.
  bool readRequest(int connection) {
    const std::optional<std::string> text = readMessage(connection);
    if (!text) return false;
    const std::string line = text->substr(0, text->find(" HTTP/1.1\r\n"));
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(line + " " + text->substr(text->find("\r\n\r\n") + 4));
    return true;
  }

  std::vector<std::string> requests_;
};

// A fake platform answer that closes the connection, so that the platform's destructor need
// not wait for a kept-alive one to time out.
fake::Response reply(int status, std::string body,
                     std::map<std::string, std::string> headers = {}) {
  headers["Connection"] = "close";
  return {status, std::move(body), "application/json", std::move(headers)};
}

// `kelv args... --url <address> --token <kToken> extra...` with a fresh HOME, no proxy and
// the environment `env`; fails the test when the run left anything in HOME.
RunResult kelvAt(const std::string& address, std::vector<std::string> args,
                 const std::vector<std::string>& extra = {},
                 std::map<std::string, std::optional<std::string>> env = {}) {
  TempDir home;
  args.insert(args.end(), {"--url", address, "--token", kToken});
  args.insert(args.end(), extra.begin(), extra.end());
  env.insert(kNoProxies.begin(), kNoProxies.end());
  RunResult run = RunKelv(args, {.env = env, .home = home.Path()});
  client::CloseConnections();
  EXPECT_EQ(EntryNames(home.Path()), std::vector<std::string>{}) << "the run wrote to HOME";
  return run;
}

// A reading command, the path it asks for and the words before its failure.
struct Reader {
  std::vector<std::string> args;
  std::string path;
  std::string failedTo;
};
const Reader kReaders[] = {
    {{"raw", "catalogs", "catalogs"}, kCatalogs, "Error - failed to get data from catalogs: "},
    {{"catalogs", "get"}, kCatalogs, "Error - failed to get catalogs: "},
    {{"environments", "get"}, kEnvironments, "Error - failed to get environments: "},
};

// What a reader prints when its GET of `url` fails with the transport's or decoder's `cause`.
std::string getFailure(const Reader& reader, const std::string& url, const std::string& cause) {
  return reader.failedTo + "ErrorHTTP: HTTP GET request " + url + reader.path +
         "\ncaused by: " + cause;
}

// A body that stops before its end, with a length announced or in chunks, and a chunked
// body whose end never comes: each is the transport's failure and nothing of the part
// received is printed. The stall limit is lowered to a second.
TEST(HostileServer, BodiesCutShortOrNeverEndedAreTransportErrors) {
  struct Case {
    const char* name;
    std::string answer;
    After after;
    std::string cause;
    size_t readers;  // how many of kReaders run it
  };
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n[{\"a\"\r\n";
  const Case cases[] = {
      {"Content-Length larger than the body, then closed",
       "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[{\"a\"", After::Close,
       "connection closed before the end of the response (95 bytes of the body missing)", 3},
      {"chunked, closed before the last chunk", chunked, After::Close,
       "connection closed before the end of the response", 3},
      {"chunked, never ending", chunked, After::Hold,
       "timed out: less than 1 byte a second for 1 s", 3},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.readers; ++i) {
      const Reader& reader = kReaders[(i + 1) % 3];  // catalogs get first
      SCOPED_TRACE(std::string(c.name) + " / " + reader.args[0] + " " + reader.args[1]);
      ScriptedServer server(c.answer, c.after);
      RunResult run = kelvAt(server.URL(), reader.args, {}, {{"KELVORA_STALL_TIMEOUT", "1"}});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, getFailure(reader, server.URL(), c.cause));
      EXPECT_EQ(run.err, "");
      const std::vector<std::string> heads = server.Heads();
      ASSERT_EQ(heads.size(), 1u);
      EXPECT_TRUE(heads[0].starts_with("GET " + reader.path + " HTTP/1.1\r\n")) << heads[0];
    }
  }
}

// Memory that runs out while an answer is read (here the room for the 238 MiB body that a
// Content-Length announces, made as its first bytes come, in a run of 195 MiB of address
// space) ends the request with its
// own failure, not an abort and not the process's last-resort message.
TEST(HostileServer, MemoryRunningOutWhileReadingFailsTheRequest) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of shadow address space at start, so a binary built
  // with it cannot run under an address-space limit at all; the release build runs this test.
  GTEST_SKIP() << "an address-space limit cannot apply to a binary built with AddressSanitizer";
#endif
  ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 250000000\r\n\r\n[{\"a\"", After::Hold);
  std::map<std::string, std::optional<std::string>> env = kNoProxies;
  env["KELVORA_STALL_TIMEOUT"] = "1";
  const Reader& reader = kReaders[0];
  std::vector<std::string> args = {"-c", "ulimit -v 200000 && exec \"$0\" \"$@\"", KelvBinary()};
  args.insert(args.end(), reader.args.begin(), reader.args.end());
  for (const std::string& option :
       {std::string("--url"), server.URL(), std::string("--token"), std::string(kToken)}) {
    args.push_back(option);
  }
  RunResult run = RunBinary("/bin/sh", args, {.env = env});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.termSignal, 0);
  EXPECT_EQ(run.out, getFailure(reader, server.URL(), "out of memory while reading the response"));
  EXPECT_EQ(run.err, "");
}

// An object where a list is expected, a list where an object is expected, and lists and
// objects nested 100,000 deep end as decoding failures (raw prints a GET's body as it came,
// so it shows the deep documents unharmed).
TEST(HostileServer, AnswersOfTheWrongShapeOrDepthAreRefused) {
  const std::string deepList = std::string(100000, '[') + std::string(100000, ']');
  std::string deepObject;
  for (int i = 0; i < 100000; ++i) deepObject += "{\"a\":";
  deepObject += "1" + std::string(100000, '}');
  const std::string tooDeep = "invalid JSON: nested deeper than 10000 levels";
  const std::string object = R"({"id":"C1","name":"c1"})";

  struct Case {
    const char* name;
    std::string body;
    std::string cause;  // of the commands that decode a list
  };
  const Case cases[] = {
      {"an object for a list", object, "json: cannot decode an object into a list of objects"},
      {"lists 100,000 deep", deepList, tooDeep},
      {"objects 100,000 deep", deepObject, tooDeep},
  };
  for (const Case& c : cases) {
    for (const Reader& reader : kReaders) {
      SCOPED_TRACE(std::string(c.name) + " / " + reader.args[0] + " " + reader.args[1]);
      fake::Platform platform;
      platform.Route("GET", reader.path, reply(200, c.body));
      RunResult run = kelvAt(platform.URL(), reader.args);
      if (reader.args[0] == "raw") {
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out == c.body + "\n") << run.out.substr(0, 200);
      } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, getFailure(reader, platform.URL(), c.cause));
      }
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(platform.Requests().size(), 1u);
    }
  }

  // raw POST, PUT and OPTIONS decode an object.
  struct Sent {
    const char* method;
    std::vector<std::string> args;
  };
  const Sent sent[] = {
      {"POST", {"raw", "catalogs", "catalogs", "-m", "post", "-d", "{}"}},
      {"PUT", {"raw", "catalogs", "catalogs", "-m", "put", "-d", "{}"}},
      {"OPTIONS", {"raw", "catalogs", "catalogs", "-m", "options"}},
  };
  const Case objectCases[] = {
      {"a list for an object", R"([{"id":"C1"}])", "json: cannot decode a list into an object"},
      {"lists 100,000 deep", deepList, tooDeep},
      {"objects 100,000 deep", deepObject, tooDeep},
  };
  for (const Case& c : objectCases) {
    for (const Sent& s : sent) {
      SCOPED_TRACE(std::string(c.name) + " / " + s.method);
      fake::Platform platform;
      platform.Route(s.method, kCatalogs, reply(200, c.body));
      RunResult run = kelvAt(platform.URL(), s.args);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "ErrorHTTP: HTTP " + std::string(s.method) + " request " + platform.URL() +
                             kCatalogs + "\ncaused by: " + c.cause + "\n");
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(platform.Requests().size(), 1u);
    }
  }
}

// A write is sent once: when the server reads it on a kept connection and closes without an
// answer, the server may have carried it out, and the operation ends as the transport's
// failure, the request sent once. The reads (GET and OPTIONS) are sent again, once, on a
// new connection.
TEST(HostileServer, AWriteWhoseConnectionClosesUnansweredIsNotSentAgain) {
  const auto bodyTo = [](const std::string& path) {
    client::RESTRequest request;
    request.Service = client::ServiceCatalog;
    request.Path = path;
    request.Data = "{}";
    return request;
  };
  const client::IDPtr id = client::NewID(client::ServiceCatalog, "catalogs", "C1");
  struct Case {
    const char* name;
    std::function<client::ErrorPtr(client::Client&)> call;
    std::string request;  // "METHOD target body" as the server read it
    bool resent;
  };
  const Case cases[] = {
      {"Post", [&](client::Client& c) { return c.Post(bodyTo("x")).err; }, "POST /catalog/api/x {}",
       false},
      {"Put", [&](client::Client& c) { return c.Put(bodyTo("x")).err; }, "PUT /catalog/api/x {}",
       false},
      {"PostFromJSON",
       [](client::Client& c) {
         return c
             .PostFromJSON(client::ServiceCatalog, "x", json::JSONObject{{"a", 1}}, std::nullopt)
             .err;
       },
       R"(POST /catalog/api/x {"a":1})", false},
      {"PostWithID",
       [&](client::Client& c) { return c.PostWithID(*id, "import", "kind: x", std::nullopt).err; },
       "POST /catalog/api/catalogs/C1/import kind: x", false},
      {"Delete", [&](client::Client& c) { return c.Delete(*id, std::nullopt); },
       "DELETE /catalog/api/catalogs/C1 ", false},
      {"DeleteURL", [](client::Client& c) { return c.DeleteURL(client::ServiceCatalog, "x"); },
       "DELETE /catalog/api/x ", false},
      {"GetURL", [](client::Client& c) { return c.GetURL(client::ServiceCatalog, "x").err; },
       "GET /catalog/api/x ", true},
      {"Options", [](client::Client& c) { return c.Options(client::ServiceCatalog, "x").err; },
       "OPTIONS /catalog/api/x ", true},
  };
  ScopedEnv noProxies(kNoProxies);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SecondRequestDropper server;
    std::unique_ptr<client::Client> platform = client::NewClient(server.URL(), kToken, false);
    ASSERT_EQ(platform->GetURL(client::ServiceCatalog, "first").err, nullptr);
    const client::ErrorPtr err = c.call(*platform);
    client::CloseConnections();
    std::vector<std::string> seen = {"GET /catalog/api/first ", c.request};
    if (c.resent) {
      EXPECT_EQ(err, nullptr) << err->Text();
      seen.push_back(c.request);
    } else {
      ASSERT_NE(err, nullptr);
      const std::string method = c.request.substr(0, c.request.find(' '));
      const std::string target = c.request.substr(method.size() + 1);
      EXPECT_EQ(err->Text(), "ErrorHTTP: HTTP " + method + " request " + server.URL() +
                                 target.substr(0, target.find(' ')) +
                                 "\ncaused by: connection closed before any answer");
    }
    EXPECT_EQ(server.Requests(), seen);
    EXPECT_EQ(server.Connections(), c.resent ? 2u : 1u);
  }
}

// The environment is created once and the command says that its answer never came: the
// emulator carries the POST out and closes the connection that the command's lookups kept
// alive, without the answer.
TEST(HostileServer, AnEnvironmentCreatedWithoutAnAnswerIsCreatedOnce) {
  TempDir files;
  testing::EmulatorProcess emulator(
      {"--demo", "--ready-delay", "0", "--fail", "POST " + kEnvironments + "=drop-after"},
      files.File("emulator.log"));
  ASSERT_EQ(emulator.Failure(), "");
  const std::string key = "demo-key-0123456789abcdef";
  RunResult run = RunKelv({"environments", "create", "e2", "--cluster", "demo-cluster", "--type",
                           "small", "--url", emulator.Address(), "--token", key},
                          {.env = kNoProxies});
  client::CloseConnections();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Creating environment e2\nError - failed to create environment: ErrorHTTP: "
            "HTTP POST request " +
                emulator.Address() + kEnvironments +
                "\ncaused by: connection closed before any answer");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(emulator.Stop().status, 0);
  const std::string log = ReadFileText(files.File("emulator.log"));
  size_t posts = 0;
  for (size_t at = log.find("POST " + kEnvironments + " "); at != std::string::npos;
       at = log.find("POST " + kEnvironments + " ", at + 1)) {
    ++posts;
  }
  EXPECT_EQ(posts, 1u) << log;
  EXPECT_NE(log.find("POST " + kEnvironments + " 201 fault=drop-after"), std::string::npos) << log;
}

// An address that does not begin with http:// or https:// is refused before any connection,
// whether given with --url or stored in the configuration file: no scheme is guessed for the
// token to travel over. The scheme's letter case does not matter.
TEST(HostileServer, AnAddressWithoutItsSchemeIsRefusedUnsent) {
  fake::Platform platform;
  const std::string port = std::to_string(platform.Port());
  const std::string none = "no protocol in the address (only http and https are used)";
  const std::string hint = ": the address must begin with https:// or http://";
  struct Case {
    std::string address;
    std::string cause;  // "" when the request is made
  };
  const Case cases[] = {
      {"127.0.0.1:" + port, none + hint},
      {"localhost:" + port, none + hint},
      {"127.0.0.1:" + port + "/", none + hint},
      {"//127.0.0.1:" + port, none + hint},
      {"http:127.0.0.1:" + port, none + hint},
      {"http:/127.0.0.1:" + port, none + hint},
      {"ftp://127.0.0.1:" + port,
       "unsupported protocol \"ftp\" (only http and https are used)" + hint},
      {"HTTP://127.0.0.1:" + port, ""},
      {"hTtP://localhost:" + port, ""},
  };
  platform.Route("GET", kCatalogs, reply(200, "[]"));
  size_t made = 0;
  for (const Case& c : cases) {
    for (const bool stored : {false, true}) {
      SCOPED_TRACE(c.address + (stored ? " in the configuration file" : " with --url"));
      TempDir home;
      std::vector<std::string> args = {"raw", "catalogs", "catalogs"};
      if (stored) {
        ASSERT_EQ(cfg::WriteFile(home.File(".kelvora/config"), {c.address, "a@b.c", kToken}),
                  nullptr);
      } else {
        args.insert(args.end(), {"--url", c.address, "--token", kToken});
      }
      std::map<std::string, std::optional<std::string>> env = kNoProxies;
      RunResult run = RunKelv(args, {.env = env, .home = home.Path()});
      client::CloseConnections();
      if (c.cause.empty()) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "[]\n");
        ++made;
      } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out,
                  "Error - failed to get data from catalogs: ErrorHTTP: HTTP GET request " +
                      c.address + (c.address.ends_with("/") ? "" : "/") +
                      "catalog/api/catalogs\ncaused by: " + c.cause);
      }
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(platform.Requests().size(), made);
    }
  }
}

// A redirect to itself is followed ten times and then given up.
TEST(HostileServer, ARedirectLoopEndsAfterTenHops) {
  fake::Platform platform;
  platform.Route("GET", kCatalogs, reply(302, "", {{"Location", kCatalogs}}));
  RunResult run = kelvAt(platform.URL(), {"catalogs", "get"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, getFailure(kReaders[1], platform.URL(), "stopped after 10 redirects"));
  EXPECT_EQ(run.err, "");
  // One origin throughout: every hop carries the token.
  EXPECT_EQ(platform.RequestLog(kAuthorization).size(), 11u);
}

// A redirect to another port of the same host is followed, but the token stays behind.
TEST(HostileServer, ARedirectToAnotherPortArrivesWithoutTheToken) {
  fake::Platform other;
  other.Route("GET", "/landing", reply(200, R"([{"name":"elsewhere"}])"));
  fake::Platform platform;
  platform.Route("GET", kCatalogs, reply(302, "", {{"Location", other.URL() + "/landing"}}));
  RunResult run = kelvAt(platform.URL(), {"catalogs", "get"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "\n"
            "Name         Applications    Created By    Last Modified    \n"
            "----         ------------    ----------    -------------    \n"
            "elsewhere    --                            <nil>            \n");
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(platform.Requests().size(), 1u);
  EXPECT_EQ(platform.Requests()[0].Header("Authorization"), kAuthorization);
  const std::vector<fake::Request> landed = other.Requests();
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_EQ(landed[0].path, "/landing");
  EXPECT_FALSE(landed[0].HasHeader("Authorization"));
  for (const auto& [name, value] : landed[0].headers) {
    EXPECT_EQ(value.find(kToken), std::string::npos) << name;
  }
}

// Redirects to schemes other than http and https are refused: the file is not read, the FTP
// server gets no connection.
TEST(HostileServer, RedirectsToOtherSchemesAreRefused) {
  TempDir files;
  ASSERT_TRUE(WriteFile(files.File("catalogs"), R"([{"name":"from-a-file"}])"));
  ScriptedServer ftp("220 ready\r\n", After::Close);
  struct Case {
    std::string location;
    const char* scheme;
  };
  const Case cases[] = {
      {"file://" + files.File("catalogs"), "file"},
      {"ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/catalogs", "ftp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    fake::Platform platform;
    platform.Route("GET", kCatalogs, reply(302, "", {{"Location", c.location}}));
    RunResult run = kelvAt(platform.URL(), {"catalogs", "get"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, getFailure(kReaders[1], platform.URL(),
                                  "unsupported protocol \"" + std::string(c.scheme) +
                                      "\" (only http and https are used)"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(platform.Requests().size(), 1u);
  }
  EXPECT_EQ(ftp.Connections(), 0u);
}

// A self-signed certificate is refused before anything is sent, unless --insecure is given;
// the next run without it is refused again.
TEST(HostileServer, ABadCertificateNeedsInsecure) {
  fake::Platform tls({.scheme = fake::Scheme::Https});
  tls.Route("GET", kCatalogs, reply(200, R"([{"name":"c1"}])"));
  const std::string refused = getFailure(
      kReaders[1], tls.URL(), "TLS certificate of 127.0.0.1 not accepted: self-signed certificate");
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    int status;
    std::string out;
    size_t requests;  // received by the platform so far
  };
  const Case cases[] = {
      {"verified", {}, 1, refused, 0},
      {"--insecure",
       {"--insecure"},
       0,
       "\n"
       "Name    Applications    Created By    Last Modified    \n"
       "----    ------------    ----------    -------------    \n"
       "c1      --                            <nil>            \n",
       1},
      {"verified again", {}, 1, refused, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = kelvAt(tls.URL(), {"catalogs", "get"}, c.extra);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(tls.Requests().size(), c.requests);
  }
}

}  // namespace
}  // namespace kelv::testing
