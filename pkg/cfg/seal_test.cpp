/*
 * Exercises sealing through encrypt, decrypt and decodeHex and compares error texts exactly. Fixed
 * vectors pin the cipher and the byte layout, round trips cover the three key sizes, and tables of
 * damaged input pin which failure is reported first. The tests of the installation's key set the
 * environment variable for one case at a time, then check the key in use by sealing with it and
 * opening with an explicit key, and the other way round.
 */
#include "pkg/cfg/seal.h"

#include "pkg/cfg/cfg.h"
#include "tests/harness/env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelv::cfg {
namespace {

using testing::ScopedEnv;

// EXPECT is used because the ASSERT macros work only in functions returning void; after a failure
// the caller goes on with the bytes decodeHex returned.
std::string unhex(std::string_view text) {
  Bytes decoded = decodeHex(text);
  EXPECT_EQ(decoded.err, nullptr);
  return decoded.bytes;
}

// Gives a null error a text of its own, so a case that wrongly succeeds shows up as a mismatch
// instead of a null dereference.
std::string errText(const Err& err) { return err ? err->Text() : "<no error>"; }

const std::string kKey16(16, 'k');
const std::string kKey24(24, 'k');
const std::string kKey32(32, 'k');
// Same length as kKey32, so opening with it gets past the size check and fails on authentication.
const std::string kOtherKey32(32, 'o');
// Its 40 characters put the ciphertext at offsets 12 to 51 of a sealed value and the tag at 52 to
// 67; the bit-flip cases rely on this.
const std::string kToken40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";

// Published AES-GCM vectors without additional data, laid out as nonce || ciphertext || tag.
TEST(Seal, OpensKnownVectors) {
  // All fields but the name are hexadecimal text, decoded by unhex().
  struct Case {
    const char* name;
    const char* key;
    const char* nonce;
    const char* plaintext;
    const char* ciphertext;
    const char* tag;
  };
  const Case cases[] = {
      {"AES-128, empty", "00000000000000000000000000000000", "000000000000000000000000", "", "",
       "58e2fccefa7e3061367f1d57a4e7455a"},
      {"AES-128, one block", "00000000000000000000000000000000", "000000000000000000000000",
       "00000000000000000000000000000000", "0388dace60b6a392f328c2b971b2fe78",
       "ab6e47d42cec13bdf53a67b21257bddf"},
      {"AES-128, four blocks", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
       "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
       "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
       "4d5c2af327cd64a62cf35abd2ba6fab4"},
      {"AES-256, one block", "0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "00000000000000000000000000000000",
       "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only decrypt can be held against fixed vectors, since encrypt picks its own random nonce.
    Bytes opened = decrypt(unhex(c.nonce) + unhex(c.ciphertext) + unhex(c.tag), unhex(c.key));
    ASSERT_EQ(opened.err, nullptr) << errText(opened.err);
    EXPECT_EQ(opened.bytes, unhex(c.plaintext));
  }
}

TEST(Seal, RoundTripsWithAFreshNonceForEveryKeySize) {
  for (const std::string& key : {kKey16, kKey24, kKey32}) {
    // The lengths 0, 1 and 40 include the empty plaintext, which skips the cipher's update call.
    for (const std::string& plaintext : {std::string(), std::string("t"), kToken40}) {
      SCOPED_TRACE(std::to_string(key.size()) + "-byte key, " + std::to_string(plaintext.size()) +
                   "-byte plaintext");
      Bytes first = encrypt(plaintext, key);
      Bytes second = encrypt(plaintext, key);
      ASSERT_EQ(first.err, nullptr) << errText(first.err);
      ASSERT_EQ(second.err, nullptr) << errText(second.err);
      EXPECT_EQ(first.bytes.size(), 12 + plaintext.size() + 16);
      // Two random 12-byte nonces coincide with a chance of 1 in 2^96, so equality means the nonce
      // is not fresh.
      EXPECT_NE(first.bytes.substr(0, 12), second.bytes.substr(0, 12));
      // Only the long token is searched for: an empty string is found in any text, and a single
      // letter can turn up by chance.
      if (plaintext.size() == kToken40.size()) {
        EXPECT_EQ(first.bytes.find(plaintext), std::string::npos);
      }
      for (const Bytes& sealed : {first, second}) {
        Bytes opened = decrypt(sealed.bytes, key);
        ASSERT_EQ(opened.err, nullptr) << errText(opened.err);
        EXPECT_EQ(opened.bytes, plaintext);
      }
    }
  }
}

TEST(Seal, RefusesBadKeysShortInputAndAlteredBytes) {
  Bytes sealed = encrypt(kToken40, kKey32);
  ASSERT_EQ(sealed.err, nullptr);
  struct Case {
    std::string name;
    std::string sealed;
    std::string key;
    std::string error;
  };
  // The 33-byte key with empty input shows that the key is judged before the input. 11 and 12
  // bytes lie on either side of the nonce length, where the error changes. With the tag cut, the
  // last 16 of the 67 bytes are read as the tag, so it starts one byte too early.
  std::vector<Case> cases = {
      {"empty key", sealed.bytes, "", "crypto/aes: invalid key size 0"},
      {"10-byte key", sealed.bytes, std::string(10, 'k'), "crypto/aes: invalid key size 10"},
      {"33-byte key, short input", "", std::string(33, 'k'), "crypto/aes: invalid key size 33"},
      {"empty", "", kKey32, "malformed ciphertext"},
      {"11 bytes", sealed.bytes.substr(0, 11), kKey32, "malformed ciphertext"},
      {"nonce only", sealed.bytes.substr(0, 12), kKey32, "cipher: message authentication failed"},
      {"tag cut", sealed.bytes.substr(0, sealed.bytes.size() - 1), kKey32,
       "cipher: message authentication failed"},
      {"another key", sealed.bytes, kOtherKey32, "cipher: message authentication failed"},
      {"AES-128 key", sealed.bytes, kKey16, "cipher: message authentication failed"},
  };
  // The first and last byte of each part: nonce 0 and 11, ciphertext 12 and 51, tag 52 and 67.
  for (std::size_t at : {std::size_t{0}, std::size_t{11}, std::size_t{12}, std::size_t{51},
                         std::size_t{52}, sealed.bytes.size() - 1}) {
    std::string altered = sealed.bytes;
    // Flipping a bit always changes the byte, whereas writing a fixed value could by chance leave
    // it as it was.
    altered[at] = static_cast<char>(altered[at] ^ 0x01);
    cases.push_back({"bit flipped at " + std::to_string(at), altered, kKey32,
                     "cipher: message authentication failed"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes opened = decrypt(c.sealed, c.key);
    EXPECT_EQ(errText(opened.err), c.error);
    // A refused input must not hand back any part of the plaintext.
    EXPECT_EQ(opened.bytes, "");
  }
  for (std::size_t size : {0, 1, 31, 64}) {
    SCOPED_TRACE("encrypt with a " + std::to_string(size) + "-byte key");
    // Size 0 passes an empty key, which still counts as given: it is refused and does not fall
    // back to the installation's key.
    Bytes refused = encrypt(kToken40, std::string(size, 'k'));
    EXPECT_EQ(errText(refused.err), "crypto/aes: invalid key size " + std::to_string(size));
    EXPECT_EQ(refused.bytes, "");
  }
}

TEST(SealingKey, TheBuildKeyIsUsedUnlessTheEnvironmentOverridesIt) {
  // Mixes upper and lower case, so the override also goes through both letter ranges of the
  // decoder.
  const std::string overrideHex =
      "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    std::string keyHex;
  };
  const Case cases[] = {
      {"unset", std::nullopt, std::string(buildSealingKey())},
      {"empty", "", std::string(buildSealingKey())},
      {"set", overrideHex, overrideHex},
  };
  // 64 characters decode to the 32 bytes of an AES-256 key.
  ASSERT_EQ(buildSealingKey().size(), 64u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env(kSealingKeyVariable, c.variable);
    const std::string key = unhex(c.keyHex);
    // Sealed without a key and opened below with the expected one, which succeeds only if the
    // installation's key was that key.
    Bytes sealed = encrypt(kToken40);
    ASSERT_EQ(sealed.err, nullptr) << errText(sealed.err);
    Bytes opened = decrypt(sealed.bytes, key);
    ASSERT_EQ(opened.err, nullptr) << errText(opened.err);
    EXPECT_EQ(opened.bytes, kToken40);
    // The opposite direction, so that decrypt's own choice of key is checked too.
    Bytes back = decrypt(encrypt(kToken40, key).bytes);
    ASSERT_EQ(back.err, nullptr) << errText(back.err);
    EXPECT_EQ(back.bytes, kToken40);
  }
}

TEST(SealingKey, ABadKeyIsReportedWithoutShowingIt) {
  struct Case {
    const char* key;
    const char* error;
  };
  // The texts have 63, 64, 18 and 62 characters. The last is valid hexadecimal, so it passes the
  // decoder and fails only on its 31 bytes.
  const Case cases[] = {
      {"5c1b9e6a03d84f27b6e0a9c4d2f17e83a6b5c0d9e8f7a1b2c3d4e5f60718293",
       "encoding/hex: odd length hex string"},
      {"5c1b9e6a03d84f27b6e0a9c4d2f17e83a6b5c0d9e8f7a1b2c3d4e5f6071829XX",
       "encoding/hex: invalid byte at offset 62"},
      {"secret-passphrase!", "encoding/hex: invalid byte at offset 0"},
      {"5c1b9e6a03d84f27b6e0a9c4d2f17e83a6b5c0d9e8f7a1b2c3d4e5f6071829",
       "crypto/aes: invalid key size 31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ScopedEnv env(kSealingKeyVariable, c.key);
    Bytes sealed = encrypt(kToken40);
    // 40 bytes have room for a nonce and a tag, so without the key error this would be reported as
    // an authentication failure.
    Bytes opened = decrypt(std::string(40, 'x'));
    for (const Bytes& result : {sealed, opened}) {
      ASSERT_NE(result.err, nullptr);
      EXPECT_EQ(result.err->Text(), c.error);
      // Looks for the first eight characters of the key text, so quoting just its beginning is
      // caught as well.
      EXPECT_EQ(result.err->Text().find(std::string(c.key).substr(0, 8)), std::string::npos);
      EXPECT_EQ(result.bytes, "");
    }
  }
}

TEST(SealingKey, DecodesHexadecimalOfEitherCase) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // The explicit length 4 is needed because the leading zero byte would otherwise end the string
  // at once.
  const Case cases[] = {
      {"", ""},
      {"00ff7F80", std::string("\x00\xff\x7f\x80", 4)},
      {"aBcD", "\xab\xcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes decoded = decodeHex(c.text);
    ASSERT_EQ(decoded.err, nullptr) << errText(decoded.err);
    EXPECT_EQ(decoded.bytes, c.bytes);
  }
}

}  // namespace
}  // namespace kelv::cfg
