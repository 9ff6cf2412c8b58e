// The event-driven server: what it refuses itself, its time limits, many connections at
// once, the faults of --fail, and the state written after every change.
#include "emulator/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/faults.h"
#include "emulator/seed.h"
#include "emulator/state.h"
#include "pkg/json/json.h"
#include "tests/harness/child.h"
#include "tests/harness/files.h"
#include "tests/harness/run.h"

namespace kelv::emulator {
namespace {

constexpr char kSeed[] = R"({
  "users": [{"email": "ann@example.com", "name": "Ann", "apiKey": "key-ann"}],
  "objects": [{"service": "catalog", "modelIndex": "Catalog", "name": "main"}]
})";
constexpr char kAuth[] = "Authorization: KELVORA-API key-ann\r\n";

// A server of an emulator with kSeed on a loopback port, from construction to Stop.
// `configure` sees the server before it binds.
class Serving {
 public:
  explicit Serving(std::function<void(Server&)> configure = nullptr,
                   std::function<void(Emulator&)> prepare = nullptr)
      : server_(emulator_, &log_) {
    EXPECT_EQ(emulator_.Seed(json::Parse(kSeed).value), nullptr);
    if (prepare) prepare(emulator_);
    if (configure) configure(server_);
    EXPECT_EQ(server_.Bind("127.0.0.1", 0), nullptr);
    thread_ = std::thread([this] { server_.Run(); });
  }
  ~Serving() { Stop(); }

  int Port() const { return server_.Port(); }
  // Returns once every request in progress is answered and logged.
  void Stop() {
    if (!thread_.joinable()) return;
    server_.Stop();
    thread_.join();
  }
  // The request log; call it after Stop.
  std::string Log() const { return log_.str(); }

 private:
  std::ostringstream log_;
  Emulator emulator_;
  Server server_;
  std::thread thread_;
};

