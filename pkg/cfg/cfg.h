// The local configuration file: platform address, account email and the sealed API token.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "pkg/errors/errors.h"
#include "pkg/text/base64.h"

namespace kelv::cfg {

// What the configuration file holds. Token is the API token in the clear; it is sealed
// only inside the file.
struct Config {
  std::string Address;
  std::string Email;
  std::string Token;
};

struct ReadResult {
  Config config;
  Err err;  // null on success
};

// The configuration file: KELVORA_CONFIG as it is when it is set and not empty; otherwise
// $HOME/.kelvora/config, cleaned ("/home/ann/" gives "/home/ann/.kelvora/config"); when
// HOME is unset or empty, prints "$HOME is not defined" and a line break to `out` and
// returns ".kelvora/config".
std::string GetPath(std::ostream& out);

// Reads the YAML mapping at `path` ("address", "email", "token"; other keys are ignored,
// a missing key or a null value gives an empty string, a number or boolean its text such
// as "8080" or "true") and unseals the token. An empty file counts as an empty mapping.
// Failures: "open <path>: <reason>" and "read <path>: <reason>" (e.g. "no such file or
// directory", "is a directory"); "read <path>: not a regular file but a FIFO" (or "a
// character device", "a block device", "a socket"), without waiting on it; "read <path>:
// larger than the limit of 67108864 bytes"; "<path>: <the YAML reader's text>"; "<path>: the
// configuration is not a YAML mapping"; "<path>: the value of \"<key>\" is not a text" for a list
// or mapping; "illegal base64 data at input byte N"; "malformed ciphertext" for a missing, empty or
// short token; "cipher: message authentication failed" for a token sealed with another
// key or altered; the sealing key's failures (see encrypt).
ReadResult ReadFile(const std::string& path);

// Seals the token under the installation's key and writes the configuration to `path`.
// Missing directories are created with mode 0700 (existing ones are left alone). The data
// goes to a temporary file in the same directory, is synced and renamed over `path`, so the
// result has mode 0600 and a failure leaves any old file whole and no temporary file
// behind. A symbolic link at `path` is kept and the file it leads to is replaced; a FIFO,
// a device or a socket there is left as it is and refused with "replace <target>: not a
// regular file but <kind>". Failures: the sealing key's (nothing is written then); "<op>
// <path>: <reason>" with op one of mkdir, chmod, open, write, sync, close, rename, readlink.
Err WriteFile(const std::string& path, const Config& config);

// Exposed for tests: when key is nullopt the sealing key of the installation is used.
using Bytes = text::Bytes;

// nonce (12 random bytes) || AES-GCM ciphertext || 16-byte tag, no additional data; the
// key's length (16, 24 or 32 bytes) picks AES-128, -192 or -256. The installation's key is
// KELVORA_TOKEN_SEALING_KEY when set and not empty, else the build's, as hexadecimal.
// Failures: "crypto/aes: invalid key size N"; "encoding/hex: odd length hex string" and
// "encoding/hex: invalid byte at offset N" for the installation's key, whose text is never
// shown; "crypto/rand: the secure random source failed"; "cipher: ..." when the
// library itself fails.
Bytes encrypt(std::string_view plaintext, std::optional<std::string_view> key = std::nullopt);

// Opens what encrypt sealed. Failures: the key's as for encrypt, then "malformed
// ciphertext" for fewer than 12 bytes, "cipher: message authentication failed" when the
// tag does not verify.
Bytes decrypt(std::string_view sealed, std::optional<std::string_view> key = std::nullopt);

}  // namespace kelv::cfg
