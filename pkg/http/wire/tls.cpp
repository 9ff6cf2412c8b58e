// TLS on a connection: the settings of verification and the handshake with the server's
// name and certificate checked.
#include "pkg/http/wire/internal.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace kelv::http::wire {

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