// A connection of the test's own, below HTTP.
class Wire {
 public:
  explicit Wire(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Wire() { close(fd_); }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  bool Connected() const { return connected_; }
  bool Send(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Reads until the server closes the connection (true) or 10 s pass (false).
  bool ReadToEnd(std::string* into) {
    const auto deadline = testing::Clock::now() + std::chrono::seconds(10);
    while (testing::AwaitReadable(fd_, deadline)) {
      if (!testing::ReadOnce(fd_, *into)) return true;
    }
    return false;
  }
  // Reads one answer whose body has Content-Length bytes (none when `bodiless`, as for
  // HEAD); empty after 10 s or at the end.
  std::string ReadAnswer(bool bodiless = false) {
    const auto deadline = testing::Clock::now() + std::chrono::seconds(10);
    while (true) {
      const size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const size_t length = buffer_.find("Content-Length: ");
        const size_t size = length < end && !bodiless ? std::stoul(buffer_.substr(length + 16)) : 0;
        if (buffer_.size() >= end + 4 + size) {
          std::string answer = buffer_.substr(0, end + 4 + size);
          buffer_.erase(0, end + 4 + size);
          return answer;
        }
      }
      if (!testing::AwaitReadable(fd_, deadline) || !testing::ReadOnce(fd_, buffer_)) return "";
    }
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

std::string get(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kAuth + "\r\n";
}

std::string post(const std::string& path, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kAuth +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::string names(int port) {
  Wire wire(port);
  wire.Send(get("/catalog/api/catalogs?fields=name"));
  std::string answer = wire.ReadAnswer();
  const size_t body = answer.find("\r\n\r\n");
  return body == std::string::npos ? "no answer" : answer.substr(body + 4);
}

// What the server answers itself, before the emulator sees a request: each a JSON
// message, and the connection closed after it. The oversized body is never sent: its
// announced length is enough for the 413.
TEST(ServerRefusals, AnswerJSONAndClose) {
  struct Case {
    const char* name;
    std::string request;
    std::string head;  // the status line and the fields, in the order sent
    std::string body;
    std::string log;
  };
  const std::string closing = "Content-Type: application/json\r\nConnection: close\r\n";
  const Case cases[] = {
      {"PATCH", "PATCH /catalog/api/catalogs HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: application/json\r\n"
       "Allow: DELETE, GET, HEAD, OPTIONS, POST, PUT\r\nConnection: close\r\n",
       R"({"message":"method PATCH is not allowed on /catalog/api/catalogs"})",
       "PATCH /catalog/api/catalogs 405\n"},
      {"an unknown method", "BREW /pot HTTP/1.1\r\nHost: h\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: application/json\r\n"
       "Allow: DELETE, GET, HEAD, OPTIONS, POST, PUT\r\nConnection: close\r\n",
       R"({"message":"method BREW is not allowed on /pot"})", "BREW /pot 405\n"},
      {"not HTTP", "HELLO THERE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n" + closing,
       R"({"message":"malformed request"})", "- - 400\n"},
      {"a body over the limit",
       "POST /catalog/api/catalogs HTTP/1.1\r\nHost: h\r\nContent-Length: 1025\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large\r\n" + closing,
       R"({"message":"the body is larger than the limit of 1024 bytes"})",
       "POST /catalog/api/catalogs 413\n"},
      {"a chunked body over the limit",
       "POST /catalog/api/catalogs HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
       "401\r\n" +
           std::string(1025, 'x') + "\r\n",
       "HTTP/1.1 413 Payload Too Large\r\n" + closing,
       R"({"message":"the body is larger than the limit of 1024 bytes"})",
       "POST /catalog/api/catalogs 413\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serving serving([](Server& server) { server.SetLimits({.body = 1024}); });
    Wire wire(serving.Port());
    ASSERT_TRUE(wire.Connected());
    ASSERT_TRUE(wire.Send(c.request));
    std::string answer;
    EXPECT_TRUE(wire.ReadToEnd(&answer));
    EXPECT_EQ(answer,
              c.head + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body);
    serving.Stop();
    EXPECT_EQ(serving.Log(), c.log);
  }
}

// A kept connection answers request after request, with a sane Keep-Alive; HEAD has the
// GET's length and no body; HTTP/1.0 without keep-alive is closed after its answer.
TEST(ServerConnections, KeepsAliveAndAnswersHEADAndHTTP10) {
  Serving serving;
  Wire wire(serving.Port());
  const std::string list = R"([{"name":"main"}])";
  const std::string ok =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nKeep-Alive: timeout=60\r\n"
      "Content-Length: 17\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(wire.Send(get("/catalog/api/catalogs?fields=name")));
    EXPECT_EQ(wire.ReadAnswer(), ok + list) << i;
  }
  ASSERT_TRUE(wire.Send("HEAD /catalog/api/catalogs?fields=name HTTP/1.1\r\n" + std::string(kAuth) +
                        "\r\n"));
  ASSERT_TRUE(wire.Send(get("/catalog/api/catalogs?fields=name")));
  EXPECT_EQ(wire.ReadAnswer(true), ok);  // no body: the next answer follows at once
  EXPECT_EQ(wire.ReadAnswer(), ok + list);

  Wire old(serving.Port());
  ASSERT_TRUE(
      old.Send("GET /catalog/api/catalogs?fields=name HTTP/1.0\r\n" + std::string(kAuth) + "\r\n"));
  std::string answer;
  EXPECT_TRUE(old.ReadToEnd(&answer));
  EXPECT_EQ(answer,
            "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n"
            "Content-Length: 17\r\n\r\n" +
                list);
}

// A header that does not arrive within its limit, and a kept connection idle past its
// limit, are closed without an answer; the limits are short here, and the test waits for
// the close itself.
TEST(ServerConnections, ClosesSlowHeadersAndIdleConnections) {
  Serving serving([](Server& server) {
    server.SetLimits(
        {.header = std::chrono::milliseconds(100), .idle = std::chrono::milliseconds(200)});
  });
  Wire silent(serving.Port());
  Wire slow(serving.Port());
  ASSERT_TRUE(slow.Send("GET /catalog/api/catalogs HTTP/1.1\r\nHost: h\r\n"));
  Wire idle(serving.Port());
  ASSERT_TRUE(idle.Send(get("/catalog/api/catalogs?fields=name")));
  EXPECT_NE(idle.ReadAnswer(), "");
  for (Wire* wire : {&silent, &slow, &idle}) {
    std::string rest;
    EXPECT_TRUE(wire->ReadToEnd(&rest));
    EXPECT_EQ(rest, "");
  }
  serving.Stop();
  EXPECT_EQ(serving.Log(), "GET /catalog/api/catalogs 200\n");
}

// Connections that hold a half-sent header, many at once, take no thread: an ordinary
// request beside them is answered, and so are many kept connections at once.
TEST(ServerConnections, ServesBesideHundredsOfSlowAndKeptConnections) {
  Serving serving;
  std::vector<std::unique_ptr<Wire>> slow, kept;
  for (int i = 0; i < 200; ++i) {
    slow.push_back(std::make_unique<Wire>(serving.Port()));
    ASSERT_TRUE(slow.back()->Send("GET /catalog/api/catalogs HTTP/1.1\r\nX-Slow: "));
  }
  EXPECT_EQ(names(serving.Port()), R"([{"name":"main"}])");
  for (int i = 0; i < 200; ++i) {
    kept.push_back(std::make_unique<Wire>(serving.Port()));
    ASSERT_TRUE(kept.back()->Send(get("/catalog/api/catalogs?fields=name")));
  }
  for (int round = 0; round < 2; ++round) {
    for (auto& wire : kept) {
      const std::string answer = wire->ReadAnswer();
      ASSERT_NE(answer.find(R"([{"name":"main"}])"), std::string::npos) << round;
      if (round == 0) {
        ASSERT_TRUE(wire->Send(get("/catalog/api/catalogs?fields=name")));
      }
    }
  }
}

// Stop cuts a delay short: the request that waits it is answered, and Run returns.
TEST(ServerStop, AnswersARequestThatWaitsItsDelay) {
  std::promise<void> changed;
  Serving serving([](Server& server) { server.SetAnswerDelay(std::chrono::seconds(60)); },
                  [&changed](Emulator& emulator) {
                    bool first = true;
                    EXPECT_EQ(emulator.OnChange([&changed, first](const Store&) mutable {
                      if (!std::exchange(first, false)) changed.set_value();
                      return Err();
                    }),
                              nullptr);
                  });
  Wire wire(serving.Port());
  ASSERT_TRUE(wire.Send(post("/catalog/api/catalogs", R"({"name":"late"})")));
  changed.get_future().wait();  // made: the answer now waits the delay
  serving.Stop();
  std::string answer;
  EXPECT_TRUE(wire.ReadToEnd(&answer));
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 201 Created");
  EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
}

TEST(FaultRules, ParseOrSayWhatIsWrong) {
  struct Case {
    const char* text;
    std::string method, path;
    bool prefix;
    std::string name;
    double share;
    std::string err;  // empty: parsed
  };
  const Case cases[] = {
      {"POST /environments/api/environments=500", "POST", "/environments/api/environments", false,
       "500", 1, ""},
      {"*=429@0.1", "", "", true, "429", 0.1, ""},
      {"* /catalog/*=drop", "", "/catalog/", true, "drop", 1, ""},
      {"GET /catalog/api/catalogs=drop-after@1", "GET", "/catalog/api/catalogs", false,
       "drop-after", 1, ""},
      {"/x=slow:2000@0.25", "", "/x", false, "slow:2000", 0.25, ""},
      {"GET /x", "", "", false, "", 0, "expected [METHOD ]PATH=ACTION[@SHARE]"},
      {"GET /x=200", "", "", false, "", 0,
       "the action must be a status from 400 to 599, drop, drop-after or slow:MS"},
      {"GET /x=boom", "", "", false, "", 0,
       "the action must be a status from 400 to 599, drop, drop-after or slow:MS"},
      {"GET /x=slow:-1", "", "", false, "", 0, "slow:MS needs whole milliseconds from 0 to 600000"},
      {"GET /x=500@0", "", "", false, "", 0,
       "the share after @ must be a number greater than 0 and at most 1"},
      {"GET /x=500@1.5", "", "", false, "", 0,
       "the share after @ must be a number greater than 0 and at most 1"},
      {"get /x=500", "", "", false, "", 0, "the method must be upper-case letters or *"},
      {"GET x=500", "", "", false, "", 0, "the path must begin with / or be *"},
      {"GET /a*b=500", "", "", false, "", 0, "* may stand only at the end of the path"},
      {"GET =500", "", "", false, "", 0, "the path is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FaultRule rule;
    Err err = ParseFaultRule(c.text, &rule);
    if (!c.err.empty()) {
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->Text(), std::string("invalid fault rule ") + c.text + ": " + c.err);
      continue;
    }
    ASSERT_EQ(err, nullptr) << err->Text();
    EXPECT_EQ(rule.method, c.method);
    EXPECT_EQ(rule.path, c.path);
    EXPECT_EQ(rule.prefix, c.prefix);
    EXPECT_EQ(rule.Name(), c.name);
    EXPECT_EQ(rule.share, c.share);
  }
}

std::vector<FaultRule> rules(std::initializer_list<const char*> texts) {
  std::vector<FaultRule> parsed;
  for (const char* text : texts) {
    FaultRule rule;
    EXPECT_EQ(ParseFaultRule(text, &rule), nullptr) << text;
    parsed.push_back(rule);
  }
  return parsed;
}

// One draw per request, in order: a seed replays the same choices; shares add up over
// the matching rules in their order; a rule that does not match takes no share.
TEST(FaultRules, ASeedReplaysTheSameChoicesAndSharesAddUp) {
  auto picks = [](uint64_t seed) {
    Faults faults(rules({"GET /a=500@0.25", "GET /a*=drop@0.5", "POST *=429"}), seed);
    std::map<std::string, int> counts;
    std::string sequence;
    for (int i = 0; i < 4000; ++i) {
      const FaultRule* rule = faults.Pick(i % 2 == 0 ? "GET" : "PUT", "/a");
      counts[rule ? rule->Name() : "none"]++;
      sequence += rule ? rule->Name() : "-";
    }
    return std::make_pair(counts, sequence);
  };
  const auto [counts, sequence] = picks(7);
  EXPECT_EQ(sequence, picks(7).second);
  EXPECT_NE(sequence, picks(8).second);
  // 2000 GETs: a quarter 500, half drop, a quarter none; the 2000 PUTs match nothing.
  EXPECT_NEAR(counts.at("500"), 500, 80);
  EXPECT_NEAR(counts.at("drop"), 1000, 100);
  EXPECT_NEAR(counts.at("none"), 2500, 100);
  EXPECT_EQ(counts.count("429"), 0u);
}

// Each fault as the client sees it, what it leaves in the store, and the log line.
TEST(ServerFaults, StatusDropDropAfterAndSlow) {
  struct Case {
    const char* rule;
    std::string answer;  // the status line, or "" when the connection closes without one
    bool made;           // the catalog exists afterwards
    std::string log;
  };
  const Case cases[] = {
      {"POST /catalog/api/catalogs=500", "HTTP/1.1 500 Internal Server Error", false,
       "POST /catalog/api/catalogs 500 fault=500\n"},
      {"POST /catalog/*=429", "HTTP/1.1 429 Too Many Requests", false,
       "POST /catalog/api/catalogs 429 fault=429\n"},
      {"POST *=drop", "", false, "POST /catalog/api/catalogs - fault=drop\n"},
      {"POST /catalog/api/catalogs=drop-after", "", true,
       "POST /catalog/api/catalogs 201 fault=drop-after\n"},
      {"POST /catalog/api/catalogs=slow:1", "HTTP/1.1 201 Created", true,
       "POST /catalog/api/catalogs 201 fault=slow:1\n"},
      {"GET /catalog/api/catalogs=500", "HTTP/1.1 201 Created", true,
       "POST /catalog/api/catalogs 201\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Serving serving(
        [&c](Server& server) { server.SetFaults(std::make_shared<Faults>(rules({c.rule}), 1)); });
    Wire wire(serving.Port());
    ASSERT_TRUE(wire.Send(post("/catalog/api/catalogs", R"({"name":"new"})")));
    std::string answer;
    if (c.answer.empty()) {
      EXPECT_TRUE(wire.ReadToEnd(&answer));
    } else {
      answer = wire.ReadAnswer();
    }
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.answer);
    if (c.answer.find(" 429 ") != std::string::npos) {
      EXPECT_NE(answer.find("Retry-After: 1\r\n"), std::string::npos) << answer;
    }
    if (c.answer.find(" 201 ") == std::string::npos && !answer.empty()) {
      EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4),
                json::Encode(json::JSONObject{
                    {"message", std::string("a fault injected by the rule ") + c.rule}}));
    }
    serving.Stop();
    EXPECT_EQ(serving.Log(), c.log);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + ", then a listing");
    Serving serving(
        [&c](Server& server) { server.SetFaults(std::make_shared<Faults>(rules({c.rule}), 1)); });
    Wire wire(serving.Port());
    ASSERT_TRUE(wire.Send(post("/catalog/api/catalogs", R"({"name":"new"})")));
    std::string ignored;
    c.answer.empty() ? (void)wire.ReadToEnd(&ignored) : (void)wire.ReadAnswer();
    if (rules({c.rule}).front().Matches("GET", "/catalog/api/catalogs")) {
      continue;  // the listing itself would fail
    }
    EXPECT_EQ(names(serving.Port()),
              c.made ? R"([{"name":"main"},{"name":"new"}])" : R"([{"name":"main"}])");
  }
}

