// An in-process fake of the platform's REST API on a loopback port.
#include "tests/fake/platform.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "tests/harness/files.h"

namespace kelv::fake {

namespace {

// Request header names pass through this both when stored and when looked up, which makes Header
// and HasHeader ignore case. The lambda takes an unsigned char because std::tolower is undefined
// for negative values, which a plain char may hold.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Ends the whole test process. The constructor uses it where setup fails and there would be no
// server to answer the test's requests.
[[noreturn]] void fatal(const std::string& what) {
  std::fprintf(stderr, "fake::Platform: %s\n", what.c_str());
  std::abort();
}

// A self-signed certificate and its private key, both in PEM form.
struct Certificate {
  std::string certPem, keyPem;
};

// Collects in memory what `write` emits. A result other than 1 gives an empty string. The text is
// copied out before BIO_free because `data` points into the buffer that the BIO owns.
std::string pemOf(const std::function<int(BIO*)>& write) {
  BIO* bio = BIO_new(BIO_s_mem());
  std::string text;
  if (write(bio) == 1) {
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    text.assign(data, static_cast<size_t>(size));
  }
  BIO_free(bio);
  return text;
}

// Passes `cert` as both issuer and subject, as fits a self-signed certificate. X509_add_ext stores
// a copy, so the extension is freed here whether or not adding it worked; position -1 appends it.
bool addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// An EC P-256 key and a certificate for the loopback names, valid from a day ago for a day.
// It is its own authority, so a client can trust it by this one certificate.
std::optional<Certificate> makeCertificate() {
  // From here each step runs only while `ok` holds, so the first failure skips the rest and still
  // reaches the two frees at the end, which accept null.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key && cert;
  // The stored version counts from zero: 2 means X.509 v3, the version that permits the extensions
  // added below.
  ok = ok && X509_set_version(cert, 2) == 1;
  // The serial comes from the low 31 bits of the clock, so it is never negative and fits a long of
  // 32 bits.
  ok = ok && ASN1_INTEGER_set(
                 X509_get_serialNumber(cert),
                 static_cast<long>(std::chrono::system_clock::now().time_since_epoch().count() &
                                   0x7fffffff)) == 1;
  ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert), -86400) != nullptr;
  // Both offsets count from now, in seconds, so the certificate is valid for two days in all, one
  // behind and one ahead.
  ok = ok && X509_gmtime_adj(X509_getm_notAfter(cert), 86400) != nullptr;
  ok = ok && X509_set_pubkey(cert, key) == 1;
  if (ok) {
    X509_NAME* name = X509_get_subject_name(cert);
    ok = X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                                    0) == 1 &&
         X509_set_issuer_name(cert, name) == 1;
  }
  ok = ok && addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  ok = ok && addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  ok = ok && addExtension(cert, NID_ext_key_usage, "serverAuth");
  ok = ok && addExtension(cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  // Signing comes last because the signature covers every field and extension set above. X509_sign
  // returns the signature's size rather than 1, hence the comparison with zero.
  ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
  std::optional<Certificate> result;
  if (ok) {
    result = Certificate{
        pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, cert); }), pemOf([&](BIO* bio) {
          return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        })};
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return result;
}

// Copies the request into the fake's own type, so that it can be kept after the library has
// dropped its object.
Request fromHttplib(const httplib::Request& in) {
  Request out;
  out.method = in.method;
  out.path = in.path;
  out.target = in.target;
  size_t question = in.target.find('?');
  // Taken from the target as sent, so it stays percent-encoded: "/a?x=1%202" gives "x=1%202",
  // whereas the library's params are decoded.
  if (question != std::string::npos) out.rawQuery = in.target.substr(question + 1);
  for (const auto& [name, value] : in.params) out.query.emplace(name, value);
  // The server library adds the peer's and its own address as pseudo-headers.
  static const std::set<std::string> kPseudo{"remote_addr", "remote_port", "local_addr",
                                             "local_port"};
  for (const auto& [name, value] : in.headers) {
    std::string key = lower(name);
    if (kPseudo.count(key)) continue;
    auto [it, inserted] = out.headers.emplace(key, value);
    // A repeated header becomes one entry with the values in the order the library yields them:
    // "X-A: 1" and "x-a: 2" are stored as "x-a" with "1, 2".
    if (!inserted) it->second += ", " + value;
  }
  out.body = in.body;
  out.remoteAddr = in.remote_addr;
  out.remotePort = in.remote_port;
  return out;
}

