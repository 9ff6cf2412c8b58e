// TLS on a connection: the settings of verification and the handshake with the server's
// name and certificate checked.
#include "pkg/http/wire/internal.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace kelv::http::wire {
namespace {

// A session the server handed out (after the handshake, in TLS 1.3): kept for the origin of the
// connection it came on, named by the connection's key.
// The places of the engine's sessions in a context and of the connection's key in a TLS
// object (Asio keeps its own pointers in their "app data").
int sessionsIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

int keyIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

int keepSession(SSL* tls, SSL_SESSION* session) {
  auto* sessions =
      static_cast<TLSSessions*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(tls), sessionsIndex()));
  const auto* key = static_cast<const std::string*>(SSL_get_ex_data(tls, keyIndex()));
  // Only a TLS 1.3 session (a ticket) is kept. A copy, since the connection's own is marked
  // spent when the connection ends without a closing alert, as kept connections do; a
  // truncated TLS 1.3 connection does not make its tickets unsafe. An earlier protocol's
  // session is left to that rule.
  if (sessions == nullptr || key == nullptr ||
      SSL_SESSION_get_protocol_version(session) != TLS1_3_VERSION) {
    return 0;
  }
  if (SSL_SESSION* copy = SSL_SESSION_dup(session)) sessions->Keep(*key, copy);
  return 0;  // the connection's reference stays with it
}

}  // namespace

TLSSessions::~TLSSessions() {
  for (const auto& [key, session] : byKey_) SSL_SESSION_free(session);
}

void TLSSessions::Keep(const std::string& key, SSL_SESSION* session) {
  SSL_SESSION*& slot = byKey_[key];
  if (slot != nullptr) SSL_SESSION_free(slot);
  slot = session;
}

SSL_SESSION* TLSSessions::Find(const std::string& key) const {
  const auto found = byKey_.find(key);
  if (found == byKey_.end() || SSL_SESSION_is_resumable(found->second) != 1) return nullptr;
  return found->second;
}

void Exchange::resumeSession(Connection& connection) {
  SSL* tls = connection.tls->native_handle();
  // The connection owns its stream, so its key outlives the TLS object that points to it.
  SSL_set_ex_data(tls, keyIndex(), &connection.key);
  if (SSL_SESSION* session = engine_.sessions.Find(connection.key)) SSL_set_session(tls, session);
}

std::string Exchange::tlsKey() const {
  if (settings_.insecure) return "insecure";
  return "verified " + envValue("SSL_CERT_FILE") + "|" + envValue("SSL_CERT_DIR");
}

ssl::context* Exchange::tlsContext(std::string& failure) {
  const std::string key = tlsKey();
  std::unique_ptr<ssl::context>& slot = engine_.tlsContexts[key];
  if (slot) return slot.get();
  auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
  if (settings_.insecure) {
    context->set_verify_mode(ssl::verify_none);
  } else {
    // The system's store, or SSL_CERT_FILE and SSL_CERT_DIR where they are set.
    if (SSL_CTX_set_default_verify_paths(context->native_handle()) != 1) {
      engine_.tlsContexts.erase(key);
      failure = "the system's certificate authorities could not be read";
      return nullptr;
    }
    context->set_verify_mode(ssl::verify_peer);
  }
  // Sessions are kept by the engine, per origin, not in the context's own cache (which a
  // client does not look up).
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(native, keepSession);
  SSL_CTX_set_ex_data(native, sessionsIndex(), &engine_.sessions);
  slot = std::move(context);
  return slot.get();
}

net::awaitable<std::string> Exchange::handshake(TLSStream& tls, const Target& target,
                                                Clock::time_point end) {
  SSL* session = tls.native_handle();
  const std::string refused = "TLS could not be set up for " + target.host;
  if (!target.literal && SSL_set_tlsext_host_name(session, target.host.c_str()) != 1) {
    co_return refused;
  }
  if (!settings_.insecure) {
    X509_VERIFY_PARAM* check = SSL_get0_param(session);
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const int set = target.literal ? X509_VERIFY_PARAM_set1_ip_asc(check, target.host.c_str())
                                   : X509_VERIFY_PARAM_set1_host(check, target.host.c_str(), 0);
    if (set != 1) co_return refused;
  }
  beast::get_lowest_layer(tls).expires_after(until(end));
  error_code ec;
  co_await tls.async_handshake(ssl::stream_base::client, failureInto(ec));
  if (!ec) co_return "";
  if (ec == beast::error::timeout) co_return noConnection(target.host + " port " + target.port);
  if (const long verified = SSL_get_verify_result(session);
      !settings_.insecure && verified != X509_V_OK) {
    co_return "TLS certificate of " + target.host +
        " not accepted: " + X509_verify_cert_error_string(verified);
  }
  co_return "TLS handshake with " + target.host + " failed: " + ec.message();
}

}  // namespace kelv::http::wire