// The state written after each change is a seed that makes the same store; a failed write
// answers 500 and names the file.
TEST(State, EveryChangeIsWrittenAsASeedAndAFailedWriteIsReported) {
  testing::TempDir files;
  const std::string path = files.File("state.json");
  std::vector<std::string> written;
  Serving serving(nullptr, [&](Emulator& emulator) {
    EXPECT_EQ(emulator.OnChange([&](const Store& store) {
      std::string text = DumpState(store);
      written.push_back(text);
      return WriteStateFile(path, text);
    }),
              nullptr);
  });
  Wire wire(serving.Port());
  ASSERT_TRUE(wire.Send(post("/catalog/api/catalogs", R"({"name":"second"})")));
  EXPECT_NE(wire.ReadAnswer(), "");
  ASSERT_TRUE(wire.Send(get("/catalog/api/catalogs?fields=name")));  // no change: no write
  EXPECT_NE(wire.ReadAnswer(), "");
  serving.Stop();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(testing::ReadFileText(path), written.back());

  // Loaded as a seed, the file makes the store it was written from, byte for byte.
  Emulator restarted;
  json::ParseResult state = json::Parse(testing::ReadFileText(path));
  ASSERT_EQ(state.err, nullptr);
  ASSERT_EQ(restarted.Seed(state.value), nullptr);
  std::string reloaded;
  EXPECT_EQ(restarted.OnChange([&](const Store& store) {
    reloaded = DumpState(store);
    return Err();
  }),
            nullptr);
  EXPECT_EQ(reloaded, written.back());
  EXPECT_NE(reloaded.find(R"("name":"second")"), std::string::npos);

  const std::string unwritable = files.File("no-such-directory") + "/state.json";
  EXPECT_NE(restarted.OnChange(
                [&](const Store& store) { return WriteStateFile(unwritable, DumpState(store)); }),
            nullptr);
  Request create{"POST", "/catalog/api/catalogs", {}, R"({"name":"third"})", "KELVORA-API key-ann"};
  create.headers["content-type"] = "application/json";
  const Response refused = restarted.Handle(create);
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body,
            json::Encode(json::JSONObject{{"message",
                                           "the change was made but not saved: cannot write the "
                                           "state " +
                                               unwritable + ": No such file or directory"}}));
}