void toHttplib(const Response& in, httplib::Response& out) {
  out.status = in.status;
  for (const auto& [name, value] : in.headers) out.set_header(name, value);
  // Without a content type the body is assigned directly, because set_content would also set a
  // Content-Type header.
  if (in.contentType.empty()) {
    out.body = in.body;
  } else {
    out.set_content(in.body, in.contentType.c_str());
  }
}

using RouteKey = std::pair<std::string, std::string>;  // method, path

// An entry needs a handler or at least one response: Serve computes responses.size() - 1, which
// would wrap around on an empty list.
struct RouteEntry {
  std::vector<Response> responses;  // used when there is no handler
  // Index of the response for the next hit; it stops at the last one, which then repeats.
  size_t next = 0;
  Handler handler;
  // Counts since this entry was set. Routing the same method and path again replaces the entry and
  // starts from zero.
  size_t hits = 0;
};

}  // namespace

// An absent header and an empty one both give ""; HasHeader tells them apart.
std::string Request::Header(std::string name) const {
  auto it = headers.find(lower(std::move(name)));
  return it == headers.end() ? "" : it->second;
}

bool Request::HasHeader(std::string name) const {
  return headers.count(lower(std::move(name))) > 0;
}

// Unlike header names, parameter names are matched with their case.
std::string Request::Query(std::string name) const {
  auto it = query.find(name);
  return it == query.end() ? "" : it->second;
}

// Shared by the test's thread and the server's threads. It lives on the heap behind state_, so the
// references that the server's callbacks hold to it stay valid until the destructor has joined the
// thread. The fields above the mutex are set up in the constructor, apart from the atomic counter;
// those below it are accessed under the mutex.
struct Platform::State {
  Options options;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = -1;
  int listening = -1;  // the listening socket
  std::optional<kelv::testing::TempDir> certDir;
  std::string certPem, certPath;
  // Atomic because the TLS callback increments it on server threads without taking the mutex.
  std::atomic<size_t> resumed{0};  // TLS handshakes that resumed a session

  mutable std::mutex mutex;
  std::map<RouteKey, RouteEntry> routes;
  // Every request that reaches Serve, routed or not, in the order in which they took the mutex.
  std::vector<Request> requests;
  std::vector<std::string> unrouted;         // "METHOD PATH"
  std::vector<std::string> unroutedTargets;  // "METHOD TARGET", for the failure
  bool expectUnrouted = false;
  std::set<RouteKey> allowedUnused;

  void SetRoute(const std::string& method, const std::string& path, RouteEntry entry) {
    std::lock_guard<std::mutex> lock(mutex);
    routes[{method, path}] = std::move(entry);
  }

  // Records the request and picks its answer; the handler of a RouteFunc runs unlocked so
  // that it may call back into the platform.
  void Serve(const httplib::Request& in, httplib::Response& out) {
    Request request = fromHttplib(in);
    Handler handler;
    // When the lock is released either this or `handler` is set, and the last line of Serve relies
    // on that.
    std::optional<Response> answer;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Recorded before the answer is produced, so a handler already finds its own request in
      // Requests(), and so does a client that has its reply.
      requests.push_back(request);
      auto it = routes.find({request.method, request.path});
      if (it == routes.end()) {
        unrouted.push_back(request.method + " " + request.path);
        unroutedTargets.push_back(request.method + " " + request.target);
        answer = Response{404, "no route", "text/plain"};
      } else {
        RouteEntry& route = it->second;
        ++route.hits;
        if (route.handler) {
          // A copy, because the test may replace the route while the handler runs unlocked.
          handler = route.handler;
        } else {
          // With responses A and B, the first hit gives A and moves next to 1; the second gives B
          // and leaves next at 1, since 1 + 1 < 2 is false; later hits give B again.
          answer = route.responses[std::min(route.next, route.responses.size() - 1)];
          if (route.next + 1 < route.responses.size()) ++route.next;
        }
      }
    }
    toHttplib(answer ? *answer : handler(request), out);
  }

  // What the test did not declare: the unrouted requests and the unused routes.
  std::vector<std::string> Undeclared() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> failures;
    if (!expectUnrouted) {
      for (const std::string& target : unroutedTargets) {
        failures.push_back("fake::Platform: no route for " + target +
                           " (ExpectUnrouted() declares such requests)");
      }
    }
    for (const auto& [key, route] : routes) {
      // ExpectUnrouted has no effect here: an unused route is excused only by its own method and
      // path.
      if (route.hits == 0 && !allowedUnused.count(key)) {
        failures.push_back("fake::Platform: route never used: " + key.first + " " + key.second +
                           " (AllowUnused(method, path) declares it)");
      }
    }
    return failures;
  }
};

