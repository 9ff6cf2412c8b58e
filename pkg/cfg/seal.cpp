// Sealing and opening of the API token with AES-GCM (12-byte nonce, 16-byte tag, no AAD).
#include "pkg/cfg/seal.h"

#include "pkg/text/ascii.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <memory>

namespace kelv::cfg {
namespace {

// Both sizes are part of the stored format: open cuts the sealed bytes by them, so a change would
// make tokens already on disk unreadable.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

// Key bytes that are wiped when they go out of scope.
class KeyBytes {
 public:
  explicit KeyBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  // Deleting the copy operations also leaves the class without a move, so the bytes cannot pass on
  // to a second KeyBytes.
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;
  // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to
  // be released.
  ~KeyBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Lets unique_ptr free the context on each early return in prepare, seal and open.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* bytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}
// Gives OpenSSL a place to write, so the string must already have its full size.
unsigned char* bytesOf(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// cipher is null exactly when err is set. It points to an object that OpenSSL owns, so it is not
// freed.
struct CipherResult {
  const EVP_CIPHER* cipher;
  Err err;
};

// The GCM cipher for the key's length: AES-128, AES-192 or AES-256.
CipherResult gcmFor(std::size_t keySize) {
  switch (keySize) {
    case 16: return {EVP_aes_128_gcm(), nullptr};
    case 24: return {EVP_aes_192_gcm(), nullptr};
    case 32: return {EVP_aes_256_gcm(), nullptr};
    default: return {nullptr, NewError("crypto/aes: invalid key size " + std::to_string(keySize))};
  }
}

// The key passed by the caller, or the installation's key decoded from hexadecimal.
Bytes resolveKey(std::optional<std::string_view> key) {
  // A key from the caller is raw bytes and is not decoded; only the installation's key is
  // hexadecimal, where 64 characters give 32 bytes.
  if (key) return {std::string(*key), nullptr};
  // Held in KeyBytes so that the hexadecimal form of the key is wiped too once it is decoded.
  KeyBytes text(sealingKeyText());
  return decodeHex(text.bytes());
}

struct Prepared {
  Ctx ctx;
  Err err;
};

// A context set up for one seal (encrypting) or open with the key and nonce.
Prepared prepare(std::string_view key, std::string_view nonce, bool encrypting) {
  auto [cipher, err] = gcmFor(key.size());
  if (err) return {nullptr, err};
  Ctx ctx(EVP_CIPHER_CTX_new());
  Err failed = NewError("cipher: setting up AES-GCM failed");
  if (!ctx) return {nullptr, failed};
  int enc = encrypting ? 1 : 0;
  // The order matters: the cipher must be chosen before the nonce length can be set, and the key
  // and nonce go in last. A null argument leaves that setting for another call.
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr, enc) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce), enc) != 1) {
    return {nullptr, failed};
  }
  return {std::move(ctx), nullptr};
}

// Runs the plaintext or ciphertext through the context; false on a library failure.
bool update(EVP_CIPHER_CTX* ctx, std::string_view in, std::string& out) {
  out.resize(in.size());
  int written = 0;
  // An empty token has nothing to encrypt, but the final step still produces a tag, so sealing it
  // gives 12 + 0 + 16 = 28 bytes.
  if (in.empty()) return true;
  if (EVP_CipherUpdate(ctx, bytesOf(out), &written, bytesOf(in), static_cast<int>(in.size())) !=
      1) {
    return false;
  }
  out.resize(static_cast<std::size_t>(written));
  return true;
}

Bytes seal(std::string_view key, std::string_view plaintext) {
  std::string nonce(kNonceSize, '\0');
  // GCM loses its protection when a nonce repeats under one key, so without random bytes nothing
  // is sealed.
  if (RAND_bytes(bytesOf(nonce), kNonceSize) != 1) {
    return {"", NewError("crypto/rand: the secure random source failed")};
  }
  auto [ctx, err] = prepare(key, nonce, true);
  if (err) return {"", err};
  Err failed = NewError("cipher: sealing failed");
  std::string ciphertext;
  int finalBytes = 0;
  // GCM has no last block to write out, but the final call still takes an output buffer.
  unsigned char scratch[16];
  std::string tag(kTagSize, '\0');
  // The tag exists only after the final call, so it is fetched last.
  if (!update(ctx.get(), plaintext, ciphertext) ||
      EVP_EncryptFinal_ex(ctx.get(), scratch, &finalBytes) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1) {
    return {"", failed};
  }
  return {nonce + ciphertext + tag, nullptr};
}

Bytes open(std::string_view key, std::string_view sealed) {
  // A bad key is reported before anything about the sealed bytes.
  if (Err err = gcmFor(key.size()).err) return {"", err};
  // Up to 11 bytes count as malformed; 12 to 27 bytes hold a nonce but no complete tag and fail
  // below as unauthentic.
  if (sealed.size() < static_cast<std::size_t>(kNonceSize)) {
    return {"", NewError("malformed ciphertext")};
  }
  Err unauthentic = NewError("cipher: message authentication failed");
  std::string_view body = sealed.substr(kNonceSize);
  if (body.size() < static_cast<std::size_t>(kTagSize)) return {"", unauthentic};
  std::string_view ciphertext = body.substr(0, body.size() - kTagSize);
  // A copy, because the control call takes a pointer to non-const data.
  std::string tag(body.substr(ciphertext.size()));
  auto [ctx, err] = prepare(key, sealed.substr(0, kNonceSize), false);
  if (err) return {"", err};
  std::string plaintext;
  int finalBytes = 0;
  unsigned char scratch[16];
  // The stored tag must be set before the final call, which compares it with the computed one.
  // Until that call returns 1, the plaintext is unverified.
  if (!update(ctx.get(), ciphertext, plaintext) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), scratch, &finalBytes) != 1) {
    // Nothing of an unauthenticated plaintext leaves this function.
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return {"", unauthentic};
  }
  return {std::move(plaintext), nullptr};
}

}  // namespace

std::string sealingKeyText() {
  const char* override = std::getenv(kSealingKeyVariable);
  // An empty variable counts as unset.
  if (override != nullptr && *override != '\0') return override;
  return std::string(buildSealingKey());
}

Bytes decodeHex(std::string_view text) {
  if (text.size() % 2 != 0) return {"", NewError("encoding/hex: odd length hex string")};
  std::string out(text.size() / 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    int value = text::hexValue(text[i]);
    if (value < 0) {
      OPENSSL_cleanse(out.data(), out.size());
      return {"", NewError("encoding/hex: invalid byte at offset " + std::to_string(i))};
    }
    // An even offset sets the high half and the next one adds the low half: "4f" gives 0x40, then
    // 0x40 | 0x0f = 0x4f.
    out[i / 2] = static_cast<char>(i % 2 == 0 ? value << 4 : (out[i / 2] | value));
  }
  return {std::move(out), nullptr};
}

Bytes encrypt(std::string_view plaintext, std::optional<std::string_view> key) {
  auto [keyBytes, err] = resolveKey(key);
  // The key moves into the wiping holder before the error check, so each return below wipes it.
  KeyBytes wiped(std::move(keyBytes));
  if (err) return {"", err};
  return seal(wiped.bytes(), plaintext);
}

Bytes decrypt(std::string_view sealed, std::optional<std::string_view> key) {
  auto [keyBytes, err] = resolveKey(key);
  KeyBytes wiped(std::move(keyBytes));
  // A key failure is returned before the sealed bytes are looked at.
  if (err) return {"", err};
  return open(wiped.bytes(), sealed);
}

}  // namespace kelv::cfg