// Over TLS the kubeconfig names the https server and carries the authority that signed it;
// a certificate of the user's own (no authority known) carries none.
TEST(KubeConfigOverTLS, NamesTheHTTPSServerAndItsAuthority) {
  Emulator demo;
  ASSERT_EQ(demo.Seed(DemoSeed()), nullptr);
  struct Case {
    const char* name;
    std::string authority;
    std::string cluster;
  };
  const Case cases[] = {
      {"made at start-up", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n",
       "- cluster:\n    certificate-authority-data: "
       "LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0tCk1JSUIKLS0tLS1FTkQgQ0VSVElGSUNBVEUtLS0tLQo=\n"
       "    server: https://127.0.0.1:8443/k8s/"},
      {"the user's own", "", "- cluster:\n    server: https://127.0.0.1:8443/k8s/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request{
        "GET", "/environments/api/kubeconfig", {}, "", std::string("KELVORA-API ") + kDemoAPIKey};
    request.host = "127.0.0.1:8443";
    request.scheme = "https";
    request.serverAuthority = c.authority;
    const Response answer = demo.Handle(request);
    ASSERT_EQ(answer.status, 200);
    json::ParseResult document = json::Parse(answer.body);
    ASSERT_EQ(document.err, nullptr);
    const std::string yaml = document.value.value("yaml", "");
    // The server is the environment's Kubernetes API on that address, its token sent as a
    // bearer token over TLS rather than in the address.
    EXPECT_NE(yaml.find("clusters:\n" + c.cluster), std::string::npos) << yaml;
    EXPECT_EQ(yaml.find("emulator:"), std::string::npos) << yaml;
  }
}

}  // namespace
}  // namespace kelv::emulator
