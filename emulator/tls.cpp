// Making the certificates of --tls with OpenSSL.
#include "emulator/tls.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace kelv::emulator {
namespace {

// Generates a short-lived local authority and a server certificate with OpenSSL, or loads a user's
// own pair, and hands both over as PEM text. MakeTLSMaterial drives the generating path: it makes
// two keys, has newCertificate build and sign each certificate, and turns the results into text
// with pemOf. The authority must be finished first, because the server certificate copies its name
// and key identifier and is signed with its key. OpenSSL objects sit in owning pointers, so an
// early return frees them. Failures along that path take their reason from OpenSSL's error queue.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;

// 30 * 24 * 3600 = 2,592,000 seconds, counted from now and not from the backdated start.
constexpr long kValidSeconds = 30L * 24 * 3600;

// Takes the earliest queued error, then empties the queue so that a later failure cannot report a
// leftover one.
std::string openSSLReason() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown failure";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

Key newKey() { return Key(EVP_EC_gen("P-256")); }

// Parses `value` in OpenSSL's configuration syntax. "hash" reads the public key already set in
// `certificate`, and "keyid:always" reads the issuer's subject key identifier, so both must be in
// place before the call.
bool addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  // X509_add_ext stores a copy, so this one is freed whether or not the adding worked.
  X509_EXTENSION_free(extension);
  return added;
}

// A certificate of `key` named `commonName`, signed by issuerKey as `issuer` (itself when
// null), with the extensions given as (nid, value) pairs.
Certificate newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                           std::initializer_list<std::pair<int, const char*>> extensions) {
  Certificate certificate(X509_new());
  if (!certificate) return nullptr;
  X509* c = certificate.get();
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // A first byte of 0xff becomes 0x7f, which also keeps the encoded number within 16 bytes.
  serial[0] &= 0x7f;  // a positive serial number
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serialSet = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(c));
  BN_free(number);
  X509_NAME* name = X509_get_subject_name(c);
  // Version numbers count from zero: 2 means X.509 v3, the version that allows extensions. The
  // chain stops at the first failure, and its order matters: a self-signed certificate copies
  // `name` as its issuer, so both name entries must be added before that.
  if (!serialSet || X509_set_version(c, 2) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(c), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(c), kValidSeconds) == nullptr ||
      X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("kelvora-emulator"), -1, -1,
                                 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                 0) != 1 ||
      X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name) != 1 ||
      X509_set_pubkey(c, key) != 1) {
    return nullptr;
  }
  for (const auto& [nid, value] : extensions) {
    if (!addExtension(c, issuer ? issuer : c, nid, value)) return nullptr;
  }
  // Signing comes last because the signature covers every field and extension set above. It
  // returns the signature's length, so 0 is the failure.
  if (X509_sign(c, issuerKey, EVP_sha256()) == 0) return nullptr;
  return certificate;
}

std::string pemOf(X509* certificate) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) return "";
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so the text is copied out before the BIO is freed on
  // return.
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

std::string pemOf(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return "";
  }
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// An empty file counts as unreadable, and `text` is left as it was on failure.
Err readFile(const std::string& path, std::string* text) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream read;
  if (file) read << file.rdbuf();
  if (!file || read.str().empty()) return NewError("cannot read " + path);
  *text = read.str();
  return nullptr;
}

}  // namespace

Err MakeTLSMaterial(TLSMaterial* material) {
  auto failed = [] { return NewError("cannot make the TLS certificates: " + openSSLReason()); };
  Key authorityKey = newKey();
  Key serverKey = newKey();
  if (!authorityKey || !serverKey) return failed();
  // pathlen:0 lets this authority sign end certificates but no further authorities.
  Certificate authority =
      newCertificate(authorityKey.get(), "kelvora-emulator local CA", nullptr, authorityKey.get(),
                     {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                      {NID_key_usage, "critical,keyCertSign,cRLSign"},
                      {NID_subject_key_identifier, "hash"}});
  if (!authority) return failed();
  Certificate server =
      newCertificate(serverKey.get(), "localhost", authority.get(), authorityKey.get(),
                     {{NID_basic_constraints, "critical,CA:FALSE"},
                      {NID_key_usage, "critical,digitalSignature"},
                      {NID_ext_key_usage, "serverAuth"},
                      {NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost"},
                      {NID_subject_key_identifier, "hash"},
                      {NID_authority_key_identifier, "keyid:always"}});
  if (!server) return failed();
  // `material` is first touched here, once both certificates exist; pemOf reports failure as an
  // empty text, hence the check below.
  material->authority = pemOf(authority.get());
  material->certificateChain = pemOf(server.get());
  material->privateKey = pemOf(serverKey.get());
  if (material->authority.empty() || material->certificateChain.empty() ||
      material->privateKey.empty()) {
    return failed();
  }
  return nullptr;
}

Err ReadTLSMaterial(const std::string& certificateFile, const std::string& keyFile,
                    TLSMaterial* material) {
  if (Err err = readFile(certificateFile, &material->certificateChain)) return err;
  if (Err err = readFile(keyFile, &material->privateKey)) return err;
  // Drops an authority left from an earlier use of `material`, since the user's files name none.
  material->authority.clear();
  return nullptr;
}

Err WriteAuthorityFile(const std::string& authority, std::string* path) {
  const char* tmp = std::getenv("TMPDIR");
  std::string directory =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kelvora-emulator-XXXXXX";
  // mkdtemp replaces the six X's in place, so `directory` then holds the real name, and only the
  // owner can enter it.
  if (mkdtemp(directory.data()) == nullptr) {
    return NewError(std::string("cannot write the CA certificate: ") + std::strerror(errno));
  }
  *path = directory + "/ca.pem";
  std::ofstream file(*path, std::ios::binary);
  file << authority;
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows in
  // the test below.
  file.close();
  if (!file) return NewError("cannot write the CA certificate: cannot write " + *path);
  return nullptr;
}

}  // namespace kelv::emulator