// Returns only once the server is accepting connections, so a test can use URL() at once. Handlers
// and socket options are set before binding, and the port is bound before the thread starts.
Platform::Platform(Options options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.options = options;
  if (options.scheme == Scheme::Https) {
    std::optional<Certificate> certificate = makeCertificate();
    if (!certificate) fatal("cannot make a certificate");
    // The server loads its certificate and key from files. The directory belongs to the state, so
    // CertificatePath() names an existing file for as long as the platform lives.
    s.certDir.emplace("kelv-fake-tls");
    s.certPem = certificate->certPem;
    s.certPath = s.certDir->File("cert.pem");
    std::string keyPath = s.certDir->File("key.pem");
    if (!kelv::testing::WriteFile(s.certPath, certificate->certPem) ||
        !kelv::testing::WriteFile(keyPath, certificate->keyPem)) {
      fatal("cannot write the certificate");
    }
    auto server = std::make_unique<httplib::SSLServer>(s.certPath.c_str(), keyPath.c_str());
    if (!server->is_valid()) fatal("the TLS server does not accept the certificate");
    // Each finished handshake that resumed a session is counted.
    SSL_CTX_set_app_data(server->ssl_context(), &s.resumed);
    // OpenSSL takes a plain function pointer here, so the lambda cannot capture the state and
    // reaches the counter through the context's app data.
    SSL_CTX_set_info_callback(server->ssl_context(), [](const SSL* tls, int where, int) {
      if ((where & SSL_CB_HANDSHAKE_DONE) != 0 && SSL_session_reused(const_cast<SSL*>(tls)) == 1) {
        ++*static_cast<std::atomic<size_t>*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(tls)));
      }
    });
    s.server = std::move(server);
  } else {
    s.server = std::make_unique<httplib::Server>();
  }

  auto serve = [&s](const httplib::Request& in, httplib::Response& out) { s.Serve(in, out); };
  // Any path, also one whose decoded form holds a line break.
  const std::string any = "[\\s\\S]*";
  // The library also passes HEAD requests to the Get handlers. Their method stays "HEAD", so they
  // need a route of their own.
  s.server->Get(any, serve).Post(any, serve).Put(any, serve).Patch(any, serve);
  s.server->Delete(any, serve).Options(any, serve);

  // Without TCP_NODELAY every answer waits for the client's delayed acknowledgement
  // (about 40 ms); a kept-alive connection serves any number of requests.
  s.server->set_tcp_nodelay(true);
  s.server->set_keep_alive_max_count(1000);
  // A thread serves one connection for as long as it is kept alive, so a client with sixteen
  // requests in flight (kelv's most) needs sixteen threads beside its first connection; a
  // connection beyond the pool would wait for another one's keep-alive time-out.
  s.server->new_task_queue = [] { return new httplib::ThreadPool(24); };
  // This replaces the library's default options, so they are applied explicitly first. The
  // callback runs while the port is being bound, which is how the socket is known by the time
  // listen is called below.
  s.server->set_socket_options([&s](int sock) {
    httplib::default_socket_options(sock);
    s.listening = sock;
  });
  const char* host = options.loopback == Loopback::V6 ? "::1" : "127.0.0.1";
  s.port = s.server->bind_to_any_port(host);
  // The library listens with a backlog of five: of sixteen connections opened at once some
  // would be refused and tried again a second later. Listening again raises the backlog.
  if (s.port <= 0 || ::listen(s.listening, SOMAXCONN) != 0) {
    fatal(std::string("cannot bind a port on ") + host);
  }
  // listen_after_bind blocks until the server is stopped, hence the separate thread. The wait that
  // follows also matters to the destructor: stop() does nothing on a server that is not yet
  // running, and join() would then never return.
  s.thread = std::thread([&s] { s.server->listen_after_bind(); });
  while (!s.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The thread is joined before the check, so no request can still be changing the records. Whatever
// was not declared becomes a non-fatal failure of the running test.
Platform::~Platform() {
  state_->server->stop();
  state_->thread.join();
  for (const std::string& failure : state_->Undeclared()) ADD_FAILURE() << failure;
}

// Covers all unrouted requests, including earlier ones, since the flag is read only on
// destruction.
void Platform::ExpectUnrouted() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->expectUnrouted = true;
}

// The route need not exist yet, and it may still be used.
void Platform::AllowUnused(const std::string& method, const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->allowedUnused.insert({method, path});
}

void Platform::Route(const std::string& method, const std::string& path, Response response) {
  RouteEntry entry;
  entry.responses.push_back(std::move(response));
  state_->SetRoute(method, path, std::move(entry));
}

// An empty list becomes one default Response, which keeps the list that Serve indexes non-empty.
void Platform::RouteSequence(const std::string& method, const std::string& path,
                             std::vector<Response> responses) {
  if (responses.empty()) responses.push_back(Response{});
  RouteEntry entry;
  entry.responses = std::move(responses);
  state_->SetRoute(method, path, std::move(entry));
}

// The handler runs on a server thread, possibly for several requests at once, so it must guard any
// data it shares with the test.
void Platform::RouteFunc(const std::string& method, const std::string& path, Handler handler) {
  RouteEntry entry;
  entry.handler = std::move(handler);
  state_->SetRoute(method, path, std::move(entry));
}

std::vector<Request> Platform::Requests() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->requests;
}

// Works on a snapshot of the requests and checks each one's Authorization header as a non-fatal
// expectation. An empty `authorization` expects the header to be absent or empty.
std::vector<std::string> Platform::RequestLog(const std::string& authorization,
                                              Logged shown) const {
  std::vector<std::string> log;
  for (const Request& request : Requests()) {
    log.push_back(request.method + " " + (shown == Logged::Path ? request.path : request.target));
    EXPECT_EQ(request.Header("Authorization"), authorization) << log.back();
  }
  return log;
}

// Counts recorded requests rather than RouteEntry::hits, so it includes unrouted ones and those
// made before a route was replaced.
size_t Platform::Hits(const std::string& method, const std::string& path) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return static_cast<size_t>(
      std::count_if(state_->requests.begin(), state_->requests.end(),
                    [&](const Request& r) { return r.method == method && r.path == path; }));
}

std::vector<std::string> Platform::Unrouted() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->unrouted;
}

// Lists routes without a hit even when AllowUnused covers them.
std::vector<std::string> Platform::UnusedRoutes() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::string> unused;
  for (const auto& [key, route] : state_->routes) {
    if (route.hits == 0) unused.push_back(key.first + " " + key.second);
  }
  return unused;
}

size_t Platform::ResumedSessions() const { return state_->resumed.load(); }

// Counts distinct peer address and port pairs: three requests from ports 5001, 5001 and 5002 of
// one host give 2. A connection that never delivered a request is not counted.
size_t Platform::Connections() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::set<std::pair<std::string, int>> peers;
  for (const Request& r : state_->requests) peers.emplace(r.remoteAddr, r.remotePort);
  return peers.size();
}

// An IPv6 host needs brackets in a URL to separate its colons from the port's.
std::string Platform::URL() const {
  std::string scheme = state_->options.scheme == Scheme::Https ? "https" : "http";
  std::string host = state_->options.loopback == Loopback::V6 ? "[::1]" : "127.0.0.1";
  return scheme + "://" + host + ":" + std::to_string(state_->port);
}

int Platform::Port() const { return state_->port; }

// Empty when the scheme is not Https, as is CertificatePath().
std::string Platform::CertificatePEM() const { return state_->certPem; }

std::string Platform::CertificatePath() const { return state_->certPath; }

}  // namespace kelv::fake
